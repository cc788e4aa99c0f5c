/*
 * Feeds damaged component states to a loaded plug-in and checks that its state and parameter
 * values stay as they were. componentState and setComponentState unwrap and wrap the chunk in the
 * XML that JUCE's VST3 hosting uses, so the damage sits in the chunk while the envelope stays well
 * formed. checkHostileStates takes one valid state as both the baseline and the raw material for
 * stateFixtures, then applies the fixtures in turn to the same instance.
 */
#include "HostileStates.h"

#include "StateChunks.h"

namespace hostile
{
namespace
{
using handpan::testing::binaryXml;

constexpr const char* privateDataMagic = "JUCEPrivateData";

/** A chunk ending in JUCE's private-data trailer: the size field, then the magic text. */
juce::MemoryBlock withTrailer (juce::MemoryBlock body, juce::uint64 sizeField)
{
    juce::MemoryOutputStream out (body, true);
    out.writeInt64 ((juce::int64) sizeField);
    out << privateDataMagic;
    // Trims the block to the bytes written, since the stream may have grown it in larger steps;
    // the trailer must end the chunk exactly.
    out.flush();
    return body;
}
} // namespace

juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    // Unreadable XML or a missing IComponent child both end in an empty block, which the caller's
    // size check catches.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            juce::MemoryBlock chunk;
            chunk.fromBase64Encoding (component->getAllSubText());
            return chunk;
        }
    return {};
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

std::vector<Fixture> stateFixtures (const juce::MemoryBlock& validChunk)
{
    std::vector<Fixture> fixtures;

    // The 23-byte chunk: nothing but a trailer whose size lies far beyond the data.
    fixtures.push_back ({ "a bare trailer claiming 0x7ffffff0 bytes", withTrailer ({}, 0x7ffffff0) });
    // 16 is less than the whole 23-byte chunk but more than the zero bytes before the trailer, so
    // a comparison with the chunk's full size would let it through.
    fixtures.push_back ({ "a bare trailer claiming 0x10 bytes", withTrailer ({}, 0x10) });
    fixtures.push_back ({ "a bare trailer claiming 0 bytes", withTrailer ({}, 0) });

    // The instrument's document (without the wrapper's trailer) behind damaged trailers.
    const auto documentSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (validChunk.getData()) + 4) + 9;
    // The header is 4 bytes of magic and 4 of text length, and a null ends the text: length + 9 in
    // all. The cap keeps the copy inside the chunk.
    juce::MemoryBlock document (validChunk.getData(), juce::jmin (documentSize, validChunk.getSize()));
    for (const juce::uint64 size :
         { (juce::uint64) 0xffffffffffffffffULL, (juce::uint64) 0x7ffffff0, (juce::uint64) document.getSize() + 1 })
        fixtures.push_back ({ "a valid document with a trailer size beyond it", withTrailer (document, size) });

    // A private section of the right size whose value tree claims 2^31 - 1 children.
    {
        juce::MemoryOutputStream section;
        section.writeInt64 (0);
        section.writeString ("JUCEPrivateData");
        section.writeCompressedInt (0);
        section.writeCompressedInt (0x7fffffff);
        // The leading 8-byte zero is not counted: 16 bytes of name with its null, 1 for no
        // properties and 5 for the child count make 22.
        const auto privateSize = section.getDataSize() - 8;
        juce::MemoryBlock body (document);
        body.append (section.getData(), section.getDataSize());
        fixtures.push_back ({ "a private section claiming 2^31 - 1 children", withTrailer (body, privateSize) });
    }

    fixtures.push_back (
        { "an instruction followed by text inside the document", binaryXml ("<TavikHandpanState><?b?>x</TavikHandpanState>") });
    fixtures.push_back (
        { "30 000 nested elements", binaryXml ("<TavikHandpanState>" + juce::String::repeatedString ("<a>", 30000)
                                               + juce::String::repeatedString ("</a>", 30000) + "</TavikHandpanState>") });
    return fixtures;
}

void checkHostileStates (juce::AudioPluginInstance& plugin, const std::function<void (bool, const juce::String&)>& check)
{
    const auto valid = componentState (plugin);
    check (valid.getSize() > 32, "the plug-in hands out a component state");
    // stateFixtures reads the length at offset 4, so a chunk too short for that must not reach it.
    if (valid.getSize() <= 32)
        return;

    const auto parameters = parameterValues (plugin);
    for (const auto& fixture : stateFixtures (valid))
    {
        setComponentState (plugin, fixture.chunk);
        check (componentState (plugin) == valid && parameterValues (plugin) == parameters,
               juce::String ("a damaged state changes nothing: ") + fixture.what);
    }
}
} // namespace hostile
