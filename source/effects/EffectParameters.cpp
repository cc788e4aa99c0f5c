#include "effects/EffectParameters.h"

namespace handpan
{
const std::array<EffectParameterInfo, numEffectParameters>& effectParameterTable() noexcept
{
    using U = UnitKind;
    static const std::array<EffectParameterInfo, numEffectParameters> table { {
        { 0, tonePage, "tone", "High cut", 0.0f, 100.0f, 72.0f, 1.0f, U::highCut },
        { 1, tonePage, "body", "Bass", -12.0f, 12.0f, 0.0f, 1.0f, U::decibels },
        { 2, tonePage, "air", "Air", -12.0f, 12.0f, 0.0f, 1.0f, U::decibels },
        { 3, tonePage, "lowCut", "Low cut", 20.0f, 500.0f, 35.0f, 0.4f, U::hertz },
        { 4, tonePage, "bodyFreq", "Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, U::hertz },
        { 5, tonePage, "toneMix", "Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },

        { 6, compPage, "compress", "Dry / Wet", 0.0f, 100.0f, 12.0f, 1.0f, U::percent },
        { 7, compPage, "compThreshold", "Threshold", -48.0f, 0.0f, -24.0f, 1.0f, U::decibels },
        { 8, compPage, "compRatio", "Ratio", 1.0f, 12.0f, 6.0f, 0.6f, U::ratio },
        { 9, compPage, "compAttack", "Attack", 0.1f, 100.0f, 12.0f, 0.4f, U::milliseconds },
        { 10, compPage, "compRelease", "Release", 10.0f, 1000.0f, 140.0f, 0.5f, U::milliseconds },
        { 11, compPage, "compMakeup", "Makeup", 0.0f, 24.0f, 4.0f, 1.0f, U::decibels },

        { 12, drivePage, "driveMix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
        { 13, drivePage, "driveGain", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, U::decibels },
        { 14, drivePage, "driveTone", "Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, U::hertz },
        { 15, drivePage, "driveBias", "Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, U::percent },
        { 16, drivePage, "cabinet", "Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, U::percent },
        { 17, drivePage, "driveLevel", "Level", -24.0f, 6.0f, -6.0f, 1.0f, U::decibels },

        { 18, modPage, "chorus", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
        { 19, modPage, "modRate", "Rate", 0.05f, 8.0f, 0.32f, 0.4f, U::hertz },
        { 20, modPage, "modDepth", "Depth", 0.0f, 100.0f, 30.0f, 1.0f, U::percent },
        { 21, modPage, "modCentre", "Centre", 0.0f, 100.0f, 40.0f, 1.0f, U::percent },
        { 22, modPage, "modFeedback", "Feedback", -90.0f, 90.0f, 8.0f, 1.0f, U::percent },
        { 23, modPage, "modWidth", "Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, U::percent },

        { 24, delayPage, "delay", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
        { 25, delayPage, "delayTime", "Time", 40.0f, 1500.0f, 350.0f, 0.5f, U::milliseconds },
        { 26, delayPage, "feedback", "Feedback", 0.0f, 85.0f, 28.0f, 1.0f, U::percent },
        { 27, delayPage, "crossfeed", "Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
        { 28, delayPage, "delayLow", "Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, U::hertz },
        { 29, delayPage, "delayHigh", "High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, U::hertz },
        { 30, delayPage, "delayColour", "Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
        { 31, delayPage, "delayWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },

        { 32, reverbPage, "reverb", "Dry / Wet", 0.0f, 100.0f, 16.0f, 1.0f, U::percent },
        { 33, reverbPage, "reverbDecay", "Decay", 0.2f, 12.0f, 1.8f, 0.5f, U::seconds },
        { 34, reverbPage, "preDelay", "Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, U::milliseconds },
        { 35, reverbPage, "room", "Size", 0.0f, 100.0f, 40.0f, 1.0f, U::percent },
        { 36, reverbPage, "damping", "Damping", 0.0f, 100.0f, 45.0f, 1.0f, U::percent },
        { 37, reverbPage, "reverbWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
        { 38, reverbPage, "reverbLow", "Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, U::hertz },
        { 39, reverbPage, "reverbHigh", "High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, U::hertz },

        // clang-format off
        { 40, outputPage, "output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, U::decibels },
        { 41, outputPage, "pan", "Balance", -100.0f, 100.0f, 0.0f, 1.0f, U::percent },
        { 42, outputPage, "width", "Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, U::percent },
        { 43, outputPage, "fxMix", "FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
        { 44, outputPage, "ceiling", "Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, U::decibels },
        { 45, outputPage, "limitRelease", "Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, U::milliseconds },
        // clang-format on
    } };
    return table;
}

juce::String effectPageName (int page)
{
    static constexpr std::array<const char*, numEffectPages> names {
        "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output"
    };
    return juce::isPositiveAndBelow (page, numEffectPages) ? juce::String (names[(size_t) page]) : juce::String();
}

juce::String effectEnableId (int page)
{
    static constexpr std::array<const char*, numEffectPages> ids { "toneOn",  "compOn",   "driveOn",  "modOn",
                                                                   "delayOn", "reverbOn", "limiterOn" };
    return juce::isPositiveAndBelow (page, numEffectPages) ? juce::String (ids[(size_t) page]) : juce::String();
}

juce::String effectTypeId (int page)
{
    switch (page)
    {
        case drivePage: return "driveType";
        case modPage: return "modType";
        case delayPage: return "delaySync";
        case reverbPage: return "reverbType";
        default: return {};
    }
}

juce::StringArray effectTypeChoices (int page)
{
    switch (page)
    {
        case drivePage: return { "Warm saturation", "Overdrive", "Fuzz" };
        case modPage: return { "Chorus", "Flanger", "Phaser" };
        case delayPage: return { "Free time", "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" };
        case reverbPage: return { "Room", "Hall", "Plate" };
        default: return {};
    }
}
} // namespace handpan
