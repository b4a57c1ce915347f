/*
 * Passes the text's UTF-16 units and their count to the escaper.
 */
#include "json_text.h"

#include "json_string.h"

void appendJsonString(std::string& out, const QString& text)
{
    jsonl::appendUtf16(out, reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}
