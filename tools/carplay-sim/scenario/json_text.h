// JSON string literals written straight into a byte buffer, byte for byte as
// QJsonDocument's compact form writes them, without building a document
// (the shared escaper of json_string.h, for Qt's strings).
#pragma once

#include <QString>

#include <string>

// Appends `text` as a quoted JSON string: '"' and '\\' escaped, \b \f \n \r \t
// for those controls and \u00xx for the other ones below 0x20, everything
// else as UTF-8; a lone surrogate as \uxxxx (lower-case hex digits).
void appendJsonString(std::string& out, const QString& text);
