#pragma once

#include <juce_core/juce_core.h>

namespace handpan::testing
{
/** text wrapped as JUCE wraps an XML state (AudioProcessor::copyXmlToBinary): magic number,
    text length, the text and a zero byte. The text need not be XML at all, which is the point
    when a test hands damaged documents to a loader. */
inline juce::MemoryBlock binaryXml (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace handpan::testing
