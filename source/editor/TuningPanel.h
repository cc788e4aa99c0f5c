#pragma once

#include "ParameterMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace handpan
{
class HandpanProcessor;

/** The tunings page: choose a named tuning, retune each of the nine fields from C1 to C7, and
    save the nine pitches as a custom tuning shared by every instance on this computer.
    Transparent over the card; message thread only. */
class TuningPanel : public juce::Component,
                    private juce::Timer
{
public:
    explicit TuningPanel (HandpanProcessor& processor);
    ~TuningPanel() override;

    /** Reads the processor's tunings and current notes into the controls. */
    void refresh();

    /** What the Save tuning dialog does on "Save": stores the notes under the name and shows
        them at once, or warns "Tuning was not saved" with the store's reason. */
    bool saveTuning (const juce::String& name, const std::array<int, 9>& notes);

    /** The name the Save tuning dialog offers: the current tuning's when it can be saved again,
        else one the store accepts (a factory name never is). */
    juce::String suggestedName() const;
    /** Opens the Save tuning dialog (nothing without a screen). */
    void save();

    /** "C4" for MIDI 60: the chord library's spelling with the octave number. */
    static juce::String noteName (int note);

private:
    void timerCallback() override { refresh(); }
    void tuningChosen();
    void fieldChosen (int field);

    HandpanProcessor& instrument;
    juce::ComboBox tuningBox;
    juce::TextButton saveButton { "Save tuning..." };
    std::array<MenuCombo, 9> fieldBoxes;
    std::array<juce::Label, 9> fieldLabels;
    juce::Label information;
    juce::String listSignature;
    bool signatureValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPanel)
};
} // namespace handpan
