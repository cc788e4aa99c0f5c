#include "../processor/HandpanProcessor.h"

namespace handpan
{
// Placeholder until the parameter set exists.
juce::AudioProcessorValueTreeState::ParameterLayout HandpanProcessor::layout()
{
    return {};
}
} // namespace handpan
