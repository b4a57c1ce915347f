#include "json_text.h"

#include "json_string.h"

void append_json_string(std::string& out, const QString& text)
{
    json_string::appendUtf16(out, reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}
