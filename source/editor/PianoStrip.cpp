#include "PianoStrip.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
PianoStrip::PianoStrip (HandpanProcessor& processor) : instrument (processor)
{
    juce::ignoreUnused (instrument);
}
} // namespace handpan
