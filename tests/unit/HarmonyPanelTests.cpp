/*
 * Tests the chord panel against a real processor, in both directions. Controls are worked as a
 * user would, by text, selection or click handler, and the parameters are read back; or parameters
 * are set first and refresh() brings the panel up to date before its controls are read. Controls
 * are found by component ID, so those IDs are fixed by these tests. One test also plays a MIDI key
 * through the processor, and the last leaves a picture in the working directory.
 */
#include "TemporaryFolder.h"
#include "editor/HarmonyPanel.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
struct HarmonyPanelTest : ::testing::Test
{
    // Searches direct children only. A missing ID and a control of another type both end in the
    // exception, which GoogleTest reports as a failure with the ID in it, so callers can use the
    // reference without a check.
    template <typename T>
    T& child (const juce::String& id)
    {
        for (auto* c : panel->getChildren())
            if (c->getComponentID() == id)
                if (auto* typed = dynamic_cast<T*> (c))
                    return *typed;
        throw std::runtime_error (("no control " + id).toStdString());
    }

    // An unknown name gives -1, so a renamed chord quality shows up as a value that no chord has.
    int quality (const juce::String& name) const { return processor.chordLibrary().names().indexOf (name); }

    // Sets the whole chord, so nothing is left over from an earlier choice; bass 0 is the chord
    // without a bass of its own. A chordTuning of 0 keeps to the instrument's notes. The panel is
    // refreshed by hand because no message loop runs during a test.
    void chooseChord (int root, const juce::String& qualityName, int chordTuning)
    {
        processor.setParameterValue ("chordRoot", (float) root);
        processor.setParameterValue ("chordQuality", (float) quality (qualityName));
        processor.setParameterValue ("chordBass", 0.0f);
        processor.setParameterValue ("chordTuning", (float) chordTuning);
        panel->refresh();
    }

    // isVisible() reads the button's own flag, so this works although the panel is never put on
    // screen.
    int visibleVoiceButtons()
    {
        int visible = 0;
        for (int i = 0; i < 9; ++i)
            visible += child<juce::TextButton> ("chord-tone-" + juce::String (i)).isVisible() ? 1 : 0;
        return visible;
    }

    // The label is recognised by its top edge at 9. If the layout moves it, this returns an empty
    // text and the summary checks fail.
    juce::String summaryText()
    {
        for (auto* c : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getBounds().getY() == 9)
                return label->getText();
        return {};
    }

    // The order matters: members are destroyed from the last to the first, so the panel goes
    // before the processor it refers to, and the temporary folder outlives the processor that has
    // its files there.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryFolder temp;
    HandpanProcessor processor { temp.file ("tunings.json"), temp.file ("presets") };
    std::unique_ptr<HarmonyPanel> panel = std::make_unique<HarmonyPanel> (processor);
};
} // namespace

TEST_F (HarmonyPanelTest, TypedChordsAreStoredInWrittenPitchAndFailuresChangeNothing)
{
    EXPECT_EQ (panel->getComponentID(), "chord-library");
    auto& search = child<juce::TextEditor> ("chord-search");
    EXPECT_EQ (search.getBounds(), juce::Rectangle<int> (824, 11, 290, 27));

    processor.setParameterValue ("transpose", 2.0f);
    search.setText ("Dm");
    search.onReturnKey();
    // D is pitch class 2, and less the transposition of 2 that is 0, the C that is stored.
    EXPECT_EQ (processor.parameterValue ("chordRoot"), 0.0f) << "D sounding is C written under +2";
    EXPECT_EQ (processor.parameterValue ("chordQuality"), (float) quality ("Minor"));
    EXPECT_EQ (processor.parameterValue ("chordBass"), 0.0f);
    EXPECT_EQ (search.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xff435052));
    panel->refresh();
    auto& root = child<juce::ComboBox> ("chordRoot");
    EXPECT_EQ (root.getItemText (0), "D");
    // Item IDs are one above the parameter's value, because a JUCE combo box uses 0 for no
    // selection.
    EXPECT_EQ (root.getSelectedId(), 1);
    // The bass list has one more entry at the front, so the D that is item 0 among the roots is
    // item 1 here.
    EXPECT_EQ (child<juce::ComboBox> ("chordBass").getItemText (1), "D");

    // A voicing other than the first, so that the test can see it kept by the text that fails and
    // put back to 0 by the next one that reads.
    processor.setParameterValue ("chordVoicing", 1.0f);
    search.setText ("not a chord");
    search.onReturnKey();
    EXPECT_EQ (search.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xffc28255));
    EXPECT_EQ (processor.parameterValue ("chordRoot"), 0.0f);
    EXPECT_EQ (processor.parameterValue ("chordQuality"), (float) quality ("Minor"));
    EXPECT_EQ (processor.parameterValue ("chordVoicing"), 1.0f);

    search.setText ("F#m7/A");
    search.onReturnKey();
    EXPECT_EQ (search.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xff435052));
    // F# is pitch class 6 and is stored as 4 under +2. The bass A is 9 and becomes 7, plus one for
    // the extra first entry gives 8.
    EXPECT_EQ (processor.parameterValue ("chordRoot"), 4.0f);
    EXPECT_EQ (processor.parameterValue ("chordQuality"), (float) quality ("Minor seventh"));
    EXPECT_EQ (processor.parameterValue ("chordBass"), 8.0f) << "A sounding is G written, item G";
    EXPECT_EQ (processor.parameterValue ("chordVoicing"), 0.0f);
}

TEST_F (HarmonyPanelTest, AChordWithoutVoicingHidesTheNotesAndDisablesTheStrokes)
{
    chooseChord (1, "Major", 0); // C# major: neither C# nor G# is on the recorded D minor pan
    ASSERT_EQ (processor.voicedChord().count, 0);
    auto& voicing = child<juce::ComboBox> ("chordVoicing");
    EXPECT_EQ (voicing.getNumItems(), 0);
    // With an empty list the selection has to be cleared as well, or the text for nothing selected
    // would not appear.
    EXPECT_EQ (voicing.getSelectedId(), 0);
    EXPECT_EQ (voicing.getTextWhenNothingSelected(), "No instrument voicing");
    EXPECT_EQ (visibleVoiceButtons(), 0);
    for (auto* id : { "chord-down", "chord-up", "chord-pick" })
        EXPECT_FALSE (child<juce::TextButton> (id).isEnabled()) << id;

    chooseChord (2, "Minor", 0);
    // The number of notes is taken from the processor and not written here, so the checks below
    // hold for whatever voicing it finds.
    const auto v = processor.voicedChord();
    ASSERT_GT (v.count, 0);
    EXPECT_GT (voicing.getNumItems(), 0);
    EXPECT_EQ (voicing.getSelectedId(), 1);
    EXPECT_TRUE (voicing.getItemText (0).startsWith ("1 / "));
    EXPECT_TRUE (voicing.getItemText (0).endsWith (" tones"));
    EXPECT_EQ (visibleVoiceButtons(), v.count);
    EXPECT_TRUE (summaryText().startsWith ("Dm")) << summaryText();
    EXPECT_TRUE (summaryText().endsWith (juce::String (v.count) + " of " + juce::String (v.count) + " notes"));
    EXPECT_TRUE (child<juce::TextButton> ("chord-down").isEnabled());

    // Every voice off: the notes stay visible, the strokes cannot play.
    for (int i = 0; i < 9; ++i)
        child<juce::TextButton> ("chord-tone-" + juce::String (i)).setToggleState (false, juce::sendNotificationSync);
    // The loop switched off all nine voices, hidden buttons included, so no voice beyond the
    // chord's notes is left on.
    EXPECT_EQ (processor.parameterValue ("voice1"), 0.0f) << "the voice switches are attached";
    panel->refresh();
    EXPECT_EQ (visibleVoiceButtons(), v.count);
    // Only the first number falls to 0. The second still counts the notes of the voicing, just as
    // the buttons stay visible.
    EXPECT_TRUE (summaryText().endsWith ("0 of " + juce::String (v.count) + " notes"));
    for (auto* id : { "chord-down", "chord-up", "chord-pick" })
        EXPECT_FALSE (child<juce::TextButton> (id).isEnabled()) << id;
}

TEST_F (HarmonyPanelTest, StrokeOctaveAndVoicingChoicesReachTheirParameters)
{
    chooseChord (2, "Minor", 1);
    processor.setParameterValue ("arp", 1.0f);
    // Calls the handler directly, so it has run by the next line and no mouse event is needed. The
    // strokes are stored as 0 for down, 1 for up and 2 for pick.
    child<juce::TextButton> ("chord-pick").onClick();
    EXPECT_EQ (processor.parameterValue ("stroke"), 2.0f);
    EXPECT_EQ (processor.parameterValue ("arp"), 1.0f) << "Pick leaves the auto arpeggio alone";
    child<juce::TextButton> ("chord-up").onClick();
    EXPECT_EQ (processor.parameterValue ("stroke"), 1.0f);
    EXPECT_EQ (processor.parameterValue ("arp"), 0.0f);
    // The handlers write to the parameter; the lit button is read after a refresh, which takes it
    // from there.
    panel->refresh();
    EXPECT_TRUE (child<juce::TextButton> ("chord-up").getToggleState());
    EXPECT_FALSE (child<juce::TextButton> ("chord-down").getToggleState());
    child<juce::TextButton> ("chord-down").onClick();
    EXPECT_EQ (processor.parameterValue ("stroke"), 0.0f);

    auto& octave = child<juce::ComboBox> ("chordOctave");
    EXPECT_TRUE (octave.isEnabled());
    octave.setSelectedId (2, juce::sendNotificationSync);
    // Item 2 is octave 3: the parameter holds the octave itself and not the place in the list, as
    // the text "5" further down shows too.
    EXPECT_EQ (processor.parameterValue ("chordOctave"), 3.0f);

    auto& voicing = child<juce::ComboBox> ("chordVoicing");
    ASSERT_GE (voicing.getNumItems(), 2);
    voicing.setSelectedId (2, juce::sendNotificationSync);
    // Voicings are counted from 0 in the parameter and from 1 in the list, so the second item is
    // stored as 1.
    EXPECT_EQ (processor.parameterValue ("chordVoicing"), 1.0f);

    // Instrument notes: the octave cannot be chosen but still shows the stored one.
    processor.setParameterValue ("chordOctave", 5.0f);
    chooseChord (2, "Minor", 0);
    EXPECT_FALSE (octave.isEnabled());
    EXPECT_EQ (octave.getText(), "5");

    auto& chordKeys = child<juce::TextButton> ("midi-chord-toggle");
    chordKeys.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor.parameterValue ("midiPlay"), 1.0f);
}

TEST_F (HarmonyPanelTest, ChordKeysModeFollowsTheLastChordKey)
{
    chooseChord (2, "Minor", 1);
    processor.setParameterValue ("midiPlay", 1.0f);
    // A host sets the rate and block size before it calls prepareToPlay, which does not store them
    // by itself, so the test does the same.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    // Key 64 is an E, and 64 % 12 = 4. Only the pitch class is compared, so the octave does not
    // matter here.
    ASSERT_EQ (processor.lastChordKey() % 12, 4);
    panel->refresh();
    EXPECT_TRUE (summaryText().startsWith ("Em")) << summaryText();
    EXPECT_EQ (processor.parameterValue ("chordRoot"), 2.0f) << "the setting stays";
    processor.releaseResources();
}

TEST_F (HarmonyPanelTest, TypedDescendersStayInsideTheSearchBox)
{
    auto& search = child<juce::TextEditor> ("chord-search");
    // Letters that reach below the baseline, with a Q for the height of the capitals.
    const juce::String typed ("gjpy Qq");
    search.setText (typed);

    // The ink of the typed letters where the box draws them (on the baseline its font's descent
    // above the line's bottom), and the line it clips the text to.
    const auto line = search.getTextBounds ({ 0, typed.length() }).getBounds().toFloat();
    const auto font = search.getFont();
    juce::GlyphArrangement glyphs;
    // The baseline is the bottom of the line less the font's descent. The outlines of the letters
    // are measured from there, which needs no drawing and does not depend on antialiasing.
    glyphs.addLineOfText (font, typed, line.getX(), line.getBottom() - font.getDescent());
    juce::Path ink;
    glyphs.createPath (ink);
    const auto inkBounds = ink.getBounds();
    const auto inside = search.getLocalBounds().toFloat().reduced (1.0f);

    // Half a pixel of slack allows for a text line rounded to whole pixels while the outlines are
    // not.
    EXPECT_LE (inkBounds.getBottom(), line.getBottom() + 0.5f) << "descenders fit the line the box clips to";
    EXPECT_GE (inkBounds.getY(), line.getY() - 0.5f) << "and so do capitals";
    EXPECT_TRUE (inside.contains (inkBounds)) << "ink " << inkBounds.toString() << " box " << inside.toString();
}

// Expects nothing by itself; the picture is for a person to look at, with the same descenders in
// the search box.
TEST_F (HarmonyPanelTest, Picture)
{
    chooseChord (2, "Minor", 1);
    child<juce::TextEditor> ("chord-search").setText ("gjpy Qq");
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("harmony-panel.png");
    // The stream would otherwise add the new picture to the end of an older one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
