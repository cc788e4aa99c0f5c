/*
 * Builds the one list of host parameters that the layout, the slots and the lookups by ID read.
 * Small helpers make a row of each kind, and makeTable() writes the rows by topic, takes over
 * those of the effect table, replaces defaults with the first factory sound's values and sorts by
 * host index. The list is built on first use and then shared by reference, unchanged. Positions
 * carry meaning elsewhere: a row's place is its host order, and a choice's index is cast to an
 * enum or used in a switch.
 */
#include "parameters/ParameterTable.h"

#include "effects/EffectParameters.h"
#include "engine/SampleBank.h"
#include "harmony/ChordLibrary.h"
#include "parameters/FactorySounds.h"
#include "parameters/ParameterSlots.h"
#include "parameters/ParameterText.h"
#include "core/Stroke.h"

#include <algorithm>

namespace handpan
{
namespace
{
using G = ParameterGroup;
using S = ParameterSlots;
using U = ValueUnit;

// Shared by the integer, choice and switch rows. Ranges and defaults stay as ParameterInfo::of()
// leaves them until the caller sets them.
ParameterInfo makeRow (int hostIndex, ParameterKind kind, const juce::String& id, const juce::String& name, ParameterGroup group,
                       int slot, int sinceSchema)
{
    auto row = ParameterInfo::of (kind, hostIndex, id, name, group, sinceSchema);
    row.slot = slot;
    return row;
}

ParameterInfo floatRow (int hostIndex, const char* id, const char* name, float minimum, float maximum, float defaultValue,
                        float skew, ValueUnit unit, ParameterGroup group, int slot, int sinceSchema = 1)
{
    auto row = ParameterInfo::floating (hostIndex, id, name, minimum, maximum, defaultValue, skew, unit, group, sinceSchema);
    row.slot = slot;
    return row;
}

// The limits are kept as floats like those of the other kinds, and makeParameter() casts them back
// to int. Whole numbers of this size are exact in a float, so nothing is lost on the way.
ParameterInfo intRow (int hostIndex, const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue,
                      ParameterGroup group, int slot, int sinceSchema = 1, ParameterInfo::IntText text = nullptr,
                      ValueUnit unit = ValueUnit::none)
{
    auto row = makeRow (hostIndex, ParameterKind::integer, id, name, group, slot, sinceSchema);
    row.unit = unit;
    row.minimum = (float) minimum;
    row.maximum = (float) maximum;
    row.defaultValue = (float) defaultValue;
    row.intText = text;
    return row;
}

ParameterInfo choiceRow (int hostIndex, const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                         int defaultIndex, ParameterGroup group, int slot, int sinceSchema = 1)
{
    auto row = makeRow (hostIndex, ParameterKind::choice, id, name, group, slot, sinceSchema);
    row.choices = choices;
    // The highest index is one below the count. An empty list, as chordQuality passes, gives 0
    // instead of -1.
    row.maximum = (float) juce::jmax (0, choices.size() - 1);
    row.defaultValue = (float) defaultIndex;
    return row;
}

ParameterInfo switchRow (int hostIndex, const juce::String& id, const juce::String& name, bool defaultOn, ParameterGroup group,
                         int slot, int sinceSchema = 1)
{
    auto row = makeRow (hostIndex, ParameterKind::onOff, id, name, group, slot, sinceSchema);
    // Stored as 0 or 1; makeParameter() and ParameterSlots::isOn() both read it as on above 0.5.
    row.defaultValue = defaultOn ? 1.0f : 0.0f;
    return row;
}

juce::StringArray pitchClassNames()
{
    juce::StringArray names;
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        names.add (pitchClassName (pitchClass));
    return names;
}

// Passed as a plain function pointer in the chordQuality row, so the names are fetched when the
// choices are asked for and not when the row is written.
juce::StringArray chordQualityNames() { return sharedChordLibrary()->names(); }

// The order of the steps matters: all rows must exist before the factory sound's values are
// matched to them by ID. The order of the rows does not, since the sort at the end goes by host
// index.
std::vector<ParameterInfo> makeTable()
{
    std::vector<ParameterInfo> t;
    t.reserve ((size_t) ParameterSlots::count);

    // The instrument.
    t.push_back (floatRow (0, "strike", "Strike strength", 1.0f, 127.0f, 110.0f, 1.0f, U::none, G::playing, S::strikeSlot));
    t.push_back (floatRow (1, "human", "Human variation", 0.0f, 100.0f, 12.0f, 1.0f, U::percent, G::playing, S::humanSlot));
    t.push_back (floatRow (2, "dampingAmount", "Hand damping", 0.0f, 100.0f, 0.0f, 1.0f, U::percent, G::playing, S::dampingSlot));
    // The skew of 0.4 favours short releases: the middle of the travel is 10 + 2990 * 0.5^(1 /
    // 0.4), about 539 ms, instead of 1505 ms.
    t.push_back (
        floatRow (3, "release", "Note release", 10.0f, 3000.0f, 250.0f, 0.4f, U::milliseconds, G::playing, S::releaseSlot));
    // curveExponentOf() switches on these indices, so a new response belongs at the end of the
    // list.
    t.push_back (choiceRow (4, "velocityCurve", "Velocity response", { "Soft", "Linear", "Dynamic" }, 1, G::playing,
                            S::velocityCurveSlot));
    t.push_back (switchRow (5, "ring", "Let ring", true, G::playing, S::ringSlot));
    t.push_back (
        choiceRow (6, "mapping", "MIDI mapping", { "Instrument notes", "Consecutive pads" }, 1, G::midi, S::mappingSlot));
    // From the highest setting, 119, nine keys in a row still end at 127, the last MIDI key.
    t.push_back (intRow (7, "base", "First pad MIDI key", 0, 119, 60, G::midi, S::baseSlot, 1, nullptr, U::midiNote));
    t.push_back (intRow (8, "transpose", "Transpose whole instrument", -12, 12, 0, G::midi, S::transposeSlot, 1, nullptr,
                         U::semitones));
    t.push_back (
        floatRow (9, "tempo", "Standalone tempo", 40.0f, 240.0f, 100.0f, 1.0f, U::beatsPerMinute, G::midi, S::tempoSlot));

    // The effects rack: its continuous values (the effect table's rows, host indices 10..55), the
    // page switches and the page choices.
    for (auto row : effectParameterTable())
    {
        // The loop works on a copy, so the effect table itself keeps its rows as they are. The
        // lane becomes the offset that makeEffectSettings() reads the value back with; the host
        // index is the one the effect table gave.
        row.slot = S::firstEffectValue + row.lane;
        t.push_back (row);
    }
    // The page switches at host indices 56..62 and the page choices at 63..66.
    for (int page = 0; page < numEffectPages; ++page)
        t.push_back (switchRow (56 + page, effectEnableId (page), effectPageName (page) + " enabled", true, G::effectSwitches,
                                S::firstEffectEnable + page));
    // The position in effectChoicePages sets both the host index and the slot: the first page gets
    // 63 and firstEffectChoice, the next 64 and the slot after it.
    for (size_t choice = 0; choice < effectChoicePages.size(); ++choice)
    {
        const int page = effectChoicePages[choice];
        t.push_back (choiceRow (63 + (int) choice, effectTypeId (page), effectPageName (page), effectTypeChoices (page), 0,
                                G::effectTypes, S::firstEffectChoice + (int) choice));
    }

    // Playing and chords.
    auto bassChoices = pitchClassNames();
    // Moves the pitch classes up by one, which makeChordSnapshot() takes back by subtracting 1.
    bassChoices.insert (0, "Any bass");

    // The last argument is the state schema that brought the row in. The rows above leave it at 1,
    // and the chord and arpeggio rows from here on carry 2.
    t.push_back (choiceRow (67, "midiPlay", "MIDI play mode", { "Notes", "Chord keys" }, 0, G::midi, S::midiPlaySlot, 2));
    // The default is an index, so 2 is the third pitch class.
    t.push_back (choiceRow (68, "chordRoot", "Base chord root", pitchClassNames(), 2, G::chordLibrary, S::chordRootSlot, 2));
    // The choices are left empty because they come from the chord library; the function set on the
    // next line provides them.
    auto quality = choiceRow (69, "chordQuality", "Chord quality", {}, 1, G::chordLibrary, S::chordQualitySlot, 2);
    quality.runtimeChoices = chordQualityNames;
    t.push_back (quality);
    t.push_back (intRow (70, "chordVoicing", "Chord voicing", 0, 2047, 0, G::chordLibrary, S::chordVoicingSlot, 2));
    t.push_back (choiceRow (71, "chordBass", "Chord bass", bassChoices, 0, G::chordLibrary, S::chordBassSlot, 2));
    t.push_back (intRow (72, "chordOctave", "Chord root octave", 2, 6, 4, G::chordLibrary, S::chordOctaveSlot, 2, nullptr,
                         U::octaves));
    // The index is cast to ChordTuning in makeChordSnapshot(), as those of the stroke, pattern and
    // rate below are to their enums. Inserting or moving an entry would change what the later
    // indices mean.
    t.push_back (choiceRow (73, "chordTuning", "Chord tuning", { "Instrument notes", "Chromatic resampling" }, 1, G::chordLibrary,
                            S::chordTuningSlot, 2));
    t.push_back (choiceRow (74, "stroke", "Chord stroke", { "Strike down", "Strike up", "Arpeggio" }, 0, G::chordLibrary,
                            S::strokeSlot, 2));
    t.push_back (switchRow (75, "arp", "Auto arpeggio", false, G::arpeggiator, S::arpSlot, 2));
    t.push_back (choiceRow (76, "arpPattern", "Arpeggio pattern",
                            { "Ascending", "Descending", "Pendulum", "Outside in", "Inside out", "Random" }, 0, G::arpeggiator,
                            S::arpPatternSlot, 2));
    t.push_back (choiceRow (77, "arpRate", "Arpeggio rate",
                            { "1/4", "1/8", "1/16", "1/4 triplet", "1/8 triplet", "1/16 triplet", "1/8 dotted" }, 1,
                            G::arpeggiator, S::arpRateSlot, 2));
    t.push_back (switchRow (78, "arpHold", "Hold arpeggio", false, G::arpeggiator, S::arpHoldSlot, 2));
    t.push_back (switchRow (79, "smoothChords", "Smooth chord changes", false, G::arpeggiator, S::smoothChordsSlot, 2));
    // With the skew of 0.65 the middle of the travel is 400 * 0.5^(1 / 0.65), about 138 ms, and 0
    // lets all strikes fall together.
    t.push_back (floatRow (80, "strumTime", "First-to-last strike time", 0.0f, 400.0f, 60.0f, 0.65f, U::milliseconds,
                           G::arpeggiator, S::strumTimeSlot, 2));
    t.push_back (floatRow (81, "arpStrength", "Arpeggio strength", 1.0f, 127.0f, 100.0f, 1.0f, U::none, G::arpeggiator,
                           S::arpStrengthSlot, 2));
    t.push_back (floatRow (82, "swing", "Arpeggio swing", 0.0f, 70.0f, 0.0f, 1.0f, U::percent, G::arpeggiator, S::swingSlot, 2));
    t.push_back (floatRow (83, "gate", "Arpeggio gate", 5.0f, 98.0f, 80.0f, 1.0f, U::percent, G::arpeggiator, S::gateSlot, 2));

    // IDs and names count from 1 but slots from 0, hence the -1. voice1 gets host index 84 and the
    // slot firstVoice, voice9 gets 92 and firstVoice + 8, which is bit 8 of the voice mask.
    for (int voice = 1; voice <= 9; ++voice)
        t.push_back (switchRow (83 + voice, "voice" + juce::String (voice), "Chord voice " + juce::String (voice), true,
                                G::chordLibrary, S::firstVoice + voice - 1, 2));

    // The nine tone fields' notes, Ding first.
    for (int field = 0; field < numFields; ++field)
        t.push_back (intRow (93 + field, field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field),
                             field == 0 ? juce::String ("Ding tuning") : "Field " + juce::String (field) + " tuning", 24, 96,
                             recordedNotes[(size_t) field], G::tuning, S::firstTuning + field, 3, tuneParameterText,
                             U::midiNote));

    // Belongs to the Playing group but stands at 102, since later parameters are appended and the
    // earlier host indices stay as they were. The layout therefore opens a second Playing group
    // here.
    t.push_back (floatRow (102, "impact", "Impact", -100.0f, 100.0f, 0.0f, 1.0f, U::percent, G::playing, S::impactSlot, 4));
    t.push_back (floatRow (103, "concertPitch", "Concert pitch", 415.0f, 466.0f, 440.0f, 1.0f, U::pitchHertz, G::tuning,
                           S::concertPitchSlot, 6));
    t.push_back (switchRow (104, "mpe", "MPE", false, G::midi, S::mpeSlot, 6));

    // The strokes: the stroke of single strikes, the four key switches (Tone, Slap, Mute,
    // Harmonic from the lowest up) and the keys of Gu and the knock in "Instrument notes".
    t.push_back (
        choiceRow (105, "fieldStroke", "Stroke", { "Tone", "Slap", "Mute", "Harmonic" }, 0, G::playing, S::fieldStrokeSlot, 7));
    // The value is the lowest of the key switches, and the maximum leaves room for the others:
    // with four strokes it is 124, so the keys 124 to 127 still exist.
    t.push_back (intRow (106, "strokeSwitchKey", "Stroke key switches", 0, 127 - (numFieldStrokes - 1), 24, G::midi,
                         S::strokeSwitchKeySlot, 7, tuneParameterText, U::midiNote));
    // With the values written here the stroke switches take keys 24 to 27, Gu takes 28 and the
    // knock 29, so none of them share a key.
    t.push_back (intRow (107, "guKey", "Gu key", 0, 127, 28, G::midi, S::guKeySlot, 7, tuneParameterText, U::midiNote));
    t.push_back (intRow (108, "knockKey", "Knock key", 0, 127, 29, G::midi, S::knockKeySlot, 7, tuneParameterText, U::midiNote));

    // The grooves: twelve keys from "Groove key switches" start and stop the grooves of the
    // current set. Songs saved before them load with the keys off, so that their low notes
    // play as they did.
    auto groovesOn = switchRow (109, "groovesOn", "Groove keys", true, G::grooves, S::groovesOnSlot, 9);
    groovesOn.olderDocumentValue = 0.0f;
    t.push_back (groovesOn);
    // The value is the first of twelve keys, so the maximum is 116 and the last key at most 127.
    // From 12 the keys run to 23, just below the stroke switches at 24.
    t.push_back (
        intRow (110, "grooveKey", "Groove key switches", 0, 127 - 11, 12, G::grooves, S::grooveKeySlot, 9, tuneParameterText));
    t.push_back (choiceRow (111, "grooveTrigger", "Groove trigger", { "Latch", "Hold" }, 0, G::grooves, S::grooveTriggerSlot, 9));
    t.push_back (
        floatRow (112, "grooveLevel", "Groove level", 0.0f, 100.0f, 80.0f, 1.0f, U::percent, G::grooves, S::grooveLevelSlot, 9));
    t.push_back (
        floatRow (113, "grooveSwing", "Groove swing", 0.0f, 70.0f, 0.0f, 1.0f, U::percent, G::grooves, S::grooveSwingSlot, 9));

    // A new instance starts as the first factory sound, so its values are the defaults a host
    // returns to. The effect table keeps the pages' own defaults, which effect presets start from.
    auto firstSound = factorySoundBaseValues();
    // Only the steps that write a parameter have a default to give; the other kinds are passed
    // over. They are appended after the base values on purpose: the loop below applies the writes
    // in order, so where both name the same ID the sound's own value wins.
    for (const auto& step : factorySoundSteps (0))
        if (step.kind == SoundStep::Kind::parameter)
            firstSound.push_back (step.write);
    // Rows are matched by exact ID, and a write that no row matches changes nothing. Only
    // defaultValue is replaced, so the olderDocumentValue of groovesOn stays 0 whatever the sound
    // sets.
    for (const auto& write : firstSound)
        for (auto& row : t)
            if (row.id == write.id)
                row.defaultValue = write.value;

    // Each row stands at its own host index; none may be missing or taken twice (a test holds
    // the table to that). A new parameter is one more row, here or in the effect table, with the
    // next host index, a new slot before ParameterSlots::slotCount and, as sinceSchema, the next
    // state schema (currentStateSchema in presets/StateDocument.h goes up by one with it):
    // documents of older schemas then load without the parameter and give it its default.
    std::stable_sort (t.begin(), t.end(), [] (const auto& a, const auto& b) { return a.hostIndex < b.hostIndex; });
    // One row per slot: host indices 0 to 113 make 114 rows. This compares the counts alone;
    // makeSlotIds() checks that no slot is used twice.
    jassert (t.size() == (size_t) ParameterSlots::count);
    return t;
}
} // namespace

const std::vector<ParameterInfo>& parameterTable()
{
    // Built by the first caller, while other threads that ask wait for it. Nothing that
    // makeTable() calls, the factory sounds included, may call parameterTable() itself, because
    // entering a static's initialisation again is undefined.
    static const auto table = makeTable();
    return table;
}

const ParameterInfo* findParameter (const juce::String& id)
{
    // A linear search comparing strings, meant for set-up and lookups by name; code that reads
    // values per block goes through ParameterSlots. The returned pointer leads into the static
    // table and stays valid until the program ends.
    for (const auto& row : parameterTable())
        if (row.id == id)
            return &row;
    return nullptr;
}

juce::StringArray parameterChoices (const juce::String& id)
{
    const auto* row = findParameter (id);
    // An unknown ID and a parameter of another kind both end in the empty list, so a caller can't
    // tell them apart here.
    return row != nullptr && row->kind == ParameterKind::choice ? row->choiceList() : juce::StringArray();
}

juce::String parameterGroupName (ParameterGroup group)
{
    // There is no default case, so a compiler can warn when a new group has no name. The same
    // holds for the IDs below.
    switch (group)
    {
        case G::playing: return "Playing";
        case G::midi: return "MIDI";
        case G::arpeggiator: return "Arpeggiator";
        case G::tuning: return "Tuning";
        // The effect groups take the names of their pages, so a renamed page renames its host
        // group as well. Its ID below is a fixed word and does not follow.
        case G::tone: return effectPageName (tonePage);
        case G::comp: return effectPageName (compPage);
        case G::drive: return effectPageName (drivePage);
        case G::mod: return effectPageName (modPage);
        case G::delay: return effectPageName (delayPage);
        case G::reverb: return effectPageName (reverbPage);
        case G::output: return effectPageName (outputPage);
        case G::effectSwitches: return "Effect switches";
        case G::effectTypes: return "Effect types";
        case G::chordLibrary: return "Chord library";
        case G::grooves: return "Grooves";
    }
    return {};
}

// The IDs must differ between groups, because parameterLayout() takes an ID it has already used as
// a sign of a group's second run and adds the row index to it.
juce::String parameterGroupId (ParameterGroup group)
{
    switch (group)
    {
        case G::playing: return "playing";
        case G::midi: return "midi";
        case G::arpeggiator: return "arpeggiator";
        case G::tuning: return "tuning";
        case G::tone: return "tone";
        case G::comp: return "comp";
        case G::drive: return "drive";
        case G::mod: return "mod";
        case G::delay: return "delay";
        case G::reverb: return "reverb";
        case G::output: return "output";
        case G::effectSwitches: return "effectSwitches";
        case G::effectTypes: return "effectTypes";
        case G::chordLibrary: return "chordLibrary";
        case G::grooves: return "grooves";
    }
    return {};
}
} // namespace handpan
