#pragma once

#include <juce_core/juce_core.h>

namespace handpan
{
/** How deep elements (XML) or arrays and objects (JSON) may nest in a document from outside.
    The instrument's own documents need three levels. */
inline constexpr int maximumDocumentDepth = 64;

enum class DocumentKind
{
    xml,       ///< XML text in UTF-8, optionally behind a byte-order mark
    binaryXml, ///< XML text inside JUCE's binary wrapper (the host state)
    json       ///< JSON text in UTF-8
};

/** The one check every document from outside passes before a parser sees its bytes (host
    state, preset files, the custom tunings file). JUCE's parsers recurse once per nesting level
    and its XML reader can loop forever on some processing instructions, so a cheap single pass
    refuses:
    - nesting deeper than maximumDocumentDepth;
    - text that is not valid UTF-8 (overlong forms, surrogates and cut sequences included);
    - in XML: any processing instruction but a leading XML declaration, document type and entity
      declarations, entity references other than the five predefined and numeric ones, numeric
      references and raw characters that XML does not allow (controls but tab and line breaks,
      surrogates, U+FFFE and U+FFFF, anything above U+10FFFF), and any tag that is not well
      formed: a tag without a name, an attribute without a name, an '=' or a quoted value, a raw
      '<' inside a value, an attribute twice in one element, more than 64 attributes;
    - constructs left open at the end (a tag, comment, section or string).
    True when the parser may be given the document; false means it is invalid. */
bool isSafeToParse (const void* data, size_t size, DocumentKind kind);

/** True when the bytes are valid UTF-8 (strictly: no overlong forms, surrogates or values above
    U+10FFFF, no sequence cut short). */
bool isValidUtf8 (const void* data, size_t size) noexcept;

/** The bytes after a UTF-8 byte-order mark (the text itself when there is none). */
juce::String textWithoutByteOrderMark (const void* data, size_t size);
} // namespace handpan
