#include "InstrumentAbout.h"

namespace tavik
{
InstrumentAbout::InstrumentAbout (juce::Colour accent, const juce::String& subtitle)
    : accentColour (accent), subtitleText (subtitle)
{
}
} // namespace tavik
