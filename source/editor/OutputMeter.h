#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace handpan
{
/** The header's output meter: a bar for the left and one for the right channel, each with its
    peak held for holdSeconds, the held peak as a number in dB, and a clip light that stays lit
    after a sample reached full scale until it is clicked. */
class OutputMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr double holdSeconds = 1.5;

    OutputMeter();

    /** Takes the channels' levels (linear) at this time; true when the picture changed. */
    bool update (float left, float right, bool clipped, double nowSeconds);

    float heldLevel (int channel) const noexcept { return held[(size_t) channel]; }
    bool clipLit() const noexcept { return clip; }
    /** The number the meter shows for a linear level: "-12.3 dB", or "-inf dB". */
    static juce::String levelText (float level);
    /** The width of a bar, 0..barWidth pixels over -48..0 dB. */
    static int barLength (float level);
    static constexpr int barWidth = 61;

    /** Called when the clip light is clicked off. */
    std::function<void()> onClipReset;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    std::array<float, 2> level {}, held {};
    std::array<double, 2> heldSince {};
    bool clip = false;
    juce::String shownText;
    std::array<int, 4> shownBars {};
};
} // namespace handpan
