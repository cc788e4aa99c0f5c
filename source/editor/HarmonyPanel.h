#pragma once

#include "core/Snapshots.h"
#include "editor/ParameterMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace handpan
{
class HandpanProcessor;

/** The chord library strip: root, quality, voicing, bass, tuning mode and octave of the chord
    that chord keys and the stroke buttons play; a search by typed chord symbol; the voiced notes,
    each of which can be left out; and the Down, Up and Pick strokes. Message thread only. */
class HarmonyPanel : public juce::Component, private juce::Timer
{
public:
    explicit HarmonyPanel (HandpanProcessor& processor);
    ~HarmonyPanel() override;

    void paint (juce::Graphics& g) override;
    /** The search field keeps its text legible when the look's least text height changes. */
    void lookAndFeelChanged() override;

    /** Brings the controls up to date with the processor's chord settings. */
    void refresh();

private:
    // The card's parts, built by the constructor in this order: the six chord selectors, the
    // summary, chord keys switch, search and stroke buttons, the chord voices' buttons, and the
    // attachments to the parameters.
    void buildSelectors();
    void buildChordControls();
    void buildVoiceButtons();
    void attachParameters();
    /** The voiced chord's note buttons, its symbol and realisation, and the stroke buttons. */
    void showVoicedChord (const ChordSnapshot& c);
    void timerCallback() override { refresh(); }
    void search();
    /** Clears a failed search: its text, its outline and its message. */
    void clearFailedSearch();
    /** Gives the keys back to the window, so that the computer keys play again. */
    void returnKeysToInstrument();
    void stroke (int strokeChoice, bool stopArpeggio, int eventKind);

    HandpanProcessor& instrument;

    MenuCombo rootBox, qualityBox, voicingBox, bassBox, tuningBox, octaveBox;
    std::array<juce::Label, 6> captions;
    juce::Label summary, realisation;
    juce::TextEditor searchField;
    juce::Label searchMessage;
    /** The sound a failed search was typed over; loading another one clears it. */
    bool searchFailed = false;
    juce::int64 failedInState = 0;
    int failedInSound = 0;
    juce::String failedInPreset;
    std::array<MenuButton, 9> voiceButtons;
    juce::TextButton downButton { "Down" }, upButton { "Up" }, pickButton { "Pick" };
    MenuButton chordKeysButton { "MIDI Chord keys" };

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    struct Cache
    {
        int root = -1, quality = -1, bass = -2, tuningMode = -1, transpose = -100, octave = -1, chordKey = -2;
        std::array<int, 9> notes {};
    } cache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyPanel)
};
} // namespace handpan
