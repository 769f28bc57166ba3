// The widget boundary: the system's Windows-1252 text to QString and back.

#pragma once

#include <QString>
#include <string>
#include <string_view>

QString ToQString(std::string_view cp1252);
// A character outside Windows-1252 becomes "?".
std::string FromQString(const QString& text);

// A path (the file system's bytes, UTF-8) as Windows-1252 text, for where a
// path meets a message: "Gr\xC3\xBC\xC3\x9F" "e.txt" becomes
// "Gr\xFC\xDF" "e.txt". A character outside Windows-1252 becomes "?".
std::string PathText(const std::string& path);
