#include "core/UntrustedDocument.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace handpan
{
namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

bool startsWith (const char* p, const char* end, const char* literal) noexcept
{
    const auto length = std::strlen (literal);
    return (size_t) (end - p) >= length && std::memcmp (p, literal, length) == 0;
}

/** Where the literal next begins at or after p, or nullptr. */
const char* find (const char* p, const char* end, const char* literal) noexcept
{
    const auto* found = std::search (p, end, literal, literal + std::strlen (literal));
    return found == end ? nullptr : found;
}

bool isHexDigit (char c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c) >= 0;
}
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

/** True when p (at an '&') opens one of the five predefined references or a numeric one. */
bool isPlainReference (const char* p, const char* end) noexcept
{
    for (const auto* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWith (p, end, name))
            return true;

    if (! startsWith (p, end, "&#"))
        return false;

    p += 2;
    const bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex)
        ++p;

    int digits = 0;
    while (p < end && (hex ? isHexDigit (*p) : isDigit (*p)))
    {
        ++p;
        if (++digits > 8)
            return false;
    }
    return digits > 0 && p < end && *p == ';';
}

const char* skipByteOrderMark (const char* p, const char* end) noexcept
{
    return startsWith (p, end, "\xEF\xBB\xBF") ? p + 3 : p;
}

bool isSafeXml (const char* p, const char* end)
{
    // The parsers read text up to its first zero byte.
    end = std::find (p, end, '\0');
    p = skipByteOrderMark (p, end);

    // The declaration JUCE writes at the head of every document is the one instruction allowed.
    auto* start = p;
    while (start < end && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) *start))
        ++start;
    if (startsWith (start, end, "<?xml") && end - start > 5
        && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) start[5]))
    {
        const auto* close = find (start + 5, end, "?>");
        if (close == nullptr)
            return false;
        p = close + 2;
    }

    int depth = 0;
    while (p < end)
    {
        if (*p == '&')
        {
            if (! isPlainReference (p, end))
                return false;
            ++p;
            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, end, "<!--") || startsWith (p, end, "<![CDATA["))
        {
            const bool comment = p[2] == '-';
            const auto* close = find (p + 4, end, comment ? "-->" : "]]>");
            if (close == nullptr)
                return false;
            p = close + 3;
            continue;
        }

        // Document types, entity declarations and processing instructions.
        if (end - p < 2 || p[1] == '!' || p[1] == '?')
            return false;

        // A tag, up to its '>' outside quoted attribute values.
        const bool closing = p[1] == '/';
        char quote = 0;
        const char* q = p + 1;
        for (; q < end; ++q)
        {
            if (quote != 0)
            {
                if (*q == quote)
                    quote = 0;
                else if (*q == '&' && ! isPlainReference (q, end))
                    return false;
            }
            else if (*q == '"' || *q == '\'')
                quote = *q;
            else if (*q == '>')
                break;
            else if (*q == '<')
                return false;
        }
        if (q == end)
            return false;

        if (closing)
            depth = std::max (0, depth - 1);
        else if (q[-1] != '/' && ++depth > maximumDocumentDepth)
            return false;

        p = q + 1;
    }

    return true;
}

bool isSafeJson (const char* p, const char* end)
{
    end = std::find (p, end, '\0');

    int depth = 0;
    char quote = 0;
    for (; p < end; ++p)
    {
        const char c = *p;
        if (quote != 0)
        {
            if (c == '\\')
                ++p;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > maximumDocumentDepth)
            return false;
        else if (c == ']' || c == '}')
            depth = std::max (0, depth - 1);
    }

    return quote == 0;
}
} // namespace

bool isSafeToParse (const void* data, size_t size, DocumentKind kind)
{
    if (data == nullptr)
        return size == 0;

    const auto* bytes = static_cast<const char*> (data);

    switch (kind)
    {
        case DocumentKind::xml: return isSafeXml (bytes, bytes + size);

        case DocumentKind::binaryXml:
        {
            // The wrapper's header: a magic number and the length of the text that follows,
            // both little-endian; the reader takes no more text than both sizes allow.
            if (size < 8 || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
                return false;
            const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
            return isSafeXml (bytes + 8, bytes + 8 + std::min (size - 8, length));
        }

        case DocumentKind::json: return isSafeJson (bytes, bytes + size);
    }

    return false;
}

juce::String textWithoutByteOrderMark (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto* text = skipByteOrderMark (bytes, bytes + size);
    return juce::String::fromUTF8 (
        text, (int) std::min<size_t> ((size_t) (bytes + size - text), (size_t) std::numeric_limits<int>::max()));
}
} // namespace handpan
