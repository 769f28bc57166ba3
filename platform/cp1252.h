// Windows-1252, the code page of all the system's text, to and from UTF-16
// and QString. The five bytes Windows-1252 leaves undefined (81, 8D, 8F, 90,
// 9D) map to U+0081, U+008D, U+008F, U+0090 and U+009D and back, as
// Windows maps them.

#pragma once

#include <string>
#include <string_view>

// Every byte maps to exactly one UTF-16 unit.
std::u16string Cp1252ToUtf16(std::string_view text);

// A character outside Windows-1252 becomes "?" (the strict form, used for
// text typed into the widgets).
std::string Utf16ToCp1252(std::u16string_view text);

// As Windows' WideCharToMultiByte for code page 1252 with its best-fit
// table: a character outside Windows-1252 becomes its best-fit letter (Ā →
// A, Γ → G), else "?". A surrogate pair is one character. Used where INI
// text is read through the ANSI profile functions.
std::string Utf16ToCp1252BestFit(std::u16string_view text);
// The same unit by unit, as Wine's ANSI registry functions convert: each
// unit of a surrogate pair gives a "?" of its own.
std::string Utf16ToCp1252BestFitUnits(std::u16string_view text);
