// Compares what a host sees of the parameters, and the state documents the instrument saves,
// with recorded fixtures in tests/fixtures. Any change to a parameter's ID, host order, name,
// range, default, steps, choices or texts, or to the bytes of a saved state, shows up here as a
// line-by-line difference.
//
// After a deliberate change, rewrite the fixtures with TAVIK_UPDATE_FIXTURES=1 and review the
// difference in git before committing it.

#include "ProcessorHarness.h"
#include "presets/StateDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
juce::File fixture (const char* name) { return juce::File (TAVIK_FIXTURES_DIR).getChildFile (name); }

bool updatingFixtures() { return std::getenv ("TAVIK_UPDATE_FIXTURES") != nullptr; }

juce::String exact (double value)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

const char* kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
        return "float";
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)
        return "int";
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
        return "choice";
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        return "switch";
    return "other";
}

/** One block of lines per parameter, in host order: everything a host reads from it. */
juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::StringArray lines;
    const auto& parameters = processor.getParameters();
    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* p = parameters[index];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
        {
            lines.add (juce::String (index) + " not a ranged parameter");
            continue;
        }
        const auto& range = ranged->getNormalisableRange();
        lines.add (juce::String (index) + " " + ranged->getParameterID() + " " + kindOf (p) + " version "
                   + juce::String (ranged->getVersionHint()) + " schema "
                   + juce::String (requiredSchema (ranged->getParameterID())));
        lines.add ("  name " + quoted (p->getName (1024)) + " label " + quoted (p->getLabel()));
        juce::StringArray groups;
        for (const auto* group : processor.getParameterTree().getGroupsForParameter (p))
            groups.add (group->getID() + " " + quoted (group->getName()));
        if (! groups.isEmpty())
            lines.add ("  group " + groups.joinIntoString (" / "));
        lines.add ("  range " + exact (range.start) + " .. " + exact (range.end) + " interval " + exact (range.interval)
                   + " skew " + exact (range.skew) + (range.symmetricSkew ? " symmetric" : ""));
        lines.add ("  default " + exact (p->getDefaultValue()) + " = " + exact (ranged->convertFrom0to1 (p->getDefaultValue()))
                   + " steps " + juce::String (p->getNumSteps()) + (p->isDiscrete() ? " discrete" : "")
                   + (p->isBoolean() ? " boolean" : "") + (p->isAutomatable() ? " automatable" : "")
                   + (p->isMetaParameter() ? " meta" : ""));
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            lines.add ("  choices " + quoted (choice->choices.joinIntoString ("\", \"")));

        // Texts at fixed positions and the default, each read back as a host parses what it shows.
        juce::StringArray texts;
        for (const float position : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, p->getDefaultValue() })
        {
            const auto text = p->getText (position, 1024);
            texts.add (exact (position) + " " + quoted (text) + " -> " + exact (p->getValueForText (text)));
        }
        lines.add ("  texts " + texts.joinIntoString ("; "));
    }
    return lines.joinIntoString ("\n") + "\n";
}

/** The XML payload of a saved state, exactly as the host stores it, after checking the
    framework's binary header around it. */
juce::String savedStateText (juce::AudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_GT (saved.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (saved.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) saved.getSize() - 9);
    EXPECT_EQ (bytes[saved.getSize() - 1], 0);
    return juce::String::fromUTF8 (bytes + 8, (int) saved.getSize() - 9);
}

/** Compares a live text with its fixture, line by line, so that a failure names the first
    differing line; rewrites the fixture instead when asked to. */
void expectMatchesFixture (const juce::String& live, const char* name)
{
    const auto file = fixture (name);
    if (updatingFixtures())
    {
        ASSERT_TRUE (file.replaceWithText (live, false, false, "\n")) << file.getFullPathName();
        return;
    }
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto expected = juce::StringArray::fromLines (file.loadFileAsString());
    const auto actual = juce::StringArray::fromLines (live);
    for (int line = 0; line < juce::jmax (expected.size(), actual.size()); ++line)
        ASSERT_EQ (actual[line].toStdString(), expected[line].toStdString()) << name << " line " << line + 1;
}

/** A state document as a readable fixture: one PARAM per line. The saved payload is the same
    document written on one line, so comparing it with the fixture's one-line form is exact. */
juce::String readable (const juce::String& payload)
{
    auto xml = juce::parseXML (payload);
    return xml != nullptr ? xml->toString() : juce::String ("not XML: ") + payload;
}

void expectStateMatchesFixture (juce::AudioProcessor& processor, const char* name)
{
    const auto payload = savedStateText (processor);
    expectMatchesFixture (readable (payload), name);
    if (updatingFixtures())
        return;
    auto recorded = juce::parseXML (fixture (name));
    ASSERT_NE (recorded, nullptr) << name;
    EXPECT_TRUE (payload == recorded->toString (juce::XmlElement::TextFormat().singleLine())) << name << " differs byte for byte";
}

struct ParameterFixtureTest : ::testing::Test
{
    static void SetUpTestSuite() { bankHold = sharedSampleBank(); }
    static void TearDownTestSuite() { bankHold.reset(); }

    static inline std::shared_ptr<const SampleBank> bankHold;
    ProcessorHarness h;
    HandpanProcessor& processor = h.processor;
};
} // namespace

TEST_F (ParameterFixtureTest, HostSeesTheRecordedParameters)
{
    expectMatchesFixture (describeParameters (processor), "parameters.txt");
}

TEST_F (ParameterFixtureTest, NewInstanceSavesTheRecordedState) { expectStateMatchesFixture (processor, "state-new.xml"); }

TEST_F (ParameterFixtureTest, ChangedInstanceSavesTheRecordedStateAndRestoresIt)
{
    processor.applyFactorySound (9);
    processor.applyTuning (4);
    const std::pair<const char*, float> writes[] = {
        // clang-format off
        { "strike", 93.25f }, { "release", 1234.5f }, { "transpose", -3 }, { "base", 48 }, { "chordQuality", 17 },
        { "chordVoicing", 1500 }, { "chordBass", 4 }, { "voice3", 0 }, { "reverbDecay", 7.7f }, { "ceiling", -2.4f },
        { "driveType", 2 }, { "delayOn", 0 }, { "impact", -37.5f }, { "tuneField7", 77 },
        // clang-format on
    };
    for (const auto& [id, value] : writes)
        processor.setParameterValue (id, value);
    // A host writing a normalised value that lands between plain values.
    processor.parameterTree().getParameter ("compMakeup")->setValueNotifyingHost (0.123456f);
    processor.effectEditorPage.store (2);
    processor.editorPage.store (3);

    expectStateMatchesFixture (processor, "state-changed.xml");

    // A second instance restores the document and saves it again unchanged.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    HandpanProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (again, saved);
}
