#pragma once

#include "editor/ParameterMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace handpan
{
class HandpanProcessor;

/** The tunings page: choose a named tuning, retune each of the nine fields from C1 to C7, and
    save the nine pitches as a custom tuning shared by every instance on this computer.
    Transparent over the card; message thread only. */
class TuningPanel : public juce::Component, private juce::Timer
{
public:
    explicit TuningPanel (HandpanProcessor& processor);
    ~TuningPanel() override;

    /** Reads the processor's tunings and current notes into the controls. */
    void refresh();

    /** What the Save tuning dialog does on "Save": stores the notes (with the fields' cent
        offsets) under the name and shows them at once, or warns "Tuning was not saved" with the store's reason. */
    bool saveTuning (const juce::String& name, const std::array<int, 9>& notes, const std::array<double, 9>& cents = {});

    /** What the Import Scala dialog does with the chosen files: imports the scale (and the
        keyboard mapping, juce::File() for none) as a custom tuning and shows it at once, or warns
        "Tuning was not saved" with the reason. */
    bool importScala (const juce::File& scale, const juce::File& mapping);

    /** The name the Save tuning dialog offers: the current tuning's when it can be saved again,
        else one the store accepts (a factory name never is). */
    juce::String suggestedName() const;
    /** Opens the Save tuning dialog (nothing without a screen). */
    void save();

private:
    void timerCallback() override { refresh(); }
    void tuningChosen();
    void fieldChosen (int field);
    void chooseScalaFiles();

    HandpanProcessor& instrument;
    juce::ComboBox tuningBox;
    juce::TextButton saveButton { "Save tuning..." };
    std::array<MenuCombo, 9> fieldBoxes;
    std::array<juce::Label, 9> fieldLabels;
    std::array<juce::Slider, 9> centBoxes;
    juce::TextButton importButton { juce::String (juce::CharPointer_UTF8 ("Import Scala\xe2\x80\xa6")) };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Label information;
    juce::String listSignature;
    bool signatureValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPanel)
};
} // namespace handpan
