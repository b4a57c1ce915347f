// The store's one grammar, apart from any file: what a file's text reads
// as, and the text a content is written back as. Both sides of a release
// use it, so whatever is written reads back as it was held.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace hu::store {

// A longer file is read up to this size; the rest reads as missing keys.
constexpr size_t kMaxFileBytes = 64 * 1024;
// A longer line (with its line end) is unreadable.
constexpr size_t kMaxLineBytes = 4 * 1024;

struct Entry
{
    std::string key;
    std::string value;
};

struct Section
{
    std::string name;
    std::vector<Entry> entries;
};

// Sections and their keys in file order; no key twice in a section.
using Content = std::vector<Section>;

const Entry* findEntry(const Content& content, const char* section, const char* key);
Entry* findEntry(Content& content, const char* section, const char* key);

// The section called `name`, appended empty when there is none yet.
Section& sectionFor(Content& content, const std::string& name);

// The first occurrence of a key wins; later duplicates are dropped.
void addEntry(Content& content, const std::string& section, std::string key, std::string value);

// Every section and key of `defaults` that `content` lacks, appended.
void addMissing(Content& content, const Content& defaults);

// A line that, without the blanks around it, is in square brackets names a
// section; any other line with a "=" is a key (blanks around it dropped)
// and its value (one space after the "=" dropped, the rest verbatim). A
// line ends at "\n" or "\r\n". Lines that cannot be read (too long, a
// control character other than a tab, such as NUL or any other CR, no "=",
// an empty key, outside any section) are skipped. With
// `whole_lines_only`, a last line without its line end is a cut write and
// skipped too.
Content parse(const char* data, size_t size, bool whole_lines_only);

// The text `content` is written as: "\n" line ends, one line per section
// and key; an entry without a key is left out.
std::string serialise(const Content& content);

// Whether a set of this section, key and value would read back as written:
// a line end would start a new line (and could plant another key), any
// other control character would make the line unreadable.
bool writableEntry(const char* section, const char* key, const char* value);

// How much of `value` fits `room` bytes without cutting a UTF-8 character:
// the cut moves back to the start of the character it falls into.
size_t cutLength(const std::string& value, size_t room);

// A whole decimal int, sign allowed; false for anything else.
bool parseInteger(const std::string& text, int* out);

} // namespace hu::store
