/*
 * Shows the chord library card and keeps it in step with the processor. User actions go out as
 * parameter changes and, for strikes, as events; refresh brings the processor's state back by
 * reading a chord snapshot, rebuilding the names and the voicing list when something they depend
 * on has changed, and handing over to showVoicedChord for the notes. The controls are set from
 * code without notification there, so showing a state doesn't write it back. A failed chord search
 * keeps a record of the sound it was typed over, which refresh compares with the present one.
 */
#include "editor/HarmonyPanel.h"

#include "parameters/ParameterTable.h"

#include "processor/HandpanProcessor.h"
#include "editor/HandpanLook.h"
#include "core/NoteNames.h"

namespace handpan
{
namespace
{
const juce::Colour captionColour { 0xffaeb6b8 };
} // namespace

// The order matters: the boxes need their items before attachParameters links them by position,
// and refresh reads the selections the attachments have made. The timer starts last, once there is
// a complete card to work on.
HarmonyPanel::HarmonyPanel (HandpanProcessor& processor) : instrument (processor)
{
    setComponentID ("chord-library");
    setSize (1132, 146);

    buildSelectors();
    buildChordControls();
    buildVoiceButtons();
    attachParameters();

    refresh();
    startTimerHz (20);
}

void HarmonyPanel::buildSelectors()
{
    for (int i = 0; i < 12; ++i)
        rootBox.addItem (pitchClassName (i), i + 1);
    qualityBox.addItemList (instrument.chordLibrary().names(), 1);
    bassBox.addItem ("Any bass", 1);
    // "Any bass" holds index 0, so pitch class i sits at index i + 1 with id i + 2. The chordBass
    // parameter counts the same way: 0 for any, 1 to 12 for a given bass.
    for (int i = 0; i < 12; ++i)
        bassBox.addItem (pitchClassName (i), i + 2);
    tuningBox.addItemList (parameterChoices ("chordTuning"), 1);
    // Octaves 2 to 6 get the ids 1 to 5, so the id is the octave less 1; onChange and refresh
    // convert with the same offset.
    for (int octave = 2; octave <= 6; ++octave)
        octaveBox.addItem (juce::String (octave), octave - 1);
    voicingBox.setTextWhenNothingSelected ("No instrument voicing");

    // One row of the layout table: x and width serve the caption and the box beneath it, and id is
    // both the parameter's name and the box's component ID.
    struct Selector
    {
        const char* caption;
        int x, width;
        juce::ComboBox* box;
        const char* id;
    };
    const Selector selectors[] = { { "Root", 16, 70, &rootBox, "chordRoot" },
                                   { "Chord", 96, 196, &qualityBox, "chordQuality" },
                                   { "Voicing", 302, 220, &voicingBox, "chordVoicing" },
                                   { "Bass", 532, 100, &bassBox, "chordBass" },
                                   { "Tuning", 642, 180, &tuningBox, "chordTuning" },
                                   { "Octave", 832, 70, &octaveBox, "chordOctave" } };
    // The count has to match the rows of the table and must not exceed the size of captions.
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& s = selectors[i];
        auto& caption = captions[i];
        caption.setText (s.caption, juce::dontSendNotification);
        caption.setFont (HandpanLook::uiFont (11.0f));
        caption.setColour (juce::Label::textColourId, captionColour);
        caption.setBounds (s.x, 42, s.width, 17);
        addAndMakeVisible (caption);

        s.box->setComponentID (s.id);
        s.box->setBounds (s.x, 60, s.width, 28);
        addAndMakeVisible (*s.box);
    }

    // Id 3 writes octave 4. Id 0 means that nothing is selected and must not reach the parameter.
    octaveBox.onChange = [this] {
        if (const int id = octaveBox.getSelectedId(); id > 0)
            instrument.setParameterValue ("chordOctave", (float) (id + 1));
    };
    // Written by hand, not through an attachment: the list changes its length with the chord, and
    // an attachment places the value by its share of the item count, so the same parameter value
    // would land on different voicings. Id 3 writes voicing 2.
    voicingBox.onChange = [this] {
        if (const int id = voicingBox.getSelectedId(); id > 0)
            instrument.setParameterValue ("chordVoicing", (float) (id - 1));
    };
}

void HarmonyPanel::buildChordControls()
{
    summary.setFont (HandpanLook::uiFont (21.0f, juce::Font::bold));
    summary.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::accent));
    summary.setBounds (230, 9, 410, 29);
    addAndMakeVisible (summary);

    chordKeysButton.setComponentID ("midi-chord-toggle");
    // A text button doesn't toggle by default, and the attachment made later writes the toggle
    // state to the parameter.
    chordKeysButton.setClickingTogglesState (true);
    chordKeysButton.setTooltip ("One MIDI key triggers the selected chord quality. The played octave follows the "
                                "keyboard. Turn off for individual notes.");
    chordKeysButton.setBounds (656, 11, 156, 27);
    addAndMakeVisible (chordKeysButton);

    searchField.setComponentID ("chord-search");
    searchField.setTextToShowWhenEmpty ("Find chord: F#m7, Dm/F, C6/9...", juce::Colour (HandpanLook::muted));
    searchField.setFont (HandpanLook::uiFont (13.0f));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (HandpanLook::field));
    searchField.setColour (juce::TextEditor::textColourId, juce::Colour (HandpanLook::text));
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colour (HandpanLook::fieldOutline));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (HandpanLook::fieldOutline));
    searchField.setBounds (824, 11, 290, 27);
    searchField.onReturnKey = [this] {
        search();
        returnKeysToInstrument();
    };
    // Escape empties the field only after a failed search; text that has not failed stays where it
    // is, and the keyboard goes back either way.
    searchField.onEscapeKey = [this] {
        clearFailedSearch();
        returnKeysToInstrument();
    };
    addAndMakeVisible (searchField);
    searchMessage.setComponentID ("chord-search-message");
    searchMessage.setFont (HandpanLook::uiFont (11.0f));
    searchMessage.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::warning));
    searchMessage.setJustificationType (juce::Justification::centredRight);
    searchMessage.setMinimumHorizontalScale (1.0f);
    searchMessage.setBounds (912, 40, 202, 18);
    // Added hidden: search shows the message when a chord can't be read.
    addChildComponent (searchMessage);

    downButton.setComponentID ("chord-down");
    downButton.setBounds (914, 60, 62, 29);
    // The first number is the stroke's index: 0 down, 1 up, 2 pick. Down and up also switch the
    // arpeggio off, while pick leaves it as it is.
    downButton.onClick = [this] { stroke (0, true, (int) UiEventKind::strokeDown); };
    upButton.setComponentID ("chord-up");
    upButton.setBounds (982, 60, 62, 29);
    upButton.onClick = [this] { stroke (1, true, (int) UiEventKind::strokeUp); };
    pickButton.setComponentID ("chord-pick");
    pickButton.setTooltip ("Play the selected arpeggio pattern. Enable Auto arp in Performance for repeats. "
                           "Stop/Escape ends the pattern.");
    pickButton.setBounds (1050, 60, 64, 29);
    pickButton.onClick = [this] { stroke (2, false, (int) UiEventKind::strokePick); };
    for (auto* b : { &downButton, &upButton, &pickButton })
        addAndMakeVisible (*b);
}

void HarmonyPanel::buildVoiceButtons()
{
    for (int i = 0; i < 9; ++i)
    {
        auto& b = voiceButtons[(size_t) i];
        b.setComponentID ("chord-tone-" + juce::String (i));
        b.setClickingTogglesState (true);
        b.setTooltip ("Include or exclude this voiced note from strikes and arpeggios. Saved in the DAW project.");
        b.setBounds (16 + 82 * i, 106, 76, 27);
        // Added hidden, since the number of notes depends on the voicing; showVoicedChord shows as
        // many buttons as there are notes. The ninth ends at 16 + 82 * 8 + 76 = 748, short of the
        // text at 782.
        addChildComponent (b);
    }

    realisation.setFont (HandpanLook::uiFont (12.0f));
    realisation.setColour (juce::Label::textColourId, captionColour);
    realisation.setJustificationType (juce::Justification::centredRight);
    realisation.setBounds (782, 101, 332, 35);
    addAndMakeVisible (realisation);
}

// chordVoicing and chordOctave get no attachment because their boxes write through onChange and
// are set by refresh. They still get a menuParameter like the others.
void HarmonyPanel::attachParameters()
{
    auto& tree = instrument.parameterTree();
    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    comboAttachments.push_back (std::make_unique<ComboAttachment> (tree, "chordRoot", rootBox));
    comboAttachments.push_back (std::make_unique<ComboAttachment> (tree, "chordQuality", qualityBox));
    comboAttachments.push_back (std::make_unique<ComboAttachment> (tree, "chordBass", bassBox));
    comboAttachments.push_back (std::make_unique<ComboAttachment> (tree, "chordTuning", tuningBox));
    // Buttons count from 0 and the parameters from 1: button 0 goes with voice1, button 8 with
    // voice9.
    for (int i = 0; i < 9; ++i)
        buttonAttachments.push_back (
            std::make_unique<ButtonAttachment> (tree, "voice" + juce::String (i + 1), voiceButtons[(size_t) i]));
    // The MIDI page's midiPlay box is attached to the same parameter, so a change in one shows in
    // the other. The switch writes 1 for on and 0 for off.
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (tree, "midiPlay", chordKeysButton));

    // The first row spells out the pair type because the list's type is deduced from it; the bare
    // braces after it could not supply one.
    for (auto [box, id] : { std::pair<MenuCombo*, const char*> { &rootBox, "chordRoot" },
                            { &qualityBox, "chordQuality" },
                            { &voicingBox, "chordVoicing" },
                            { &bassBox, "chordBass" },
                            { &tuningBox, "chordTuning" },
                            { &octaveBox, "chordOctave" } })
        box->menuParameter = tree.getParameter (id);
    for (int i = 0; i < 9; ++i)
        voiceButtons[(size_t) i].menuParameter = tree.getParameter ("voice" + juce::String (i + 1));
    chordKeysButton.menuParameter = tree.getParameter ("midiPlay");
}

// The timer goes first so that no tick meets a half-dismantled panel. The attachments are cleared
// while the boxes and buttons they listen to still exist, whatever the order in which the members
// are declared.
HarmonyPanel::~HarmonyPanel()
{
    stopTimer();
    buttonAttachments.clear();
    comboAttachments.clear();
}

// Label fonts are raised as they are painted, but a text editor holds its own font, so the least
// height has to be applied again when the look changes. setFont affects text entered later;
// applyFontToAllText also changes what is already typed.
void HarmonyPanel::lookAndFeelChanged()
{
    searchField.setFont (HandpanLook::uiFont (*this, 13.0f));
    searchField.applyFontToAllText (searchField.getFont());
}

void HarmonyPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (HandpanLook::card));
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (juce::Colour (HandpanLook::outline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);
    HandpanLook::drawCardTitle (g, *this, "04", "Chord library", { 18, 12, 205, 23 });
}

// strokeChoice is an index of ChordStroke and eventKind must be a UiEventKind value, as it is cast
// back unchecked. The parameters are written before the event is posted, so the new stroke is
// already set when the event goes out.
void HarmonyPanel::stroke (int strokeChoice, bool stopArpeggio, int eventKind)
{
    instrument.setParameterValue ("stroke", (float) strokeChoice);
    if (stopArpeggio)
        instrument.setParameterValue ("arp", 0.0f);
    UiEvent event;
    event.kind = (UiEventKind) eventKind;
    event.field = 0;
    event.note = -1;
    event.velocity = 0.8f;
    event.soundNote = -1;
    instrument.postUiEvent (event);
}

// Reads the typed chord and writes it as root, quality and bass. An empty field only clears an
// earlier failure, and a chord that can't be read leaves the parameters untouched. After a success
// the typed text stays in the field.
void HarmonyPanel::search()
{
    int root = 0, quality = 0, bass = -1;
    const auto typed = searchField.getText().trim();
    if (typed.isEmpty())
        return clearFailedSearch();
    if (! instrument.chordLibrary().parseChordSymbol (typed, root, quality, bass))
    {
        searchField.setColour (juce::TextEditor::outlineColourId, juce::Colour (HandpanLook::warning));
        searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (HandpanLook::warning));
        searchField.repaint();
        searchMessage.setText ("No chord reads \"" + typed + "\"", juce::dontSendNotification);
        searchMessage.setTooltip ("Type a root and a chord: Dm, F#m7, Bbmaj7, Dm/F, C6/9, Gsus4...");
        searchMessage.setVisible (true);
        searchFailed = true;
        // Remembers the sound the failure belongs to: refresh clears the message as soon as one of
        // these three differs.
        failedInState = instrument.stateRevision.load();
        failedInSound = instrument.currentFactorySound.load();
        failedInPreset = instrument.userPresetName();
        return;
    }

    const int t = juce::roundToInt (instrument.parameterValue ("transpose"));
    // The typed root is the sounding one, while the parameter holds it before transposition. With
    // D (2) and a transposition of 3 this gives (2 - 3 + 24) % 12 = 11, which refresh names as
    // pitch class 3 + 11 = 14, D again. The 24 keeps the sum from going negative for
    // transpositions up to 24.
    instrument.setParameterValue ("chordRoot", (float) ((root - t + 24) % 12));
    instrument.setParameterValue ("chordQuality", (float) quality);
    // A bass of -1 means none was typed and becomes 0, "Any bass". Otherwise 1 is added to step
    // over that entry: F (5) without transposition is stored as 6.
    instrument.setParameterValue ("chordBass", bass < 0 ? 0.0f : (float) ((bass - t + 24) % 12 + 1));
    // The old voicing number counted within the old chord's list, so the new chord starts at its
    // first voicing.
    instrument.setParameterValue ("chordVoicing", 0.0f);
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colour (HandpanLook::fieldOutline));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (HandpanLook::fieldOutline));
    searchField.repaint();
    searchMessage.setVisible (false);
    searchFailed = false;
    // Shows the new chord at once instead of at a later refresh.
    refresh();
}

void HarmonyPanel::clearFailedSearch()
{
    if (! searchFailed)
        return;
    searchFailed = false;
    searchField.clear();
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colour (HandpanLook::fieldOutline));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (HandpanLook::fieldOutline));
    searchField.repaint();
    searchMessage.setVisible (false);
}

// Gives the keyboard back to the editor window after typing. JUCE expects a component to be
// showing when it grabs the focus, so a hidden window, or a panel outside an editor, just lets the
// field's focus go.
void HarmonyPanel::returnKeysToInstrument()
{
    if (auto* window = findParentComponentOfClass<juce::AudioProcessorEditor>(); window != nullptr && window->isShowing())
        window->grabKeyboardFocus();
    else
        searchField.giveAwayKeyboardFocus();
}

// Brings the card in line with the processor. The name and voicing lists are rebuilt when their
// inputs change, while the selections and the voiced chord are checked on each call, since the
// voicing number, voice mask and stroke are not part of the cache.
void HarmonyPanel::refresh()
{
    // A failed search belongs to the sound it was typed over.
    if (searchFailed
        && (instrument.stateRevision.load() != failedInState || instrument.currentFactorySound.load() != failedInSound
            || instrument.userPresetName() != failedInPreset))
        clearFailedSearch();

    const auto c = instrument.chordSnapshot();
    const int t = juce::roundToInt (instrument.parameterValue ("transpose"));
    const bool chordKeys = c.midiPlay == MidiPlay::chordKeys;
    // With chord keys on, the last key played overrides the root box: key 62 gives root 62 % 12 =
    // 2. -1 stands for no key and falls back to the chosen root.
    const int key = chordKeys ? instrument.lastChordKey() : -1;
    const int root = key >= 0 ? key % 12 : c.chordRoot;
    const bool chromatic = c.chordTuning == ChordTuning::chromaticResampling;
    const auto notes = instrument.currentTuningNotes();
    const auto& library = instrument.chordLibrary();

    const int n = library.voicingCount (root, c.chordQuality, c.chordBass, chromatic, &notes);

    // Holds what the item names and voicings are worked out from. A new input to chooseVoicing or
    // to the names has to be added both here and to the comparison, or the lists would go stale.
    const Cache now { root, c.chordQuality, c.chordBass, static_cast<int> (c.chordTuning), t, c.chordOctave, key, notes };
    if (now.root != cache.root || now.quality != cache.quality || now.bass != cache.bass || now.tuningMode != cache.tuningMode
        || now.transpose != cache.transpose || now.octave != cache.octave || now.chordKey != cache.chordKey
        || now.notes != cache.notes)
    {
        cache = now;
        // Read before the items are renamed, so that the same positions can be selected again
        // afterwards.
        const int rootIndex = rootBox.getSelectedItemIndex(), bassIndex = bassBox.getSelectedItemIndex();
        for (int i = 0; i < 12; ++i)
        {
            // Names are shown as they sound: with a transposition of 2, index 0 bears the name of
            // pitch class 2. "Any bass", id 1, keeps its text.
            rootBox.changeItemText (i + 1, pitchClassName (t + i));
            bassBox.changeItemText (i + 2, pitchClassName (t + i));
        }
        // The shown text follows the new item names only when the item is selected again.
        rootBox.setSelectedItemIndex (rootIndex, juce::dontSendNotification);
        bassBox.setSelectedItemIndex (bassIndex, juce::dontSendNotification);

        // Cleared without notification, so that emptying the list isn't taken for a choice by the
        // user.
        voicingBox.clear (juce::dontSendNotification);
        for (int k = 0; k < n; ++k)
        {
            // Works out each voicing to label it with its number, first note and size, such as "2
            // / D3 / 4 tones". An empty voicing has no first note to name.
            const auto v = library.chooseVoicing (root, c.chordQuality, k, c.chordBass, chromatic, t, c.chordOctave, key, &notes);
            voicingBox.addItem (juce::String (k + 1) + " / " + (v.count > 0 ? noteName (v.notes[0].note) : juce::String()) + " / "
                                    + juce::String (v.count) + " tones",
                                k + 1);
        }
        voicingBox.setTextWhenNothingSelected ("No instrument voicing");
    }

    // A stored voicing beyond the list shows as the last one: with 4 voicings and a value of 6
    // this is min (3, 6) + 1 = 4. The parameter isn't rewritten, so the stored choice returns with
    // a chord that has enough voicings. Without voicings the id is 0 and the box shows its
    // placeholder.
    const int voicingId = n > 0 ? juce::jmin (n - 1, c.chordVoicing) + 1 : 0;
    if (voicingBox.getSelectedId() != voicingId)
        voicingBox.setSelectedId (voicingId, juce::dontSendNotification);

    if (octaveBox.getSelectedId() != c.chordOctave - 1)
        octaveBox.setSelectedId (c.chordOctave - 1, juce::dontSendNotification);
    // The octave can be chosen under chromatic resampling only; in other tunings the box still
    // shows the stored value.
    octaveBox.setEnabled (chromatic);

    showVoicedChord (c);
}

void HarmonyPanel::showVoicedChord (const ChordSnapshot& c)
{
    const auto& library = instrument.chordLibrary();
    const auto v = instrument.voicedChord();
    int enabledVoices = 0;
    for (int i = 0; i < 9; ++i)
    {
        auto& b = voiceButtons[(size_t) i];
        const bool shown = i < v.count;
        b.setVisible (shown);
        if (shown)
        {
            b.setButtonText (noteName (v.notes[(size_t) i].note));
            // Bit i of the mask switches voice i. Bits beyond the voicing are not counted: a mask
            // of binary 1101 with 3 notes gives 2 of 3.
            if ((c.voiceMask >> i) & 1u)
                ++enabledVoices;
        }
    }

    // The first note supplies the bass of the symbol as a pitch class. Adding 12 before the second
    // remainder keeps it in 0 to 11 even for a negative note, -1 giving 11; an empty voicing
    // passes -1 for no bass.
    summary.setText (library.chordSymbol (v.root, c.chordQuality, v.count > 0 ? ((v.notes[0].note % 12) + 12) % 12 : -1)
                         + "   /   " + juce::String (enabledVoices) + " of " + juce::String (v.count) + " notes",
                     juce::dontSendNotification);
    realisation.setText (ChordLibrary::realisationText (v), juce::dontSendNotification);

    // With no notes, or with all of them switched off, there is nothing to strike, so the three
    // buttons are disabled.
    const bool playable = v.count > 0 && enabledVoices > 0;
    // Listed in the order of ChordStroke, because the loop turns the position into the stroke to
    // compare with.
    const std::array<juce::TextButton*, 3> strokes { &downButton, &upButton, &pickButton };
    for (int i = 0; i < 3; ++i)
    {
        strokes[(size_t) i]->setEnabled (playable);
        // Without notification, as lighting the current stroke must not run onClick and strike the
        // chord.
        strokes[(size_t) i]->setToggleState (c.stroke == static_cast<ChordStroke> (i), juce::dontSendNotification);
    }
}
} // namespace handpan
