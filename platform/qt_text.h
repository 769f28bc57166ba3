#pragma once

// The widget boundary: the system's Windows-1252 text to QString and back.

#include <QString>
#include <string>
#include <string_view>

QString ToQString(std::string_view cp1252);
// A character outside Windows-1252 becomes "?".
std::string FromQString(const QString& text);
