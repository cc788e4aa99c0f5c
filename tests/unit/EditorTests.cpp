/*
 * Drives the plug-in editor as a user and a host would, and checks the outcome in the processor,
 * the component tree and rendered images. The fixture opens a HandpanEditor on a harness
 * processor, and the tests find controls by component ID or visible text, then press keys, send
 * mouse events or set parameters. Audio advances through explicit harness runs and the editor's
 * refresh mostly through direct timerCallback() calls, so the order of the two decides what a
 * check sees. Several tests also write PNG pictures for a person to look at, and parts that need a
 * real screen skip themselves when there is none.
 */
#include "ProcessorHarness.h"
#include "MessageLoop.h"
#include "MouseEvents.h"
#include "TemporaryFolder.h"
#include "editor/HandpanEditor.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
// Searches depth first in child order: a child is compared before its own subtree and the first
// match wins, so an ID used twice yields the earlier component. The parent itself is not compared,
// and nullptr means that no descendant carries the ID.
juce::Component* findById (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = findById (*child, id))
            return found;
    }
    return nullptr;
}

// Walks the tree as findById() does, but matches the type and the visible text. A combo box is
// found by the item it shows at that moment, so the same call can fail once the selection has
// changed; a pointer found earlier stays usable.
template <typename T>
T* findByText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child))
        {
            // The choice has to be made at compile time: with an ordinary if, both branches would
            // have to compile for T, and juce::Button has no getText().
            if constexpr (std::is_base_of_v<juce::Button, T>)
            {
                if (typed->getButtonText() == text)
                    return typed;
            }
            else
            {
                if (typed->getText() == text)
                    return typed;
            }
        }
        if (auto* found = findByText<T> (*child, text))
            return found;
    }
    return nullptr;
}

/** A renderer that also notes the smallest text it is asked to draw, in pixels of its image. */
struct TextSizeRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Works out the height a glyph really has in the image: font height times the context's scale
    // times the vertical scale of the glyph's own transform. A font 12 units high in a window
    // drawn at 0.75 counts as 9 pixels. The glyph is then passed on to the base class, so the
    // picture is still drawn.
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const float height = getFont().getHeight() * getPhysicalPixelScaleFactor() * std::abs (t.mat11);
        if (height < smallest)
        {
            smallest = height;
            smallestFont = getFont();
        }
        ++glyphs;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    // Starts far above any real text height, so the first glyph drawn replaces it.
    float smallest = 1.0e9f;
    juce::Font smallestFont;
    // Tells a view that drew text from an empty one, which would otherwise pass a minimum size
    // check with the starting value of smallest.
    int glyphs = 0;
};

/** The name a tree of components has after being drawn: a picture in the build folder. */
void savePicture (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds());
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    // A juce::FileOutputStream opened on an existing file writes at its end, so without this the
    // new picture would land behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Gives each test its own processor and editor. SetUp() uses a fatal assertion, so the test body
// does not run if createEditor() returns something other than a HandpanEditor.
struct EditorTest : ::testing::Test
{
    // The new editor is created before reset() destroys the one held so far. A test that needs the
    // old window gone first therefore calls editor.reset() on its own before open().
    void open() { editor.reset (dynamic_cast<HandpanEditor*> (h.processor.createEditor())); }
    void SetUp() override
    {
        open();
        ASSERT_NE (editor, nullptr);
    }

    // Returns null both when the ID is not found and when the component found is not a T, so
    // callers check the result once for either case.
    template <typename T = juce::Component>
    T* child (const juce::String& id)
    {
        return dynamic_cast<T*> (findById (*editor, id));
    }

    // Dials carry their parameter's ID as component ID, which lets the tests use one string for
    // the dial and for the processor's value.
    juce::Slider& dial (const juce::String& paramId)
    {
        auto* slider = child<juce::Slider> (paramId);
        EXPECT_NE (slider, nullptr) << paramId.toStdString();
        return *slider;
    }

    /** Runs audio for about this long and returns the number of sounding voices. */
    int runFor (double seconds)
    {
        // Runs whole blocks of 512 samples until the time is covered, so the length is rounded up:
        // 0.02 s at a rate of 48000 is 960 samples and takes two blocks, 1024 samples. Only audio
        // advances here; the editor is not refreshed.
        for (int done = 0; done < (int) (seconds * h.sampleRate); done += 512)
            h.run (512);
        return h.processor.strikeVoices().sounding();
    }

    static void drainMessages() { handpan::testing::drainMessages(); }

    // Counts only call-out boxes that are direct children of the editor, which is where the search
    // bubble is expected to be placed.
    int bubbles()
    {
        int count = 0;
        for (auto* c : editor->getChildren())
            count += dynamic_cast<juce::CallOutBox*> (c) != nullptr ? 1 : 0;
        return count;
    }

    // Declared before the editor, so it is destroyed after it: an editor must not outlive the
    // processor it was created from.
    ProcessorHarness h;
    std::unique_ptr<HandpanEditor> editor;
};
} // namespace

TEST_F (EditorTest, HeaderButtonsAndSpaceEscapeReachTheAudioThread)
{
    auto* phrase = child<juce::Button> ("audition-phrase");
    auto* stop = child<juce::Button> ("panic");
    ASSERT_NE (phrase, nullptr);
    ASSERT_NE (stop, nullptr);
    EXPECT_EQ (phrase->getButtonText(), "Play phrase");
    EXPECT_EQ (stop->getButtonText(), "Stop");

    // The click handler is called directly, so no message loop is needed. It only leaves a request
    // for the audio side, and the strike exists once the next block has run.
    phrase->onClick();
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1) << "the phrase's first strike";

    stop->onClick();
    // The flag is read before any audio runs, since the block that follows is what carries the
    // request out and silences the voices.
    EXPECT_TRUE (h.processor.panicRequest.load());
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 0);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (h.processor.panicRequest.load());
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 0);
}

TEST_F (EditorTest, LetterKeysStrikeTheirFieldOnceAndReleaseOnce)
{
    // With ring off and a release of 20 ms, a released strike has died away well within the 0.3 s
    // run below. With ring on it would keep sounding and the count of voices would not reach 0.
    h.processor.setParameterValue ("ring", 0.0f);
    h.processor.setParameterValue ("release", 20.0f);

    const juce::String letters = "asdfghjkl";
    for (int field = 0; field < 9; ++field)
    {
        // The position in the string is the field number, 'a' for field 0 up to 'l' for field 8.
        // Fields with an odd number are pressed with the upper-case character, the others with the
        // lower-case one.
        const auto letter = letters[field];
        // An upper-case letter (Shift or Caps Lock) strikes the same field.
        const juce::KeyPress key (letter, {}, field % 2 == 0 ? letter : juce::CharacterFunctions::toUpperCase (letter));
        EXPECT_TRUE (editor->keyPressed (key));
        // No release came in between, so this is what the system's auto-repeat looks like. The key
        // has to be taken, or the host would get it, but the run below must still count a single
        // voice.
        EXPECT_TRUE (editor->keyPressed (key)) << "auto-repeat is consumed";
        EXPECT_EQ (runFor (0.02), 1) << "one strike for field " << field;
        EXPECT_EQ (h.processor.fieldActivity (field).note, h.processor.noteForField (field));
        EXPECT_GT (h.processor.fieldActivity (field).level, 0.0f);

        // The callback only says that some key changed, so the editor has to find out which of its
        // letters are still held. None is physically down during a test, and the letter is
        // therefore released.
        EXPECT_FALSE (editor->keyStateChanged (false)); // the letter is no longer down
        EXPECT_EQ (runFor (0.3), 0) << "released and damped, field " << field;
        EXPECT_FALSE (editor->keyStateChanged (false));
        // Shows that the release also cleared the memory of the held letter; if it were still
        // marked as down, this press would pass for auto-repeat and strike nothing.
        EXPECT_TRUE (editor->keyPressed (key)) << "a new press strikes again";
        EXPECT_EQ (runFor (0.02), 1);
        editor->keyStateChanged (false);
        runFor (0.3);
    }

    // Ctrl+F belongs to the sound search, not to the F field.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('F', juce::ModifierKeys::commandModifier, 'f')));
    // Keys without a job return false and stay available to the host. The run after these lines
    // also proves that Ctrl+F, although consumed, struck no field.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', {}, 'z')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('1', {}, '1')));
    EXPECT_EQ (runFor (0.02), 0);
}

TEST_F (EditorTest, AKeyHeldWhileTheWindowClosesIsReleased)
{
    h.processor.setParameterValue ("ring", 0.0f);
    h.processor.setParameterValue ("release", 20.0f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('g', {}, 'g')));
    EXPECT_EQ (runFor (0.02), 1);
    // No key-up can arrive at a window that is gone, so the editor has to send the release while
    // it is being destroyed. Without it the field would stay held, with nothing left to let it go.
    editor.reset();
    EXPECT_EQ (runFor (0.3), 0);
}

TEST_F (EditorTest, TheAboutOverlayTakesTheKeysWhileOpen)
{
    auto* overlay = child ("instrument-about");
    auto* aboutButton = child<juce::Button> ("open-about");
    ASSERT_NE (overlay, nullptr);
    ASSERT_NE (aboutButton, nullptr);
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (aboutButton->getButtonText(), "ABOUT");

    aboutButton->onClick();
    EXPECT_TRUE (overlay->isVisible());
    // JUCE draws children in order and hit-tests them from the last, so only the last child lies
    // over all its siblings.
    EXPECT_EQ (overlay->getParentComponent()->getChildren().getLast(), overlay) << "on top";

    // A playing letter and the space bar are swallowed: they return true yet strike nothing, as
    // the run below shows. Tab is passed on, so the focus can still move between the overlay's own
    // controls.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (runFor (0.02), 0);

    // Escape has two meanings. With the overlay open it only closes it; without the overlay it
    // asks for panic, so the flag must still be clear here.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_FALSE (h.processor.panicRequest.load()) << "closing the overlay does not stop the sound";
}

TEST_F (EditorTest, PagesShowTheirControlsAndFollowTheProcessor)
{
    struct Case
    {
        int stored, shown;
    };
    // A stored page outside 0 to 3 is brought to the nearest valid one and written back: 7 becomes
    // 3 and -2 becomes 0, while 1 and 2 stay as they are.
    for (const auto c : { Case { 7, 3 }, Case { -2, 0 }, Case { 1, 1 }, Case { 2, 2 } })
    {
        // The old window goes first, so the value stored next is read by the new editor as it
        // starts and not by one that is already open.
        editor.reset();
        h.processor.editorPage.store (c.stored);
        open();
        EXPECT_EQ (editor->currentPage(), c.shown) << c.stored;
        EXPECT_EQ (h.processor.editorPage.load(), c.shown);
    }

    // The dial's parent is the card that holds the tabs and the pages. Searching there and not in
    // the whole editor keeps a button of the same name elsewhere from being found.
    auto& card = *dial ("strike").getParentComponent();
    const char* tabNames[] = { "Playing", "MIDI", "Arpeggiator", "Tuning" };
    for (int page = 0; page < 4; ++page)
    {
        auto* tab = findByText<juce::TextButton> (card, tabNames[page]);
        ASSERT_NE (tab, nullptr);
        tab->onClick();
        // The click writes the page into the processor at once, so the choice outlives the window.
        EXPECT_EQ (h.processor.editorPage.load(), page);
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ (findByText<juce::TextButton> (card, tabNames[other])->getToggleState(), other == page);

        EXPECT_EQ (dial ("strike").isVisible(), page == 0);
        EXPECT_EQ (findByText<juce::ToggleButton> (card, "Let ring")->isVisible(), page == 0);
        EXPECT_EQ (dial ("transpose").isVisible(), page == 1);
        EXPECT_EQ (child ("midiPlay")->isVisible(), page == 1);
        EXPECT_EQ (dial ("gate").isVisible(), page == 2);
        EXPECT_EQ (findByText<juce::ToggleButton> (card, "Auto arp")->isVisible(), page == 2);
        // The tuning page is a single panel without an ID used here, so it is picked out among the
        // card's children by its type.
        for (auto* c : card.getChildren())
        {
            if (dynamic_cast<TuningPanel*> (c) != nullptr)
            {
                EXPECT_EQ (c->isVisible(), page == 3);
            }
        }
        savePicture (*editor, "editor-page" + juce::String (page) + ".png");
    }

    // A page restored by the host is shown within one tick.
    h.processor.editorPage.store (1);
    // This time the page changes while the window is open. Nothing tells the editor directly; its
    // refresh compares the stored page with the one shown.
    editor->timerCallback();
    EXPECT_EQ (editor->currentPage(), 1);
    EXPECT_TRUE (dial ("base").isVisible());
}

TEST_F (EditorTest, DialsAndCombosFollowTheirSwitches)
{
    // Found by its selected text, so this has to happen before the loop changes the mapping. The
    // pointer then stays good whatever the box shows.
    auto* mapping = findByText<juce::ComboBox> (*editor, "Consecutive pads");
    ASSERT_NE (mapping, nullptr);

    struct Case
    {
        float ring, midiPlay, mapping;
        bool releaseOn, mappingOn, baseOn;
    };
    // Release and gate are enabled when ring is 0, the mapping box when midiPlay is 0, and base
    // only when midiPlay is 0 and mapping is 1. The third row, 0 1 1, therefore enables the
    // release but neither the mapping nor the base, and the last row loses the base through its
    // mapping alone.
    for (const auto c : { Case { 1, 0, 1, false, true, true }, Case { 0, 0, 1, true, true, true },
                          Case { 0, 1, 1, true, false, false }, Case { 1, 0, 0, false, true, false } })
    {
        h.processor.setParameterValue ("ring", c.ring);
        h.processor.setParameterValue ("midiPlay", c.midiPlay);
        h.processor.setParameterValue ("mapping", c.mapping);
        // The enabled states follow on the refresh and not as the parameters are set, so the
        // checks need this call first.
        editor->timerCallback();
        EXPECT_EQ (dial ("release").isEnabled(), c.releaseOn);
        EXPECT_EQ (dial ("gate").isEnabled(), c.releaseOn);
        EXPECT_EQ (mapping->isEnabled(), c.mappingOn);
        EXPECT_EQ (dial ("base").isEnabled(), c.baseOn);
        EXPECT_TRUE (dial ("strike").isEnabled());
    }
}

TEST_F (EditorTest, DialTextsAndTheirHomeValues)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };
    // Values are rounded and not cut off: 249.99997 reads 250 ms and 17.5781 reads +18 %. Impact
    // carries its sign, but 0.3 rounds to 0 and loses it. Keys count C4 as 60, and the key switch
    // dial names the first and last of its four keys, so 24 covers 24 to 27 and reads C1 - D#1.
    for (const auto c : { Case { "human", 12, "12 %" },
                          Case { "swing", 12.4, "12 %" },
                          Case { "swing", 2.05078, "2 %" },
                          Case { "release", 250, "250 ms" },
                          Case { "release", 249.99997, "250 ms" },
                          Case { "strumTime", 60, "60 ms" },
                          Case { "transpose", -3, "-3 st" },
                          Case { "impact", 25, "+25 %" },
                          Case { "impact", 17.5781, "+18 %" },
                          Case { "impact", -40, "-40 %" },
                          Case { "impact", 0, "0 %" },
                          Case { "impact", 0.3, "0 %" },
                          Case { "base", 60, "C4 (60)" },
                          Case { "base", 70, "Bb4 (70)" },
                          Case { "base", 61, "C#4 (61)" },
                          Case { "base", 0, "C-1 (0)" },
                          Case { "tempo", 100, "100" },
                          Case { "strike", 117.383, "117" },
                          Case { "strike", 86.2822, "86" },
                          Case { "strokeSwitchKey", 24, "C1 - D#1" },
                          Case { "strokeSwitchKey", 58, "Bb3 - C#4" },
                          Case { "guKey", 28, "E1" },
                          Case { "knockKey", 29, "F1" } })
        EXPECT_EQ (HandpanEditor::dialText (c.id, c.value), c.text) << c.id << " " << c.value;

    EXPECT_EQ (dial ("base").getTextFromValue (dial ("base").getValue()), "C4 (60)");
    // A wheel move or a drag leaves the value between whole units; the box still reads whole ones.
    for (const char* id : { "strike", "impact", "swing" })
    {
        // The odd offset leaves each dial between two whole units, and looking for a point catches
        // any decimals in the text whatever the number itself is.
        dial (id).setValue (dial (id).getMinimum() + 17.5781, juce::sendNotificationSync);
        EXPECT_FALSE (dial (id).getTextFromValue (dial (id).getValue()).containsChar ('.')) << id;
    }
    EXPECT_EQ (dial ("strike").getName(), "Strike");

    // Both are moved away from home first; otherwise the clicks below could do nothing and the
    // checks would still pass.
    h.processor.setParameterValue ("impact", 40.0f);
    h.processor.setParameterValue ("strike", 20.0f);
    EXPECT_EQ (dial ("impact").getDoubleClickReturnValue(), 0.0);
    EXPECT_NEAR (dial ("strike").getDoubleClickReturnValue(), 110.0, 1e-6);

    // A double-click (or an Alt-click) on the dial brings its parameter home.
    const auto click = handpan::testing::clickSlider;
    // The last argument is the number of clicks: 2 makes a double-click, while the Alt-click
    // further down needs only 1.
    click (dial ("impact"), juce::ModifierKeys::leftButtonModifier, 2);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("impact"), 0.0f);
    click (dial ("strike"), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), 1);
    EXPECT_NEAR (h.processor.parameterValue ("strike"), 110.0f, 1e-4f);

    // Typing a value into the text box reaches the parameter.
    dial ("base").setValue (dial ("base").getValueFromText ("D4 (62)"), juce::sendNotificationSync);
    // The text typed has the form the box itself shows, a name with the number in brackets, so
    // what is displayed can be read back unchanged.
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("base"), 62.0f);
    dial ("human").setValue (dial ("human").getValueFromText ("30%"), juce::sendNotificationSync);
    // The value passes through the parameter's 0 to 1 float range on its way, so an exact
    // comparison would be too strict.
    EXPECT_NEAR (h.processor.parameterValue ("human"), 30.0f, 0.01f);

    // The stroke keys read typed note names, or numbers.
    struct Typed
    {
        const char* id;
        const char* text;
        float value;
    };
    // A name gives 12 * (octave + 1) plus the step within the octave: D1 is 24 + 2 = 26 and eb2 is
    // 36 + 3 = 39. For a range such as "C-1 - D#-1" the first key counts, and the minus of its
    // octave must not be taken for the dash between the names.
    for (const auto t : { Typed { "guKey", "D1", 26.0f }, Typed { "guKey", "eb2", 39.0f }, Typed { "knockKey", "G#0", 20.0f },
                          Typed { "knockKey", "31", 31.0f }, Typed { "strokeSwitchKey", "C-1 - D#-1", 0.0f },
                          Typed { "strokeSwitchKey", "A#2", 46.0f } })
    {
        dial (t.id).setValue (dial (t.id).getValueFromText (t.text), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (h.processor.parameterValue (t.id), t.value) << t.id << " " << t.text;
    }
    struct Name
    {
        const char* text;
        int note;
    };
    // Letter case and outer spaces do not matter: " f#3 " is 12 * 4 + 6 = 54. The answer is -1
    // when the note leaves 0 to 127, as G#9 (128) and Cb-1 do, and when the text lacks a note
    // letter or an octave, as "H2", "60", "E" and "D-" do.
    for (const auto n : { Name { "C4", 60 }, Name { "Bb4", 70 }, Name { " f#3 ", 54 }, Name { "G9", 127 }, Name { "G#9", -1 },
                          Name { "Cb-1", -1 }, Name { "H2", -1 }, Name { "60", -1 }, Name { "E", -1 }, Name { "D-", -1 } })
        EXPECT_EQ (HandpanEditor::noteFromName (n.text), n.note) << n.text;
}

TEST_F (EditorTest, AttachedCombosMatchTheirParameters)
{
    struct Case
    {
        const char* firstItem;
        const char* parameter;
    };
    for (const auto c : { Case { "Soft velocity", "velocityCurve" }, Case { "Notes", "midiPlay" },
                          Case { "Instrument notes", "mapping" }, Case { "Ascending", "arpPattern" }, Case { "1/4", "arpRate" } })
    {
        juce::ComboBox* box = nullptr;
        // The lambda calls itself to go down the tree, which needs a named std::function; a plain
        // auto lambda could not refer to itself. A later match replaces an earlier one.
        std::function<void (juce::Component&)> search = [&] (juce::Component& parent) {
            for (auto* child : parent.getChildren())
            {
                if (auto* b = dynamic_cast<juce::ComboBox*> (child); b != nullptr && b->getItemText (0) == c.firstItem)
                    box = b;
                if (child->getComponentID() != "chord-library") // the shell's own combos, not the chord panel's
                    search (*child);
            }
        };
        search (*editor);
        ASSERT_NE (box, nullptr) << c.firstItem;
        auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (h.processor.parameterTree().getParameter (c.parameter));
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (box->getNumItems(), parameter->choices.size()) << c.parameter;
        // First direction, from the parameter to the box: each choice index set from outside must
        // select the item at the same position.
        for (int k = 0; k < box->getNumItems(); ++k)
        {
            h.processor.setParameterValue (c.parameter, (float) k);
            EXPECT_EQ (box->getSelectedItemIndex(), k) << c.parameter;
        }
        // Second direction, from the box to the parameter. The loop left the box on its last item,
        // so choosing index 0 is a real change, and the synchronous notification has run its
        // listeners before the next line.
        box->setSelectedItemIndex (0, juce::sendNotificationSync);
        EXPECT_EQ (h.processor.parameterValue (c.parameter), 0.0f) << c.parameter;
    }
}

TEST_F (EditorTest, TheStrokeBoxSetsStrokeAndFollowsTheKeySwitches)
{
    auto* box = child<juce::ComboBox> ("fieldStroke");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumItems(), 4);
    EXPECT_EQ (box->getItemText (3), "Harmonic stroke");
    EXPECT_TRUE (box->isVisible()) << "on the Playing page";
    // Presses and releases the key within one block. The stroke is expected to stay chosen after
    // the key is let go, so the key acts as a latch and not as a held modifier.
    const auto keySwitch = [this] (int key) {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, key), 10);
        h.run (512, midi);
    };

    // The box sets the parameter, and the voices play it.
    box->setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("fieldStroke"), 3.0f);
    // currentStroke() reports what the audio side uses, so a block has to run before the box's
    // choice can be seen there.
    h.run (512);
    EXPECT_EQ (h.processor.currentStroke(), Stroke::harmonic);

    // A key switch (C1 up: Tone, Slap, Mute, Harmonic) moves the box, not the parameter.
    keySwitch (25);
    // Key 25 is one above C1 (24) and so the second switch, Slap, at index 1. From here on the box
    // and the voices say Slap while the parameter still holds 3.
    editor->timerCallback();
    EXPECT_EQ (box->getSelectedItemIndex(), 1);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("fieldStroke"), 3.0f);

    // Choosing what the parameter already holds brings the stroke back to it.
    box->setSelectedItemIndex (3, juce::sendNotificationSync);
    // The parameter was 3 already and did not change, so nothing that listens to it would hear of
    // this choice. The box has to send the stroke to the audio side itself, or Slap would go on.
    h.run (512);
    EXPECT_EQ (h.processor.currentStroke(), Stroke::harmonic);
    editor->timerCallback();
    EXPECT_EQ (box->getSelectedItemIndex(), 3);

    // The same with the key switches moved and in chord-keys mode; a host's change shows at once.
    h.processor.setParameterValue ("strokeSwitchKey", 40.0f);
    h.processor.setParameterValue ("midiPlay", 1.0f);
    h.run (512);
    // With the first switch at 40, key 42 is the third one, Mute, which the box shows at index 2.
    keySwitch (42);
    editor->timerCallback();
    EXPECT_EQ (box->getSelectedItemIndex(), 2);
    box->setSelectedItemIndex (3, juce::sendNotificationSync);
    h.run (512);
    EXPECT_EQ (h.processor.currentStroke(), Stroke::harmonic);
    editor->timerCallback();
    h.processor.setParameterValue ("fieldStroke", 0.0f);
    EXPECT_EQ (box->getSelectedItemIndex(), 0);
    // The audio side still reports Harmonic, as no block has run since the change. A refresh that
    // copied this stale stroke would throw the box back to index 3.
    editor->timerCallback();
    EXPECT_EQ (box->getSelectedItemIndex(), 0) << "the timer does not take back the host's change before audio runs";
}

TEST_F (EditorTest, TheStrokeBoxSetsTheStrokeWithoutAMidiNoteOnEveryChannel)
{
    auto* box = child<juce::ComboBox> ("fieldStroke");
    ASSERT_NE (box, nullptr);

    // The parameter holds Mute, a key switch on a member channel chooses Slap, and the box brings
    // back Mute; the key switches then move away before the audio runs, and the old Mute switch,
    // C4, is the first pad again. A note on another member channel then strikes.
    const auto perform = [this, box] (ProcessorHarness& p, bool keySwitch, bool choose) {
        // The same sequence runs on each harness, with the two flags switching single parts on, so
        // the outputs can be compared sample by sample. Human is set to 0 because its random
        // variation would make even equal runs differ.
        p.processor.setParameterValue ("human", 0.0f);
        p.processor.setParameterValue ("mpe", 1.0f);
        p.processor.setParameterValue ("fieldStroke", 2.0f);
        p.processor.setParameterValue ("strokeSwitchKey", 58.0f);
        // run() returns the number of allocations it saw. They are added up over the whole
        // sequence, and the total must be 0 at the end.
        size_t allocations = p.run (512);
        juce::MidiBuffer midi;
        if (keySwitch)
        {
            // With the switches starting at 58, key 59 is the second one, Slap. It comes on
            // channel 3, and the strike below on channel 4, so a stroke kept for one channel only
            // would show.
            midi.addEvent (juce::MidiMessage::noteOn (3, 59, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (3, 59), 10);
        }
        allocations += p.run (512, midi);
        if (choose)
        {
            // Only the run on the fixture's own harness may take this branch: the box belongs to
            // the editor of h and cannot reach the other two processors.
            editor->timerCallback();
            EXPECT_EQ (box->getSelectedItemIndex(), 1) << "the box shows the key switch's Slap";
            box->setSelectedItemIndex (2, juce::sendNotificationSync);
        }
        // Moved before the next block, so the box's choice and the new key positions reach the
        // audio side together. A choice sent as a press of the old Mute key, 60, would now strike
        // a pad and be counted as a voice below.
        p.processor.setParameterValue ("strokeSwitchKey", 24.0f);
        allocations += p.run (512);
        EXPECT_EQ (p.processor.strikeVoices().sounding(), 0) << "no note reached the engine";
        // Slap remains only if the key switch was played and the box did not override it; in the
        // other runs the parameter's Mute holds.
        EXPECT_EQ (p.processor.currentStroke(), keySwitch && ! choose ? Stroke::slap : Stroke::mute);

        juce::MidiBuffer note;
        note.addEvent (juce::MidiMessage::noteOn (4, 62, (juce::uint8) 100), 0);
        std::vector<float> out;
        // Collects eight blocks, 4096 samples of the first channel, appending each before the next
        // run. Only the first block carries the note.
        for (int block = 0; block < 8; ++block)
        {
            allocations += block == 0 ? p.run (512, note) : p.run (512);
            out.insert (out.end(), p.buffer.getReadPointer (0), p.buffer.getReadPointer (0) + 512);
        }
        EXPECT_EQ (allocations, 0u);
        return out;
    };
    const auto chosen = perform (h, true, true);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("fieldStroke"), 2.0f);

    const auto difference = [] (const std::vector<float>& a, const std::vector<float>& b) {
        float d = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    };
    // Two references frame the result: one run never sees the key switch, the other keeps its
    // Slap. Their difference must exceed 0.01, or the exact match demanded of the chosen run would
    // prove nothing.
    ProcessorHarness muted, slapped;
    const auto reference = perform (muted, false, false);
    EXPECT_GT (difference (reference, perform (slapped, true, false)), 0.01f) << "a slap differs from a mute";
    EXPECT_EQ (difference (chosen, reference), 0.0f) << "the member channel strikes the mute";
}

TEST_F (EditorTest, TheStrokeParameterMovedByTheHostIsNotTakenForAChoice)
{
    // A host thread sets Harmonic; a key switch then chooses Slap before the box hears of the
    // parameter. Showing the host's value must not bring Harmonic back over the key switch.
    auto* box = child<juce::ComboBox> ("fieldStroke");
    ASSERT_NE (box, nullptr);
    // Joining the thread makes the order certain: the parameter already holds 3, while the box's
    // own update still waits in the message queue.
    std::thread host ([this] { h.processor.setParameterValue ("fieldStroke", 3.0f); });
    host.join();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 25, (juce::uint8) 100), 0);
    h.run (512, midi);
    ASSERT_EQ (h.processor.currentStroke(), Stroke::slap);
    // Delivers the late update. The box now shows Harmonic, but this is only a display of the
    // parameter; if it counted as a choice, the next block would replace the Slap.
    drainMessages();
    EXPECT_EQ (box->getSelectedItemIndex(), 3);
    h.run (512);
    EXPECT_EQ (h.processor.currentStroke(), Stroke::slap);
}

TEST_F (EditorTest, TheMidiPageShowsTheStrokeKeysOfTheMapping)
{
    editor->showPage (1);
    auto* pads = child<juce::Label> ("pad-stroke-keys");
    ASSERT_NE (pads, nullptr);
    EXPECT_TRUE (dial ("strokeSwitchKey").isVisible());
    EXPECT_EQ (dial ("strokeSwitchKey").getTextFromValue (dial ("strokeSwitchKey").getValue()), "C1 - D#1");

    struct Case
    {
        float mapping, base;
        const char* text;
    };
    // The nine pads begin at the base key, so the keys above them are base + 9, + 10 and + 11:
    // from 60 these are 69, 70 and 71, or A4, Bb4 and B4. From 117 they are 126, 127 and 128, and
    // the last lies outside the MIDI range and reads "none". A null text marks the row with the
    // other mapping.
    for (const auto c :
         { Case { 1, 60, "Above the pads:\nGu A4\nknocks Bb4, B4" }, Case { 1, 48, "Above the pads:\nGu A3\nknocks Bb3, B3" },
           Case { 1, 117, "Above the pads:\nGu F#9\nknocks G9, none" }, Case { 0, 60, nullptr } })
    {
        h.processor.setParameterValue ("mapping", c.mapping);
        h.processor.setParameterValue ("base", c.base);
        editor->timerCallback();
        const bool padsMapping = c.text != nullptr;
        // The label and the two key dials take turns: under Pads mapping the keys follow from the
        // base and are only stated, under the other mapping they can be set.
        EXPECT_EQ (pads->isVisible(), padsMapping) << c.base;
        EXPECT_EQ (dial ("guKey").isVisible(), ! padsMapping);
        EXPECT_EQ (dial ("knockKey").isVisible(), ! padsMapping);
        if (padsMapping)
        {
            EXPECT_EQ (pads->getText(), c.text);
        }
    }
    EXPECT_EQ (dial ("guKey").getTextFromValue (dial ("guKey").getValue()), "E1");
    EXPECT_EQ (dial ("knockKey").getTextFromValue (dial ("knockKey").getValue()), "F1");

    // Another page hides them all; chord keys play no Gu or knock keys.
    editor->showPage (0);
    for (const char* id : { "strokeSwitchKey", "guKey", "knockKey" })
        EXPECT_FALSE (dial (id).isVisible()) << id;
    // Page 0 is showing, yet the refresh still keeps the enabled state of the hidden dials up to
    // date, so they are right when their page is opened.
    h.processor.setParameterValue ("midiPlay", 1.0f);
    editor->timerCallback();
    EXPECT_FALSE (dial ("guKey").isEnabled());
    EXPECT_TRUE (dial ("strokeSwitchKey").isEnabled());
}

TEST_F (EditorTest, PerformancePresetsBecomeCustomOnAHandChange)
{
    auto* presets = findByText<juce::ComboBox> (*editor, "");
    // The box is recognised by its first item, since its shown text changes during the test. The
    // function must be a std::function because it calls itself.
    std::function<void (juce::Component&)> search = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::ComboBox*> (child); b != nullptr && b->getItemText (0) == "Gentle roll")
                presets = b;
            search (*child);
        }
    };
    search (*editor);
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getNumItems(), 6);
    EXPECT_EQ (presets->getTextWhenNothingSelected(), "Performance preset");

    // Each of the three parameters is tried on its own, and the preset is chosen again every time,
    // since the previous pass cleared the selection.
    for (const char* id : { "swing", "ring", "stroke" })
    {
        presets->setSelectedId (2, juce::sendNotificationSync);
        // This refresh comes between choosing the preset and the change by hand: it gives the
        // editor the chance to mistake the values the preset wrote for an edit.
        editor->timerCallback();
        EXPECT_EQ (presets->getSelectedId(), 2) << "the preset's own values do not count as a change";

        // Flipping around 0.5 makes a real change whatever the preset wrote: a value above it goes
        // to 0, any other to 1.
        h.processor.setParameterValue (id, h.processor.parameterValue (id) > 0.5f ? 0.0f : 1.0f);
        editor->timerCallback();
        // ID 0 is how a juce::ComboBox says that nothing is selected. The box then shows its
        // placeholder, which the editor has changed to name the edited state.
        EXPECT_EQ (presets->getSelectedId(), 0) << id;
        EXPECT_EQ (presets->getTextWhenNothingSelected(), "Custom performance");
    }
}

TEST_F (EditorTest, AutoArpSwitchedOnAlsoChoosesArpeggioChordKeys)
{
    auto* autoArp = findByText<juce::ToggleButton> (*editor, "Auto arp");
    ASSERT_NE (autoArp, nullptr);
    // Starts away from 2, so that the arpeggio stroke found after the click must have come from
    // the click.
    h.processor.setParameterValue ("stroke", 0.0f);
    autoArp->setToggleState (! autoArp->getToggleState(), juce::sendNotificationSync); // a click
    EXPECT_EQ (h.processor.parameterValue ("arp"), 1.0f);
    EXPECT_EQ (h.processor.parameterValue ("stroke"), 2.0f);
    EXPECT_EQ (h.processor.parameterValue ("midiPlay"), 1.0f);

    // 1 is neither the starting value nor the one the switch writes, so a write by mistake when
    // switching off would show.
    h.processor.setParameterValue ("stroke", 1.0f);
    autoArp->setToggleState (! autoArp->getToggleState(), juce::sendNotificationSync); // a click
    EXPECT_EQ (h.processor.parameterValue ("arp"), 0.0f);
    EXPECT_EQ (h.processor.parameterValue ("stroke"), 1.0f) << "switching off changes nothing else";
    EXPECT_EQ (h.processor.parameterValue ("midiPlay"), 1.0f);

    // The host (automation, a preset, a factory sound) switching the arpeggio on moves the toggle
    // but is no click of the user: the other settings stay as they were written.
    h.processor.setParameterValue ("midiPlay", 0.0f);
    h.processor.setParameterValue ("arp", 1.0f);
    EXPECT_TRUE (autoArp->getToggleState());
    EXPECT_EQ (h.processor.parameterValue ("stroke"), 1.0f);
    EXPECT_EQ (h.processor.parameterValue ("midiPlay"), 0.0f);
    h.processor.applyFactorySound (0);
    h.processor.applyPerformancePreset (1);
    // The preset may set both values itself, so its own result serves as the reference. Arp is
    // then forced to 0 and the preset applied again: whichever way the toggle is moved by it, the
    // two values must come out the same.
    const float stroke = h.processor.parameterValue ("stroke"), midiPlay = h.processor.parameterValue ("midiPlay");
    h.processor.setParameterValue ("arp", 0.0f);
    h.processor.applyPerformancePreset (1);
    EXPECT_EQ (h.processor.parameterValue ("stroke"), stroke);
    EXPECT_EQ (h.processor.parameterValue ("midiPlay"), midiPlay);
}

TEST_F (EditorTest, StatusLineAndMeterReadings)
{
    // Pads mapping covers nine keys from the base: 60 to 68 reads C4 - G#4, and 48 to 56 reads C3
    // - G#3. Under the other mapping the range is that of the instrument's notes, and a transpose
    // of 2 moves A3 - D5 to B3 - E5.
    EXPECT_EQ (editor->statusText(), "PADS  /  C4 - G#4");
    h.processor.setParameterValue ("base", 48.0f);
    EXPECT_EQ (editor->statusText(), "PADS  /  C3 - G#3");
    h.processor.setParameterValue ("mapping", 0.0f);
    EXPECT_EQ (editor->statusText(), "INSTRUMENT NOTES  /  A3 - D5");
    h.processor.setParameterValue ("transpose", 2.0f);
    EXPECT_EQ (editor->statusText(), "INSTRUMENT NOTES  /  B3 - E5");
    h.processor.setParameterValue ("midiPlay", 1.0f);
    EXPECT_EQ (editor->statusText(), "CHORD KEYS  /  keyboard octave follows chord register");

    struct Case
    {
        float level;
        const char* text;
        int bar;
    };
    // The text is 20 * log10 (level): 0.5 gives -6.0 dB and 0.01 gives -40.0 dB, while 0.0001, at
    // -80 dB, already reads as silence. The bar is full at 61 from 0 dB upwards, so 2.0 draws it
    // no longer than 1.0, and it is empty at -60 dB although the text still shows a number.
    for (const auto c :
         { Case { 0.0f, "-inf dB", 0 }, Case { 0.0001f, "-inf dB", 0 }, Case { 1.0f, "0.0 dB", 61 }, Case { 2.0f, "6.0 dB", 61 },
           Case { 0.01f, "-40.0 dB", 10 }, Case { 0.5f, "-6.0 dB", 53 }, Case { 0.001f, "-60.0 dB", 0 } })
    {
        EXPECT_EQ (HandpanEditor::meterText (c.level), c.text) << c.level;
        EXPECT_EQ (HandpanEditor::meterBarWidth (c.level), c.bar) << c.level;
    }

    // Silence draws empty bars in the meter box, also in a scaled window: no lit pixel at their start.
    for (const auto size : { juce::Point<int> (1180, 960), juce::Point<int> (1770, 1440), juce::Point<int> (885, 720) })
    {
        editor->setSize (size.x, size.y);
        // The probe points are in design units and follow the window's scale: at a width of 1770
        // the factor is 1.5, and x = 1087 is read at pixel 1630. Steps of 0.5 become 0.75 pixels
        // there, so no pixel between the ends is left out.
        const float s = (float) size.x / 1180.0f;
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        for (float x = 1087.0f; x <= 1091.0f; x += 0.5f)
            for (float y = 61.0f; y <= 69.5f; y += 0.5f)
                EXPECT_LT (image.getPixelAt ((int) (x * s), (int) (y * s)).getBrightness(), 0.3f)
                    << size.x << " " << x << "," << y;
    }

    // A picture while the Ding sounds in chord-keys mode, for a person to look at.
    editor->setSize (1180, 960);
    editor->keyPressed (juce::KeyPress ('a', {}, 'a'));
    runFor (0.05);
    // Comes after the audio has run, so that the picture shows the level and the sounding field.
    editor->timerCallback();
    EXPECT_NE (HandpanEditor::meterText (h.processor.outputLevel()), "-inf dB");
    savePicture (*editor, "editor-playing.png");
}

TEST_F (EditorTest, TheDesignSurfaceScalesIntoAnyAllowedWindow)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 738);
    EXPECT_EQ (constrainer->getMinimumHeight(), 600) << "fits a laptop screen of 768 pixels";
    EXPECT_EQ (constrainer->getMaximumWidth(), 1770);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1440);
    EXPECT_TRUE (editor->isResizable());

    // The surface's parent is laid out at the fixed design size of 1180 by 960; its transform
    // alone fits it into the window.
    auto& content = *child ("handpan-surface")->getParentComponent();
    struct Case
    {
        int w, h;
        float scale, dx, dy;
    };
    // The scale is the smaller of width / 1180 and height / 960, and the space left over is split
    // evenly. At 1770 x 960 that is 1, with (1770 - 1180) / 2 = 295 on the left. At 738 x 600 it
    // is 0.625; the surface is 737.5 wide and starts at 0.25.
    for (const auto c : { Case { 1180, 960, 1.0f, 0, 0 }, Case { 885, 720, 0.75f, 0, 0 }, Case { 738, 600, 0.625f, 0.25f, 0 },
                          Case { 1770, 960, 1.0f, 295, 0 }, Case { 1180, 1440, 1.0f, 0, 240 }, Case { 1770, 1440, 1.5f, 0, 0 } })
    {
        editor->setSize (c.w, c.h);
        const auto t = content.getTransform();
        EXPECT_FLOAT_EQ (t.mat00, c.scale);
        EXPECT_FLOAT_EQ (t.mat11, c.scale);
        EXPECT_FLOAT_EQ (t.mat02, c.dx);
        EXPECT_FLOAT_EQ (t.mat12, c.dy);
        // The whole design surface is inside the window.
        const auto corner = editor->getLocalPoint (&content, juce::Point<float> (1180.0f, 960.0f));
        EXPECT_LE (corner.x, (float) c.w + 0.01f);
        EXPECT_LE (corner.y, (float) c.h + 0.01f);
    }
    savePicture (*editor, "editor-1770x1440.png");

    // A click lands on the control drawn under it at any scale.
    editor->setVisible (true);
    // JUCE's getComponentAt() passes over invisible components, which is why the editor was made
    // visible first. The sizes include one too wide and one too tall, where the surface is also
    // offset and not just scaled.
    for (const auto size : { juce::Point<int> (738, 600), juce::Point<int> (1770, 960), juce::Point<int> (1300, 1440) })
    {
        editor->setSize (size.x, size.y);
        for (const char* id : { "panic", "audition-phrase", "tuning-tab", "strike" })
        {
            auto* target = child (id);
            const auto centre = editor->getLocalPoint (target, target->getLocalBounds().getCentre());
            auto* hit = editor->getComponentAt (centre);
            // The hit may be a part inside the control, such as a dial's text box, and that counts
            // as the control itself.
            EXPECT_TRUE (hit == target || target->isParentOf (hit)) << id << " at " << size.x << "x" << size.y;
        }
    }

    // checkBounds() corrects the rectangles in place. The 4000 pixel limits are larger than both,
    // so only the minimum and maximum sizes act, and the two true flags say that the bottom and
    // right edges are being pulled.
    juce::Rectangle<int> tooSmall (0, 0, 600, 500), tooBig (0, 0, 3000, 2000);
    constrainer->checkBounds (tooSmall, editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
    constrainer->checkBounds (tooBig, editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
    EXPECT_EQ (tooSmall.getWidth(), 738);
    EXPECT_EQ (tooSmall.getHeight(), 600);
    EXPECT_EQ (tooBig.getWidth(), 1770);
    EXPECT_EQ (tooBig.getHeight(), 1440);
}

TEST_F (EditorTest, ChildrenSitAtTheirPlaces)
{
    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // Bounds are relative to each control's own parent and in design units, so they do not depend
    // on the window's size. That is why controls inside a card have small coordinates, such as 16,
    // 105 for the Strike dial.
    for (const auto c :
         { Case { "open-about", { 231, 40, 90, 32 } }, Case { "audition-phrase", { 342, 40, 132, 32 } },
           Case { "undo", { 231, 8, 43, 26 } }, Case { "redo", { 278, 8, 43, 26 } }, Case { "preset-bar", { 494, 14, 482, 66 } },
           Case { "panic", { 994, 40, 72, 32 } }, Case { "handpan-surface", { 24, 105, 626, 584 } },
           Case { "effects", { 678, 363, 470, 326 } }, Case { "chord-library", { 24, 705, 1132, 146 } },
           Case { "midi-keyboard", { 24, 885, 1132, 54 } }, Case { "instrument-about", { 0, 0, 1180, 960 } },
           Case { "tuning-tab", { 364, 46, 106, 30 } }, Case { "midiPlay", { 16, 107, 131, 29 } },
           Case { "strike", { 16, 105, 86, 86 } }, Case { "transpose", { 244, 164, 74, 66 } } })
    {
        auto* c2 = child (c.id);
        ASSERT_NE (c2, nullptr) << c.id;
        EXPECT_EQ (c2->getBounds(), c.bounds) << c.id;
    }
    struct Tip
    {
        const char* id;
        const char* startsWith;
    };
    for (const auto t :
         { Tip { "audition-phrase", "Play a sixteen-strike phrase at the host tempo" },
           Tip { "panic", "Stop all voices, the phrase and effect tails. Escape also stops." },
           Tip { "impact", "Recorded finger impact:" }, Tip { "release", "Time to damp a released key" },
           Tip { "transpose", "Transpose every field" }, Tip { "strumTime", "First-to-last strike duration" },
           Tip { "swing", "Alternating long and short steps" }, Tip { "gate", "Arpeggio note duration" },
           Tip { "fieldStroke", "The stroke of single strikes, chord keys and the arpeggiator" },
           Tip { "strokeSwitchKey", "Stroke key switches: this MIDI key and the three above" },
           Tip { "guKey", "The MIDI key that plays the Gu" }, Tip { "knockKey", "The MIDI key that plays a shell knock" },
           Tip { "pad-stroke-keys", "Under Pads mapping the three keys just above the nine pads" } })
    {
        auto* client = child<juce::SettableTooltipClient> (t.id);
        ASSERT_NE (client, nullptr) << t.id;
        EXPECT_TRUE (client->getTooltip().startsWith (t.startsWith)) << t.id;
    }
    // These switches are found by their caption, so in this loop the id holds the button's text.
    for (const auto t : { Tip { "Let ring", "Let recordings decay naturally" }, Tip { "Hold", "Keep the last arpeggio running" },
                          Tip { "Smooth changes", "Carry common pitches" } })
        EXPECT_TRUE (findByText<juce::ToggleButton> (*editor, t.id)->getTooltip().startsWith (t.startsWith)) << t.id;
    // Every dial says what it does, its range with its unit, and how to adjust it finely.
    for (const auto t : { Tip { "strike", "How hard every strike" }, Tip { "human", "Random variation" },
                          Tip { "dampingAmount", "A hand resting" } })
        EXPECT_TRUE (dial (t.id).getTooltip().startsWith (t.startsWith)) << t.id;
    for (const char* id : { "strike", "impact", "human", "dampingAmount", "release", "base", "tempo", "strokeSwitchKey",
                            "transpose", "guKey", "knockKey", "strumTime", "arpStrength", "swing", "gate" })
        EXPECT_TRUE (dial (id).getTooltip().contains ("\nRange ") && dial (id).getTooltip().contains ("fine"))
            << id << ": " << dial (id).getTooltip();
    EXPECT_TRUE (dial ("release").getTooltip().contains ("Range 10 ms to 3000 ms")) << dial ("release").getTooltip();

    // Letter keys arrive through the component that has the focus, so both the picture and the
    // window must be able to hold it.
    EXPECT_TRUE (child ("handpan-surface")->getWantsKeyboardFocus());
    EXPECT_TRUE (editor->getWantsKeyboardFocus());
}

TEST_F (EditorTest, UndoAndRedoTakeBackADragAPresetLoadAndATuningChange)
{
    using handpan::testing::mouseEventAt;
    // JUCE's commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so the same key
    // presses fit each platform.
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0),
        redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0),
        redoKeyY ('y', juce::ModifierKeys::commandModifier, 0);
    auto* undoButton = child<juce::Button> ("undo");
    auto* redoButton = child<juce::Button> ("redo");
    ASSERT_NE (undoButton, nullptr);
    ASSERT_NE (redoButton, nullptr);
    editor->timerCallback();
    EXPECT_FALSE (undoButton->isEnabled()) << "a new instrument has nothing to undo";
    EXPECT_FALSE (redoButton->isEnabled());

    // One drag of the Strike dial, in several moves, is one step.
    auto& strike = dial ("strike");
    const double strikeBefore = strike.getValue();
    const auto centre = strike.getLocalBounds().getCentre().toFloat();
    strike.mouseDown (mouseEventAt (strike, centre));
    // The moves all name the same press point and end 45 pixels above it. However many positions
    // the dial passes through, the history must record one step from the first value to the last.
    for (float dy : { 8.0f, 20.0f, 45.0f })
        strike.mouseDrag (
            mouseEventAt (strike, centre.translated (0.0f, -dy), juce::ModifierKeys::leftButtonModifier, 1, true, centre));
    strike.mouseUp (mouseEventAt (strike, centre.translated (0.0f, -45.0f), {}, 1, true, centre));
    const double strikeAfter = strike.getValue();
    ASSERT_GT (strikeAfter, strikeBefore + 1.0);

    // A factory sound chosen in the preset bar, and a tuning chosen on the tuning page.
    auto* presets = child<juce::ComboBox> ("instrument-preset");
    ASSERT_NE (presets, nullptr);
    // ID 0 means no selection in a juce::ComboBox, so the item IDs lie one above the factory sound
    // index: ID 6 is sound 5.
    presets->setSelectedId (6, juce::sendNotificationSync);
    const auto loaded = h.processor.editPoint();
    EXPECT_EQ (h.processor.currentFactorySound.load(), 5);
    auto* tunings = child<juce::ComboBox> ("tuning-preset");
    ASSERT_NE (tunings, nullptr);
    const auto notesBefore = h.processor.currentTuningNotes();
    const auto nameBefore = h.processor.currentTuningName();
    // Nothing here commits between the drag, the sound and the tuning, so the controls themselves
    // must keep the three apart as separate steps for the walk back below.
    tunings->setSelectedId (3, juce::sendNotificationSync);
    const auto notesAfter = h.processor.currentTuningNotes();
    const auto nameAfter = h.processor.currentTuningName();
    ASSERT_NE (notesAfter, notesBefore);
    // The buttons' enabled state and tooltips are brought up to date by the refresh, so it has to
    // run before they are read.
    editor->timerCallback();
    EXPECT_TRUE (undoButton->isEnabled());
    EXPECT_EQ (undoButton->getTooltip(), "Undo Tuning (Ctrl+Z)");

    // Back step by step: the tuning, then the sound, then the drag.
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (h.processor.currentTuningNotes(), notesBefore);
    EXPECT_EQ (h.processor.currentTuningName(), nameBefore);
    // Key and button are mixed on purpose on the way back and forward: both must move through the
    // same history.
    undoButton->onClick();
    EXPECT_EQ (h.processor.currentFactorySound.load(), -1) << "the dragged sound was no factory sound";
    EXPECT_DOUBLE_EQ (strike.getValue(), strikeAfter) << "the sound's step leaves the drag in place";
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_DOUBLE_EQ (strike.getValue(), strikeBefore);
    editor->timerCallback();
    EXPECT_FALSE (undoButton->isEnabled());
    EXPECT_FALSE (editor->keyPressed (undoKey) && h.processor.editHistory().canUndo());

    // And forward again with either key, or the button.
    EXPECT_TRUE (editor->keyPressed (redoKey));
    EXPECT_DOUBLE_EQ (strike.getValue(), strikeAfter);
    EXPECT_TRUE (editor->keyPressed (redoKeyY));
    // The state after two redos must equal the one taken right after the sound was chosen, thus
    // with the new sound but still the old tuning.
    EXPECT_TRUE (h.processor.editPoint().sameAs (loaded));
    editor->timerCallback();
    EXPECT_TRUE (redoButton->isEnabled());
    redoButton->onClick();
    EXPECT_EQ (h.processor.currentTuningNotes(), notesAfter);
    EXPECT_EQ (h.processor.currentTuningName(), nameAfter);
    editor->timerCallback();
    EXPECT_FALSE (redoButton->isEnabled());

    // The host restoring a project leaves nothing to undo.
    juce::MemoryBlock state;
    h.processor.getStateInformation (state);
    // The state restored is the one just saved, so no setting changes; the history must be emptied
    // all the same.
    h.processor.setStateInformation (state.getData(), (int) state.getSize());
    editor->timerCallback();
    EXPECT_FALSE (undoButton->isEnabled());
}

TEST_F (EditorTest, CtrlFKeepsOneSearchBubbleThatFollowsTheWindow)
{
    const juce::KeyPress ctrlF ('f', juce::ModifierKeys::commandModifier, 0);
    // Taken by position as the first child of the preset bar; the cast to SoundNavigator further
    // down relies on this.
    auto& navigator = *child ("preset-bar")->getChildren()[0];
    // Worked out in the editor's coordinates on each call, because a resize changes the scale and
    // moves the navigator.
    const auto navigatorCentre = [&] { return editor->getLocalArea (&navigator, navigator.getLocalBounds()).getCentreX(); };

    EXPECT_TRUE (editor->keyPressed (ctrlF));
    EXPECT_TRUE (editor->keyPressed (ctrlF));
    // Opening and closing bubbles may be finished by queued messages, so the queue is emptied
    // before they are counted.
    drainMessages();
    ASSERT_EQ (bubbles(), 1) << "a second Ctrl+F reuses the open bubble";
    auto* bubble = dynamic_cast<SoundNavigator*> (&navigator)->searchBubble();
    ASSERT_NE (bubble, nullptr);
    // Two pixels of slack allow for the rounding of whole pixel bounds in a scaled window.
    EXPECT_NEAR (bubble->getBounds().getCentreX(), navigatorCentre(), 2);

    editor->setSize (885, 720);
    EXPECT_NEAR (bubble->getBounds().getCentreX(), navigatorCentre(), 2) << "the bubble follows a resize";
    editor->setSize (1770, 1440);
    EXPECT_NEAR (bubble->getBounds().getCentreX(), navigatorCentre(), 2);

    // Escape in the search field closes the one bubble.
    auto* query = findById (*bubble, "sound-query");
    ASSERT_NE (query, nullptr);
    // The key goes to the text field and not to the editor, where Escape would ask for panic
    // instead of closing the bubble.
    query->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    drainMessages();
    EXPECT_EQ (bubbles(), 0);
    EXPECT_TRUE (editor->keyPressed (ctrlF));
    drainMessages();
    EXPECT_EQ (bubbles(), 1) << "and the next Ctrl+F opens a new one";
}

TEST_F (EditorTest, EveryTextStaysLegibleInTheSmallestWindow)
{
    struct Case
    {
        int w, h;
        float least;
    };
    // The two small windows share a floor of 9 pixels; above them the floor grows with the scale,
    // 11 at 1.0 and 16.5 at 1.5. Plain scaling would not do: text of 11 units would shrink to
    // about 6.9 pixels at 738 x 600, so small windows need larger sizes in the design.
    for (const auto c :
         { Case { 738, 600, 9.0f }, Case { 885, 720, 9.0f }, Case { 1180, 960, 11.0f }, Case { 1770, 1440, 16.5f } })
    {
        editor->setSize (c.w, c.h);
        auto* about = child ("instrument-about");
        float smallest = 1.0e9f;
        juce::String where;
        // Every performance page and every effect page, the Grooves page, and the About card
        // over them.
        for (int view = 0; view < 4 + 7 + 1 + 1; ++view)
        {
            // Views 0 to 3 are the performance pages, 4 to 10 the effect pages 0 to 6, 11 the
            // Grooves page and 12 the About card, which opens while the Grooves page is still
            // showing.
            if (view < 4)
                editor->showPage (view);
            else if (view < 11)
                child<EffectsPanel> ("effects")->selectPage (view - 4);
            else if (view == 11)
                editor->showGrooves (true);
            else
                about->setVisible (true);

            // Each view is painted into a fresh image through its own recorder, so every glyph
            // passes drawGlyph() and the counts start again from nothing.
            juce::Image image (juce::Image::ARGB, c.w, c.h, true);
            TextSizeRecorder recorder (image);
            juce::Graphics g (recorder);
            editor->paintEntireComponent (g, true);
            ASSERT_GT (recorder.glyphs, 100);
            if (recorder.smallest < smallest)
            {
                smallest = recorder.smallest;
                where = "view " + juce::String (view) + ", font " + recorder.smallestFont.toString();
            }
        }
        // Puts the window back to its normal view; otherwise the card and the Grooves page would
        // cover the pages measured at the next size.
        about->setVisible (false);
        editor->showGrooves (false);
        EXPECT_GE (smallest + 0.01f, c.least) << c.w << "x" << c.h << ": " << where;
        std::cout << c.w << "x" << c.h << ": smallest text " << smallest << " px (" << where << ")\n";
    }
}

/** Pictures of the window for a person to look at, written into the build folder's
    "screenshots" folder: the smallest and the largest window, and a chord sounding in the
    smallest one. Run alone with: build/tests/tavik_tests --gtest_filter='EditorTest.Screenshots' */
TEST_F (EditorTest, Screenshots)
{
    // The folder lies beside the directory that holds the test program, so the pictures land in
    // the same place whatever the working directory is.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("screenshots");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto save = [&] (const juce::String& name) {
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    };

    // The sizes are read from the constrainer, so the pictures keep showing the true limits if
    // these are changed.
    editor->setSize (editor->getConstrainer()->getMinimumWidth(), editor->getConstrainer()->getMinimumHeight());
    editor->timerCallback();
    save ("editor-smallest.png");
    editor->setSize (editor->getConstrainer()->getMaximumWidth(), editor->getConstrainer()->getMaximumHeight());
    save ("editor-largest.png");

    // A D minor chord from one key in chord-keys mode, in the smallest window.
    h.processor.setParameterValue ("midiPlay", 1.0f);
    h.processor.setParameterValue ("chordRoot", 2.0f);
    juce::MidiBuffer midi;
    // Note 62 is D4. The key alone starts the chord, and the run after it lets the strikes sound
    // before the refresh takes over what is lit.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 110), 0);
    h.run (512, midi);
    runFor (0.05);
    editor->setSize (editor->getConstrainer()->getMinimumWidth(), editor->getConstrainer()->getMinimumHeight());
    editor->timerCallback();
    save ("editor-chord-sounding.png");

    // The preset browser: the search of the sounds, with favourites and categories, over a
    // window of an instrument whose user folder is a temporary one.
    {
        handpan::testing::TemporaryFolder temp;
        HandpanProcessor own { temp.file ("tunings.json"), temp.file ("Presets") };
        // Declared after the processor and the folder, so the window is destroyed first, then the
        // processor, and the folder with its files last.
        std::unique_ptr<HandpanEditor> window (dynamic_cast<HandpanEditor*> (own.createEditor()));
        window->setSize (HandpanEditor::designWidth, HandpanEditor::designHeight);
        auto* bar = dynamic_cast<PresetBar*> (findById (*window, "preset-bar"));
        ASSERT_NE (bar, nullptr);
        bar->saveUnderName ("Evening bronze", own.snapshotState(), "Ambient");
        bar->saveUnderName ("Market rhythm", own.snapshotState(), "Rhythmic");
        bar->presetCombo().setSelectedId (4, juce::sendNotificationSync);
        bar->toggleFavourite (4);
        bar->toggleFavourite (8);
        // The presets and favourites made above have to be in the list before the results panel is
        // built from the combo box.
        bar->rescan (true);
        bar->refresh();
        SoundNavigator::Results results (bar->presetCombo(), &bar->navigator());
        // The false keeps setText() from sending a change message, so the search is started by
        // hand on the next line.
        results.searchField().setText ("a", false);
        results.search();
        auto image = window->createComponentSnapshot (window->getLocalBounds());
        {
            juce::Graphics g (image);
            // The results panel is no child of this window. Its own snapshot is pasted 8 pixels
            // below the preset bar, over a shadow and a card drawn first, to look like the open
            // bubble.
            const auto at = window->getLocalArea (bar, bar->getLocalBounds()).getBottomLeft().translated (0, 8);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRoundedRectangle (results.getBounds().toFloat().translated ((float) at.x + 4.0f, (float) at.y + 6.0f), 8.0f);
            g.setColour (juce::Colour (HandpanLook::card)); // the bubble's own background
            g.fillRoundedRectangle (results.getBounds().toFloat().translated ((float) at.x, (float) at.y).expanded (4.0f), 10.0f);
            g.drawImageAt (results.createComponentSnapshot (results.getLocalBounds()), at.x, at.y);
        }
        const auto file = folder.getChildFile ("editor-preset-browser.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The framework's file dialog, where the system has none, inside the window in its look.
    {
        editor->setSize (HandpanEditor::designWidth, HandpanEditor::designHeight);
        juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                            folder, nullptr, nullptr);
        juce::FileChooserDialogBox box ("Load Handpan preset", {}, browser, false, juce::Colour (HandpanLook::card),
                                        editor.get());
        box.setBounds (editor->getLocalBounds().withSizeKeepingCentre (600, 440));
        box.setVisible (true);
        // The browser reads the folder in the background and reports through messages, so the
        // queue is emptied several times to let the file list fill.
        for (int i = 0; i < 20; ++i)
            drainMessages();
        save ("editor-load-dialog.png");
        box.setVisible (false);
    }

    // The strokes lit as each shows itself: a slap, a mute, a harmonic, a tone and a knock.
    {
        h.processor.setParameterValue ("midiPlay", 0.0f);
        editor->setSize (HandpanEditor::designWidth, HandpanEditor::designHeight);
        const std::array<std::pair<int, Stroke>, 4> struck {
            { { 1, Stroke::slap }, { 2, Stroke::mute }, { 5, Stroke::harmonic }, { 6, Stroke::tone } }
        };
        // The events take the same way as strikes made in the editor: they are posted here,
        // carried out by the next block and shown by the refresh.
        for (const auto& [field, stroke] : struck)
            h.processor.postUiEvent (UiEvent::fieldStroke (field, h.processor.noteForField (field), 0.9f, stroke));
        h.processor.postUiEvent (UiEvent::shellStroke (Stroke::knock, 0, 0.9f));
        h.run (256);
        editor->timerCallback();
        save ("editor-strokes.png");
        // Ends the strokes, so that they are not still lit in the pictures that follow. It too is
        // an event that takes effect only when a block runs.
        h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.8f, -1 });
        h.run (256);
        h.processor.setParameterValue ("midiPlay", 1.0f);
    }

    // The meter clipping, with its light lit, in the largest window.
    editor->setSize (editor->getConstrainer()->getMaximumWidth(), editor->getConstrainer()->getMaximumHeight());
    // Set by hand in place of real clipping, since the editor reads only this flag.
    h.processor.outputClipped.store (true);
    editor->timerCallback();
    save ("editor-meter-clipping.png");

    // The MIDI learn menu of the Strike dial, drawn into the window beside the dial.
    {
        editor->showPage (0);
        auto& strike = dial ("strike");
        h.processor.midiLearn().bind (20, h.processor.parameterTree().getParameter ("gate")->getParameterIndex(), false);
        auto menu = parameterMenu (strike, *h.processor.parameterTree().getParameter ("strike"));
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        juce::Graphics g (image);
        const auto at = editor->getLocalArea (&strike, strike.getLocalBounds()).getBottomLeft();
        int y = at.y;
        const int w = 230;
        // The items are drawn one by one through the look and feel, because a real popup opens as
        // a window of its own and would be missing from the editor's snapshot.
        juce::PopupMenu::MenuItemIterator it (menu);
        auto& lf = editor->getLookAndFeel();
        // A first pass only adds up the item heights, so that the background and its frame can be
        // drawn before the items. The starting 8 is a margin of 4 above and 4 below, which is why
        // y moves down by 4 before the second pass.
        int height = 8;
        for (juce::PopupMenu::MenuItemIterator count (menu); count.next();)
        {
            int iw = 0, ih = 0;
            lf.getIdealPopupMenuItemSize (count.getItem().text, count.getItem().isSeparator, -1, iw, ih);
            height += ih;
        }
        g.setOrigin (at.x, 0);
        g.setColour (juce::Colour (HandpanLook::card));
        g.fillRect (0, y, w, height);
        g.setColour (juce::Colour (HandpanLook::outline));
        g.drawRect (0, y, w, height);
        y += 4;
        while (it.next())
        {
            const auto& item = it.getItem();
            int iw = 0, ih = 0;
            lf.getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, iw, ih);
            // Restores the origin at the end of each pass. As y already holds the whole distance
            // from the top, origins left in place would add up and push each item too far down.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, y);
            // Headers have a drawing call of their own. For the other items the "Learn MIDI CC"
            // entry is passed as highlighted, so the picture shows it as if the mouse were over
            // it.
            if (item.isSectionHeader)
                lf.drawPopupMenuSectionHeader (g, { 0, 0, w, ih }, item.text);
            else
                lf.drawPopupMenuItem (g, { 0, 0, w, ih }, item.isSeparator, item.isEnabled, item.text == "Learn MIDI CC",
                                      item.isTicked, false, item.text, {}, nullptr, nullptr);
            y += ih;
        }
        const auto file = folder.getChildFile ("editor-midi-learn-menu.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The MIDI page with the stroke keys of Instrument notes mapping, in the smallest window.
    h.processor.setParameterValue ("midiPlay", 0.0f);
    h.processor.setParameterValue ("mapping", 0.0f);
    h.processor.outputClipped.store (false);
    ++h.processor.midiLearnRevision; // the list shows the binding made for the menu's picture
    editor->setSize (editor->getConstrainer()->getMinimumWidth(), editor->getConstrainer()->getMinimumHeight());
    editor->showPage (1);
    editor->timerCallback();
    save ("editor-midi-smallest.png");
    std::cout << "pictures in " << folder.getFullPathName() << "\n";
}

namespace
{
/** A host that offers its own menu for every parameter and notes which ones were asked for. */
struct MenuHost : juce::AudioProcessorEditorHostContext
{
    // Stands in for the host's menu: it offers no JUCE equivalent, and when asked to show itself
    // it only writes down the parameter's ID, so nothing opens on the screen.
    struct Menu : juce::HostProvidedContextMenu
    {
        Menu (MenuHost& h, const juce::AudioProcessorParameter* p) : host (h), parameter (p) {}
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        void showNativeMenu (juce::Point<int>) const override
        {
            host.shown.add (dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter)->paramID);
        }
        // A reference to the host that made the menu, which must therefore outlive it.
        MenuHost& host;
        const juce::AudioProcessorParameter* parameter;
    };

    std::unique_ptr<juce::HostProvidedContextMenu>
    getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        // The interface declares this method const, while the menu has to add to the host's list.
        // The cast is valid because the test creates its MenuHost as a non-const object.
        return std::make_unique<Menu> (const_cast<MenuHost&> (*this), p);
    }

    // The IDs in the order in which they were asked for. The test empties the list after each
    // control, so exactly one entry is expected each time.
    juce::StringArray shown;
};
} // namespace

TEST_F (EditorTest, ARightClickOpensTheHostsMenuForTheParameterAndChangesNothing)
{
    MenuHost host;
    editor->setHostContext (&host);
    struct Case
    {
        const char* control;
        const char* parameter;
        int page;
    };
    // Control and parameter need not share a name: "chord-tone-0" stands for voice1, and both
    // "midiPlay" and "midi-chord-toggle" stand for midiPlay. The number is the page on which the
    // control can be seen.
    for (const auto c : { Case { "strike", "strike", 0 }, Case { "Let ring", "ring", 0 }, Case { "midiPlay", "midiPlay", 1 },
                          Case { "Hold", "arpHold", 2 }, Case { "reverb", "reverb", 0 }, Case { "fx-enabled", "reverbOn", 0 },
                          Case { "chordRoot", "chordRoot", 0 }, Case { "chord-tone-0", "voice1", 0 },
                          Case { "midi-chord-toggle", "midiPlay", 0 }, Case { "tuneField3", "tuneField3", 3 } })
    {
        SCOPED_TRACE (c.control);
        editor->showPage (c.page);
        // The "fx-enabled" switch serves whichever effect is selected, so the reverb page has to
        // be open for it to mean reverbOn.
        child<EffectsPanel> ("effects")->selectPage (reverbPage);
        auto* control = child (c.control);
        if (control == nullptr)
            control = findByText<juce::ToggleButton> (*editor, c.control);
        ASSERT_NE (control, nullptr);
        const auto before = h.processor.editPoint();
        const auto middle = control->getLocalBounds().getCentre().toFloat();
        const auto right = juce::ModifierKeys::rightButtonModifier;
        control->mouseDown (handpan::testing::mouseEventAt (*control, middle, right));
        // A move of 30 pixels would turn a dial if it were taken for a drag, and the press and
        // release would flip a switch. Comparing the whole edit point afterwards catches both.
        control->mouseDrag (handpan::testing::mouseEventAt (*control, middle.translated (0, -30), right, 1, true, middle));
        control->mouseUp (handpan::testing::mouseEventAt (*control, middle.translated (0, -30), {}, 1, true, middle));
        ASSERT_EQ (host.shown.size(), 1);
        EXPECT_EQ (host.shown[0], c.parameter);
        EXPECT_TRUE (h.processor.editPoint().sameAs (before)) << "a right-click neither toggles nor drags";
        host.shown.clear();
    }

    // A left drag still does what it always did.
    editor->showPage (0);
    auto& strike = dial ("strike");
    const double before = strike.getValue();
    const auto middle = strike.getLocalBounds().getCentre().toFloat();
    strike.mouseDown (handpan::testing::mouseEventAt (strike, middle));
    strike.mouseDrag (handpan::testing::mouseEventAt (strike, middle.translated (0, -30), juce::ModifierKeys::leftButtonModifier,
                                                      1, true, middle));
    strike.mouseUp (handpan::testing::mouseEventAt (strike, middle.translated (0, -30), {}, 1, true, middle));
    EXPECT_GT (strike.getValue(), before);
    EXPECT_TRUE (host.shown.isEmpty());
    // The host is a local object and goes when this test returns, while the editor lives on until
    // the fixture is destroyed, so its pointer has to be taken back here.
    editor->setHostContext (nullptr);
}

TEST_F (EditorTest, TheStandaloneMenuSetsTheDefaultOrOpensTheValueForTyping)
{
    auto& tree = h.processor.parameterTree();
    h.processor.setParameterValue ("impact", 40.0f);
    h.processor.setParameterValue ("strike", 30.0f);
    h.processor.setParameterValue ("ring", 0.0f);
    // The last argument is the menu item's number, 1 for the default value and 2 for typing a
    // value. Calling the choice directly makes this part work without a screen.
    chooseFromParameterMenu (dial ("impact"), *tree.getParameter ("impact"), 1);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("impact"), 0.0f) << "Impact's home is its centre, as on a double-click";
    chooseFromParameterMenu (dial ("strike"), *tree.getParameter ("strike"), 1);
    // getDefaultValue() is in the normalised 0 to 1 range and has to be converted to plain units
    // before the comparison.
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("strike"),
                     tree.getParameter ("strike")->convertFrom0to1 (tree.getParameter ("strike")->getDefaultValue()));
    auto* ring = findByText<juce::ToggleButton> (*editor, "Let ring");
    chooseFromParameterMenu (*ring, *tree.getParameter ("ring"), 1);
    EXPECT_EQ (h.processor.parameterValue ("ring"),
               tree.getParameter ("ring")->convertFrom0to1 (tree.getParameter ("ring")->getDefaultValue()));

    // "Type a value..." on a dial opens its own text box for typing.
    chooseFromParameterMenu (dial ("strike"), *tree.getParameter ("strike"), 2);
    bool editing = false;
    // A juce::Slider keeps its text box as a child label, so an open editor on one of its labels
    // shows that typing has begun.
    for (auto* c : dial ("strike").getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (c))
            editing = editing || box->isBeingEdited();
    EXPECT_TRUE (editing);

    // Everything above works without a display; from here on real windows open, so the rest is
    // skipped where there is no screen.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "menus and boxes need a screen";
    // Elsewhere a small box takes the value's text, and a right-click opens the menu itself.
    auto* modal = juce::ModalComponentManager::getInstance();
    chooseFromParameterMenu (*ring, *tree.getParameter ("ring"), 2);
    auto* box = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getTextEditorContents ("name"), tree.getParameter ("ring")->getCurrentValueAsText());
    // The opposite of the present state is typed, so accepting the box must change the value
    // whichever state it started from.
    box->getTextEditor ("name")->setText (h.processor.parameterValue ("ring") > 0.5f ? "Off" : "On");
    const float ringBefore = h.processor.parameterValue ("ring");
    // Ends the box as if it had been accepted. What follows the closing is delivered by a message,
    // so the queue is emptied before the value is read.
    box->exitModalState (1);
    drainMessages();
    EXPECT_NE (h.processor.parameterValue ("ring"), ringBefore) << "the typed value is set";

    // juce::Button makes its mouse handlers protected, while they are public in juce::Component.
    // Through this reference the virtual call still reaches the switch's own handler.
    juce::Component& ringControl = *ring;
    ringControl.mouseDown (handpan::testing::mouseEventAt (*ring, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    drainMessages();
    EXPECT_GT (modal->getNumModalComponents(), 0) << "the instrument's own menu is open";
    // Closes the menu again, so that no modal window is left over for the tests that follow.
    juce::PopupMenu::dismissAllActiveMenus();
    drainMessages();
}

TEST_F (EditorTest, TheHeadersAboutButtonIsTheOverlaysOwnAndGetsTheKeysBack)
{
    auto* opener = child<handpan::InstrumentAbout::GlassButton> ("open-about");
    ASSERT_NE (opener, nullptr) << "the overlay's glass opener sits in the header";
    // The button shares the surface's parent and not the overlay's inside, so it is scaled and
    // placed with the rest of the design and can be seen while the overlay is closed.
    EXPECT_EQ (opener->getParentComponent(), child ("handpan-surface")->getParentComponent());
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "keyboard focus needs a window on a screen";

    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->toFront (true);
    // Focus is granted by the window system in its own time. The loop tries up to 100 times with
    // 10 ms between, about a second, and ends as soon as the focus is there.
    for (int i = 0; i < 100 && ! editor->getPeer()->isFocused(); ++i) // the window manager focuses the window
    {
        drainMessages();
        juce::Thread::sleep (10);
    }
    // The opener must hold the focus before the overlay opens, since the overlay is to give the
    // keys back to whatever had them.
    opener->grabKeyboardFocus();
    ASSERT_TRUE (opener->hasKeyboardFocus (false));
    opener->onClick();
    auto* closer = child ("close-about");
    for (int i = 0; i < 100 && ! closer->hasKeyboardFocus (false); ++i)
    {
        drainMessages();
        juce::Thread::sleep (10);
    }
    EXPECT_TRUE (closer->hasKeyboardFocus (false));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (child ("instrument-about")->isVisible());
    EXPECT_TRUE (opener->hasKeyboardFocus (false)) << "closing hands the keys back to ABOUT";
    // Takes the window off the screen, so that it cannot keep the focus from a later test.
    editor->removeFromDesktop();
}

TEST_F (EditorTest, TheMenusDefaultValueIsAStepOfTheUndoHistory)
{
    auto& tree = h.processor.parameterTree();
    auto& history = h.processor.editHistory();
    auto* ring = findByText<juce::ToggleButton> (*editor, "Let ring");
    ASSERT_NE (ring, nullptr);
    struct Case
    {
        const char* id;
        juce::Component* control;
        float edited, home;
    };
    // Each row gives the value set by hand and the home value the menu should restore: 110 for
    // Strike, 0 for Impact and 1 for the ring switch.
    for (const auto c : { Case { "strike", &dial ("strike"), 30.0f, 110.0f }, Case { "impact", &dial ("impact"), 40.0f, 0.0f },
                          Case { "ring", ring, 0.0f, 1.0f } })
    {
        SCOPED_TRACE (c.id);
        h.processor.setParameterValue (c.id, c.edited);
        // Closes the edit as a step of its own. Without it, the edit and the reset would share one
        // step, and undo would go back past the edited value that is checked below.
        history.commitPending();
        chooseFromParameterMenu (*c.control, *tree.getParameter (c.id), 1);
        history.commitPending();
        EXPECT_NEAR (h.processor.parameterValue (c.id), c.home, 1e-4f);
        EXPECT_TRUE (editor->undo());
        EXPECT_NEAR (h.processor.parameterValue (c.id), c.edited, 1e-4f) << "the reset is undone, not the step before";
        EXPECT_TRUE (editor->redo());
        EXPECT_NEAR (h.processor.parameterValue (c.id), c.home, 1e-4f);
    }
}

TEST_F (EditorTest, TheKeyStripsFieldDotsKeepClearOfTheNoteNames)
{
    auto* strip = child<PianoStrip> ("midi-keyboard");
    ASSERT_NE (strip, nullptr);
    for (const auto& [width, height] : { std::pair { HandpanEditor::minimumWidth, HandpanEditor::minimumHeight },
                                         std::pair { HandpanEditor::designWidth, HandpanEditor::designHeight } })
    {
        editor->setSize (width, height);
        // Called directly, so that the key positions belong to the new window size before they are
        // measured.
        strip->layout();
        int marked = 0;
        for (int k = strip->firstShownKey(); k < strip->firstShownKey() + strip->shownKeyCount(); ++k)
        {
            // A negative field means that no pad lies on this key and that it carries no dot.
            if (strip->field (k) < 0)
                continue;
            ++marked;
            const auto dot = strip->dotBounds (k);
            EXPECT_TRUE (strip->keyBounds (k).contains (dot)) << k;
            if (! PianoStrip::isBlackKey (k))
            {
                EXPECT_FALSE (dot.intersects (strip->labelBounds (k))) << width << "x" << height << " key " << k;
                // Where the white key shows, clear of the black keys beside it.
                for (const int beside : { k - 1, k + 1 })
                {
                    if (PianoStrip::isBlackKey (beside))
                    {
                        EXPECT_FALSE (dot.intersects (strip->keyBounds (beside))) << k;
                    }
                }
            }
        }
        // Each of the nine fields has one dot on the strip. The count also shows that the checks
        // in the loop really ran.
        EXPECT_EQ (marked, 9);
    }
}

TEST_F (EditorTest, AFailedChordSearchSaysSoAndGoesWithTheSound)
{
    auto* search = child<juce::TextEditor> ("chord-search");
    auto* message = child<juce::Label> ("chord-search-message");
    ASSERT_NE (search, nullptr);
    ASSERT_NE (message, nullptr);
    EXPECT_FALSE (message->isVisible());
    search->setText ("Qxyz");
    // The handler is called directly, as a press of Return would do, so the field needs no
    // keyboard focus.
    search->onReturnKey();
    EXPECT_TRUE (message->isVisible());
    EXPECT_TRUE (message->getText().contains ("Qxyz"));
    EXPECT_EQ (search->findColour (juce::TextEditor::outlineColourId), juce::Colour (HandpanLook::warning));

    auto* presets = child<juce::ComboBox> ("instrument-preset");
    ASSERT_NE (presets, nullptr);
    presets->setSelectedId (4, juce::sendNotificationSync);
    // The panel learns of the new sound when it is refreshed, and that is when the message, the
    // typed text and the warning colour go together.
    child<HarmonyPanel> ("chord-library")->refresh();
    EXPECT_FALSE (message->isVisible()) << "another sound clears the failed search";
    EXPECT_TRUE (search->getText().isEmpty());
    EXPECT_NE (search->findColour (juce::TextEditor::outlineColourId), juce::Colour (HandpanLook::warning));

    // A search that finds its chord leaves no message either.
    search->setText ("Qxyz");
    search->onReturnKey();
    // The message from the failed search is still up at this point, so the search that succeeds
    // has to take it down itself.
    search->setText ("Dm7");
    search->onReturnKey();
    EXPECT_FALSE (message->isVisible());
    EXPECT_EQ (search->getText(), "Dm7");
}

TEST_F (EditorTest, AfterTypingInATextBoxTheLetterKeysPlayAgain)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "keyboard focus needs a window on a screen";
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->toFront (true);
    for (int i = 0; i < 100 && ! editor->getPeer()->isFocused(); ++i)
    {
        drainMessages();
        juce::Thread::sleep (10);
    }
    // Gives the focus up to 50 waits of 10 ms to come back to the editor itself, then reports
    // whether it did. It must be the editor and not a child of it, which is what the false
    // argument asks for.
    const auto waitForWindowFocus = [this] {
        for (int i = 0; i < 50 && ! editor->hasKeyboardFocus (false); ++i)
        {
            drainMessages();
            juce::Thread::sleep (10);
        }
        return editor->hasKeyboardFocus (false);
    };

    // The chord search: Return searches and hands the keys back, as Escape does.
    auto* search = child<juce::TextEditor> ("chord-search");
    // The loop takes the focus into the field again on each pass, because the pass before is
    // expected to have given it away.
    for (const bool escape : { false, true })
    {
        search->grabKeyboardFocus();
        ASSERT_TRUE (search->hasKeyboardFocus (false));
        search->setText ("Dm");
        (escape ? search->onEscapeKey : search->onReturnKey)();
        EXPECT_TRUE (waitForWindowFocus()) << (escape ? "Escape" : "Return");
    }

    // A dial's text box, closed after typing.
    auto& strike = dial ("strike");
    strike.showTextBox();
    // Only the label whose text editor is open is wanted. The editor gets the focus, so that
    // closing the box really has keys to hand back.
    for (auto* c : strike.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (c); box != nullptr && box->getCurrentTextEditor() != nullptr)
            box->getCurrentTextEditor()->grabKeyboardFocus();
    drainMessages();
    // The false keeps what was typed, so this closes the box as a finished entry and not as a
    // cancelled one.
    strike.hideTextBox (false);
    EXPECT_TRUE (waitForWindowFocus());
    editor->removeFromDesktop();
}

TEST_F (EditorTest, MovingOntoTheGuSpotDropsTheTooltipOfWhereTheMouseCameFrom)
{
    auto* surface = child<PanSurface> ("handpan-surface");
    juce::TooltipWindow* tips = nullptr;
    for (auto* c : editor->getChildren())
        if (auto* window = dynamic_cast<juce::TooltipWindow*> (c))
            tips = window;
    ASSERT_NE (surface, nullptr);
    ASSERT_NE (tips, nullptr);
    // The field shapes store their centres as fractions of the picture's side, so they are scaled
    // by it and moved to the picture's corner to become points on the surface.
    const auto centreOf = [] (int field) {
        const auto& f = PanSurface::fieldShapes[(size_t) field];
        return juce::Point<float> (PanSurface::pictureX + f.cx * PanSurface::pictureSide,
                                   PanSurface::pictureY + f.cy * PanSurface::pictureSide);
    };
    const juce::Point<float> shell (PanSurface::pictureX + 0.5f * PanSurface::pictureSide,
                                    PanSurface::pictureY + 0.03f * PanSurface::pictureSide);
    // Makes sure that the chosen point, halfway across and 3 % below the picture's top, really
    // lies on the part that plays knocks.
    ASSERT_GE (PanSurface::knockPositionAt (shell), 0);
    for (const auto from : { centreOf (1), shell })
    {
        surface->mouseMove (handpan::testing::mouseEventAt (*surface, from));
        // The tip is put up by hand, since a real one appears only after the mouse has rested.
        // What is tested is when the surface takes it away.
        tips->displayTip (surface->localPointToGlobal (from).roundToInt(), PanSurface::tooltipAt (from));
        ASSERT_TRUE (tips->isVisible());
        surface->mouseMove (handpan::testing::mouseEventAt (*surface, from.translated (2.0f, 0.0f)));
        EXPECT_TRUE (tips->isVisible()) << "a move within one part keeps its tip";
        surface->mouseMove (handpan::testing::mouseEventAt (*surface, PanSurface::guSpot().getCentre()));
        EXPECT_FALSE (tips->isVisible()) << "the old part's text is gone at once; the Gu's own comes next";
    }
}

TEST_F (EditorTest, TheMeterHoldsEachChannelsPeakAndTheClipLightUntilClicked)
{
    // update() receives the two channel levels, the clip flag and the time in seconds, so the test
    // sets the clock itself and need not wait.
    OutputMeter meter;
    EXPECT_TRUE (meter.update (0.5f, 0.25f, false, 10.0));
    EXPECT_FLOAT_EQ (meter.heldLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.heldLevel (1), 0.25f);
    meter.update (0.1f, 0.3f, false, 11.4);
    EXPECT_FLOAT_EQ (meter.heldLevel (0), 0.5f) << "held for 1.5 s";
    EXPECT_FLOAT_EQ (meter.heldLevel (1), 0.3f) << "a higher peak takes over at once";
    // The first channel's peak of 0.5 dates from 10.0 and ended at 11.5, so at 11.6 it falls to
    // 0.1. The second channel's 0.3 came at 11.4 and is still held, which shows that each channel
    // keeps its own time.
    meter.update (0.1f, 0.1f, false, 11.6);
    EXPECT_FLOAT_EQ (meter.heldLevel (0), 0.1f) << "then it falls to the level";
    EXPECT_FLOAT_EQ (meter.heldLevel (1), 0.3f);

    // The processor's clip flag lights the editor's light; a click puts it out, there too.
    auto* shown = child<OutputMeter> ("output-meter");
    ASSERT_NE (shown, nullptr);
    h.processor.outputClipped.store (true);
    editor->timerCallback();
    EXPECT_TRUE (shown->clipLit());
    // A second refresh with no new event must not put the light out; only the click does.
    editor->timerCallback();
    EXPECT_TRUE (shown->clipLit()) << "it stays";
    shown->mouseDown (handpan::testing::mouseEventAt (*shown, { 60.0f, 10.0f }));
    EXPECT_FALSE (shown->clipLit());
    EXPECT_FALSE (h.processor.outputClipped.load());
    // This refresh reads the processor's flag again. Had the click cleared only the meter, the
    // light would come straight back on.
    editor->timerCallback();
    EXPECT_FALSE (shown->clipLit());
}

TEST_F (EditorTest, TheFooterStatesTheBanksTakesAndPadsLightTheSoundingKey)
{
    const auto line = PanSurface::recordingsText (h.processor.sampleBank().takeCount());
    EXPECT_TRUE (line.startsWith (juce::String (h.processor.sampleBank().takeCount()) + " recorded takes")) << line;
    EXPECT_GT (h.processor.sampleBank().takeCount(), 51);

    // Pads mapping from C3: the first pad (C3) sounds the Ding, A3; both keys light.
    h.processor.setParameterValue ("mapping", 1.0f);
    h.processor.setParameterValue ("base", 48.0f);
    auto* strip = child<PianoStrip> ("midi-keyboard");
    editor->keyPressed (juce::KeyPress ('a', {}, 'a'));
    runFor (0.05);
    strip->layout();
    const auto image = strip->createComponentSnapshot (strip->getLocalBounds());
    // Reads one pixel in the middle of the key's width, 10 pixels above three quarters of its
    // height. On a key 54 pixels high this is row 40 - 10 = 30.
    const auto colourOf = [&] (int key) {
        const auto r = strip->keyBounds (key);
        return image.getPixelAt ((int) r.getCentreX(), (int) (r.getHeight() * 0.75f) - 10);
    };
    const int sounding = h.processor.fieldActivity (0).note;
    ASSERT_EQ (sounding, 57);
    EXPECT_EQ (colourOf (48), juce::Colour (HandpanLook::accent)) << "the pad's key";
    EXPECT_EQ (colourOf (57), juce::Colour (HandpanLook::accent)) << "the key of the note it sounds";
    // Key 59 is neither the pad pressed nor the note heard, so it shows that the accent is not
    // simply painted everywhere.
    EXPECT_NE (colourOf (59), juce::Colour (HandpanLook::accent));
}

TEST_F (EditorTest, ShiftOrCtrlAdjustsADialFinely)
{
    using handpan::testing::mouseEventAt;
    const auto dragOf = [this] (juce::ModifierKeys mods) {
        auto& strike = dial ("strike");
        // Every drag starts from the same value, so the distances can be compared and there is
        // room above to move into.
        strike.setValue (60.0, juce::sendNotificationSync);
        const auto centre = strike.getLocalBounds().getCentre().toFloat();
        // The left button is added to the modifier for the press and the move; the release is sent
        // with the modifier alone, as the button is up by then.
        const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        strike.mouseDown (mouseEventAt (strike, centre, held));
        strike.mouseDrag (mouseEventAt (strike, centre.translated (0.0f, -40.0f), held, 1, true, centre));
        strike.mouseUp (mouseEventAt (strike, centre.translated (0.0f, -40.0f), mods, 1, true, centre));
        return strike.getValue() - 60.0;
    };
    const double coarse = dragOf ({});
    ASSERT_GT (coarse, 5.0);
    for (const auto mods :
         { juce::ModifierKeys (juce::ModifierKeys::shiftModifier), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) })
    {
        const double fine = dragOf (mods);
        EXPECT_GT (fine, 0.0);
        // For a full move of 40, the fine one may lie between 2.8 and 5.2. The slack leaves room
        // for rounding in the drag without letting an ordinary move pass.
        EXPECT_NEAR (fine / coarse, 0.1, 0.03) << "the same drag moves a tenth as far";
    }
    EXPECT_NEAR (dragOf ({}), coarse, 1e-9) << "and back to the full move without the key";
}

TEST_F (EditorTest, TheHeaderBandSpansAWindowWiderThanTheDesign)
{
    // A window wider than the design's proportions: the header band reaches both edges.
    editor->setSize (1770, 960);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto background = juce::Colour (HandpanLook::background);
    EXPECT_NE (image.getPixelAt (5, 40), background) << "the band's warm start at the window's left edge";
    // At this size the scale is 1 and the design runs from x = 295 to 1475, so all four columns
    // lie outside it. What they show there must come from the window's own painting. Row 89 is
    // still within the band and row 120 is below it.
    for (const int x : { 5, 150, 1620, 1765 })
    {
        EXPECT_NE (image.getPixelAt (x, 89), background) << "the band's lower edge at " << x;
        EXPECT_EQ (image.getPixelAt (x, 120), background) << x;
    }
}

TEST_F (EditorTest, BoxesAndDialogsAreDrawnInTheInstrumentsLook)
{
    auto& look = editor->getLookAndFeel();
    EXPECT_EQ (look.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (HandpanLook::card));
    EXPECT_EQ (look.findColour (juce::AlertWindow::textColourId), juce::Colour (HandpanLook::text));
    EXPECT_EQ (look.findColour (juce::TextEditor::backgroundColourId), juce::Colour (HandpanLook::field));
    EXPECT_EQ (look.findColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId), juce::Colour (HandpanLook::field));
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (HandpanLook::background));
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "a box needs a screen";
    // createAlertWindow() hands the new window over to its caller, so the pointer must own it or
    // it would stay open after the test.
    std::unique_ptr<juce::AlertWindow> box (
        look.createAlertWindow ("Title", "Message", "OK", {}, {}, juce::MessageBoxIconType::NoIcon, 1, editor.get()));
    ASSERT_NE (box, nullptr);
    // A window of its own has no parent to inherit a look from and would fall back to JUCE's
    // default, so the look must have been set on the box itself.
    EXPECT_EQ (&box->getLookAndFeel(), &look) << "a box is a window of its own and still takes the look";
}

TEST_F (EditorTest, TabReachesTheBoxesAndButtonsAndTheFocusedControlIsRinged)
{
    editor->showPage (1);
    auto traverser = editor->createKeyboardFocusTraverser();
    ASSERT_NE (traverser, nullptr);
    // The list holds what Tab would visit, so the test can check the reach of the keys without a
    // window on the screen.
    const auto all = traverser->getAllComponents (editor.get());
    // The null check makes an ID that is not found fail the test, as a control that cannot be
    // reached does.
    const auto reaches = [&all] (juce::Component* c) {
        return c != nullptr && std::find (all.begin(), all.end(), c) != all.end();
    };
    for (const char* id : { "midiPlay", "instrument-preset", "audition-phrase", "panic", "save-preset", "tuning-tab",
                            "open-about", "chordRoot", "favourite-sound", "base" })
        EXPECT_TRUE (reaches (child (id))) << id;
    EXPECT_FALSE (reaches (findByText<juce::ToggleButton> (*editor, "Let ring"))) << "a hidden page's switch is passed by";
    EXPECT_TRUE (editor->isKeyboardFocusContainer());

    // The ring surrounds the control that has the keys, wherever it sits, and goes with it.
    auto& ring = editor->focusRing();
    auto* phrase = child ("audition-phrase");
    // The ring is told directly which control to surround, because moving the real focus would
    // need a window on a screen.
    ring.follow (phrase);
    EXPECT_TRUE (ring.isVisible());
    // Comparing the two bounds directly works because the button and the ring are measured in the
    // same coordinates; the ring stands 3 units off on each side.
    EXPECT_EQ (ring.getBounds(), phrase->getBounds().expanded (3));
    auto* midiPlay = child ("midiPlay");
    ring.follow (midiPlay);
    // This control sits inside a card, so its bounds have to be converted to the coordinates of
    // the ring's parent before the two can be compared.
    EXPECT_TRUE (ring.getBounds().contains (ring.getParentComponent()->getLocalArea (midiPlay, midiPlay->getLocalBounds())));
    editor->showPage (0);
    // Hiding the page moves no focus to the ring's knowledge, so the refresh is what finds the
    // control no longer showing and hides the ring.
    editor->timerCallback();
    EXPECT_FALSE (ring.isVisible()) << "a control on a hidden page takes its ring with it";
    ring.follow (nullptr);
    EXPECT_FALSE (ring.isVisible());

    // The overlay's links are rung as its buttons are.
    auto* about = child<InstrumentAbout> ("instrument-about");
    about->setVisible (true);
    ring.follow (&about->firstLink());
    EXPECT_TRUE (ring.isVisible());
    about->setVisible (false);
}
