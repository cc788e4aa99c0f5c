/*
 * Turns linear levels of two channels into a dB text, bar lengths and held peaks, and paints them.
 * update() stores what is to be shown and tells its caller whether text or bars differ; paint()
 * only reads that state. The clip flag comes from the caller, and a click reports back through
 * onClipReset.
 */
#include "editor/OutputMeter.h"

#include "editor/HandpanLook.h"

#include <cmath>

namespace handpan
{
namespace
{
// Zero has no logarithm, so silence counts as -100 dB, below the bar's range.
float decibelsOf (float level) { return level > 0.0f ? 20.0f * std::log10 (level) : -100.0f; }
const juce::Colour clipRed { 0xffe0503c };
} // namespace

OutputMeter::OutputMeter()
{
    setComponentID ("output-meter");
    setTooltip ("Output level of the left and right channels, -48 to 0 dB; the number is the highest peak of the "
                "last 1.5 seconds. The light turns red when a sample reached full scale (0 dB) and stays until "
                "clicked.");
}

juce::String OutputMeter::levelText (float level)
{
    // The limit 0.0001 is -80 dB; 0.5 reads "-6.0 dB".
    return (level > 0.0001f ? juce::String (decibelsOf (level), 1) : juce::String ("-inf")) + " dB";
}

int OutputMeter::barLength (float level)
{
    // 0.5 is about -6 dB: 42 * 61 / 48 gives 53 pixels.
    return juce::jlimit (0, barWidth, juce::roundToInt ((decibelsOf (level) + 48.0f) * (float) barWidth / 48.0f));
}

bool OutputMeter::update (float left, float right, bool clipped, double nowSeconds)
{
    const std::array<float, 2> now { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        level[c] = now[c];
        // A peak is replaced at once by an equal or higher level, otherwise by the current level
        // once the hold time has passed.
        if (now[c] >= held[c] || nowSeconds - heldSince[c] > holdSeconds)
        {
            held[c] = now[c];
            heldSince[c] = nowSeconds;
        }
    }
    clip = clipped;
    const auto text = levelText (juce::jmax (held[0], held[1]));
    const std::array<int, 4> bars { barLength (level[0]), barLength (level[1]), barLength (held[0]), barLength (held[1]) };
    // Compares rounded text and pixels, so changes too small to see return false.
    const bool changed = text != shownText || bars != shownBars;
    shownText = text;
    shownBars = bars;
    return changed;
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff2e3b3e));
    g.fillRoundedRectangle (box, 5.0f);

    g.setColour (juce::Colour (HandpanLook::accent));
    g.setFont (HandpanLook::uiFont (*this, 12.0f));
    g.drawText (shownText, juce::Rectangle<int> (3, 2, getWidth() - 20, 17), juce::Justification::centred, false);

    // The clip light.
    const juce::Rectangle<float> light ((float) getWidth() - 15.0f, 5.0f, 10.0f, 10.0f);
    g.setColour (clip ? clipRed : juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (light);
    g.setColour (clip ? clipRed.brighter (0.4f) : juce::Colour (HandpanLook::muted).withAlpha (0.6f));
    g.drawEllipse (light, 1.0f);

    for (int c = 0; c < 2; ++c)
    {
        const float y = 21.0f + 5.0f * (float) c;
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRect (6.0f, y, (float) barWidth, 3.0f);
        g.setColour (juce::Colour (HandpanLook::accent));
        if (const int bar = shownBars[(size_t) c]; bar > 0)
            g.fillRect (6.0f, y, (float) bar, 3.0f);
        if (const int hold = shownBars[(size_t) c + 2]; hold > 0)
        {
            // Follows the held peak, so this red ends with the hold while the clip light stays.
            g.setColour (held[(size_t) c] >= 1.0f ? clipRed : juce::Colour (HandpanLook::text));
            g.fillRect (6.0f + (float) hold - 2.0f, y, 2.0f, 3.0f);
        }
    }
}

void OutputMeter::mouseDown (const juce::MouseEvent&)
{
    if (clip && onClipReset != nullptr)
        onClipReset();
    // The next update() overwrites this with the caller's flag, so onClipReset has to clear the
    // source.
    clip = false;
    repaint();
}
} // namespace handpan
