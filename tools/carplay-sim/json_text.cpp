/*
 * Writes UTF-16 text as a quoted JSON literal in UTF-8 at the end of the caller's buffer.
 * append_json_string() alternates between copying a run of units that plain() accepts and encoding
 * the one unit, or surrogate pair, that ended the run. escapeUnit() covers the cases that need a
 * hex escape.
 */
#include "json_text.h"

namespace {
const char kHex[] = "0123456789abcdef";

bool plain(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

void escapeUnit(std::string& out, char16_t unit)
{
    // One hex digit per four bits, highest first, so 0x1f ends in 001f. The array has no
    // terminator, so its size is exactly the six bytes to append.
    const char text[] = {'\\', 'u', kHex[unit >> 12], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf],
                         kHex[unit & 0xf]};
    out.append(text, sizeof text);
}
} // namespace

void append_json_string(std::string& out, const QString& text)
{
    const char16_t* unit = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = unit + text.size();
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
            // The text may end with a run; without this the read below would go past it.
            if (unit == end)
                break;
        }
        const char16_t c = *unit++;
        if (c < 0x80) {
            out.push_back('\\');
            switch (c) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '\b': out.push_back('b'); break;
            case '\f': out.push_back('f'); break;
            case '\n': out.push_back('n'); break;
            case '\r': out.push_back('r'); break;
            case '\t': out.push_back('t'); break;
            default:
                // Takes back the backslash pushed above, since escapeUnit() writes its own.
                out.pop_back();
                escapeUnit(out, c);
            }
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0xd800 || c >= 0xe000) {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0xdc00 && unit != end && *unit >= 0xdc00 && *unit < 0xe000) {
            // Joins a high and a low surrogate and consumes both: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600, written as F0 9F 98 80.
            const char32_t code = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (char32_t(*unit++) - 0xdc00);
            out.push_back(static_cast<char>(0xf0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
        } else {
            escapeUnit(out, c);
        }
    }
    out.push_back('"');
}
