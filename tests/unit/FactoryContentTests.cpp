/*
 * Checks what applying an effect preset, a performance preset or a factory sound does to the
 * processor's parameters. The expected writes are rebuilt here from hand-written recipes, then
 * compared one by one, in order, with what a listener on the processor records. The usual sequence
 * is to scramble the parameters, snapshot them, attach the recorder, apply the preset, then
 * compare both the list of writes and the resulting state. Two processor states are checked along
 * the way: the current factory sound, which an edit turns to -1, and the bulk-change flag, which
 * separates a factory sound from an edit. The last test renders audio and compares energies, to
 * show that different recipes are also audible.
 */
#include "ProcessorHarness.h"

#include "effects/EffectParameters.h"
#include "effects/EffectPresets.h"
#include "parameters/FactorySounds.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
// Serves three roles: a write the recorder saw, a write a recipe expects, and a single-parameter
// step inside a factory sound. The value is in the parameter's own units, not the host's 0 to 1.
struct Write
{
    juce::String id;
    float value;
};

/** Records every parameter write the host would see, as (ID, plain value), and counts the
    change gestures around them. */
struct WriteRecorder : juce::AudioProcessorListener
{
    // Listening starts at construction, so create the recorder after scramble(), or the scrambling
    // writes land in the list too. The destructor unregisters through the stored reference, so the
    // processor has to outlive the recorder.
    explicit WriteRecorder (HandpanProcessor& p) : processor (p) { processor.addListener (this); }
    ~WriteRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override
    {
        // The host reports a parameter by index and a normalised value. Converting back through
        // the parameter's own range makes the entry comparable with the recipes, at the price of a
        // small rounding error that toleranceFor() absorbs.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        writes.push_back ({ parameter->getParameterID(), parameter->convertFrom0to1 (normalised) });
        // The count covers the gestures of all parameters together. Comparing with exactly 1
        // therefore catches a write without a gesture (0) as well as one made while gestures
        // overlap or nest (2 or more).
        if (openGestures != 1)
            ++writesOutsideGesture;
        // The flag is sampled during the callback, so a write counts as bulk only if the flag is
        // already up when the listeners are told about it.
        if (processor.bulkChange.load())
            ++writesInBulk;
    }
    // The listener interface declares this as pure virtual, so it needs a body even though program
    // or latency changes play no part in these tests.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++openGestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --openGestures; }

    HandpanProcessor& processor;
    std::vector<Write> writes;
    int openGestures = 0;
    int writesOutsideGesture = 0;
    /** Writes made while the processor marks a bulk change (not an edit). */
    int writesInBulk = 0;
};

/** Every parameter's plain value by ID. */
std::map<juce::String, float> allValues (HandpanProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = p.parameterValue (ranged->getParameterID());
    return values;
}

// The margin is one ten-thousandth of the parameter's range, so a range 100 units wide allows
// 0.01. A fixed margin would be too loose for narrow ranges such as seconds or too tight for wide
// ones such as hertz.
float toleranceFor (HandpanProcessor& p, const juce::String& id)
{
    const auto& range = p.parameterTree().getParameter (id)->getNormalisableRange();
    return 1.0e-4f * (range.end - range.start);
}

void expectWrites (HandpanProcessor& p, const std::vector<Write>& actual, const std::vector<Write>& expected,
                   const juce::String& what)
{
    // ASSERT_EQ returns from this helper, not from the calling test, which carries on with its
    // other checks. Stopping here keeps the loop from indexing past the shorter list.
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Position matters: the same writes in another order fail. A wrong ID ends the comparison,
        // because the value and the tolerance below belong to the expected parameter.
        ASSERT_EQ (actual[i].id, expected[i].id) << what << ", write " << i;
        EXPECT_NEAR (actual[i].value, expected[i].value, toleranceFor (p, expected[i].id))
            << what << ", write " << i << " (" << expected[i].id << ")";
    }
}

//==================================================================================================
// The recipes as the instrument's sound designer wrote them down.

struct EffectStep
{
    // One of the page constants such as reverbPage.
    int page;
    // Zero-based position in effectPresets (page), so EffectStep { reverbPage, 2 } means "Concert
    // hall".
    int preset;
};
// Has its own type, although it holds a single index, so that the variant can tell which kind of
// step it carries. The index selects a row of performanceRows.
struct PerformanceStep
{
    int preset;
};
using Step = std::variant<Write, EffectStep, PerformanceStep>;

// Appends the writes of one effect preset in four stages: the page's defaults, its enable switch,
// the preset's own values, then its choice. A parameter the preset sets therefore appears twice,
// first with its default. For the reverb page and index 2 the list ends with reverb 28,
// reverbDecay 3.4, room 75, preDelay 28 and the type 1. The caller passes a valid page and index,
// since the lookup is unchecked.
void appendEffectPreset (std::vector<Write>& out, int page, int index)
{
    for (const auto& row : effectParameterTable())
        if (row.effectPage() == page)
            out.push_back ({ row.id, row.defaultValue });
    out.push_back ({ effectEnableId (page), 1.0f });
    const auto& preset = effectPresets (page)[(size_t) index];
    // A preset stores its parameters as indices into effectParameterTable(), so the ID has to be
    // looked up.
    for (const auto& [row, value] : preset.values)
        out.push_back ({ effectParameterTable()[(size_t) row].id, value });
    // The delay page's choice is its timing, held in a field of its own. Other pages write their
    // type if they have one, and a page without a type ends with its last value.
    if (page == delayPage)
        out.push_back ({ "delaySync", (float) preset.delaySync });
    else if (effectTypeId (page).isNotEmpty())
        out.push_back ({ effectTypeId (page), (float) preset.type });
}

// The part of a performance preset that differs between presets. What they share, such as the
// stroke and the strum time, is written in appendPerformancePreset().
struct PerformanceRow
{
    bool arp;
    // Pattern and rate are positions in their choice lists: pattern 3 reads "Outside in" and rate
    // 4 reads "1/8 triplet", as the last performance test checks.
    int pattern;
    int rate;
    float strength;
    float swing;
    float gate;
    // True adds a final write that turns "ring" off. False adds no write at all, so whatever
    // "ring" was stays.
    bool ringOff;
};
// Rows are in preset order and are filled by position, so reordering the struct's fields would
// silently change what these numbers mean. The third row, for example, is arp on, pattern 3, rate
// 4, strength 105, swing 12, gate 80, ring left alone.
const std::array<PerformanceRow, 6> performanceRows { {
    // clang-format off
    { false, 0, 1, 105, 0, 80, false }, { true, 0, 1, 105, 0, 80, false }, { true, 3, 4, 105, 12, 80, false },
    { true, 2, 0, 85, 0, 80, false },   { true, 5, 1, 105, 0, 80, false }, { true, 0, 2, 105, 0, 45, true },
    // clang-format on
} };

void appendPerformancePreset (std::vector<Write>& out, int index)
{
    const auto& r = performanceRows[(size_t) index];
    // The order here is the order the processor must write in. The casts are required: a
    // non-constant int inside braces may not narrow to float, while constants such as 65 may
    // because they convert exactly.
    out.insert (out.end(), { { "midiPlay", 1 },
                             { "stroke", 2 },
                             { "arp", r.arp ? 1.0f : 0.0f },
                             // clang-format off
                             { "arpPattern", (float) r.pattern }, { "arpRate", (float) r.rate }, { "strumTime", 65 },
                             { "arpStrength", r.strength }, { "swing", r.swing }, { "gate", r.gate },
                             // clang-format on
                             { "arpHold", 0 },
                             { "smoothChords", 1 } });
    if (r.ringOff)
        out.push_back ({ "ring", 0 });
}

// Builds the full list of writes for factory sound k, which must be 0 to 11. A common base comes
// first and the sound's own steps follow, so a later write to the same ID wins. Sound 0 has no
// steps and is the base alone.
std::vector<Write> expectedFactorySound (int k)
{
    std::vector<Write> out;
    // Starting from the defaults of the whole effect table makes the result independent of the
    // sound that was loaded before.
    for (const auto& row : effectParameterTable())
        out.push_back ({ row.id, row.defaultValue });
    // The switches and the choices are written separately from the table's defaults. Without them
    // a sound would inherit a switched-off page or the previous sound's reverb type.
    for (const auto* id : { "toneOn", "compOn", "driveOn", "modOn", "delayOn", "reverbOn", "limiterOn" })
        out.push_back ({ id, 1 });
    for (const auto* id : { "driveType", "modType", "reverbType", "delaySync" })
        out.push_back ({ id, 0 });
    // These come after the table's defaults and replace some of them: preDelay, for instance, goes
    // from its default of 12 to 8. The chord settings such as midiPlay and chordTuning are left
    // out on purpose of the recipe, as the base must not disturb them.
    out.insert (out.end(), { { "strike", 110 },
                             { "human", 12 },
                             { "dampingAmount", 0 },
                             { "release", 250 },
                             // clang-format off
                             { "ring", 1 }, { "velocityCurve", 1 }, { "impact", 0 }, { "compress", 0 },
                             { "tone", 88 }, { "reverb", 12 }, { "reverbDecay", 1.2f }, { "preDelay", 8 },
                             { "arp", 0 }, { "arpHold", 0 }, { "strumTime", 60 }, { "arpStrength", 100 },
                             // clang-format on
                             { "swing", 0 },
                             { "gate", 80 } });

    // Order inside a recipe decides the result. Sound 3 applies "Concert hall" with reverb 28 and
    // decay 3.4, then overrides them with 35 and 4.5; swapping the steps would lose the overrides.
    // Repeats count as well: performance preset 2 already writes arpPattern 3, yet sound 9 writes
    // it again, and the comparison expects both.
    const std::array<std::vector<Step>, 12> steps { {
        // clang-format off
        {},
        { Write { "reverb", 0 }, Write { "toneMix", 0 } },
        { Write { "tone", 48 }, Write { "body", 2 }, Write { "dampingAmount", 10 }, EffectStep { reverbPage, 1 },
          // clang-format on
          Write { "output", 2 } },
        // clang-format off
        { EffectStep { reverbPage, 2 }, Write { "reverb", 35 }, Write { "reverbDecay", 4.5f } },
        { EffectStep { delayPage, 2 }, EffectStep { reverbPage, 3 } },
        { EffectStep { delayPage, 5 }, Write { "delay", 22 }, EffectStep { reverbPage, 6 }, Write { "reverb", 48 },
          // clang-format on
          Write { "tone", 60 }, Write { "output", 0.5f } },
        { Write { "dampingAmount", 48 }, Write { "tone", 36 }, Write { "velocityCurve", 0 }, Write { "reverb", 8 },
          Write { "output", 4 } },
        // clang-format off
        { EffectStep { drivePage, 0 }, EffectStep { modPage, 1 }, EffectStep { delayPage, 4 }, EffectStep { reverbPage, 4 } },
        { Write { "midiPlay", 1 }, Write { "chordTuning", 1 }, PerformanceStep { 1 }, EffectStep { reverbPage, 2 },
          // clang-format on
          Write { "reverb", 25 } },
        { Write { "midiPlay", 1 }, Write { "chordTuning", 1 }, PerformanceStep { 2 }, Write { "arpPattern", 3 },
          EffectStep { reverbPage, 2 }, Write { "reverb", 25 } },
        { Write { "midiPlay", 1 }, Write { "chordTuning", 1 }, PerformanceStep { 2 }, EffectStep { delayPage, 2 },
          EffectStep { modPage, 0 }, EffectStep { reverbPage, 2 }, Write { "reverb", 25 } },
        { Write { "midiPlay", 1 }, Write { "chordTuning", 1 }, PerformanceStep { 3 }, EffectStep { reverbPage, 6 },
          Write { "reverb", 42 }, Write { "arpStrength", 127 } },
    } };

    // get_if yields null when the step holds another kind, so the branches try the types in turn
    // and the last one can use get without a test.
    for (const auto& step : steps[(size_t) k])
    {
        if (const auto* w = std::get_if<Write> (&step))
            out.push_back (*w);
        else if (const auto* e = std::get_if<EffectStep> (&step))
            appendEffectPreset (out, e->page, e->preset);
        else
            appendPerformancePreset (out, std::get<PerformanceStep> (step).preset);
    }
    return out;
}

// Returns the text the user would see for the current value, so the tests using it check the order
// of the choice list as well as the stored index. The ID must belong to an existing parameter.
juce::String choiceText (HandpanProcessor& p, const juce::String& id)
{
    return p.parameterTree().getParameter (id)->getCurrentValueAsText();
}

/** Moves every parameter of the instrument away from where the recipes put it: all effect
    values to a quarter of their ranges, every switch off, every choice to its last entry, the
    tuning and the chord choice off their defaults. */
void scramble (HandpanProcessor& p)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            // The values are normalised. Switches go to 0 so that a preset's switching on becomes
            // visible, and choices go to 1, their last entry. These calls notify listeners and
            // count as edits, so afterwards no factory sound is current.
            float normalised = 0.25f;
            if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
                normalised = 0.0f;
            else if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr)
                normalised = 1.0f;
            ranged->setValueNotifyingHost (normalised);
        }
}
} // namespace

//==================================================================================================
TEST (EffectPresets, PagesListTheirPresetsWithTheirChoices)
{
    // Compares each page's presets with their names and displayed choices, and applies them one
    // after another to see that the values arrive.
    ProcessorHarness h;
    auto& p = h.processor;

    struct Row
    {
        int page;
        std::vector<const char*> names;
        // Displayed text of the choice after applying the preset, one per name. Empty for pages
        // that have no type, and the check is then skipped.
        std::vector<const char*> choices;
    };
    const std::vector<Row> rows {
        // clang-format off
        { tonePage, { "Balanced", "Warm bronze", "Bright metal", "Clear overtones", "Small radio" }, {} },
        { compPage, { "Natural touch", "Gentle hands", "Strike control", "Parallel sustain", "Sharp attack" }, {} },
        { drivePage, { "Clean warmth", "Bronze edge", "Blues overdrive", "Vintage fuzz", "Lo-fi bronze" },
          { "Warm saturation", "Overdrive", "Overdrive", "Fuzz", "Warm saturation" } },
        { modPage, { "Gentle double", "Wide chorus", "Slow flange", "Jet flange", "Slow phaser", "Rotating phase" },
          { "Chorus", "Chorus", "Flanger", "Flanger", "Phaser", "Phaser" } },
        { delayPage, { "Slapback", "Tape echo", "Dotted ping-pong", "Eighth notes", "Wide quarter", "Ambient repeats", "Dark echo" },
          { "Free time", "Free time", "1/8 dotted", "1/8", "1/4", "Free time", "Free time" } },
        { reverbPage, { "Small studio", "Wooden room", "Concert hall", "Warm plate", "Bright plate", "Cathedral", "Dream space" },
          { "Room", "Room", "Hall", "Plate", "Plate", "Hall", "Hall" } },
        { outputPage, { "Unity", "Narrow centre", "Wide handpan", "Soft output" }, {} },
        // clang-format on
    };

    for (const auto& row : rows)
    {
        const auto& presets = effectPresets (row.page);
        // Has to be fatal, because the loop below uses the same index for the presets and for the
        // names.
        ASSERT_EQ (presets.size(), row.names.size()) << effectPageName (row.page);
        for (size_t i = 0; i < presets.size(); ++i)
        {
            EXPECT_EQ (presets[i].name, row.names[i]);
            for (const auto& [index, value] : presets[i].values)
            {
                // Fatal as well, since the next line uses the index to read the table. A value
                // belonging to another page would make the preset change an effect the user did
                // not select.
                ASSERT_TRUE (juce::isPositiveAndBelow (index, numEffectParameters));
                EXPECT_EQ (effectParameterTable()[(size_t) index].effectPage(), row.page) << presets[i].name;
            }
            p.applyEffectPreset (row.page, (int) i);
            if (! row.choices.empty())
            {
                EXPECT_EQ (choiceText (p, effectTypeId (row.page)), row.choices[i]) << presets[i].name;
            }
            // Every value lies inside its parameter's range: it reads back as written.
            for (const auto& [index, value] : presets[i].values)
            {
                const juce::String id = effectParameterTable()[(size_t) index].id;
                EXPECT_NEAR (p.parameterValue (id), value, toleranceFor (p, id)) << presets[i].name << " " << id;
            }
        }
    }
    // The valid pages are 0 to 6, so these two sit just outside either end. An unknown page gives
    // an empty list, which lets a loop over its presets simply do nothing.
    EXPECT_TRUE (effectPresets (-1).empty());
    EXPECT_TRUE (effectPresets (7).empty());
}

TEST (EffectPresets, HoldTheValuesTheirSoundDesignerWroteDown)
{
    // Every preset's values in order and its choice (the type, or the delay timing), as written
    // down for the instrument, not read back from its own table.
    struct Row
    {
        int page;
        const char* name;
        // Position in the page's type list, or in the delay timing list for the delay page. It is
        // 0 for pages without a choice.
        int choice;
        std::vector<std::pair<const char*, float>> values;
    };
    // Rows of one page must stay in preset order, since a row's position within its page is its
    // preset index. The values list what a preset changes from the page's defaults, in writing
    // order, so an empty list as for "Balanced" means the defaults alone.
    const std::vector<Row> rows {
        // clang-format off
        { tonePage, "Balanced", 0, {} },
        { tonePage, "Warm bronze", 0, { { "tone", 48 }, { "body", 2 }, { "air", -2 }, { "lowCut", 45 } } },
        { tonePage, "Bright metal", 0, { { "tone", 95 }, { "air", 3 }, { "lowCut", 70 } } },
        { tonePage, "Clear overtones", 0, { { "body", -2 }, { "bodyFreq", 160 }, { "air", 2 }, { "tone", 82 } } },
        { tonePage, "Small radio", 0, { { "lowCut", 450 }, { "tone", 12 }, { "body", -5 } } },
        { compPage, "Natural touch", 0, {} },
        { compPage, "Gentle hands", 0, { { "compress", 65 }, { "compThreshold", -22 }, { "compRatio", 2 }, { "compAttack", 28 }, { "compRelease", 180 }, { "compMakeup", 2 } } },
        { compPage, "Strike control", 0, { { "compress", 80 }, { "compThreshold", -25 }, { "compRatio", 4 }, { "compAttack", 16 }, { "compMakeup", 4 } } },
        { compPage, "Parallel sustain", 0, { { "compress", 50 }, { "compThreshold", -36 }, { "compRatio", 8 }, { "compAttack", 8 }, { "compMakeup", 10 } } },
        { compPage, "Sharp attack", 0, { { "compress", 100 }, { "compThreshold", -18 }, { "compRatio", 3 }, { "compAttack", 2 }, { "compRelease", 65 }, { "compMakeup", 2 } } },
        { drivePage, "Clean warmth", 0, { { "driveMix", 18 }, { "driveGain", 7 }, { "driveLevel", -2 }, { "cabinet", 10 } } },
        { drivePage, "Bronze edge", 1, { { "driveMix", 42 }, { "driveGain", 15 }, { "driveTone", 5200 }, { "driveLevel", -6 } } },
        { drivePage, "Blues overdrive", 1, { { "driveMix", 70 }, { "driveGain", 23 }, { "driveTone", 3800 }, { "driveBias", 25 }, { "cabinet", 65 }, { "driveLevel", -10 } } },
        { drivePage, "Vintage fuzz", 2, { { "driveMix", 100 }, { "driveGain", 30 }, { "driveTone", 2600 }, { "driveBias", 45 }, { "cabinet", 80 }, { "driveLevel", -14 } } },
        { drivePage, "Lo-fi bronze", 0, { { "driveMix", 55 }, { "driveGain", 17 }, { "driveTone", 1200 }, { "cabinet", 90 }, { "driveLevel", -8 } } },
        { modPage, "Gentle double", 0, { { "chorus", 22 }, { "modRate", 0.28f }, { "modDepth", 24 }, { "modCentre", 46 } } },
        { modPage, "Wide chorus", 0, { { "chorus", 48 }, { "modRate", 0.55f }, { "modDepth", 55 }, { "modWidth", 100 } } },
        { modPage, "Slow flange", 1, { { "chorus", 55 }, { "modRate", 0.16f }, { "modDepth", 65 }, { "modCentre", 32 }, { "modFeedback", 55 } } },
        { modPage, "Jet flange", 1, { { "chorus", 65 }, { "modRate", 0.45f }, { "modDepth", 82 }, { "modFeedback", -65 } } },
        { modPage, "Slow phaser", 2, { { "chorus", 45 }, { "modRate", 0.35f }, { "modDepth", 65 }, { "modFeedback", 25 } } },
        { modPage, "Rotating phase", 2, { { "chorus", 75 }, { "modRate", 2.2f }, { "modDepth", 80 }, { "modWidth", 100 } } },
        { delayPage, "Slapback", 0, { { "delay", 22 }, { "delayTime", 95 }, { "feedback", 10 }, { "crossfeed", 0 }, { "delayHigh", 6000 } } },
        { delayPage, "Tape echo", 0, { { "delay", 30 }, { "delayTime", 310 }, { "feedback", 38 }, { "delayColour", 65 }, { "delayHigh", 3200 }, { "crossfeed", 35 } } },
        { delayPage, "Dotted ping-pong", 3, { { "delay", 30 }, { "feedback", 40 }, { "delayHigh", 6500 } } },
        { delayPage, "Eighth notes", 2, { { "delay", 24 }, { "feedback", 28 }, { "crossfeed", 20 } } },
        { delayPage, "Wide quarter", 4, { { "delay", 35 }, { "feedback", 45 }, { "delayWidth", 100 } } },
        { delayPage, "Ambient repeats", 0, { { "delay", 55 }, { "delayTime", 750 }, { "feedback", 70 }, { "delayColour", 30 }, { "delayHigh", 4200 } } },
        { delayPage, "Dark echo", 0, { { "delay", 38 }, { "delayTime", 440 }, { "feedback", 55 }, { "delayLow", 250 }, { "delayHigh", 1800 }, { "delayColour", 70 } } },
        { reverbPage, "Small studio", 0, { { "reverb", 16 }, { "reverbDecay", 0.65f }, { "room", 20 }, { "preDelay", 5 } } },
        { reverbPage, "Wooden room", 0, { { "reverb", 24 }, { "reverbDecay", 1.3f }, { "room", 45 }, { "damping", 65 }, { "reverbHigh", 6500 } } },
        { reverbPage, "Concert hall", 1, { { "reverb", 28 }, { "reverbDecay", 3.4f }, { "room", 75 }, { "preDelay", 28 } } },
        { reverbPage, "Warm plate", 2, { { "reverb", 26 }, { "reverbDecay", 2.2f }, { "room", 52 }, { "preDelay", 18 }, { "damping", 55 } } },
        { reverbPage, "Bright plate", 2, { { "reverb", 32 }, { "reverbDecay", 2.8f }, { "room", 65 }, { "damping", 20 }, { "reverbHigh", 16000 } } },
        { reverbPage, "Cathedral", 1, { { "reverb", 48 }, { "reverbDecay", 7.5f }, { "room", 100 }, { "preDelay", 55 }, { "damping", 35 } } },
        { reverbPage, "Dream space", 1, { { "reverb", 65 }, { "reverbDecay", 11 }, { "room", 95 }, { "preDelay", 85 }, { "reverbLow", 300 }, { "damping", 70 } } },
        { outputPage, "Unity", 0, {} },
        { outputPage, "Narrow centre", 0, { { "width", 35 } } },
        { outputPage, "Wide handpan", 0, { { "width", 145 }, { "ceiling", -1 } } },
        { outputPage, "Soft output", 0, { { "output", -6 }, { "ceiling", -2 }, { "limitRelease", 180 } } },
        // clang-format on
    };

    std::map<int, size_t> counts;
    for (const auto& row : rows)
    {
        // The map starts a page at 0 and the postfix increment returns the count before this row.
        // The third reverb row, "Concert hall", therefore gets index 2, and the final count is the
        // number of rows for that page.
        const size_t index = counts[row.page]++;
        const auto& presets = effectPresets (row.page);
        ASSERT_LT (index, presets.size()) << row.name;
        const auto& preset = presets[index];
        EXPECT_EQ (preset.name, row.name);
        EXPECT_EQ (row.page == delayPage ? preset.delaySync : preset.type, row.choice) << row.name;
        // The field that does not apply to the page must stay 0, so a delay preset cannot carry a
        // stray type, nor another preset a stray timing.
        EXPECT_EQ (row.page == delayPage ? preset.type : preset.delaySync, 0) << row.name;
        ASSERT_EQ (preset.values.size(), row.values.size()) << row.name;
        for (size_t v = 0; v < row.values.size(); ++v)
        {
            EXPECT_EQ (effectParameterTable()[(size_t) preset.values[v].first].id, juce::String (row.values[v].first))
                << row.name;
            // Compared almost exactly, unlike the values read from the processor, because the
            // table's number has not been through a normalised conversion.
            EXPECT_FLOAT_EQ (preset.values[v].second, row.values[v].second) << row.name << " " << row.values[v].first;
        }
    }
    // Catches the opposite gap: a preset that exists in the instrument but has no row above makes
    // the sizes differ.
    for (int page = 0; page < numEffectPages; ++page)
        EXPECT_EQ (effectPresets (page).size(), counts[page]) << effectPageName (page);
}

TEST (EffectPresets, ReturnThePageToItsDefaultsSwitchItOnAndTouchNothingElse)
{
    // Checks each preset twice over: the exact sequence of writes, and the state it leaves in
    // every ranged parameter, including those of other pages.
    ProcessorHarness h;
    auto& p = h.processor;

    for (int page = 0; page < numEffectPages; ++page)
        for (int index = 0; index < (int) effectPresets (page).size(); ++index)
        {
            scramble (p);
            // Taken after scrambling and before applying, so it holds what the untouched
            // parameters must still read. Since scrambling moves them off their usual values, a
            // stray write of a default would show up.
            const auto before = allValues (p);
            // Lives for one pass of the loop, so it is unregistered before the next scramble() and
            // starts with an empty list each time.
            WriteRecorder recorder (p);
            p.applyEffectPreset (page, index);

            const auto& preset = effectPresets (page)[(size_t) index];
            const juce::String what = effectPageName (page) + " " + preset.name;
            std::vector<Write> expected;
            appendEffectPreset (expected, page, index);
            expectWrites (p, recorder.writes, expected, what);
            EXPECT_EQ (recorder.writesOutsideGesture, 0) << what;
            // An effect preset counts as an edit, so it must not raise the bulk flag. Factory
            // sounds are tested for the opposite.
            EXPECT_EQ (recorder.writesInBulk, 0) << what;

            // The page holds its defaults where the preset sets nothing.
            std::map<juce::String, float> wanted;
            // Builds the final state rather than the sequence: later assignments to the same ID
            // replace the earlier ones, in the same order of precedence as the writes.
            for (const auto& row : effectParameterTable())
                if (row.effectPage() == page)
                    wanted[row.id] = row.defaultValue;
            for (const auto& [row, value] : preset.values)
                wanted[effectParameterTable()[(size_t) row].id] = value;
            wanted[effectEnableId (page)] = 1.0f;
            if (effectTypeId (page).isNotEmpty())
                wanted[effectTypeId (page)] = (float) (page == delayPage ? preset.delaySync : preset.type);

            for (const auto& [id, value] : allValues (p))
            {
                // A parameter found in the map must have its new value; one that is missing must
                // still have its value from before.
                const auto found = wanted.find (id);
                const float expect = found != wanted.end() ? found->second : before.at (id);
                EXPECT_NEAR (value, expect, toleranceFor (p, id)) << what << " " << id;
            }
            // An effect preset is an edit away from the factory sound.
            EXPECT_EQ (p.currentFactorySound.load(), -1);
        }

    // "Wide quarter" chooses the beat and leaves the free time where it was by default.
    p.applyEffectPreset (delayPage, 4);
    EXPECT_EQ (choiceText (p, "delaySync"), "1/4");
    // The loop's last scramble() had moved delayTime to a quarter of its range, so reading 350
    // shows that the page's defaults were restored even though the preset does not mention this
    // parameter.
    EXPECT_FLOAT_EQ (p.parameterValue ("delayTime"), 350.0f);
    // Every output preset switches the limiter on.
    p.setParameterValue ("limiterOn", 0.0f);
    p.applyEffectPreset (outputPage, 0);
    // "Unity" sets no values of its own, so the limiter can only come back on through the page's
    // enable write.
    EXPECT_EQ (p.parameterValue ("limiterOn"), 1.0f);
}

TEST (EffectPresets, UnknownPagesAndPresetsChangeNothing)
{
    ProcessorHarness h;
    auto& p = h.processor;
    scramble (p);
    const auto before = allValues (p);
    WriteRecorder recorder (p);
    // The drive page has five presets, 0 to 4, and the reverb page seven, 0 to 6, so 5 and 7 are
    // the first indices past their ends. The last two pairs use pages on either side of the valid
    // ones.
    for (const auto& [page, index] : std::vector<std::pair<int, int>> {
             { drivePage, 5 }, { drivePage, 7 }, { drivePage, -1 }, { reverbPage, 7 }, { -1, 0 }, { 7, 0 } })
        p.applyEffectPreset (page, index);
    // Stricter than comparing values alone: rewriting a parameter with the value it already has
    // would also fail.
    EXPECT_TRUE (recorder.writes.empty());
    EXPECT_EQ (allValues (p), before);
}

//==================================================================================================
TEST (FactorySounds, EachWritesItsRecipeInOrderAndBecomesTheProgram)
{
    ProcessorHarness h;
    auto& p = h.processor;

    for (int k = 0; k < 12; ++k)
    {
        scramble (p);
        // Confirms that scrambling cleared the current sound. Otherwise the check for k further
        // down could pass on a sound left over from before, as with 0 on a new instance.
        ASSERT_EQ (p.currentFactorySound.load(), -1);
        WriteRecorder recorder (p);
        p.applyFactorySound (k);

        const juce::String what = factorySoundNames[(size_t) k];
        expectWrites (p, recorder.writes, expectedFactorySound (k), what);
        EXPECT_EQ (recorder.writesOutsideGesture, 0) << what;
        // Every write must happen under the bulk flag, in contrast to effect and performance
        // presets, where none may.
        EXPECT_EQ (recorder.writesInBulk, (int) recorder.writes.size()) << what;
        // The flag has to be down again on return, or the user's next change would not be treated
        // as an edit.
        EXPECT_FALSE (p.bulkChange.load());
        EXPECT_EQ (p.currentFactorySound.load(), k) << what;
        EXPECT_EQ (p.getCurrentProgram(), k);
        EXPECT_EQ (p.getProgramName (p.getCurrentProgram()), what);
    }
}

TEST (FactorySounds, NeverTouchTheTuningTheChordChoiceOrTheirPlayingSetup)
{
    ProcessorHarness h;
    auto& p = h.processor;

    // Settings that no factory sound may write. The loops below add tuneField1 to tuneField8 and
    // voice1 to voice9.
    juce::StringArray untouched { "transpose",    "base",         "mapping",   "tempo",       "chordRoot",
                                  "chordQuality", "chordVoicing", "chordBass", "chordOctave", "tuneDing" };
    for (int field = 1; field <= 8; ++field)
        untouched.add ("tuneField" + juce::String (field));
    for (int voice = 1; voice <= 9; ++voice)
        untouched.add ("voice" + juce::String (voice));
    // Sounds 8 to 11 write these, through their own steps or a performance preset, while 0 to 7
    // must leave them alone. Settings such as arp, swing and gate are absent because the base
    // writes them for every sound.
    juce::StringArray chordSetup { "midiPlay", "chordTuning", "stroke", "arpPattern", "arpRate", "smoothChords" };

    for (int k = 0; k < 12; ++k)
    {
        scramble (p);
        const auto before = allValues (p);
        p.applyFactorySound (k);
        // Exact equality is right here: an untouched parameter reads the same float before and
        // after, with no conversion in between.
        for (const auto& id : untouched)
            EXPECT_EQ (p.parameterValue (id), before.at (id)) << factorySoundNames[(size_t) k] << " " << id;
        if (k < 8)
        {
            for (const auto& id : chordSetup)
                EXPECT_EQ (p.parameterValue (id), before.at (id)) << factorySoundNames[(size_t) k] << " " << id;
        }
    }
}

TEST (FactorySounds, PresetsOverrideTheBaseOnTheirPageOnly)
{
    ProcessorHarness h;
    auto& p = h.processor;

    p.applyFactorySound (3); // "Moonlit hall"
    // Traces one parameter through the layers: the base sets reverb to 12, "Concert hall" raises
    // it to 28 and the sound's own step ends at 35. Room, which the sound does not override, stays
    // at the preset's 75.
    EXPECT_FLOAT_EQ (p.parameterValue ("reverb"), 35.0f);
    EXPECT_NEAR (p.parameterValue ("reverbDecay"), 4.5f, 1.0e-3f);
    EXPECT_FLOAT_EQ (p.parameterValue ("room"), 75.0f);
    EXPECT_NEAR (p.parameterValue ("preDelay"), 28.0f, 1.0e-3f);
    EXPECT_EQ (choiceText (p, "reverbType"), "Hall");
    // Tone and compress still hold the base's 88 and 0, because the reverb preset resets its own
    // page alone.
    EXPECT_FLOAT_EQ (p.parameterValue ("tone"), 88.0f);
    EXPECT_FLOAT_EQ (p.parameterValue ("compress"), 0.0f);
    EXPECT_EQ (p.getCurrentProgram(), 3);

    p.applyFactorySound (2); // "Warm hands": the room preset brings its own pre-delay
    // The base writes 8, then the reverb step resets the page to its defaults. "Wooden room" does
    // not set a pre-delay, so the default of 12 remains.
    EXPECT_NEAR (p.parameterValue ("preDelay"), 12.0f, 1.0e-3f);

    p.applyFactorySound (8); // "Cascade chords"
    EXPECT_EQ (p.parameterValue ("arp"), 1.0f);
    // Turned on by hand, because the check below needs a value that the base has to reset.
    p.setParameterValue ("arpHold", 1.0f);
    p.applyFactorySound (0);
    // Going back to sound 0 clears the arpeggio, which the base writes, but keeps the chord
    // playing mode and tuning that "Cascade chords" had chosen.
    EXPECT_EQ (choiceText (p, "midiPlay"), "Chord keys");
    EXPECT_EQ (choiceText (p, "chordTuning"), "Chromatic resampling");
    EXPECT_EQ (p.parameterValue ("arp"), 0.0f);
    EXPECT_EQ (p.parameterValue ("arpHold"), 0.0f);
}

TEST (FactorySounds, AnEditAfterwardsLeavesTheFactorySoundAndBadIndicesDoNothing)
{
    // Follows which sound or user preset counts as current while programs, edits, valid sounds and
    // bad indices arrive in turn.
    ProcessorHarness h;
    auto& p = h.processor;
    EXPECT_EQ (p.currentFactorySound.load(), 0); // a new instance starts as "Natural bronze"

    p.setCurrentProgram (5);
    EXPECT_EQ (p.currentFactorySound.load(), 5);
    p.setParameterValue ("reverbDecay", 2.0f);
    EXPECT_EQ (p.currentFactorySound.load(), -1);
    // With no factory sound current the program number falls back to 0, so the internal -1 is not
    // reported to the host.
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // A factory sound replaces the user preset the settings came from; a bad index keeps it.
    p.restoreUserPresetIdentity ("Evening", "Evening.thpan", p.snapshotState(), false);
    ASSERT_EQ (p.userPresetName(), "Evening");
    // Sounds run from 0 to 11, so 12 is the first bad index. It must be rejected before the user
    // preset's name is cleared.
    p.applyFactorySound (12);
    EXPECT_EQ (p.userPresetName(), "Evening");
    p.applyFactorySound (4);
    EXPECT_EQ (p.userPresetName(), "");
    EXPECT_EQ (p.currentFactorySound.load(), 4);

    scramble (p);
    const auto before = allValues (p);
    WriteRecorder recorder (p);
    // Both ways of choosing a sound are tried, since the host's program change and a direct call
    // must reject the same indices.
    for (int k : { -1, 12, 100 })
    {
        p.applyFactorySound (k);
        p.setCurrentProgram (k);
    }
    // There are six performance presets, so 6 is the first index past the end.
    for (int k : { -1, 6 })
        p.applyPerformancePreset (k);
    EXPECT_TRUE (recorder.writes.empty());
    EXPECT_EQ (allValues (p), before);
    EXPECT_EQ (p.currentFactorySound.load(), -1);
    // A rejected call must not leave the flag raised on its way out.
    EXPECT_FALSE (p.bulkChange.load());
    EXPECT_EQ (p.getProgramName (12), "");
}

//==================================================================================================
TEST (PerformancePresets, WriteTheirArpeggioSetupAndCountAsAnEdit)
{
    ProcessorHarness h;
    auto& p = h.processor;
    // Fatal because the fixed positions 0 and 5 are read next.
    ASSERT_EQ (performancePresetNames.size(), 6u);
    EXPECT_STREQ (performancePresetNames[0], "Gentle roll");
    EXPECT_STREQ (performancePresetNames[5], "Dry pulse");

    for (int k = 0; k < 6; ++k)
    {
        scramble (p);
        p.setParameterValue ("ring", 1.0f);
        // Makes sound 0 current, so the -1 expected below can only come from the performance
        // preset. It also writes "ring" as 1, which shows up the one preset that turns it off.
        p.applyFactorySound (0);
        WriteRecorder recorder (p);
        p.applyPerformancePreset (k);

        std::vector<Write> expected;
        appendPerformancePreset (expected, k);
        expectWrites (p, recorder.writes, expected, performancePresetNames[(size_t) k]);
        EXPECT_EQ (recorder.writesInBulk, 0);
        EXPECT_EQ (p.currentFactorySound.load(), -1);
        // Preset 5 is the one row with ringOff set. The others must leave the 1 that was there.
        EXPECT_EQ (p.parameterValue ("ring"), k == 5 ? 0.0f : 1.0f);
    }

    p.applyPerformancePreset (0); // "Gentle roll": an arpeggiated stroke without the auto arpeggio
    EXPECT_EQ (choiceText (p, "stroke"), "Arpeggio");
    EXPECT_FLOAT_EQ (p.parameterValue ("strumTime"), 65.0f);
    EXPECT_EQ (p.parameterValue ("arp"), 0.0f);
    p.applyPerformancePreset (2);
    EXPECT_EQ (choiceText (p, "arpPattern"), "Outside in");
    EXPECT_EQ (choiceText (p, "arpRate"), "1/8 triplet");
}

//==================================================================================================
namespace
{
/** Strikes the field at D4 once under factory sound k and renders three seconds of stereo. */
juce::AudioBuffer<float> renderStrike (int sound)
{
    // Three seconds are 144000 samples, which is 281 full blocks of 512 and a last one of 128.
    // That is why the block size is recomputed in the loop.
    constexpr int block = 512, length = 3 * 48000;
    // A new processor for every render, so no echo or reverb tail from an earlier sound leaks into
    // the measurement.
    ProcessorHarness h (48000.0, block);
    h.processor.applyFactorySound (sound);
    h.run (block); // the new settings settle before the strike
    juce::AudioBuffer<float> out (2, length);
    for (int start = 0; start < length; start += block)
    {
        juce::MidiBuffer midi;
        // The note starts in the first block and no note-off follows, so the strike rings out
        // undisturbed by a release.
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        const int n = std::min (block, length - start);
        h.run (n, midi);
        // Copied straight after the run, because the harness buffer is read again for the next
        // block.
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, h.buffer, c, 0, n);
    }
    return out;
}

// Sums the squared samples of both channels over the half-open range from..to, so adjoining ranges
// share no sample. The buffer needs two channels and at least "to" samples.
double energy (const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return sum;
}

/** The share of b's energy that no scaled copy of a explains (0 when b is a louder or softer a). */
double unexplained (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Fits b with the single best gain times a, shared by both channels, and returns the energy
    // left over as a share of b's. If b is 2a, then ab is 2aa and bb is 4aa, so the result is 1 -
    // 4/4 = 0. Signals with no correlation give 1. Both need some energy, as their product is the
    // divisor, and b must be at least as long as a.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double x = a.getSample (c, i), y = b.getSample (c, i);
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    return 1.0 - ab * ab / (aa * bb);
}
} // namespace

TEST (FactorySounds, TheSoundsSoundDifferent)
{
    const auto dry = renderStrike (1);        // "Close & dry"
    const auto meditation = renderStrike (5); // "Deep meditation": long echoes into a dream space
    const auto felt = renderStrike (6);       // "Soft felt"

    // Compares the second and third seconds with the first. Being a ratio, it ignores how loud a
    // sound is and measures how long it lasts, so the recipes' different output levels do not
    // matter.
    const auto tail = [] (const juce::AudioBuffer<float>& b) { return energy (b, 48000, 3 * 48000) / energy (b, 0, 48000); };
    const double dryTail = tail (dry), meditationTail = tail (meditation);
    const double feltDiffers = unexplained (dry, felt);
    // Printed and recorded before the checks, so the measured figures are available even when one
    // of them fails.
    std::cout << "late / early energy: Close & dry " << dryTail << ", Deep meditation " << meditationTail
              << "; share of Soft felt unexplained by Close & dry " << feltDiffers << std::endl;
    RecordProperty ("dryTail", std::to_string (dryTail));
    RecordProperty ("meditationTail", std::to_string (meditationTail));
    RecordProperty ("feltUnexplained", std::to_string (feltDiffers));

    // A silent render would turn the ratios into 0/0, so this reports the real cause instead of a
    // puzzling comparison.
    ASSERT_GT (energy (dry, 0, 48000), 0.0);
    EXPECT_GT (meditationTail, 2.0 * dryTail);
    // More than a tenth of the felt sound's energy must lie outside any scaled copy of the dry
    // one, so a mere change of level would not pass.
    EXPECT_GT (feltDiffers, 0.1);
}
