// JSON string literals written straight into a byte buffer, byte for byte
// as QJsonDocument's compact form writes them: '"' and '\\' escaped, \b \f
// \n \r \t for those controls and \u00xx (lower-case hex digits) for the
// other ones below 0x20, everything else as UTF-8. The one escaper of the
// plug-in's recorder (from UTF-8 bytes), the simulation's trace and
// carplay-sim (from UTF-16 text). Pure: no Qt, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace jsonl {
namespace detail {

constexpr char kHex[] = "0123456789abcdef";

// Copied as they are: printable ASCII but the quote and the backslash.
constexpr bool plain(uint32_t c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

struct PlainBytes
{
    bool plain[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0; c < 256; ++c)
            plain[c] = detail::plain(uint32_t(c));
    }
};
constexpr PlainBytes kPlain;

// Eight plain bytes at once: none below 0x20, none from 0x80, no quote, no backslash.
inline bool plainWord(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr uint64_t ones = ~uint64_t(0) / 255, highs = ones * 0x80;
    auto hasZero = [](uint64_t x) { return (x - ones) & ~x & highs; };
    return !(((w - ones * 0x20) & ~w & highs) | (w & highs) | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')));
}

template <class Out>
__attribute__((hot)) void appendUnitEscape(Out& out, uint32_t unit)
{
    const char text[] = {'\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf],
                         kHex[unit & 0xf]};
    out.append(text, sizeof text);
}

// The escape of an ASCII character that is not plain (a sentence's CR LF:
// on the recorder's line path too).
template <class Out>
__attribute__((hot)) void appendEscape(Out& out, uint32_t c)
{
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: appendUnitEscape(out, c);
    }
}

// The length of the UTF-8 sequence at p (at most n bytes), or 0 when it is
// not a valid one.
inline size_t sequenceLength(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    size_t extra;
    uint32_t code;
    if ((c & 0xe0) == 0xc0)
        extra = 1, code = c & 0x1f;
    else if ((c & 0xf0) == 0xe0)
        extra = 2, code = c & 0x0f;
    else if ((c & 0xf8) == 0xf0)
        extra = 3, code = c & 0x07;
    else
        return 0;
    if (extra >= n)
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3f);
    }
    if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000)
        || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
        return 0;
    return extra + 1;
}

} // namespace detail

// Appends the quoted text of `n` UTF-8 bytes; false (with `out` as it was)
// at the first byte that is not valid UTF-8, or with `textOnly` at a control
// character other than CR, LF and tab. Hot: with the recorder's line path.
// `out` is a std::string or a buffer offering the same size, reserve,
// resize, append and += (the recorder's line on the stack).
template <class Out>
__attribute__((hot)) inline bool appendUtf8(Out& out, const unsigned char* p, size_t n, bool textOnly)
{
    using namespace detail;
    const size_t start = out.size();
    out.reserve(start + n + 2);
    out += '"';
    size_t i = 0;
    while (i < n) {
        // Runs of plain ASCII, the bulk of every sentence, copied at once.
        const size_t run = i;
        while (i + 8 <= n && plainWord(p + i))
            i += 8;
        while (i < n && kPlain.plain[p[i]])
            ++i;
        out.append(reinterpret_cast<const char*>(p) + run, i - run);
        if (i == n)
            break;
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const size_t length = sequenceLength(p + i, n - i);
            if (!length) {
                out.resize(start);
                return false;
            }
            out.append(reinterpret_cast<const char*>(p) + i, length);
            i += length;
            continue;
        }
        if (textOnly && c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            out.resize(start);
            return false;
        }
        appendEscape(out, c);
        ++i;
    }
    out += '"';
    return true;
}

// Appends the quoted text of `n` UTF-16 units; a lone surrogate as \uxxxx.
inline void appendUtf16(std::string& out, const char16_t* unit, size_t n)
{
    using namespace detail;
    const char16_t* const end = unit + n;
    out.push_back('"');
    while (unit != end) {
        // Runs of plain ASCII, the bulk of every sentence, in one step.
        const char16_t* const run = unit;
        while (unit != end && plain(*unit))
            ++unit;
        if (unit != run) {
            const size_t at = out.size(), length = size_t(unit - run);
            out.resize(at + length);
            char* to = &out[at];
            for (size_t i = 0; i < length; ++i)
                to[i] = static_cast<char>(run[i]);
            if (unit == end)
                break;
        }
        const char16_t c = *unit++;
        if (c < 0x80) {
            appendEscape(out, c);
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0xd800 || c >= 0xe000) {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0xdc00 && unit != end && *unit >= 0xdc00 && *unit < 0xe000) {
            const char32_t code = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (char32_t(*unit++) - 0xdc00);
            out.push_back(static_cast<char>(0xf0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
        } else {
            appendUnitEscape(out, c);
        }
    }
    out.push_back('"');
}

} // namespace jsonl
