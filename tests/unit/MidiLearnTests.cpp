/*
 * Checks how MIDI controllers are bound to parameters, from the bare binding table up to the
 * processor, the saved state and the slider's menu, and how the editor's size is remembered. A
 * controller message takes two steps: an audio block notes it, then applyMidiLearn binds it or
 * moves the parameter. Bindings and window size belong to the session: they travel through the
 * processor's state, while user presets neither store nor replace them.
 */
#include "ProcessorHarness.h"
#include "TemporaryFolder.h"
#include "editor/HandpanEditor.h"
#include "performance/MidiLearn.h"
#include "presets/StateDocument.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
juce::MidiBuffer controller (int number, int value, int channel = 1)
{
    juce::MidiBuffer midi;
    // Sample position 3 lies inside the 256-sample block that move() runs.
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 3);
    return midi;
}

/** Sends a controller through one block on the audio thread; the allocations it made. */
size_t move (ProcessorHarness& h, int number, int value, int channel = 1)
{
    auto midi = controller (number, value, channel);
    const auto allocations = h.run (256, midi);
    // Runs after the count is taken, so the result covers the audio block alone. Without this call
    // the noted controller would change neither a binding nor a parameter.
    h.processor.applyMidiLearn();
    return allocations;
}

juce::MemoryBlock stateOf (HandpanProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (MidiLearn, RefusesTheControllersTheInstrumentReadsItself)
{
    // In the MIDI standard 6, 38 and 98 to 101 serve registered and non-registered parameters, and
    // 120 to 127 are channel mode messages, which is why 119 can still be free below.
    for (const int cc : { 1, 6, 7, 11, 38, 64, 98, 99, 100, 101, 120, 121, 122, 123, 127 })
    {
        EXPECT_TRUE (MidiLearn::isReserved (cc, false)) << cc;
        EXPECT_TRUE (MidiLearn::refusal (cc, false).startsWith ("CC " + juce::String (cc) + " is ")) << cc;
    }
    EXPECT_TRUE (MidiLearn::refusal (64, false).contains ("sustain"));
    for (const int cc : { 0, 2, 20, 74, 119 })
        EXPECT_FALSE (MidiLearn::isReserved (cc, false)) << cc;
    // The second argument turns on the MPE rule: 74 is free in the loop above, where it is false.
    // The last argument of bind works the same way.
    EXPECT_TRUE (MidiLearn::isReserved (74, true)) << "MPE slide";

    // One controller per parameter and one parameter per controller.
    MidiLearn learn;
    // Controller 21 takes parameter 3 over from 20, so 20 loses its binding. Binding 21 to
    // parameter 5 then leaves 3 with none, reported as -1. The two refused calls add nothing, so
    // one pair remains.
    EXPECT_TRUE (learn.bind (20, 3, false));
    EXPECT_TRUE (learn.bind (21, 3, false));
    EXPECT_EQ (learn.controllerOf (3), 21);
    EXPECT_TRUE (learn.bind (21, 5, false));
    EXPECT_EQ (learn.controllerOf (3), -1);
    EXPECT_FALSE (learn.bind (64, 7, false));
    EXPECT_FALSE (learn.bind (74, 7, true));
    EXPECT_EQ (learn.bindings(), (std::vector<std::pair<int, int>> { { 21, 5 } }));
}

TEST (MidiLearn, LearnsUsesSavesReloadsAndForgetsAController)
{
    ProcessorHarness h;
    auto& p = h.processor;

    // A reserved controller is refused with a message, and learning waits for another.
    p.learnMidiController ("human");
    EXPECT_EQ (p.midiLearnTarget(), "human");
    EXPECT_EQ (move (h, 64, 127), 0u);
    EXPECT_EQ (p.midiControllerOf ("human"), -1);
    EXPECT_TRUE (p.midiLearnMessage().contains ("sustain pedal")) << p.midiLearnMessage();
    EXPECT_EQ (p.midiLearnTarget(), "human");

    // The next controller is learnt, and its move already counts.
    EXPECT_EQ (move (h, 20, 127), 0u) << "the audio thread notes a learnt controller without allocating";
    EXPECT_EQ (p.midiControllerOf ("human"), 20);
    EXPECT_TRUE (p.midiLearnTarget().isEmpty());
    EXPECT_TRUE (p.midiLearnMessage().contains ("CC 20")) << p.midiLearnMessage();
    // The message that made the binding also sets the value: 127 is the top of the range, 100.
    EXPECT_FLOAT_EQ (p.parameterValue ("human"), 100.0f);
    // Learnt on channel 1 and moved here from channel 5, so the binding must not depend on the
    // channel.
    EXPECT_EQ (move (h, 20, 0, 5), 0u) << "on any channel";
    EXPECT_FLOAT_EQ (p.parameterValue ("human"), 0.0f);
    EXPECT_EQ (move (h, 21, 127), 0u);
    EXPECT_FLOAT_EQ (p.parameterValue ("human"), 0.0f) << "another controller moves nothing";
    EXPECT_FALSE (p.editHistory().canUndo() && p.editHistory().undoDescription().contains ("Human"))
        << "a controller moves a parameter as automation does, outside the undo history";

    // Saved and restored by another instance.
    const auto saved = stateOf (p);
    ProcessorHarness other;
    other.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (other.processor.midiControllerOf ("human"), 20);
    EXPECT_EQ (move (other, 20, 64), 0u);
    // The scale divides by 127: 64 / 127 * 100 is about 50.39, while dividing by 128 would give 50
    // and miss the tolerance.
    EXPECT_NEAR (other.processor.parameterValue ("human"), 64.0f / 127.0f * 100.0f, 0.01f);

    // Forgotten, it moves nothing and is gone from the state.
    other.processor.forgetMidiController ("human");
    EXPECT_EQ (other.processor.midiControllerOf ("human"), -1);
    move (other, 20, 127);
    // The value from the earlier move stays, although 127 would have taken it to 100.
    EXPECT_NEAR (other.processor.parameterValue ("human"), 64.0f / 127.0f * 100.0f, 0.01f);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (other.processor).getData(),
                                                             (int) stateOf (other.processor).getSize());
    ASSERT_NE (xml, nullptr);
    // With no bindings left the attribute is absent, not written as an empty string.
    EXPECT_FALSE (xml->hasAttribute ("midiLearn"));
}

TEST (MidiLearn, OlderDocumentsAndPresetsLeaveTheSessionAlone)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Declared before the processor, so the folder outlives the object that uses its files.
    handpan::testing::TemporaryFolder temp;
    HandpanProcessor p { temp.file ("tunings.json"), temp.file ("presets") };
    p.midiLearn().bind (20, p.parameterTree().getParameter ("gate")->getParameterIndex(), false);
    p.editorWidth.store (900);
    p.editorHeight.store (700);

    // A user preset keeps neither the bindings nor the size, and loading one keeps both.
    ASSERT_TRUE (p.savePreset ("Learnt", p.snapshotState(), true)) << p.lastPresetMessage();
    const auto file = p.presets().presetFolder().getChildFile ("Learnt.thpan");
    EXPECT_FALSE (file.loadFileAsString().contains ("midiLearn"));
    EXPECT_FALSE (file.loadFileAsString().contains ("editorSize"));
    // Bound after the preset was saved, so finding it after the load shows that the session's own
    // table was kept.
    p.midiLearn().bind (21, p.parameterTree().getParameter ("swing")->getParameterIndex(), false);
    ASSERT_TRUE (p.loadPreset (file)) << p.lastPresetMessage();
    EXPECT_EQ (p.midiControllerOf ("swing"), 21);
    EXPECT_EQ (p.editorWidth.load(), 900);

    // A document of schema 7 (before the session was saved) loads with none and the design size.
    auto older = p.snapshotState();
    // Bindings are made by parameter index but written by parameter ID, so the text does not
    // depend on the order of the parameters.
    EXPECT_EQ (older[midiLearnProperty].toString(), "20:gate 21:swing");
    EXPECT_EQ (older[editorSizeProperty].toString(), "900 700");
    older.setProperty ("schema", 7, nullptr);
    older.removeProperty (midiLearnProperty, nullptr);
    older.removeProperty (editorSizeProperty, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*older.createXml(), block);
    p.setStateInformation (block.getData(), (int) block.getSize());
    // Unlike a preset, a whole document replaces the session: a missing property clears the
    // bindings instead of keeping them.
    EXPECT_TRUE (p.midiLearn().bindings().empty());
    EXPECT_EQ (p.editorWidth.load(), 0);

    // Broken entries are left out, the rest kept.
    older.setProperty ("schema", 8, nullptr);
    // Only 20:gate survives. The others fail in turn on a controller that is no number, one above
    // 127, the reserved sustain pedal, an unknown parameter and a missing one.
    older.setProperty (midiLearnProperty, "20:gate x:swing 300:strike 64:human 22:noSuchParameter 23:", nullptr);
    older.setProperty (editorSizeProperty, "wide", nullptr);
    juce::AudioProcessor::copyXmlToBinary (*older.createXml(), block);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.midiLearn().bindings().size(), 1u);
    EXPECT_EQ (p.midiControllerOf ("gate"), 20);
    EXPECT_EQ (p.editorWidth.load(), 0);
}

TEST (MidiLearn, TheMenuLearnsAndForgetsAndTheTooltipTells)
{
    ProcessorHarness h;
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
    // Searches depth first and returns the first match, or null. It is a std::function because the
    // lambda has to call itself by name.
    std::function<juce::Component*(juce::Component&, const juce::String&)> find =
        [&] (juce::Component& parent, const juce::String& id) -> juce::Component* {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* inner = find (*child, id))
                return inner;
        }
        return nullptr;
    };
    auto* gate = dynamic_cast<juce::Slider*> (find (*editor, "gate"));
    ASSERT_NE (gate, nullptr);
    auto& parameter = *h.processor.parameterTree().getParameter ("gate");

    juce::StringArray items;
    const auto menu = parameterMenu (*gate, parameter);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    EXPECT_TRUE (items.contains ("Learn MIDI CC")) << items.joinIntoString ("|");
    EXPECT_TRUE (items.contains ("Forget MIDI CC"));

    auto* tip = dynamic_cast<juce::TooltipClient*> (gate);
    ASSERT_NE (tip, nullptr);
    EXPECT_TRUE (tip->getTooltip().contains ("Range 5 % to 98 %")) << tip->getTooltip();
    // Passes the item's ID straight to the menu's handler, so no popup has to be shown.
    chooseFromParameterMenu (*gate, parameter, learnMidiItem);
    EXPECT_EQ (h.processor.midiLearnTarget(), "gate");
    EXPECT_TRUE (tip->getTooltip().contains ("MIDI learn"));
    move (h, 30, 0);
    EXPECT_TRUE (tip->getTooltip().contains ("MIDI CC 30")) << tip->getTooltip();
    // The range starts at 5, so controller value 0 lands there and not on 0.
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("gate"), 5.0f);
    // The list is refreshed from the editor's timer, which is called by hand here. The tooltip
    // above already showed the new binding without it.
    dynamic_cast<HandpanEditor*> (editor.get())->timerCallback();
    auto* list = dynamic_cast<juce::Label*> (find (*editor, "midi-learn-list"));
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->getText().contains ("CC 30")) << list->getText();

    chooseFromParameterMenu (*gate, parameter, forgetMidiItem);
    EXPECT_EQ (h.processor.midiControllerOf ("gate"), -1);
    EXPECT_FALSE (tip->getTooltip().contains ("MIDI CC"));
}

TEST (WindowSize, TheWindowOpensAtTheSizeItWasLeftAt)
{
    ProcessorHarness h;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, HandpanEditor::designWidth, HandpanEditor::designHeight));
        editor->setSize (900, 732);
    }
    // The first editor is destroyed by now, so its size has to have reached the processor while it
    // was open.
    const auto saved = stateOf (h.processor);
    ProcessorHarness other;
    other.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Declared after its processor, so the editor is destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> reopened (other.processor.createEditor());
    EXPECT_EQ (reopened->getWidth(), 900);
    EXPECT_EQ (reopened->getHeight(), 732);

    // A size beyond the limits (another screen, a hand-edited file) opens within them.
    other.processor.editorWidth.store (100);
    other.processor.editorHeight.store (5000);
    reopened.reset (other.processor.createEditor());
    // Width and height are limited separately: 100 is raised to the minimum width, and 5000 is cut
    // to one and a half times the design height.
    EXPECT_EQ (reopened->getWidth(), HandpanEditor::minimumWidth);
    EXPECT_EQ (reopened->getHeight(), HandpanEditor::designHeight * 3 / 2);
}
