// The voices' controller state: what each channel's bend, gain, vibrato depths, pedal and
// low-pass are, as the performance side sets them.

#include "engine/StrikeVoices.h"
#include "engine/VoiceDetail.h"

#include <cmath>

namespace handpan
{
using namespace voiceDetail;

//==============================================================================
void StrikeVoices::setGlide (Glide& glide, float target, int channelIndex) noexcept
{
    // The target is stored before the scan, so a sounding channel returns with current unchanged
    // and moving() becomes true. The scan covers the voice pool only, so stolen voices still in
    // the fading array do not count as sounding.
    glide.target = target;
    // With nothing sounding on the channel there is nothing to glide: the value is simply set.
    for (int i = 0; i < activeSlots; ++i)
        if (voices[(size_t) i].take != nullptr && voices[(size_t) i].channel == channelIndex)
            return;
    // Making both values equal leaves moving() false, so the next strike starts at the new value
    // instead of sweeping to it.
    glide.current = target;
}

void StrikeVoices::setPitchBend (int channel, float ratio) noexcept
{
    // An out-of-range channel lands on the nearest one: -1 becomes 0 and 16 becomes 15.
    const auto c = (size_t) juce::jlimit (0, numChannels - 1, channel);
    channels[c].pitchBend = ratio;
    setGlide (bendGlide[c], ratio, (int) c);
}

void StrikeVoices::setGain (int channel, float volume, float expression) noexcept
{
    const auto c = (size_t) juce::jlimit (0, numChannels - 1, channel);
    auto& controls = channels[c];
    controls.volume = volume;
    controls.expression = expression;
    // Volume and expression share one glide of their product: 0.5 and 0.5 give a target of 0.25.
    setGlide (gainGlide[c], controls.volume * controls.expression, (int) c);
}

void StrikeVoices::setModWheel (int channel, float depth) noexcept
{
    channels[(size_t) juce::jlimit (0, numChannels - 1, channel)].modWheel = depth;
}

void StrikeVoices::setPressure (int channel, float depth) noexcept
{
    channels[(size_t) juce::jlimit (0, numChannels - 1, channel)].pressure = depth;
}

void StrikeVoices::setKeyPressure (int channel, int key, float depth) noexcept
{
    polyPressure[(size_t) juce::jlimit (0, numChannels - 1, channel)][(size_t) juce::jlimit (0, 127, key)] = depth;
}

void StrikeVoices::clearKeyPressure (int channel) noexcept
{
    polyPressure[(size_t) juce::jlimit (0, numChannels - 1, channel)].fill (0.0f);
}

void StrikeVoices::setSustain (int channel, bool down) noexcept
{
    const int c = juce::jlimit (0, numChannels - 1, channel);
    channels[(size_t) c].sustain = down;
    // Each call with the pedal up reaches the release, even if the pedal was already up.
    if (! down && ! current.ring)
        releaseFreeVoices (c);
}

void StrikeVoices::setChannelState (int channel, const ChannelControls& controls, double lowpassFactor) noexcept
{
    const int c = juce::jlimit (0, numChannels - 1, channel);
    auto& own = channels[(size_t) c];
    // Must be read before the assignment below overwrites the old pedal state.
    const bool wasSustained = own.sustain;
    own = controls;
    setGlide (gainGlide[(size_t) c], own.volume * own.expression, c);
    setGlide (bendGlide[(size_t) c], own.pitchBend, c);
    // Only a change from down to up releases voices, so resending a state with the pedal already
    // up lets none go.
    if (wasSustained && ! own.sustain && ! current.ring)
        releaseFreeVoices (c);
    // The factor is kept so that the channel's cutoff can be recomputed later without a new slide
    // value.
    lowpassFactors[(size_t) c] = lowpassFactor;
    updateLowpass (c);
}

void StrikeVoices::releaseUnheld (int channel) noexcept
{
    // The channel's sustain flag is not consulted here.
    if (! current.ring)
        releaseFreeVoices (juce::jlimit (0, numChannels - 1, channel));
}

void StrikeVoices::releaseChannel (int channel) noexcept
{
    const int c = juce::jlimit (0, numChannels - 1, channel);
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == c)
        {
            // Neither "Ring" nor the pedal is checked, and other channels keep sounding.
            voice.held = false;
            release (voice, releaseFactor);
        }
}

void StrikeVoices::silenceChannel (int channel) noexcept
{
    const int c = juce::jlimit (0, numChannels - 1, channel);
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == c)
            fadeOut (voice);
}

//==============================================================================
void StrikeVoices::updateLowpass (int channelIndex) noexcept
{
    // Without a slide (or at its centre) the channel keeps the damping low-pass exactly.
    const double factor = lowpassFactors[(size_t) channelIndex];
    // The cutoff is limited before it becomes a decay coefficient. At 48000 Hz with lowpassHz
    // 18000, a factor of 2 asks for 36000, is held to 21600 and gives about 0.059; a factor of 0.5
    // gives 9000 and about 0.31.
    channelLowpass[(size_t) channelIndex] =
        factor == 1.0 ? lowpassCoefficient
                      : (float) std::exp (-twoPi * juce::jlimit (lowestLowpassHz, 0.45 * rate, lowpassHz * factor) / rate);
}

void StrikeVoices::updateLowpass() noexcept
{
    // The channels cache their coefficients, so this must follow any change to rate, lowpassHz or
    // lowpassCoefficient; each channel's stored factor is applied again.
    for (int c = 0; c < numChannels; ++c)
        updateLowpass (c);
}
} // namespace handpan
