/*
 * Pins down how the plug-in's parameters look from outside and how their values reach the engine.
 * Most tests write to a processor, either with normalised values as a host does or with plain
 * values through `setParameterValue`, and then read the result back as slots, snapshots, effect
 * settings or text. Two numberings meet here: the host index, which is a parameter's place in the
 * host's list, and the slot, which groups parameters by use. The expected IDs, ranges and texts
 * are largely written out by hand, so that a change in the shared tables shows up as a failure
 * instead of moving the expectation with it.
 */
#include "ProcessorHarness.h"

#include "effects/EffectParameters.h"
#include "harmony/ChordLibrary.h"
#include "parameters/ParameterSlots.h"
#include "parameters/ParameterSnapshots.h"
#include "parameters/ParameterTable.h"
#include "parameters/ParameterText.h"
#include "presets/StateDocument.h"
#include "parameters/SwitchParameter.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
// The host order of the parameters a host has known since before this list was written: it never
// changes, and new parameters come after it.
const char* const hostOrder[] = {
    "strike",       "human",           "dampingAmount", "release",       "velocityCurve", "ring",         "mapping",
    "base",         "transpose",       "tempo",         "tone",          "body",          "air",          "lowCut",
    "bodyFreq",     "toneMix",         "compress",      "compThreshold", "compRatio",     "compAttack",   "compRelease",
    "compMakeup",   "driveMix",        "driveGain",     "driveTone",     "driveBias",     "cabinet",      "driveLevel",
    "chorus",       "modRate",         "modDepth",      "modCentre",     "modFeedback",   "modWidth",     "delay",
    "delayTime",    "feedback",        "crossfeed",     "delayLow",      "delayHigh",     "delayColour",  "delayWidth",
    "reverb",       "reverbDecay",     "preDelay",      "room",          "damping",       "reverbWidth",  "reverbLow",
    "reverbHigh",   "output",          "pan",           "width",         "fxMix",         "ceiling",      "limitRelease",
    "toneOn",       "compOn",          "driveOn",       "modOn",         "delayOn",       "reverbOn",     "limiterOn",
    "driveType",    "modType",         "reverbType",    "delaySync",     "midiPlay",      "chordRoot",    "chordQuality",
    "chordVoicing", "chordBass",       "chordOctave",   "chordTuning",   "stroke",        "arp",          "arpPattern",
    "arpRate",      "arpHold",         "smoothChords",  "strumTime",     "arpStrength",   "swing",        "gate",
    "voice1",       "voice2",          "voice3",        "voice4",        "voice5",        "voice6",       "voice7",
    "voice8",       "voice9",          "tuneDing",      "tuneField1",    "tuneField2",    "tuneField3",   "tuneField4",
    "tuneField5",   "tuneField6",      "tuneField7",    "tuneField8",    "impact",        "concertPitch", "mpe",
    "fieldStroke",  "strokeSwitchKey", "guKey",         "knockKey",      "groovesOn",     "grooveKey",    "grooveTrigger",
    "grooveLevel",  "grooveSwing"
};

/** The slot order, by host index: effect values (in lane order), effect switches, the
    instrument's ten, the effect choices, the playing parameters, the tunings, and the parameters
    added since (their slots in host order). */
std::vector<int> slotOrderAsHostIndices()
{
    // Works out the expected slot order from host indices alone, so that the slot test has
    // something to compare `ParameterSlots::ids()` with. Element s of the result is the host index
    // of the parameter that belongs in slot s.
    std::vector<int> order;
    auto range = [&order] (int first, int last) {
        for (int i = first; i <= last; ++i)
            order.push_back (i);
    };
    // Effect values come first, and their rows stand in lane order, so an effect value's slot
    // equals its lane. Other tests index the effect table by slot and rely on this.
    for (const auto& row : effectParameterTable())
        order.push_back (row.hostIndex);
    // Host indices 56 to 62 are the seven page switches, `toneOn` to `limiterOn`. They take the
    // slots right after the effect values although the instrument's ten, 0 to 9, come first in the
    // host's list.
    range (56, 62);
    range (0, 9);
    range (63, 66);
    range (67, 92);
    range (93, 101);
    // The ranges above stop at host index 101, `tuneField8`. Later rows follow in host order,
    // except those with a lane: the effect table has already put these in the first group, and
    // pushing them again would give one parameter two slots.
    for (const auto& row : parameterTable())
        if (row.hostIndex > 101 && row.lane < 0)
            order.push_back (row.hostIndex);
    return order;
}

// Googletest builds a new fixture object for each test, so each starts with its own harness and
// processor, and values written in one test do not reach the next.
struct ParameterTest : ::testing::Test
{
    // Runs once before the suite's first test. Holding a reference here keeps the sample bank
    // alive between tests, when one test's processor is gone and the next does not exist yet.
    static void SetUpTestSuite() { bankHold = sharedSampleBank(); }
    // Drops the suite's reference once its last test has finished, instead of leaving it to the
    // destruction of statics at program exit.
    static void TearDownTestSuite() { bankHold.reset(); }

    // Looks a parameter up by ID and throws when there is none, so a mistyped ID fails the test
    // with that ID in the message instead of dereferencing a null pointer.
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* found = h.processor.parameterTree().getParameter (id);
        if (found == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *found;
    }

    /** Writes a normalised value the way a host does. */
    void hostWrites (const juce::String& id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    // Writes each parameter's default through the notifying setter, as a host's reset would.
    // `getDefaultValue` returns a normalised value, which is what the setter takes, so no
    // conversion is needed.
    void resetToDefaults()
    {
        for (auto* p : h.processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
    }

    static inline std::shared_ptr<const SampleBank> bankHold;
    // Must stay declared before `processor`: members are initialised in declaration order, and the
    // reference below binds to a member of this object.
    ProcessorHarness h;
    HandpanProcessor& processor = h.processor;
};

// The parameter class that a row of the range test expects. `onOff` stands for the project's own
// `SwitchParameter`, the other three for JUCE's float, int and choice classes.
enum class Kind
{
    floating,
    integer,
    choice,
    onOff
};
} // namespace

// Hosts may address a parameter by its index or by its ID, so both are compared with the table row
// at the same position, and the older rows also with the handwritten list.
TEST_F (ParameterTest, HostSeesEveryRowOnceAtItsHostIndex)
{
    const auto& parameters = processor.getParameters();
    const auto& table = parameterTable();
    // The sizes are asserted first because the loop below uses one index for both lists. The
    // second assertion lets the table be longer than `hostOrder`, since new rows may be appended,
    // but not shorter.
    ASSERT_EQ ((size_t) parameters.size(), table.size());
    ASSERT_GE (table.size(), std::size (hostOrder));

    std::set<juce::String> ids;
    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]);
        ASSERT_NE (withId, nullptr) << index;
        EXPECT_EQ (table[(size_t) index].hostIndex, index) << table[(size_t) index].id;
        EXPECT_EQ (withId->getParameterID(), table[(size_t) index].id) << "host index " << index;
        // Rows past the end of `hostOrder` are newer than the list, so they are compared with the
        // table only.
        if (index < (int) std::size (hostOrder))
        {
            EXPECT_EQ (withId->getParameterID(), juce::String (hostOrder[index])) << "host index " << index;
        }
        EXPECT_EQ (withId->getVersionHint(), 1) << index;
        EXPECT_TRUE (withId->isAutomatable()) << index;
        // The label stays empty because the value text already carries the unit, as in "440.0 Hz".
        // A label as well could make a host show the unit twice.
        EXPECT_EQ (withId->getLabel(), "") << index;
        ids.insert (withId->getParameterID());
    }
    // A set drops duplicates, so its size equals the table's only if no ID occurs twice.
    EXPECT_EQ (ids.size(), table.size());
}

TEST (ParameterTable, NoRowArrivesAfterTheCurrentSchema)
{
    // A new row's schema is the next one, and the state document's schema goes up with it.
    for (const auto& row : parameterTable())
        EXPECT_LE (row.sinceSchema, currentStateSchema) << row.id;
}

TEST_F (ParameterTest, NamesShownToTheHost)
{
    // Pairs of host index and shown name. An effect value's name is its page's title followed by
    // its own, so "Tone High cut" belongs to the Tone page and index 50 reads "Output Output". The
    // limiter's switch, index 62, appears as "Output enabled" because it sits on the Output page.
    const std::pair<int, const char*> names[] = {
        // clang-format off
        { 0, "Strike strength" }, { 3, "Note release" }, { 7, "First pad MIDI key" }, { 8, "Transpose whole instrument" },
        { 9, "Standalone tempo" }, { 10, "Tone High cut" }, { 16, "Comp Dry / Wet" }, { 29, "Mod Rate" },
        { 43, "Reverb Decay" }, { 50, "Output Output" }, { 53, "Output FX Dry / Wet" }, { 55, "Output Limiter release" },
        { 56, "Tone enabled" }, { 62, "Output enabled" }, { 63, "Drive" }, { 64, "Mod" }, { 65, "Reverb" }, { 66, "Delay" },
        { 67, "MIDI play mode" }, { 69, "Chord quality" }, { 72, "Chord root octave" }, { 80, "First-to-last strike time" },
        { 83, "Arpeggio gate" }, { 84, "Chord voice 1" }, { 92, "Chord voice 9" }, { 93, "Ding tuning" },
        { 94, "Field 1 tuning" }, { 101, "Field 8 tuning" }, { 102, "Impact" },
        { 103, "Concert pitch" }, { 104, "MPE" }, { 105, "Stroke" }, { 106, "Stroke key switches" }, { 107, "Gu key" },
        { 108, "Knock key" },
        // clang-format on
    };
    // The argument of `getName` is the greatest length wanted; 128 is well above the longest name
    // here, so nothing is cut short.
    for (const auto& [index, name] : names)
        EXPECT_EQ (processor.getParameters()[index]->getName (128), name) << index;
}

TEST_F (ParameterTest, KindsRangesDefaultsAndSkews)
{
    // One expected parameter, with its limits and default in plain units, not normalised ones. For
    // a choice, the limits are the first and last index and the default is an index too.
    struct Row
    {
        const char* id;
        Kind kind;
        float minimum, maximum, defaultValue, skew;
    };
    // A skew below 1 gives the low end of the range more of the dial's travel. For "release", 10
    // to 3000 with skew 0.4, the middle of the dial is 10 + 2990 * 0.5^(1/0.4), about 539 ms,
    // where a skew of 1 would give 1505 ms.
    const Row rows[] = {
        { "strike", Kind::floating, 1, 127, 110, 1 },
        { "human", Kind::floating, 0, 100, 12, 1 },
        { "release", Kind::floating, 10, 3000, 250, 0.4f },
        { "velocityCurve", Kind::choice, 0, 2, 1, 1 },
        { "ring", Kind::onOff, 0, 1, 1, 1 },
        { "mapping", Kind::choice, 0, 1, 1, 1 },
        { "base", Kind::integer, 0, 119, 60, 1 },
        { "transpose", Kind::integer, -12, 12, 0, 1 },
        { "tempo", Kind::floating, 40, 240, 100, 1 },
        { "tone", Kind::floating, 0, 100, 88, 1 },
        { "lowCut", Kind::floating, 20, 500, 35, 0.4f },
        { "bodyFreq", Kind::floating, 80, 800, 200, 0.5f },
        { "compThreshold", Kind::floating, -48, 0, -24, 1 },
        { "compRatio", Kind::floating, 1, 12, 6, 0.6f },
        { "compAttack", Kind::floating, 0.1f, 100, 12, 0.4f },
        { "driveTone", Kind::floating, 300, 16000, 6000, 0.4f },
        { "modRate", Kind::floating, 0.05f, 8, 0.32f, 0.4f },
        { "modFeedback", Kind::floating, -90, 90, 8, 1 },
        { "delayTime", Kind::floating, 40, 1500, 350, 0.5f },
        { "feedback", Kind::floating, 0, 85, 28, 1 },
        { "reverbDecay", Kind::floating, 0.2f, 12, 1.2f, 0.5f },
        { "reverbHigh", Kind::floating, 500, 20000, 10000, 0.4f },
        { "width", Kind::floating, 0, 200, 100, 1 },
        { "ceiling", Kind::floating, -12, 0, -0.7f, 1 },
        { "limitRelease", Kind::floating, 5, 500, 90, 0.5f },
        { "toneOn", Kind::onOff, 0, 1, 1, 1 },
        { "limiterOn", Kind::onOff, 0, 1, 1, 1 },
        { "driveType", Kind::choice, 0, 2, 0, 1 },
        { "delaySync", Kind::choice, 0, 6, 0, 1 },
        { "midiPlay", Kind::choice, 0, 1, 0, 1 },
        { "chordRoot", Kind::choice, 0, 11, 2, 1 },
        { "chordQuality", Kind::choice, 0, 47, 1, 1 },
        { "chordVoicing", Kind::integer, 0, 2047, 0, 1 },
        { "chordBass", Kind::choice, 0, 12, 0, 1 },
        { "chordOctave", Kind::integer, 2, 6, 4, 1 },
        { "chordTuning", Kind::choice, 0, 1, 1, 1 },
        { "stroke", Kind::choice, 0, 2, 0, 1 },
        { "arp", Kind::onOff, 0, 1, 0, 1 },
        { "arpPattern", Kind::choice, 0, 5, 0, 1 },
        { "arpRate", Kind::choice, 0, 6, 1, 1 },
        { "arpHold", Kind::onOff, 0, 1, 0, 1 },
        { "smoothChords", Kind::onOff, 0, 1, 0, 1 },
        { "strumTime", Kind::floating, 0, 400, 60, 0.65f },
        { "arpStrength", Kind::floating, 1, 127, 100, 1 },
        { "swing", Kind::floating, 0, 70, 0, 1 },
        { "gate", Kind::floating, 5, 98, 80, 1 },
        { "voice1", Kind::onOff, 0, 1, 1, 1 },
        { "voice9", Kind::onOff, 0, 1, 1, 1 },
        { "tuneDing", Kind::integer, 24, 96, 57, 1 },
        { "tuneField1", Kind::integer, 24, 96, 62, 1 },
        { "tuneField6", Kind::integer, 24, 96, 70, 1 },
        { "tuneField8", Kind::integer, 24, 96, 74, 1 },
        { "impact", Kind::floating, -100, 100, 0, 1 },
        { "concertPitch", Kind::floating, 415, 466, 440, 1 },
        { "mpe", Kind::onOff, 0, 1, 0, 1 },
        { "fieldStroke", Kind::choice, 0, 3, 0, 1 },
        { "strokeSwitchKey", Kind::integer, 0, 124, 24, 1 },
        { "guKey", Kind::integer, 0, 127, 28, 1 },
        { "knockKey", Kind::integer, 0, 127, 29, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& p = parameter (row.id);
        // A failed `dynamic_cast` on a pointer yields null, so each case checks the parameter's
        // class without throwing.
        switch (row.kind)
        {
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&p), nullptr); break;
            case Kind::integer: EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&p), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&p), nullptr); break;
            case Kind::onOff: EXPECT_NE (dynamic_cast<handpan::SwitchParameter*> (&p), nullptr); break;
        }
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // An interval of 0 means that the value moves continuously. Only floats are held to this,
        // because integer and choice parameters move in whole steps.
        if (row.kind == Kind::floating)
        {
            EXPECT_EQ (range.interval, 0.0f);
        }
        // The default comes back from its normalised form, and this costs some float precision,
        // more so with a skew. The tolerance therefore grows with the value: 1.0 for a default of
        // 10000 and 0.0001 for defaults of size 1 or less.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue,
                     1.0e-4f * std::max (1.0f, std::abs (row.defaultValue)));
    }

    // Every effect value is a float with its table's range and default, but for the five values
    // the first factory sound sets otherwise (ANewInstanceSitsAtEveryDefault... checks them).
    const std::set<juce::String> firstSoundValues { "tone", "compress", "reverb", "reverbDecay", "preDelay" };
    // Covers the effect values that the handwritten rows leave out. The expected default comes
    // from the effect table here, so this checks that the parameters agree with the table and not
    // the numbers themselves.
    for (const auto& row : effectParameterTable())
    {
        auto& p = parameter (row.id);
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&p), nullptr) << row.id;
        if (firstSoundValues.count (row.id) == 0)
        {
            EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue,
                         1.0e-4f * std::max (1.0f, std::abs (row.defaultValue)))
                << row.id;
        }
    }

    // Every on/off parameter is a switch.
    int bools = 0, switches = 0;
    // Counting by class catches an on/off parameter made as a plain `AudioParameterBool`, which
    // would raise `bools` but not `switches`. A new switch raises both numbers, and the two totals
    // below must follow.
    for (auto* p : processor.getParameters())
    {
        bools += dynamic_cast<juce::AudioParameterBool*> (p) != nullptr ? 1 : 0;
        switches += dynamic_cast<handpan::SwitchParameter*> (p) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (bools, 22);
    EXPECT_EQ (switches, 22);
}

// A choice parameter's value is an index into its list, so the order matters as much as the
// wording. Swapping two entries would change what an existing index means, and new entries can
// only go at the end without moving others.
TEST_F (ParameterTest, ChoiceLists)
{
    // The cast is to a reference, so it throws `std::bad_cast` if the ID does not belong to a
    // choice parameter. The lambda returns a copy of the list.
    auto choices = [this] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (id)).choices; };

    EXPECT_EQ (choices ("velocityCurve"), juce::StringArray ({ "Soft", "Linear", "Dynamic" }));
    EXPECT_EQ (choices ("mapping"), juce::StringArray ({ "Instrument notes", "Consecutive pads" }));
    EXPECT_EQ (choices ("driveType"), juce::StringArray ({ "Warm saturation", "Overdrive", "Fuzz" }));
    EXPECT_EQ (choices ("modType"), juce::StringArray ({ "Chorus", "Flanger", "Phaser" }));
    EXPECT_EQ (choices ("reverbType"), juce::StringArray ({ "Room", "Hall", "Plate" }));
    EXPECT_EQ (choices ("delaySync"),
               juce::StringArray ({ "Free time", "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" }));
    EXPECT_EQ (choices ("midiPlay"), juce::StringArray ({ "Notes", "Chord keys" }));
    EXPECT_EQ (choices ("chordRoot"), juce::StringArray ({ "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }));
    EXPECT_EQ (choices ("chordTuning"), juce::StringArray ({ "Instrument notes", "Chromatic resampling" }));
    EXPECT_EQ (choices ("stroke"), juce::StringArray ({ "Strike down", "Strike up", "Arpeggio" }));
    EXPECT_EQ (choices ("arpPattern"),
               juce::StringArray ({ "Ascending", "Descending", "Pendulum", "Outside in", "Inside out", "Random" }));
    EXPECT_EQ (choices ("arpRate"),
               juce::StringArray ({ "1/4", "1/8", "1/16", "1/4 triplet", "1/8 triplet", "1/16 triplet", "1/8 dotted" }));
    EXPECT_EQ (choices ("fieldStroke"), juce::StringArray ({ "Tone", "Slap", "Mute", "Harmonic" }));

    // Entry 0 means no fixed bass, and this shifts the twelve note names up by one: entry 3 is
    // "D", while "D" is entry 2 in `chordRoot`. The chord snapshot takes the one off again.
    const auto bass = choices ("chordBass");
    ASSERT_EQ (bass.size(), 13);
    EXPECT_EQ (bass[0], "Any bass");
    EXPECT_EQ (bass[3], "D");
    EXPECT_EQ (bass[12], "B");

    // The names come from the chord library and are not repeated here. The defaults checked below
    // are index 1, "Minor", and root index 2, "D".
    EXPECT_EQ (choices ("chordQuality"), sharedChordLibrary()->names());
    EXPECT_EQ (parameter ("chordQuality").getCurrentValueAsText(), "Minor");
    EXPECT_EQ (parameter ("chordRoot").getCurrentValueAsText(), "D");
}

// Key numbers are shown with their note name, counting octaves so that 60 is C4. For 70, 70 / 12
// is 5 with 10 left over, which gives note 10, Bb, in octave 5 - 1 = 4.
TEST_F (ParameterTest, TuningTextsNameTheNote)
{
    auto& field6 = parameter ("tuneField6");
    EXPECT_EQ (field6.getCurrentValueAsText(), "70 / Bb4");
    // `getText` takes a normalised value, so 0 and 1 ask for the two ends of the range, keys 24
    // and 96.
    EXPECT_EQ (field6.getText (0.0f, 128), "24 / C1");
    EXPECT_EQ (field6.getText (1.0f, 128), "96 / C7");
    EXPECT_EQ (parameter ("tuneDing").getCurrentValueAsText(), "57 / A3");
    EXPECT_EQ (parameter ("tuneField8").getCurrentValueAsText(), "74 / D5");
    EXPECT_EQ (parameter ("strokeSwitchKey").getCurrentValueAsText(), "24 / C1");
    EXPECT_EQ (parameter ("strokeSwitchKey").getText (1.0f, 128), "124 / E9");
    EXPECT_EQ (parameter ("guKey").getCurrentValueAsText(), "28 / E1");
    EXPECT_EQ (parameter ("knockKey").getCurrentValueAsText(), "29 / F1");

    // Text typed by a host is read by its leading number.
    EXPECT_FLOAT_EQ (field6.convertFrom0to1 (field6.getValueForText ("65 / F4")), 65.0f);

    // Concert pitch always shows one decimal, even where other frequencies show none.
    auto& pitch = parameter ("concertPitch");
    EXPECT_EQ (pitch.getCurrentValueAsText(), "440.0 Hz");
    // The text functions work on normalised values, so 432 Hz is first converted into a position
    // between 415 and 466. The test for typed text below goes the other way, from text to position
    // to plain value.
    EXPECT_EQ (pitch.getText (pitch.convertTo0to1 (432.0f), 16), "432.0 Hz");
    EXPECT_EQ (pitch.getText (0.0f, 16), "415.0 Hz");
    EXPECT_NEAR (pitch.convertFrom0to1 (pitch.getValueForText ("442.5 Hz")), 442.5f, 1.0e-3f);
    // The note name may be left out, since the number alone decides: 80 becomes (80 - 24) / 72,
    // about 0.778, and converts back to 80.
    EXPECT_FLOAT_EQ (field6.convertFrom0to1 (field6.getValueForText ("80")), 80.0f);
}

// A host may send a switch a value between 0 and 1, for instance from an automation ramp. The
// parameter, the processor's plain value and the engine's snapshot must then agree on the same
// whole state.
TEST_F (ParameterTest, SwitchReadsBackAsACleanZeroOrOne)
{
    struct Case
    {
        float written, readBack;
    };
    // The values close in on the threshold from both sides: 0.49 is still off, and exactly 0.5
    // already counts as on.
    for (const auto& c : { Case { 0.3f, 0.0f }, Case { 0.5f, 1.0f }, Case { 0.49f, 0.0f }, Case { 0.7f, 1.0f },
                           Case { 1.0f, 1.0f }, Case { 0.0f, 0.0f } })
    {
        hostWrites ("arp", c.written);
        EXPECT_EQ (parameter ("arp").getValue(), c.readBack) << c.written;
        EXPECT_EQ (processor.parameterValue ("arp"), c.readBack) << c.written;
        EXPECT_EQ (processor.chordSnapshot().arp, c.readBack > 0.5f) << c.written;
    }

    auto& ring = parameter ("ring");
    // The text follows the same threshold, so a host that asks for the text of a value in between
    // sees the state which that value would set.
    EXPECT_EQ (ring.getText (0.3f, 16), "Off");
    EXPECT_EQ (ring.getText (0.6f, 16), "On");
    EXPECT_EQ (ring.getNumSteps(), 2);
    EXPECT_EQ (ring.getDefaultValue(), 1.0f);
}

// Compares the slot order with the one worked out from host indices, then moves each parameter in
// turn to show that its slot is bound to it and to nothing else.
TEST_F (ParameterTest, SlotsFollowSlotOrderAndEachReadsItsOwnParameter)
{
    const auto& ids = ParameterSlots::ids();
    const auto order = slotOrderAsHostIndices();
    // Asserted before the loop because `order` is indexed up to `count`. A parameter added to the
    // table without a matching change of `count` stops the test here.
    ASSERT_EQ (order.size(), (size_t) ParameterSlots::count);
    for (int slot = 0; slot < ParameterSlots::count; ++slot)
        EXPECT_EQ (ids[(size_t) slot], parameterTable()[(size_t) order[(size_t) slot]].id) << "slot " << slot;

    EXPECT_EQ (ids[ParameterSlots::tempoSlot], "tempo");
    EXPECT_EQ (ids[ParameterSlots::impactSlot], "impact");
    // The nine voice switches take consecutive slots, so voice n is at `firstVoice + n - 1` and
    // `voice9` is eight past the first.
    EXPECT_EQ (ids[ParameterSlots::firstVoice + 8], "voice9");
    EXPECT_EQ (ids[ParameterSlots::firstTuning], "tuneDing");

    ParameterSlots slots;
    slots.bind (processor.parameterTree());

    // Moving one parameter moves its own slot and no other.
    for (int slot = 0; slot < ParameterSlots::count; ++slot)
    {
        // Taken afresh on each pass, because parameters moved in earlier passes stay where they
        // were put.
        std::array<float, ParameterSlots::count> before {};
        for (int s = 0; s < ParameterSlots::count; ++s)
            before[(size_t) s] = slots.value (s);

        auto& p = parameter (ids[(size_t) slot]);
        // Jumps to the far end of the range. A value below 0.5 goes to 1 and any other to 0, so
        // the normalised value moves by at least half the range, enough to change even a switch.
        p.setValueNotifyingHost (p.getValue() < 0.5f ? 1.0f : 0.0f);

        for (int s = 0; s < ParameterSlots::count; ++s)
        {
            if (s == slot)
            {
                EXPECT_NE (slots.value (s), before[(size_t) s]) << ids[(size_t) s];
                EXPECT_EQ (slots.value (s), processor.parameterValue (ids[(size_t) s])) << ids[(size_t) s];
            }
            else
            {
                // Asserts where the branch above only expects: a wrong binding would otherwise
                // repeat its message for slot after slot. The message names both the parameter
                // that was moved and the one that followed it.
                ASSERT_EQ (slots.value (s), before[(size_t) s])
                    << "moving " << ids[(size_t) slot] << " moved " << ids[(size_t) s];
            }
        }
    }
}

// Checks first that defaults read through the processor equal `newPerformanceSnapshot()`, then
// that plain units become the engine's: strength out of 127 and percentages out of 100 turn into
// fractions, while milliseconds and key numbers stay as they are.
TEST_F (ParameterTest, PerformanceSnapshotConvertsThePlainValues)
{
    resetToDefaults();
    EXPECT_EQ (processor.performanceSnapshot().notes, recordedNotes);
    {
        const auto p = processor.performanceSnapshot();
        const auto defaults = newPerformanceSnapshot();
        EXPECT_FLOAT_EQ (p.strike, defaults.strike);
        EXPECT_FLOAT_EQ (p.human, defaults.human);
        EXPECT_FLOAT_EQ (p.releaseMs, defaults.releaseMs);
        EXPECT_EQ (p.curveExponent, defaults.curveExponent);
        EXPECT_EQ (p.ring, defaults.ring);
        EXPECT_EQ (p.mapping, defaults.mapping);
        EXPECT_EQ (p.base, defaults.base);
        EXPECT_EQ (p.concertPitch, defaults.concertPitch);
        EXPECT_EQ (p.mpe, defaults.mpe);
    }

    // 63.5 is half of 127, so the snapshot should hold 0.5. The values below differ from the
    // defaults, so a field that is not read from its parameter shows up.
    processor.setParameterValue ("strike", 63.5f);
    processor.setParameterValue ("human", 37.0f);
    processor.setParameterValue ("dampingAmount", 25.0f);
    processor.setParameterValue ("release", 1234.0f);
    processor.setParameterValue ("impact", -40.0f);
    processor.setParameterValue ("ring", 0.0f);
    processor.setParameterValue ("mapping", 0.0f);
    processor.setParameterValue ("base", 48.0f);
    processor.setParameterValue ("transpose", -5.0f);
    // The Ding has entry 0 of the snapshot's `notes`, so field n has entry n: `tuneField3` changes
    // the fourth number and `tuneField8` the last.
    processor.setParameterValue ("tuneDing", 50.0f);
    processor.setParameterValue ("tuneField3", 80.0f);
    processor.setParameterValue ("tuneField8", 96.0f);
    // `fieldStroke` feeds the `stroke` member of this snapshot. The parameter whose ID is "stroke"
    // is a different one and feeds the chord snapshot.
    processor.setParameterValue ("fieldStroke", 2.0f);
    processor.setParameterValue ("strokeSwitchKey", 36.0f);
    processor.setParameterValue ("guKey", 40.0f);
    processor.setParameterValue ("knockKey", 41.0f);

    const auto p = processor.performanceSnapshot();
    // Compares with the value the parameter really holds, since 63.5 passes through the normalised
    // form and may come back slightly off. The next check then ties the result to the plain
    // number, with a tolerance.
    EXPECT_FLOAT_EQ (p.strike, processor.parameterValue ("strike") / 127.0f);
    EXPECT_NEAR (p.strike, 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (p.human, processor.parameterValue ("human") / 100.0f);
    EXPECT_NEAR (p.damping, 0.25f, 1.0e-5f);
    EXPECT_FLOAT_EQ (p.releaseMs, processor.parameterValue ("release"));
    EXPECT_NEAR (p.releaseMs, 1234.0f, 0.01f);
    EXPECT_NEAR (p.impact, -0.4f, 1.0e-5f);
    EXPECT_FALSE (p.ring);
    EXPECT_EQ (p.mapping, NoteMapping::instrumentNotes);
    EXPECT_EQ (p.base, 48);
    EXPECT_EQ (p.transpose, -5);
    EXPECT_EQ (p.notes, (std::array<int, 9> { 50, 62, 64, 80, 67, 69, 70, 72, 96 }));
    EXPECT_EQ (p.stroke, 2);
    EXPECT_EQ (p.strokeSwitchKey, 36);
    EXPECT_EQ (p.guKey, 40);
    EXPECT_EQ (p.knockKey, 41);

    // The three curves, "Soft", "Linear" and "Dynamic", each map to a fixed exponent. No
    // arithmetic on the parameter's value is expected, so the comparison is exact.
    for (const auto& [curve, exponent] : { std::pair { 0, 0.65f }, std::pair { 1, 1.0f }, std::pair { 2, 1.65f } })
    {
        processor.setParameterValue ("velocityCurve", (float) curve);
        EXPECT_EQ (processor.performanceSnapshot().curveExponent, exponent) << curve;
    }
}

// The counterpart for chord playing: indices become enum values, strengths and percentages become
// fractions, and the nine voice switches are packed into one bit mask.
TEST_F (ParameterTest, ChordSnapshotConvertsThePlainValues)
{
    resetToDefaults();
    {
        const auto c = processor.chordSnapshot();
        const auto defaults = newChordSnapshot();
        EXPECT_EQ (c.midiPlay, defaults.midiPlay);
        EXPECT_EQ (c.chordRoot, defaults.chordRoot);
        EXPECT_EQ (c.chordQuality, defaults.chordQuality);
        EXPECT_EQ (c.chordBass, defaults.chordBass);
        EXPECT_EQ (c.chordOctave, defaults.chordOctave);
        EXPECT_EQ (c.chordTuning, defaults.chordTuning);
        EXPECT_EQ (c.arpRate, defaults.arpRate);
        EXPECT_FLOAT_EQ (c.arpStrength, defaults.arpStrength);
        EXPECT_FLOAT_EQ (c.gate, defaults.gate);
        // Nine set bits, one for each voice, because all nine switches are on by default.
        EXPECT_EQ (c.voiceMask, 0x1ffu);
    }

    // Plain values in the parameters' own units, choices given by index. "ring", "strike", "human"
    // and "tuneField1" do not end up in the chord snapshot; they are checked in the performance
    // snapshot at the end of the test.
    const std::pair<const char*, float> writes[] = {
        // clang-format off
        { "midiPlay", 1 }, { "chordRoot", 7 }, { "chordQuality", 30 }, { "chordVoicing", 1234 }, { "chordBass", 5 },
        { "chordOctave", 6 }, { "chordTuning", 0 }, { "stroke", 2 }, { "arp", 1 }, { "arpPattern", 5 }, { "arpRate", 6 },
        { "arpHold", 1 }, { "smoothChords", 1 }, { "ring", 0 }, { "strumTime", 150 }, { "arpStrength", 63.5f },
        { "strike", 127 }, { "swing", 35 }, { "gate", 50 }, { "human", 0 }, { "voice2", 0 }, { "voice9", 0 },
        { "tuneField1", 61 },
        // clang-format on
    };
    for (const auto& [id, value] : writes)
        processor.setParameterValue (id, value);
    // The snapshot takes its tempo from this atomic, so the test stores there directly and leaves
    // the "tempo" parameter alone.
    processor.currentTempo.store (133.5);

    const auto c = processor.chordSnapshot();
    EXPECT_EQ (c.midiPlay, MidiPlay::chordKeys);
    EXPECT_EQ (c.chordRoot, 7);
    EXPECT_EQ (c.chordQuality, 30);
    EXPECT_EQ (c.chordVoicing, 1234);
    EXPECT_EQ (c.chordBass, 4) << "bass index k stands for pitch class k - 1";
    EXPECT_EQ (c.chordOctave, 6);
    EXPECT_EQ (c.chordTuning, ChordTuning::instrumentNotes);
    EXPECT_EQ (c.stroke, ChordStroke::arpeggio);
    EXPECT_TRUE (c.arp);
    EXPECT_EQ (c.arpPattern, ArpPattern::random);
    EXPECT_EQ (c.arpRate, ArpRate::eighthDotted);
    EXPECT_TRUE (c.arpHold);
    EXPECT_TRUE (c.smoothChords);
    EXPECT_FLOAT_EQ (c.strumTimeMs, processor.parameterValue ("strumTime"));
    EXPECT_NEAR (c.strumTimeMs, 150.0f, 0.01f);
    EXPECT_FLOAT_EQ (c.arpStrength, processor.parameterValue ("arpStrength") / 127.0f);
    EXPECT_NEAR (c.swing, 0.35f, 1.0e-5f);
    EXPECT_NEAR (c.gate, 0.5f, 1.0e-5f);
    EXPECT_EQ (c.tempo, 133.5);
    // Voice n has bit n - 1. Turning off voices 2 and 9 clears bits 1 and 8, so 0x1ff becomes
    // 0x0fd.
    EXPECT_EQ (c.voiceMask, 0x1ffu & ~(1u << 1) & ~(1u << 8));
    // The engine reads "Ring", the strike strength, human variation and the tuning from the
    // voices' snapshot beside this one.
    const auto p = processor.performanceSnapshot();
    EXPECT_FALSE (p.ring);
    EXPECT_FLOAT_EQ (p.strike, 1.0f);
    EXPECT_EQ (p.human, 0.0f);
    EXPECT_EQ (p.notes, (std::array<int, 9> { 57, 61, 64, 65, 67, 69, 70, 72, 74 }));

    // Both ends of the shifted bass index: 0 gives -1, which stands for any bass, and 12 gives 11,
    // the pitch class of B.
    processor.setParameterValue ("chordBass", 0);
    EXPECT_EQ (processor.chordSnapshot().chordBass, -1) << "Any bass";
    processor.setParameterValue ("chordBass", 12);
    EXPECT_EQ (processor.chordSnapshot().chordBass, 11);
}

// Follows the effect parameters into the settings the rack works with, first at their defaults and
// then after a handful of writes.
TEST_F (ParameterTest, EffectSettingsCarryTheRackParameters)
{
    resetToDefaults();
    {
        // A host's reset gives the rack the defaults of the parameters (the first factory sound).
        const auto e = processor.effectSettings();
        // Slots that are not bound to a parameter tree read the table's defaults, so this builds
        // the expected settings without a processor. The tempo is not a slot value here; it is
        // passed in and comes out unchanged, as checked below.
        const auto defaults = makeEffectSettings (ParameterSlots(), 100.0);
        for (size_t row = 0; row < e.values.size(); ++row)
            EXPECT_NEAR (e.values[row], defaults.values[row], 1.0e-4f * std::max (1.0f, std::abs (defaults.values[row]))) << row;
        EXPECT_EQ (e.enabled, defaults.enabled);
        // The high cut is held as a dial position from 0 to 100 and not in hertz, so 88 is a
        // position on the dial.
        EXPECT_FLOAT_EQ (defaults.values[effectRow::highCut], 88.0f);
        EXPECT_FLOAT_EQ (defaults.values[effectRow::limiterCeiling], -0.7f);
        EXPECT_EQ (defaults.tempo, 100.0);
    }

    processor.setParameterValue ("reverbDecay", 7.25f);
    processor.setParameterValue ("ceiling", -3.0f);
    processor.setParameterValue ("limitRelease", 250.0f);
    processor.setParameterValue ("tone", 10.0f);
    processor.setParameterValue ("delayOn", 0.0f);
    processor.setParameterValue ("limiterOn", 0.0f);
    processor.setParameterValue ("driveType", 2);
    processor.setParameterValue ("modType", 1);
    processor.setParameterValue ("reverbType", 2);
    processor.setParameterValue ("delaySync", 5);
    processor.currentTempo.store (87.0);

    const auto e = processor.effectSettings();
    // Each effect value sits in `values` at its lane. The comparison is exact because the settings
    // carry the plain values over unscaled, unlike the two snapshots.
    for (const auto& row : effectParameterTable())
        EXPECT_EQ (e.values[(size_t) row.lane], processor.parameterValue (row.id)) << row.id;
    EXPECT_NEAR (e.values[effectRow::reverbDecay], 7.25f, 1.0e-4f);
    EXPECT_NEAR (e.values[effectRow::limiterCeiling], -3.0f, 1.0e-5f);
    // The flags stand in page order: Tone, Comp, Drive, Mod, Delay, Reverb, Output. `delayOn` is
    // entry 4, and `limiterOn` is entry 6 because the limiter is switched on the Output page.
    EXPECT_EQ (e.enabled, (std::array<bool, 7> { true, true, true, true, false, true, false }));
    EXPECT_EQ (e.driveType, 2);
    EXPECT_EQ (e.modType, 1);
    EXPECT_EQ (e.reverbType, 2);
    EXPECT_EQ (e.delaySync, 5);
    EXPECT_EQ (e.tempo, 87.0);
}

// The three arrays below run in page order, so entry n of each describes the same page.
TEST_F (ParameterTest, EffectPagesNameTheirSwitchesAndChoices)
{
    const char* titles[] = { "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output" };
    const char* enables[] = { "toneOn", "compOn", "driveOn", "modOn", "delayOn", "reverbOn", "limiterOn" };
    // An empty entry marks a page without a choice of type. Delay comes before Reverb here, while
    // in the host's list `reverbType` comes before `delaySync`, so the two orders must not be
    // mixed up.
    const char* types[] = { "", "", "driveType", "modType", "delaySync", "reverbType", "" };
    for (int page = 0; page < numEffectPages; ++page)
    {
        EXPECT_EQ (effectPageName (page), titles[page]);
        EXPECT_EQ (effectEnableId (page), enables[page]);
        EXPECT_EQ (effectTypeId (page), types[page]);
        EXPECT_EQ (effectTypeChoices (page).isEmpty(), juce::String (types[page]).isEmpty());
        // Skipped for pages without a type, because `parameter` throws for an empty ID.
        if (effectTypeId (page).isNotEmpty())
        {
            EXPECT_EQ (effectTypeChoices (page),
                       dynamic_cast<juce::AudioParameterChoice&> (parameter (effectTypeId (page))).choices);
        }
    }
    // Page numbers run from 0 to 6, so 7 and -1 lie just outside on either side; both are answered
    // with an empty string.
    EXPECT_EQ (effectPageName (7), "");
    EXPECT_EQ (effectEnableId (-1), "");

    // A row's lane is its own position in the table, which lets other code index the table by
    // lane.
    for (int index = 0; index < numEffectParameters; ++index)
        EXPECT_EQ (effectParameterTable()[(size_t) index].lane, index);
    EXPECT_EQ (effectParameterTable()[0].unit, ValueUnit::highCut);
    EXPECT_EQ (effectParameterTable()[effectRow::compRatio].unit, ValueUnit::ratio);
    EXPECT_EQ (effectParameterTable()[effectRow::reverbDecay].unit, ValueUnit::seconds);
    EXPECT_EQ (effectParameterTable()[effectRow::fxMix].effectPage(), outputPage);
}

namespace
{
/** Records what the host hears from the processor. */
struct HostEar : juce::AudioProcessorListener
{
    // The value is the normalised one that hosts receive. Rounding it to four decimals makes the
    // events comparable as plain strings.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.add ("change " + juce::String (index) + " " + juce::String (value, 4));
    }
    // Empty, since only changes of parameter values and gestures are of interest, but the listener
    // interface requires it to be defined.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }
    // The events in the order they arrived, so a test can check the sequence as well as the
    // contents.
    juce::StringArray events;
};
} // namespace

// A host records an edit properly only if the change lies between a gesture's begin and end, so
// the three events are checked in order and not just counted.
TEST_F (ParameterTest, SetParameterValueIsOneGestureTheHostHears)
{
    HostEar ear;
    processor.addListener (&ear);
    // Starts from a chosen factory sound, so that the -1 expected after the edit can only come
    // from the edit.
    processor.currentFactorySound.store (4);

    processor.setParameterValue ("reverbDecay", 3.0f); // host index 43
    // The expected event holds the normalised value. With the range 0.2 to 12 and skew 0.5, 3
    // seconds is ((3 - 0.2) / 11.8)^0.5, or 0.4871 to four decimals.
    const auto normalised = parameter ("reverbDecay").convertTo0to1 (3.0f);
    juce::StringArray expected;
    expected.add ("begin 43");
    expected.add ("change 43 " + juce::String (normalised, 4));
    expected.add ("end 43");
    EXPECT_EQ (ear.events, expected);
    EXPECT_NEAR (processor.parameterValue ("reverbDecay"), 3.0f, 1.0e-4f);
    EXPECT_EQ (processor.currentFactorySound.load(), -1) << "an edit leaves the factory sound";

    // Values outside the range land on its end.
    processor.setParameterValue ("strike", 500.0f);
    EXPECT_EQ (processor.parameterValue ("strike"), 127.0f);
    processor.setParameterValue ("transpose", -40.0f);
    EXPECT_EQ (processor.parameterValue ("transpose"), -12.0f);

    // An unknown ID sends nothing and changes nothing.
    ear.events.clear();
    // The edits above have left -1 here, so a real index is stored again; otherwise an unwanted
    // reset could not be told from the value already there.
    processor.currentFactorySound.store (2);
    const auto stateBefore = processor.parameterTree().copyState().createXml()->toString();
    // Differs from a real ID only by its small "d", which shows that IDs are matched by exact
    // letter case.
    processor.setParameterValue ("reverbdecay", 1.0f);
    processor.setParameterValue ("", 1.0f);
    EXPECT_TRUE (ear.events.isEmpty());
    EXPECT_EQ (processor.parameterTree().copyState().createXml()->toString(), stateBefore);
    EXPECT_EQ (processor.currentFactorySound.load(), 2);
    // Reading an unknown ID gives 0 instead of failing, so a caller cannot tell a mistyped ID from
    // a parameter that stands at 0.
    EXPECT_EQ (processor.parameterValue ("nonsense"), 0.0f);

    // `ear` is a local and dies before the fixture's processor does, so it must be taken off the
    // listener list first. The checks above are all `EXPECT_`; an `ASSERT_` that failed would
    // return before this line.
    processor.removeListener (&ear);
}

// Loading a whole sound changes many parameters at once, and these writes must not count as edits.
// While `bulkChange` is set, neither a plain write nor a host's write clears the factory sound.
TEST_F (ParameterTest, WritesDuringABulkChangeKeepTheFactorySound)
{
    processor.currentFactorySound.store (3);
    processor.bulkChange.store (true);
    processor.setParameterValue ("reverb", 40.0f);
    hostWrites ("arp", 1.0f);
    processor.bulkChange.store (false);
    EXPECT_EQ (processor.currentFactorySound.load(), 3);

    hostWrites ("arp", 0.0f); // a host automation write is an edit too
    EXPECT_EQ (processor.currentFactorySound.load(), -1);
    // Once the sound has been edited, `currentFactorySound` holds -1, but the program number given
    // to the host must still be a valid index, so 0 is reported.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST_F (ParameterTest, AudioCallbackReadsChangedParametersWithoutAllocating)
{
    // Chord keys, arpeggio and every page at unusual settings; the block reads them all.
    const std::pair<const char*, float> writes[] = {
        // clang-format off
        { "midiPlay", 1 }, { "arp", 1 }, { "stroke", 2 }, { "chordQuality", 40 }, { "chordBass", 3 },
        { "delaySync", 3 }, { "reverbType", 2 }, { "driveMix", 50 }, { "velocityCurve", 2 }, { "tuneField4", 90 },
        { "delayOn", 0 }, { "impact", 80 }, { "tempo", 180 },
        // clang-format on
    };
    for (const auto& [id, value] : writes)
        processor.setParameterValue (id, value);

    juce::MidiBuffer midi;
    // The note falls on sample 5 of the first block, so that it starts inside the block and not on
    // its edge.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 5);
    EXPECT_EQ (h.run (512, midi), 0u);

    // Parameters moving between blocks, as host automation does.
    for (int block = 0; block < 8; ++block)
    {
        // Steps through 0, 0.125 and so on up to 0.875. The root, a choice of twelve, moves with
        // it to different entries, and `voice3` flips with each block, starting with off, so a
        // continuous value, a choice and a switch all change between blocks.
        hostWrites ("reverbDecay", (float) block / 8.0f);
        hostWrites ("chordRoot", (float) block / 8.0f);
        hostWrites ("voice3", (float) (block % 2));
        EXPECT_EQ (h.run (256), 0u) << block;
    }
}

TEST_F (ParameterTest, ProcessorsShareOneChordLibraryThatLivesAsLongAsThey)
{
    // Keeps the address, since the point is that a second processor uses the very same library
    // object and not an equal copy.
    const auto* first = &processor.chordLibrary();
    {
        // Lives only in this inner scope. The check after it therefore runs with the second
        // processor destroyed, when the library must not have gone with it.
        HandpanProcessor second;
        EXPECT_EQ (&second.chordLibrary(), first);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (*second.parameterTree().getParameter ("chordQuality")).choices,
                   first->names());
    }
    EXPECT_TRUE (sharedChordLibraryIsAlive()) << "the first processor still holds it";
}

// Checks the table against the processor's real parameters and against the lookups built on it:
// `findParameter`, `requiredSchema` and `parameterChoices`.
TEST_F (ParameterTest, TableListsEveryParameterOnceInHostOrderWithItsOwnSlot)
{
    const auto& table = parameterTable();
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (table.size(), (size_t) parameters.size());

    std::set<int> slots;
    for (size_t index = 0; index < table.size(); ++index)
    {
        // Has to be a reference, because `findParameter` is expected below to return the address
        // of this very row; a copy would have a different address.
        const auto& row = table[index];
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[(int) index])->getParameterID(), row.id)
            << index;
        EXPECT_EQ (parameters[(int) index]->getName (128), row.name) << row.id;
        // Asserted because the slot is used as an index two lines below.
        ASSERT_TRUE (juce::isPositiveAndBelow (row.slot, ParameterSlots::count)) << row.id;
        // `insert` reports false in `.second` when the slot is already in the set, which means an
        // earlier row has claimed it.
        EXPECT_TRUE (slots.insert (row.slot).second) << row.id << " shares slot " << row.slot;
        EXPECT_EQ (ParameterSlots::ids()[(size_t) row.slot], row.id);
        EXPECT_EQ (findParameter (row.id), &row);
        EXPECT_EQ (requiredSchema (row.id), row.sinceSchema);
    }

    EXPECT_EQ (findParameter ("Strike"), nullptr) << "IDs match in exact letter case";
    EXPECT_EQ (parameterChoices ("chordQuality"), sharedChordLibrary()->names());
    EXPECT_EQ (parameterChoices ("arpRate"), dynamic_cast<juce::AudioParameterChoice&> (parameter ("arpRate")).choices);
    // A parameter that exists but is not a choice and an ID that does not exist both give an empty
    // list, so an empty result alone does not tell them apart.
    EXPECT_TRUE (parameterChoices ("strike").isEmpty());
    EXPECT_TRUE (parameterChoices ("unknown").isEmpty());
}

TEST_F (ParameterTest, TheTablesEffectDefaultsAreANewInstancesSound)
{
    // Unbound slots read the table's defaults.
    const ParameterSlots defaults;
    // The rack's values are a new instance's (the first factory sound).
    const auto e = makeEffectSettings (defaults, 100.0);
    // Nothing has been written to the processor in this test, so these are the settings a new
    // instance starts with. Its tempo must match the 100 passed in above, because the tuple below
    // compares that too.
    const auto newInstance = processor.effectSettings();
    for (size_t row = 0; row < e.values.size(); ++row)
        EXPECT_NEAR (e.values[row], newInstance.values[row], 1.0e-4f * std::max (1.0f, std::abs (e.values[row]))) << row;
    EXPECT_EQ (e.enabled, newInstance.enabled);
    EXPECT_EQ (std::make_tuple (e.driveType, e.modType, e.reverbType, e.delaySync, e.tempo),
               std::make_tuple (newInstance.driveType, newInstance.modType, newInstance.reverbType, newInstance.delaySync,
                                newInstance.tempo));
}

TEST_F (ParameterTest, HostTextsAtTheEdges)
{
    struct Shown
    {
        ValueUnit unit;
        float value;
        const char* text;
    };
    // Rounding comes before the choice of unit and decimals. 999.7 Hz would round to 1000 Hz and
    // so moves on to "1.0 kHz", and 99.97 Hz, which would round to 100.0, loses its decimal.
    const Shown shown[] = {
        // clang-format off
        { ValueUnit::decibels, -0.04f, "0.0 dB" },    // never "-0.0"
        { ValueUnit::percent, -0.4f, "0 %" },
        { ValueUnit::hertz, 999.7f, "1.0 kHz" },      // rounds into the next unit
        { ValueUnit::hertz, 99.97f, "100 Hz" },
        { ValueUnit::milliseconds, 9.96f, "10 ms" },
        { ValueUnit::milliseconds, 0.1f, "0.1 ms" },
        { ValueUnit::highCut, 0.0f, "1.2 kHz" },
        { ValueUnit::highCut, 100.0f, "19.2 kHz" },
        // clang-format on
    };
    for (const auto& c : shown)
        EXPECT_EQ (valueText (c.unit, c.value), c.text) << c.value;

    struct Typed
    {
        ValueUnit unit;
        const char* text;
        float value;
    };
    // Typed text is turned into the parameter's own unit, so "450ms" is 0.45 for a value in
    // seconds and "1.5 s" is 1500 for one in milliseconds. For the high cut the result is a dial
    // position: 1.2 kHz is 0, 19.2 kHz is 100, and 4.8 kHz, four times the lowest and a quarter of
    // the highest, is 50.
    const Typed typed[] = {
        // clang-format off
        { ValueUnit::hertz, "1e3 Hz", 1000.0f },
        { ValueUnit::hertz, "  2.5 k ", 2500.0f },
        { ValueUnit::hertz, "6 GHz", 6.0f },            // an unknown prefix: the number alone
        { ValueUnit::decibels, "3 kdB", 3.0f },         // decibels take no prefix
        { ValueUnit::percent, "no number", 0.0f },
        { ValueUnit::seconds, "450ms", 0.45f },
        { ValueUnit::milliseconds, "1.5 s", 1500.0f },
        { ValueUnit::highCut, "1200 Hz", 0.0f },
        { ValueUnit::highCut, "50 Hz", 0.0f },          // below the range: its lowest position
        { ValueUnit::highCut, "40 kHz", 100.0f },
        { ValueUnit::highCut, "4.8k", 50.0f },
        // clang-format on
    };
    // The tolerance is a thousandth of the expected value but no less than 0.001. No absolute
    // value is needed, since none of the expected values is negative.
    for (const auto& c : typed)
        EXPECT_NEAR (textValue (c.unit, c.text), c.value, 1.0e-3f * std::max (1.0f, c.value)) << c.text;
}

TEST_F (ParameterTest, ANewInstanceSitsAtEveryDefaultSoAHostResetKeepsTheFirstSound)
{
    // The processor starts as the first factory sound; a host's "reset to default" must land there.
    for (auto* p : processor.getParameters())
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << p->getName (64);

    // A double-click on a dial returns it to the parameter's default: for the effect pages that is
    // the first sound's value too, while the page's own defaults (which effect presets start
    // from) stay the effect table's.
    for (const auto& [id, first, page] :
         { std::tuple { "tone", 88.0f, 72.0f }, std::tuple { "compress", 0.0f, 12.0f }, std::tuple { "reverb", 12.0f, 16.0f },
           std::tuple { "reverbDecay", 1.2f, 1.8f }, std::tuple { "preDelay", 8.0f, 12.0f } })
    {
        // For these five, the parameter's default and the effect table's default differ on
        // purpose; "tone", for example, has 88 and 72. A dial's reset uses the first and effect
        // presets start from the second.
        auto& p = parameter (id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), first, 1.0e-4f) << id;
        // Indexing the effect table by slot works only because effect values take the first slots
        // in lane order. For any other parameter, the slot would point to a wrong row or past the
        // end.
        EXPECT_FLOAT_EQ (effectParameterTable()[(size_t) findParameter (id)->slot].defaultValue, page) << id;
    }
}
