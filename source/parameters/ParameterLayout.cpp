#include "../processor/HandpanProcessor.h"

#include "../effects/EffectParameters.h"
#include "../harmony/ChordLibrary.h"
#include "FiniteParameters.h"
#include "ParameterText.h"
#include "SwitchParameter.h"

namespace handpan
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::ParameterID idOf (const juce::String& id) { return { id, 1 }; }

void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
               float minimum, float maximum, float defaultValue, float skew = 1.0f)
{
    layout.add (std::make_unique<tavik::FiniteFloatParameter> (
        idOf (id), name, juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew), defaultValue));
}

void addInt (Layout& layout, const juce::String& id, const juce::String& name,
             int minimum, int maximum, int defaultValue,
             juce::AudioParameterIntAttributes attributes = {})
{
    layout.add (std::make_unique<tavik::FiniteIntParameter> (idOf (id), name, minimum, maximum, defaultValue, attributes));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<tavik::FiniteChoiceParameter> (idOf (id), name, choices, defaultIndex));
}

void addSwitch (Layout& layout, const juce::String& id, const juce::String& name, bool defaultOn)
{
    layout.add (std::make_unique<tavik::SwitchParameter> (idOf (id), name, defaultOn));
}

juce::StringArray pitchClassNames()
{
    juce::StringArray names;
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        names.add (pitchClassName (pitchClass));
    return names;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout HandpanProcessor::layout()
{
    Layout layout;

    // The instrument.
    addFloat (layout, "strike", "Strike strength", 1.0f, 127.0f, 110.0f);
    addFloat (layout, "human", "Human variation", 0.0f, 100.0f, 12.0f);
    addFloat (layout, "dampingAmount", "Hand damping", 0.0f, 100.0f, 0.0f);
    addFloat (layout, "release", "Note release", 10.0f, 3000.0f, 250.0f, 0.4f);
    addChoice (layout, "velocityCurve", "Velocity response", { "Soft", "Linear", "Dynamic" }, 1);
    addSwitch (layout, "ring", "Let ring", true);
    addChoice (layout, "mapping", "MIDI mapping", { "Instrument notes", "Consecutive pads" }, 1);
    addInt (layout, "base", "First pad MIDI key", 0, 119, 60);
    addInt (layout, "transpose", "Transpose whole instrument", -12, 12, 0);
    addFloat (layout, "tempo", "Standalone tempo", 40.0f, 240.0f, 100.0f);

    // The effects rack: the continuous values, the page switches, the page choices.
    for (const auto& row : effectParameterTable())
        addFloat (layout, row.id, effectPageName (row.page) + " " + row.label,
                  row.minimum, row.maximum, row.defaultValue, row.skew);

    for (int page = 0; page < numEffectPages; ++page)
        addSwitch (layout, effectEnableId (page), effectPageName (page) + " enabled", true);

    for (const int page : effectChoicePages)
        addChoice (layout, effectTypeId (page), effectPageName (page), effectTypeChoices (page), 0);

    // Playing and chords.
    const auto library = sharedChordLibrary();
    const auto pitchNames = pitchClassNames();
    auto bassChoices = pitchNames;
    bassChoices.insert (0, "Any bass");

    addChoice (layout, "midiPlay", "MIDI play mode", { "Notes", "Chord keys" }, 0);
    addChoice (layout, "chordRoot", "Base chord root", pitchNames, 2);
    addChoice (layout, "chordQuality", "Chord quality", library->names(), 1);
    addInt (layout, "chordVoicing", "Chord voicing", 0, 2047, 0);
    addChoice (layout, "chordBass", "Chord bass", bassChoices, 0);
    addInt (layout, "chordOctave", "Chord root octave", 2, 6, 4);
    addChoice (layout, "chordTuning", "Chord tuning", { "Instrument notes", "Chromatic resampling" }, 1);
    addChoice (layout, "stroke", "Chord stroke", { "Strike down", "Strike up", "Arpeggio" }, 0);
    addSwitch (layout, "arp", "Auto arpeggio", false);
    addChoice (layout, "arpPattern", "Arpeggio pattern",
               { "Ascending", "Descending", "Pendulum", "Outside in", "Inside out", "Random" }, 0);
    addChoice (layout, "arpRate", "Arpeggio rate",
               { "1/4", "1/8", "1/16", "1/4 triplet", "1/8 triplet", "1/16 triplet", "1/8 dotted" }, 1);
    addSwitch (layout, "arpHold", "Hold arpeggio", false);
    addSwitch (layout, "smoothChords", "Smooth chord changes", false);
    addFloat (layout, "strumTime", "First-to-last strike time", 0.0f, 400.0f, 60.0f, 0.65f);
    addFloat (layout, "arpStrength", "Arpeggio strength", 1.0f, 127.0f, 100.0f);
    addFloat (layout, "swing", "Arpeggio swing", 0.0f, 70.0f, 0.0f);
    addFloat (layout, "gate", "Arpeggio gate", 5.0f, 98.0f, 80.0f);

    for (int voice = 1; voice <= 9; ++voice)
        addSwitch (layout, "voice" + juce::String (voice), "Chord voice " + juce::String (voice), true);

    // The nine tone fields' notes, Ding first.
    const auto tuningAttributes = juce::AudioParameterIntAttributes().withStringFromValueFunction (
        [] (int value, int) { return tuneParameterText (value); });
    for (int field = 0; field < numFields; ++field)
    {
        const auto id = field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field);
        const auto name = field == 0 ? juce::String ("Ding tuning") : "Field " + juce::String (field) + " tuning";
        addInt (layout, id, name, 24, 96, recordedNotes[(size_t) field], tuningAttributes);
    }

    addFloat (layout, "impact", "Impact", -100.0f, 100.0f, 0.0f);

    return layout;
}
} // namespace handpan
