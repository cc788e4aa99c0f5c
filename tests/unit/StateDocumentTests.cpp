/*
 * Checks how the instrument's whole state is saved, validated and restored. snapshotState gives
 * the state as a ValueTree; the tests change one detail of it and either ask validateState for its
 * message or send it through setStateInformation as a host would, then read the processor back. A
 * document is accepted or refused as a whole. Its schema number decides which parameters it has to
 * contain, and those it may lack return to their defaults.
 */
#include "TemporaryFolder.h"
#include "parameters/ParameterTable.h"
#include "presets/StateDocument.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
// Notes of the default tuning "Recorded D minor", Ding first. A document without tuning parameters
// must bring these back.
constexpr std::array<int, 9> recorded { 57, 62, 64, 65, 67, 69, 70, 72, 74 };

// The Ding, field 0, has a parameter name of its own; the others are tuneField1 to tuneField8.
juce::String tuningId (int field) { return field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field); }

// One processor per test, with its tuning list and presets in a temporary folder. The order of the
// members matters: JUCE and the folder must exist before the processor and outlive it.
struct StateFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temp;
    HandpanProcessor processor { temp.file ("tunings.json"), temp.file ("Presets") };

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Takes the same way as a host's data: tree to XML, XML to binary, binary to the processor.
    // Values therefore arrive as text, even those the tests set as numbers.
    void restore (const juce::ValueTree& document)
    {
        juce::MemoryBlock block;
        if (auto xml = document.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The current document cut down to what a document of this schema had to hold. */
    juce::ValueTree olderDocument (int schema, bool writeSchema = true)
    {
        auto document = processor.snapshotState();
        // Runs backwards because removing a child moves the later ones down. Only children are
        // dropped; attributes such as tuningCents stay and must be removed by the caller.
        for (int i = document.getNumChildren(); --i >= 0;)
            if (requiredSchema (document.getChild (i)["id"].toString()) > schema)
                document.removeChild (i, nullptr);
        // Without the attribute the document stands for the oldest kind, which is read like schema
        // 1.
        if (writeSchema)
            document.setProperty ("schema", schema, nullptr);
        else
            document.removeProperty ("schema", nullptr);
        return document;
    }

    // The result is a handle to the node inside the document, so setting a property on it changes
    // the document itself, const or not. An unknown id gives an invalid tree.
    static juce::ValueTree child (const juce::ValueTree& document, const juce::String& id)
    {
        return document.getChildWithProperty ("id", id);
    }

    // Also holds validateState to its contract: it returns true exactly when it leaves the message
    // empty.
    juce::String validate (juce::ValueTree document)
    {
        juce::String message;
        const bool ok = validateState (document, message, processor);
        EXPECT_EQ (ok, message.isEmpty());
        return message;
    }
};
} // namespace

TEST_F (StateFixture, NewDocumentListsEveryParameterInHostOrderAndRoundTrips)
{
    const auto document = processor.snapshotState();
    ASSERT_TRUE (document.hasType ("TavikHandpanState"));
    EXPECT_EQ ((int) document["schema"], currentStateSchema);
    EXPECT_EQ ((int) document["effectPage"], 5);
    EXPECT_EQ ((int) document["performancePage"], 0);
    EXPECT_EQ ((int) document["preset"], 0);
    EXPECT_EQ (document["tuningName"].toString(), "Recorded D minor");
    EXPECT_EQ (document["userPresetName"].toString(), "");
    EXPECT_EQ (document["userPresetFile"].toString(), "");
    EXPECT_FALSE ((bool) document["userPresetModified"]);

    // The children must follow the host's parameter order, so the loop compares them by index and
    // not by looking up ids.
    const auto parameters = rangedParameters (processor);
    ASSERT_EQ (document.getNumChildren(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto item = document.getChild (i);
        EXPECT_EQ (item["id"].toString(), parameters[i]->getParameterID()) << "child " << i;
        EXPECT_TRUE (item.hasProperty ("value"));
    }

    // Restoring the document gives the same document back, byte for byte.
    processor.setParameterValue ("reverbDecay", 7.5f);
    processor.setParameterValue ("arpPattern", 3.0f);
    processor.effectEditorPage.store (2);
    const auto saved = save();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Byte equality also rules out reordered children and numbers that come back spelled
    // differently.
    EXPECT_EQ (save(), saved);
}

TEST_F (StateFixture, RestoreReplacesParametersPagesAndSoundTogether)
{
    auto document = processor.snapshotState();
    child (document, "strike").setProperty ("value", 64.0, nullptr);
    child (document, "gate").setProperty ("value", 40.0, nullptr);
    document.setProperty ("performancePage", 2, nullptr);

    struct Case
    {
        int preset, effectPage, performancePage, wantPreset, wantEffect, wantPerformance;
    };
    // The first two cases lie outside the ranges and must be limited: preset to -1 to 11,
    // effectPage to 0 to 6, performancePage to 0 to 3. So 25, 9, 7 becomes 11, 6, 3. The third is
    // in range and passes unchanged.
    for (const auto& c : { Case { 25, 9, 7, 11, 6, 3 }, Case { -7, -2, -1, -1, 0, 0 }, Case { 4, 3, 2, 4, 3, 2 } })
    {
        document.setProperty ("preset", c.preset, nullptr);
        document.setProperty ("effectPage", c.effectPage, nullptr);
        document.setProperty ("performancePage", c.performancePage, nullptr);
        // Cleared for each case, so that the flag checked below can only come from this restore.
        processor.resetRequest.store (false);
        const auto revision = processor.stateRevision.load();

        restore (document);

        EXPECT_EQ (processor.currentFactorySound.load(), c.wantPreset);
        EXPECT_EQ (processor.effectEditorPage.load(), c.wantEffect);
        EXPECT_EQ (processor.editorPage.load(), c.wantPerformance);
        // A successful restore moves the revision on by exactly two; a refused one leaves it
        // alone.
        EXPECT_EQ (processor.stateRevision.load(), revision + 2);
        EXPECT_TRUE (processor.resetRequest.load()) << "the next block starts from silence";
    }
    EXPECT_FLOAT_EQ (processor.parameterValue ("strike"), 64.0f);
    EXPECT_FLOAT_EQ (processor.parameterValue ("gate"), 40.0f);

    // Missing page and sound attributes take their defaults.
    document.removeProperty ("preset", nullptr);
    document.removeProperty ("effectPage", nullptr);
    document.removeProperty ("performancePage", nullptr);
    restore (document);
    // The last case left 4, 3 and 2 here, so these values show that an absent attribute resets the
    // setting and doesn't keep the current one.
    EXPECT_EQ (processor.currentFactorySound.load(), -1);
    EXPECT_EQ (processor.effectEditorPage.load(), 5);
    EXPECT_EQ (processor.editorPage.load(), 0);
}

TEST_F (StateFixture, OlderSchemasLoadWithDefaultsForWhatTheyLack)
{
    // Move the newer parameters away from their defaults first: the old document must reset them.
    processor.setParameterValue ("gate", 30.0f);
    processor.setParameterValue ("impact", 50.0f);
    processor.setParameterValue ("tuneField3", 80.0f);
    processor.setParameterValue ("reverbDecay", 9.0f);

    // Taken after the changes above, yet without gate, impact and the field notes, since schema 1
    // didn't have them. reverbDecay is already part of schema 1, so its value has to come from the
    // document.
    const auto noSchema = olderDocument (1, false);
    child (noSchema, "reverbDecay").setProperty ("value", 3.0, nullptr);
    restore (noSchema);

    EXPECT_FLOAT_EQ (processor.parameterValue ("reverbDecay"), 3.0f);
    EXPECT_FLOAT_EQ (processor.parameterValue ("gate"), 80.0f);
    EXPECT_FLOAT_EQ (processor.parameterValue ("impact"), 0.0f);
    EXPECT_EQ (processor.currentTuningNotes(), recorded);
    EXPECT_EQ (processor.currentTuningName(), "Recorded D minor");

    // The restored order is kept, the parameters it lacked follow it.
    const auto saved = processor.snapshotState();
    ASSERT_EQ (saved.getNumChildren(), rangedParameters (processor).size());
    // Compares only the children the old document had; the newer parameters come after them.
    for (int i = 0; i < noSchema.getNumChildren(); ++i)
        EXPECT_EQ (saved.getChild (i)["id"], noSchema.getChild (i)["id"]);

    // Below schema 5 a PARAM without a value takes the default; from 5 on it is refused.
    for (int schema = 2; schema <= 4; ++schema)
    {
        // Neither the default of 110 nor a leftover: if the restore skipped the parameter without
        // a value, 20 would remain.
        processor.setParameterValue ("strike", 20.0f);
        auto document = olderDocument (schema);
        child (document, "strike").removeProperty ("value", nullptr);
        EXPECT_EQ (validate (document), "") << "schema " << schema;
        restore (document);
        EXPECT_FLOAT_EQ (processor.parameterValue ("strike"), 110.0f) << "schema " << schema;
    }
}

TEST_F (StateFixture, ValidationNamesWhatIsWrong)
{
    const auto valid = processor.snapshotState();
    // Copies before changing, because assigning a ValueTree shares its data. Without the copy
    // every change would pile up in valid and later checks would report an earlier mistake.
    const auto edit = [&] (auto change) {
        auto document = valid.createCopy();
        change (document);
        return document;
    };
    // Stores the value as text, so the validator sees the exact spelling and not a number already
    // converted.
    const auto setValue = [&] (const char* id, const juce::String& text) {
        return edit ([=] (juce::ValueTree& d) { child (d, id).setProperty ("value", text, nullptr); });
    };

    EXPECT_EQ (validate (juce::ValueTree ("OtherSynthState")), "This file belongs to a different instrument.");
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { d.setProperty ("schema", 0, nullptr); })),
               "This preset needs a different Handpan version.");
    // Accepted schemas run from 1 to currentStateSchema; 0 and one above are both refused.
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { d.setProperty ("schema", currentStateSchema + 1, nullptr); })),
               "This preset needs a different Handpan version.");
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { d.removeChild (child (d, "concertPitch"), nullptr); })),
               "The preset is incomplete: concertPitch");
    // The gap refused just above is allowed here, because concertPitch came after schema 5.
    EXPECT_EQ (validate (olderDocument (5)), "");
    // Eight numbers, one beyond 50, one that isn't a number, and ten numbers. The attribute needs
    // exactly nine from -50 to 50, and -50 itself passes below.
    for (const auto* text : { "0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 50.5", "0 0 0 0 0 0 0 0 x", "0 0 0 0 0 0 0 0 0 0" })
        EXPECT_EQ (validate (edit ([=] (juce::ValueTree& d) { d.setProperty ("tuningCents", text, nullptr); })),
                   "The preset contains invalid cent offsets.")
            << text;
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { d.setProperty ("tuningCents", "0 -50 0 0 0 0 0 0 12.5", nullptr); })),
               "");
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { d.removeChild (child (d, "gate"), nullptr); })),
               "The preset is incomplete: gate");
    EXPECT_EQ (validate (olderDocument (1)), "");
    EXPECT_EQ (validate (olderDocument (3)), "");
    // A node can have only one parent, so a copy is appended.
    EXPECT_EQ (validate (edit ([&] (juce::ValueTree& d) { d.appendChild (child (valid, "swing").createCopy(), nullptr); })),
               "The preset contains an unknown or duplicate parameter: swing");
    // A known id doesn't help a child of the wrong type; it is reported like an unknown parameter.
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) {
                   d.appendChild (juce::ValueTree ("NOTE", { { "id", "strike" } }), nullptr);
               })),
               "The preset contains an unknown or duplicate parameter: strike");
    // Ids are case-sensitive. Renaming also leaves swing absent, so the message shows that unknown
    // ids are reported before incomplete documents.
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { child (d, "swing").setProperty ("id", "Swing", nullptr); })),
               "The preset contains an unknown or duplicate parameter: Swing");
    EXPECT_EQ (validate (edit ([] (juce::ValueTree& d) { child (d, "tempo").removeProperty ("value", nullptr); })),
               "The preset contains an incomplete parameter: tempo");

    // Spaces around the number, exponents and a bare trailing point are fine. 127.00005 is above
    // the maximum but within the tolerance, while 127.001 in the next list is not.
    for (const auto* text : { " 127 ", "1e2", "127.00005", "0.5E+1", "1." })
        EXPECT_EQ (validate (setValue ("strike", text)), "") << text;
    // A leading plus, hexadecimal, trailing letters, an unfinished exponent and an empty text are
    // refused as spellings; 0.99 and 127.001 are proper numbers outside the range.
    for (const auto* text : { "+100", "127.001", "0.99", "", "100abc", "1e", "0x10" })
        EXPECT_EQ (validate (setValue ("strike", text)), "The preset contains an invalid parameter value: strike") << text;
    EXPECT_EQ (validate (setValue ("impact", "-50.5")), "");
    EXPECT_EQ (validate (setValue ("impact", "--5")), "The preset contains an invalid parameter value: impact");
    // base takes whole numbers. 60.5 is refused, but 60.00001 is close enough to 60 to pass.
    EXPECT_EQ (validate (setValue ("base", "60.5")), "The preset contains an invalid parameter value: base");
    EXPECT_EQ (validate (setValue ("base", "60.00001")), "");

    // Accepted spellings restore the number they spell.
    restore (setValue ("strike", " 1e2 "));
    EXPECT_FLOAT_EQ (processor.parameterValue ("strike"), 100.0f);
    // The excess let through by the tolerance must not reach the parameter: 0.00005 is more than
    // EXPECT_FLOAT_EQ forgives near 127, so the value has to be limited to 127.
    restore (setValue ("strike", "127.00005"));
    EXPECT_FLOAT_EQ (processor.parameterValue ("strike"), 127.0f);
}

TEST_F (StateFixture, RefusedDataChangesNothing)
{
    processor.setParameterValue ("strike", 77.0f);
    processor.effectEditorPage.store (1);
    // The complete saved state serves as the yardstick, so a change to any parameter, page or name
    // would show at the end.
    const auto before = save();
    const auto revision = processor.stateRevision.load();

    // Two good changes travel with the missing gate. If the processor applied values before
    // checking the whole document, strike or the page would give it away.
    auto incomplete = processor.snapshotState();
    incomplete.removeChild (child (incomplete, "gate"), nullptr);
    child (incomplete, "strike").setProperty ("value", 10.0, nullptr);
    incomplete.setProperty ("effectPage", 4, nullptr);
    restore (incomplete);

    // Here every parameter is present and only base is unreadable, so strike must not be taken
    // over on its own either.
    auto badValue = processor.snapshotState();
    child (badValue, "strike").setProperty ("value", 10.0, nullptr);
    child (badValue, "base").setProperty ("value", "sixty", nullptr);
    restore (badValue);

    restore (juce::ValueTree ("SomethingElse"));

    // The same valid document behind a declared entity is not even parsed.
    auto valid = processor.snapshotState();
    child (valid, "strike").setProperty ("value", 10.0, nullptr);
    const auto text = valid.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader());
    const juce::String declared ("<?xml version=\"1.0\"?>\n<!DOCTYPE TavikHandpanState [<!ENTITY x \"1\">]>\n" + text);
    // Shows that the XML is well formed even with the declaration, so a refusal below can't be put
    // down to a syntax error.
    ASSERT_NE (juce::parseXML (declared), nullptr) << "the document itself would parse";
    juce::MemoryBlock declaredBlock;
    {
        // Builds the block by hand in the layout JUCE uses for XML state: a marker, the length in
        // bytes, the UTF-8 text and a closing zero. The inner scope ends the stream first, which
        // gives the block its final size.
        juce::MemoryOutputStream out (declaredBlock, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) declared.getNumBytesAsUTF8());
        out.write (declared.toRawUTF8(), declared.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    // JUCE's own reader accepts the block, so it is the processor that has to turn it down.
    ASSERT_NE (juce::AudioProcessor::getXmlFromBinary (declaredBlock.getData(), (int) declaredBlock.getSize()), nullptr);
    processor.setStateInformation (declaredBlock.getData(), (int) declaredBlock.getSize());

    // Begins like a state block, but the text breaks off inside the first tag, well before the 64
    // bytes it announces.
    const char junk[] = "VC2!\x40\0\0\0<TavikHandpanState";
    processor.setStateInformation (junk, (int) sizeof (junk));
    processor.setStateInformation (nullptr, 0);

    EXPECT_EQ (save(), before);
    EXPECT_EQ (processor.stateRevision.load(), revision);
    // Refused data must not silence what is playing, so no reset may be requested.
    EXPECT_FALSE (processor.resetRequest.load());
}

TEST_F (StateFixture, TuningNameFollowsTheNotes)
{
    // Saved only while the nine notes are the current tuning's.
    const int kurd = [&] {
        // Looked up by name, so the test doesn't depend on the order of the tuning list. -1 means
        // not found and stops the test below.
        const auto& list = processor.tunings().tunings();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == "D Kurd 9")
                return (int) i;
        return -1;
    }();
    ASSERT_GE (kurd, 0);
    processor.applyTuning (kurd);
    EXPECT_EQ (processor.snapshotState()["tuningName"].toString(), "D Kurd 9");
    // The tuning has 58 on this field, so a single semitone is enough to drop the name from the
    // document.
    processor.setParameterValue ("tuneField2", 59.0f);
    EXPECT_EQ (processor.snapshotState()["tuningName"].toString(), "");

    // A document without a name: the recorded notes are "Recorded D minor", other notes are
    // named from the tuning list.
    auto document = processor.snapshotState();
    // The snapshot holds an empty name at this point. Removing the attribute is what makes the
    // restore look for a name itself.
    document.removeProperty ("tuningName", nullptr);
    for (int field = 0; field < 9; ++field)
        child (document, tuningId (field)).setProperty ("value", recorded[(size_t) field], nullptr);
    restore (document);
    EXPECT_EQ (processor.currentTuningName(), "Recorded D minor");
    EXPECT_EQ (processor.snapshotState()["tuningName"].toString(), "Recorded D minor");

    // The notes of "D Kurd 9" in the list. All nine have to match for the name to be found.
    const std::array<int, 9> kurdNotes { 50, 57, 58, 60, 62, 64, 65, 67, 69 };
    for (int field = 0; field < 9; ++field)
        child (document, tuningId (field)).setProperty ("value", kurdNotes[(size_t) field], nullptr);
    restore (document);
    EXPECT_EQ (processor.currentTuningNotes(), kurdNotes);
    EXPECT_EQ (processor.currentTuningName(), "D Kurd 9");

    // A stored name is taken as it is.
    document.setProperty ("tuningName", "My Kurd", nullptr);
    // The notes are still those of "D Kurd 9", so the stored name wins over the one the list would
    // give.
    restore (document);
    EXPECT_EQ (processor.currentTuningName(), "My Kurd");
}

TEST_F (StateFixture, CentOffsetsAndConcertPitchTravelWithTheDocument)
{
    // No offsets: no attribute, so documents stay as older versions wrote them.
    EXPECT_FALSE (processor.snapshotState().hasProperty ("tuningCents"));

    processor.setParameterValue ("concertPitch", 432.0f);
    processor.setFieldCents (3, 31.0);
    processor.setFieldCents (8, -12.25);
    processor.setFieldCents (5, 80.0); // limited to +50
    const auto document = processor.snapshotState();
    // Nine numbers in field order with a space between them and no padding zeros, unlike parameter
    // values, which keep a decimal as in 432.0.
    EXPECT_EQ (document["tuningCents"].toString(), "0 0 0 31 0 50 0 0 -12.25");
    EXPECT_EQ (child (document, "concertPitch")["value"].toString(), "432.0");

    // Everything goes back to neutral first, so the values checked next can only come from the
    // document.
    processor.setParameterValue ("concertPitch", 440.0f);
    for (int field = 0; field < 9; ++field)
        processor.setFieldCents (field, 0.0);
    restore (document);
    EXPECT_FLOAT_EQ (processor.parameterValue ("concertPitch"), 432.0f);
    EXPECT_EQ (processor.currentTuningCents(), (FieldCents { 0, 0, 0, 31, 0, 50, 0, 0, -12.25 }));
    // The offsets also have to reach the performance snapshot, not just the list that
    // currentTuningCents returns.
    EXPECT_FLOAT_EQ (processor.performanceSnapshot().cents[3], 31.0f);

    // A document of the schema before these loads at 440 Hz, equal tempered, MPE off.
    processor.setParameterValue ("mpe", 1.0f);
    auto older = olderDocument (5);
    // olderDocument drops only parameters, so this attribute has to be taken out by hand. With it
    // left in, the offsets would simply be restored.
    older.removeProperty ("tuningCents", nullptr);
    restore (older);
    EXPECT_FLOAT_EQ (processor.parameterValue ("concertPitch"), 440.0f);
    EXPECT_FLOAT_EQ (processor.parameterValue ("mpe"), 0.0f);
    EXPECT_EQ (processor.currentTuningCents(), FieldCents {});
}

TEST_F (StateFixture, DocumentsOfTheSchemaBeforeStrokesLoadWithToneAndTheDefaultKeys)
{
    // A document saved by the version before the strokes, with its own settings.
    auto xml = juce::parseXML (juce::File (TAVIK_FIXTURES_DIR).getChildFile ("state-schema6.xml"));
    ASSERT_NE (xml, nullptr);
    const auto older = juce::ValueTree::fromXml (*xml);
    // Guards the fixture: if the file were ever replaced by a newer document, the test would stop
    // here instead of passing without checking anything.
    ASSERT_EQ ((int) older["schema"], 6);
    ASSERT_FALSE (child (older, "fieldStroke").isValid());

    // None of these is a default, so a stroke setting that the restore left alone would be
    // noticed.
    const std::pair<const char*, float> moved[] = {
        { "fieldStroke", 2.0f }, { "strokeSwitchKey", 40.0f }, { "guKey", 100.0f }, { "knockKey", 101.0f }
    };
    for (const auto& [id, value] : moved)
        processor.setParameterValue (id, value);
    EXPECT_EQ (validate (older), "");
    restore (older);

    for (const auto& [id, value] : moved)
        EXPECT_FLOAT_EQ (processor.parameterValue (id), findParameter (id)->defaultValue) << id;
    // The loop compares with the parameter table, which would agree with itself after a change
    // there. These lines pin the actual numbers, since a different default would change how old
    // documents play.
    EXPECT_EQ (processor.parameterValue ("fieldStroke"), 0.0f);
    EXPECT_EQ (processor.parameterValue ("strokeSwitchKey"), 24.0f);
    EXPECT_EQ (processor.currentStroke(), Stroke::tone);
    EXPECT_FLOAT_EQ (processor.parameterValue ("base"), 48.0f); // its own settings still load
    // A value from the file that differs from the default of 110, so the document was really read
    // and not just replaced by defaults.
    EXPECT_FLOAT_EQ (processor.parameterValue ("strike"), 93.25f);

    // Saved again, it is a document of the current schema with the strokes in it.
    const auto saved = processor.snapshotState();
    EXPECT_EQ ((int) saved["schema"], currentStateSchema);
    EXPECT_EQ (child (saved, "fieldStroke")["value"].toString(), "0.0");
}
