#pragma once

#include "effects/EffectParameters.h"

#include "editor/ParameterMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace handpan
{
class HandpanProcessor;

/** The "STUDIO EFFECTS" card: seven page tabs, a preset box per page, the page's type or timing
    box, its on/off switch and a knob for every continuous parameter of the page. */
class EffectsPanel : public juce::Component, private juce::Timer
{
public:
    explicit EffectsPanel (HandpanProcessor& processor);
    ~EffectsPanel() override;

    /** Shows page 0..6 and remembers it in the processor. */
    void selectPage (int page);
    int currentPage() const noexcept { return page; }

    void paint (juce::Graphics& g) override;
    /** Follows the processor's page, greys the delay time while synced, dims the stages that do
        not shape the sound and turns the preset box to "Custom settings" once a control leaves
        the chosen preset. */
    void timerCallback() override;

    /** Whether a page's stage shapes the sound: switched on and, on a page with a Dry / Wet,
        mixed in at 1 % or more. */
    bool shapesSound (int page) const;
    /** Whether a page is switched on with its Dry / Wet at 0 % (its switch is dimmed and reads
        "Wet 0 %"). */
    bool isMixedOut (int page) const;

private:
    struct Knob
    {
        ParameterInfo row;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::Label> caption;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    /** The knob of an effect value: its caption, its parameter, its texts in the knob's style, its
        tooltip and its double-click home. */
    void addKnob (const ParameterInfo& row);
    void presetChosen();
    std::vector<float> pageValues() const;
    void showStages();

    HandpanProcessor& instrument;
    int page = 0;

    std::array<juce::TextButton, numEffectPages> tabs;
    juce::ComboBox presetBox;
    MenuCombo typeBox;
    MenuToggle pageSwitch;
    std::unique_ptr<juce::ButtonParameterAttachment> switchAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> typeAttachment;

    std::vector<Knob> knobs;

    std::array<int, numEffectPages> chosenPreset {};
    std::array<std::vector<float>, numEffectPages> presetSnapshot;
    std::array<int, numEffectPages> shownStage {}; // 0 unknown, 1 shaping, 2 not

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsPanel)
};
} // namespace handpan
