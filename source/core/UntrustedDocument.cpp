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

/** The characters an XML document may hold (a tab, line breaks, and the rest of Unicode above
    the controls, without surrogates and the two non-characters U+FFFE and U+FFFF). */
bool isXmlCharacter (juce::uint32 c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

/** True when p (at an '&') opens one of the five predefined references or a numeric one to a
    character a document may hold. */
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
    juce::uint64 value = 0;
    while (p < end && (hex ? isHexDigit (*p) : isDigit (*p)))
    {
        value = value * (hex ? 16u : 10u)
                + (juce::uint64) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);
        ++p;
        if (++digits > 8)
            return false;
    }
    return digits > 0 && p < end && *p == ';' && isXmlCharacter ((juce::uint32) value);
}

/** Decodes the UTF-8 sequence at p (p < end), strictly: no overlong forms, no surrogates, nothing
    above U+10FFFF, no sequence cut short. Answers the code point and moves p past it, or
    answers 0xFFFFFFFF (p unchanged) for anything else. */
juce::uint32 nextCodePoint (const char*& p, const char* end) noexcept
{
    constexpr juce::uint32 invalid = 0xFFFFFFFF;
    const auto lead = (unsigned char) *p;
    if (lead < 0x80)
    {
        ++p;
        return lead;
    }

    int extra = 0;
    juce::uint32 c = 0, lowest = 0;
    if ((lead & 0xE0) == 0xC0)
        extra = 1, c = lead & 0x1Fu, lowest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        extra = 2, c = lead & 0x0Fu, lowest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        extra = 3, c = lead & 0x07u, lowest = 0x10000;
    else
        return invalid;

    if (end - p <= extra)
        return invalid;
    for (int i = 1; i <= extra; ++i)
    {
        const auto next = (unsigned char) p[i];
        if ((next & 0xC0) != 0x80)
            return invalid;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return invalid;
    p += extra + 1;
    return c;
}

bool holdsOnlyXmlCharacters (const char* p, const char* end) noexcept
{
    while (p < end)
        if (! isXmlCharacter (nextCodePoint (p, end)))
            return false;
    return true;
}

const char* skipByteOrderMark (const char* p, const char* end) noexcept
{
    return startsWith (p, end, "\xEF\xBB\xBF") ? p + 3 : p;
}

bool isNameStart (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (unsigned char) c >= 0x80;
}
bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** Past an XML name that starts at p; p itself when none starts there. */
const char* skipName (const char* p, const char* end) noexcept
{
    if (p == end || ! isNameStart (*p))
        return p;
    while (p < end && isNameChar (*p))
        ++p;
    return p;
}

const char* skipSpace (const char* p, const char* end) noexcept
{
    while (p < end && isSpace (*p))
        ++p;
    return p;
}

/** The most attributes one element may carry (the instrument's own carry at most nine). */
constexpr int maximumAttributes = 64;

/** Reads one tag from just after its '<' to just after its '>': a closing tag "</name>", or an
    opening or empty tag "<name attr="value" ... >" whose attributes each have a name, an '=' and
    a quoted value without a raw '<' and with plain references only, and no name twice. Answers
    where the tag ends, or nullptr when it is not well formed. */
const char* readTag (const char* p, const char* end, bool& closing, bool& empty) noexcept
{
    closing = p < end && *p == '/';
    if (closing)
        ++p;

    const auto* nameEnd = skipName (p, end);
    if (nameEnd == p)
        return nullptr;
    p = nameEnd;

    if (closing)
    {
        p = skipSpace (p, end);
        return p < end && *p == '>' ? p + 1 : nullptr;
    }

    std::pair<const char*, size_t> names[maximumAttributes];
    int count = 0;
    for (;;)
    {
        const auto* afterSpace = skipSpace (p, end);
        if (afterSpace == end)
            return nullptr;
        if (*afterSpace == '>' || *afterSpace == '/')
        {
            empty = *afterSpace == '/';
            if (empty && (afterSpace + 1 == end || afterSpace[1] != '>'))
                return nullptr;
            return afterSpace + (empty ? 2 : 1);
        }

        // An attribute: always apart from what precedes it.
        if (afterSpace == p || count == maximumAttributes)
            return nullptr;
        p = afterSpace;
        const auto* attributeEnd = skipName (p, end);
        if (attributeEnd == p)
            return nullptr;
        const auto length = (size_t) (attributeEnd - p);
        for (int i = 0; i < count; ++i)
            if (names[i].second == length && std::memcmp (names[i].first, p, length) == 0)
                return nullptr;
        names[count++] = { p, length };

        p = skipSpace (attributeEnd, end);
        if (p == end || *p != '=')
            return nullptr;
        p = skipSpace (p + 1, end);
        if (p == end || (*p != '"' && *p != '\''))
            return nullptr;

        const char quote = *p++;
        for (; p < end && *p != quote; ++p)
            if (*p == '<' || (*p == '&' && ! isPlainReference (p, end)))
                return nullptr;
        if (p == end)
            return nullptr;
        ++p;
    }
}

bool isSafeXml (const char* p, const char* end)
{
    // The parsers read text up to its first zero byte.
    end = std::find (p, end, '\0');
    p = skipByteOrderMark (p, end);

    // JUCE's reader measures and steps through text by its UTF-8 lead bytes: a broken sequence
    // makes the two disagree and carries it past the end.
    if (! holdsOnlyXmlCharacters (p, end))
        return false;

    // The declaration JUCE writes at the head of every document is the one instruction allowed.
    auto* start = skipSpace (p, end);
    if (startsWith (start, end, "<?xml") && end - start > 5 && isSpace (start[5]))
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

        // Document types, entity declarations and processing instructions are refused with
        // everything else that is not a well-formed tag.
        bool closing = false, empty = false;
        const auto* after = readTag (p + 1, end, closing, empty);
        if (after == nullptr)
            return false;

        if (closing)
            depth = std::max (0, depth - 1);
        else if (! empty && ++depth > maximumDocumentDepth)
            return false;

        p = after;
    }

    return true;
}

bool isSafeJson (const char* p, const char* end)
{
    end = std::find (p, end, '\0');
    if (! isValidUtf8 (p, (size_t) (end - p)))
        return false;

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

bool isValidUtf8 (const void* data, size_t size) noexcept
{
    const auto* p = static_cast<const char*> (data);
    const auto* end = p + size;
    while (p < end)
        if (nextCodePoint (p, end) == 0xFFFFFFFF)
            return false;
    return true;
}

juce::String textWithoutByteOrderMark (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto* text = skipByteOrderMark (bytes, bytes + size);
    return juce::String::fromUTF8 (
        text, (int) std::min<size_t> ((size_t) (bytes + size - text), (size_t) std::numeric_limits<int>::max()));
}
} // namespace handpan
