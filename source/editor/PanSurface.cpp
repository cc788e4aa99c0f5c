#include "PanSurface.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
PanSurface::PanSurface (HandpanProcessor& processor) : instrument (processor)
{
    juce::ignoreUnused (instrument);
}
} // namespace handpan
