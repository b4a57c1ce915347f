#include "store_grammar.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace hu::store {

namespace {

Section* findSection(Content& content, const char* name)
{
    for (Section& section : content) {
        if (section.name == name)
            return &section;
    }
    return nullptr;
}

void trim(const char*& begin, const char*& end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
}

std::string trimmed(const char* begin, const char* end)
{
    trim(begin, end);
    return std::string(begin, end);
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// A control character other than the blank a tab is: a file holding one
// was not written by the store, and a line holding one reads as nothing.
bool holdsControl(const char* begin, const char* end)
{
    for (const char* c = begin; c < end; ++c) {
        if (*c != '\t' && isControl(static_cast<unsigned char>(*c)))
            return true;
    }
    return false;
}

bool holdsAnyControl(const char* text)
{
    for (; *text; ++text) {
        if (isControl(static_cast<unsigned char>(*text)))
            return true;
    }
    return false;
}

} // namespace

Entry* findEntry(Content& content, const char* section, const char* key)
{
    if (!section || !key)
        return nullptr;
    Section* found = findSection(content, section);
    if (!found)
        return nullptr;
    for (Entry& entry : found->entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

const Entry* findEntry(const Content& content, const char* section, const char* key)
{
    return findEntry(const_cast<Content&>(content), section, key);
}

Section& sectionFor(Content& content, const std::string& name)
{
    if (Section* found = findSection(content, name.c_str()))
        return *found;
    content.push_back(Section{name, {}});
    return content.back();
}

void addEntry(Content& content, const std::string& section, std::string key, std::string value)
{
    Section& target = sectionFor(content, section);
    for (const Entry& entry : target.entries) {
        if (entry.key == key)
            return;
    }
    target.entries.push_back(Entry{std::move(key), std::move(value)});
}

void addMissing(Content& content, const Content& defaults)
{
    for (const Section& section : defaults) {
        sectionFor(content, section.name);
        for (const Entry& entry : section.entries)
            addEntry(content, section.name, entry.key, entry.value);
    }
}

Content parse(const char* data, size_t size, bool whole_lines_only)
{
    Content content;
    bool in_section = false;
    std::string section;
    size_t pos = 0;
    while (pos < size) {
        const char* line = data + pos;
        const void* feed = memchr(line, '\n', size - pos);
        size_t length = feed ? static_cast<size_t>(static_cast<const char*>(feed) - line) : size - pos;
        pos += length + 1;
        if (!feed && whole_lines_only)
            break;
        // Only the CR of a "\r\n" belongs to the line end; any other CR is text.
        if (feed && length > 0 && line[length - 1] == '\r')
            --length;
        // A line holding a NUL, a CR or another control character could not
        // be written back as it reads.
        if (length + 1 > kMaxLineBytes || holdsControl(line, line + length))
            continue;
        const char* end = line + length;
        const char* first = line;
        const char* last = end;
        trim(first, last);
        if (last - first >= 2 && first[0] == '[' && last[-1] == ']') {
            section.assign(first + 1, last - 1);
            in_section = true;
            sectionFor(content, section);
            continue;
        }
        const char* equals = static_cast<const char*>(memchr(line, '=', length));
        if (!equals || !in_section)
            continue;
        std::string key = trimmed(line, equals);
        if (key.empty())
            continue;
        const char* value = equals + 1;
        if (value < end && *value == ' ')
            ++value;
        addEntry(content, section, std::move(key), std::string(value, end));
    }
    return content;
}

// A key line never reads as a section: a key read from a file that starts
// with "[" came from a line that did not end in "]", and the setter refuses
// such keys.
std::string serialise(const Content& content)
{
    std::string text;
    for (const Section& section : content) {
        text += '[' + section.name + "]\n";
        for (const Entry& entry : section.entries) {
            // A line without a key reads as nothing, and would take its value with it.
            if (entry.key.empty())
                continue;
            // A line read as "key=value" may be too long once spaced out;
            // written tight it is never longer than the line it came from.
            const char* separator = " = ";
            if (entry.key.size() + 3 + entry.value.size() + 1 > kMaxLineBytes)
                separator = !entry.value.empty() && entry.value[0] == ' ' ? "= " : "=";
            text += entry.key + separator + entry.value + '\n';
        }
    }
    return text;
}

bool writableEntry(const char* section, const char* key, const char* value)
{
    if (!section || !key || !value || !*section || !*key)
        return false;
    // A line end would start a new line; any control character makes the
    // line unreadable.
    if (holdsAnyControl(section) || holdsAnyControl(key) || holdsAnyControl(value))
        return false;
    if (strchr(section, ']') || strchr(key, '='))
        return false;
    const size_t value_length = strlen(value);
    std::string name(key);
    if (name[0] == '[' || trimmed(name.data(), name.data() + name.size()) != name)
        return false;
    return name.size() + 3 + value_length + 1 <= kMaxLineBytes;
}

size_t cutLength(const std::string& value, size_t room)
{
    if (value.size() <= room)
        return value.size();
    // Back over the continuation bytes to the start of the character the cut falls into.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xc0) == 0x80)
        --cut;
    return cut;
}

bool parseInteger(const std::string& text, int* out)
{
    if (text.empty() || !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace hu::store
