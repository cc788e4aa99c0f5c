#pragma once

#include "editor/ParameterMenu.h"
#include "performance/Groove.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace handpan
{
class HandpanProcessor;

/** The step grid of one groove: a row per target (the Ding, the eight ring fields, the Gu and
    the knocks) and a column per step. A click sets the step's strike on that row (a click on its
    own strike clears it); a right-click on a strike opens its menu: stroke, accent, hand,
    chance, flam, roll. */
class GrooveStepGrid : public juce::Component
{
public:
    static constexpr int rowCount = grooveTargets;
    static constexpr int labelWidth = 64;

    std::function<void (const Groove&, const juce::String& stepName)> onEdit;

    void setGroove (const Groove& g);
    const Groove& groove() const noexcept { return current; }
    void setPlayingStep (int step);

    /** The cell under a point: step and row, or -1 when outside. */
    std::pair<int, int> cellAt (juce::Point<int> p) const;
    juce::Rectangle<int> cellBounds (int step, int row) const;

    /** What a click on a cell does (left: set or clear; the menu's item for a right-click). */
    void clickCell (int step, int row);
    /** Applies item `id` of a step's menu (see menuFor). */
    void applyMenuItem (int step, int id);
    juce::PopupMenu menuFor (int step) const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    Groove current;
    int playing = -1;
};

/** The drag handle that hands the groove to a host's track as a standard MIDI file. */
class GrooveDragHandle : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Writes the file to drag; an invalid file when it cannot. */
    std::function<juce::File()> makeFile;

    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override { dragging = false; }

private:
    bool dragging = false;
};

/** A button that reports its press and its release (a groove key of the page). */
struct PressButton : juce::TextButton
{
    using juce::TextButton::TextButton;
    std::function<void (bool down)> onPress;
    void mouseDown (const juce::MouseEvent& e) override
    {
        juce::TextButton::mouseDown (e);
        if (onPress != nullptr)
            onPress (true);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::TextButton::mouseUp (e);
        if (onPress != nullptr)
            onPress (false);
    }
};

/** The "Grooves" page: the twelve slots of the key-switch range, the grid of the chosen groove,
    its metre, the factory grooves, Generate and Vary with their dials, the player's settings and
    the MIDI file of the groove (dragged onto a track, or "Export MIDI..."). Every edit is a step
    of the undo history. Message thread only. */
class GroovePanel : public juce::Component, private juce::Timer
{
public:
    explicit GroovePanel (HandpanProcessor& processor);
    ~GroovePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    /** The name field keeps its text legible when the look's least text height changes. */
    void lookAndFeelChanged() override;

    /** The slot being edited, 0..11. */
    void selectSlot (int slot);
    int selectedSlot() const noexcept { return slot; }

    /** Brings the page up to date with the processor (after an undo, a restore). */
    void refresh();

    /** Generate and Vary as the buttons do them. */
    void generate();
    void vary();
    /** Plays the chosen slot's key as the groove keys do: down starts (or, latched, stops), up
        stops a held groove. */
    void pressKey (bool down);
    /** The MIDI file of the chosen groove in the temporary folder, for a drag. */
    juce::File writeDragFile() const;

    GrooveStepGrid& grid() noexcept { return stepGrid; }
    std::function<void()> onClose;

private:
    // The page's parts, built by the constructor in this order: the twelve slots and the close
    // button, the groove's name, metre and factory list, Generate and Vary, the player's
    // parameters, the export.
    void buildSlots();
    void buildGrooveFields();
    void buildGenerator();
    void buildPlayerControls();
    void buildExport();
    void timerCallback() override;
    void commit (const Groove& groove, const juce::String& stepName);
    void exportMidi();
    juce::Slider& addDial (juce::Slider& slider, juce::Label& caption, const juce::String& text, int x, int y);

    HandpanProcessor& instrument;
    int slot = 0;
    Groove shown;
    int shownPlaying = -2;

    std::array<juce::TextButton, grooveSlots> slotButtons;
    std::array<juce::Label, grooveSlots> slotNames;
    juce::TextButton closeButton { "Close" };
    juce::TextEditor nameField;
    juce::ComboBox barsBox, stepsBox, gridBox, factoryBox;
    juce::TextButton clearButton { "Clear" };
    PressButton playButton { "Play" };
    GrooveStepGrid stepGrid;

    juce::Slider density, complexity, strokeMix, seed;
    std::array<juce::Label, 6> captions;
    juce::TextButton generateButton { "Generate" }, varyButton { "Vary" };

    MenuSlider levelDial, swingDial;
    std::array<juce::Label, 2> parameterCaptions;
    MenuCombo triggerBox;
    MenuToggle keysToggle { "Groove keys" };
    juce::Label keysLabel;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::unique_ptr<juce::ComboBoxParameterAttachment> triggerAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> keysAttachment;

    GrooveDragHandle dragHandle;
    juce::TextButton exportButton { "Export MIDI..." };
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroovePanel)
};
} // namespace handpan
