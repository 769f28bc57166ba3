// The text conversions between ICQ's custom status values and the status
// table. Pure functions over Windows-1252 bytes.

#pragma once

#include <array>
#include <string>

#include "registry_store.h"

// One letter ICQ stores as its two UTF-8 bytes while the table holds it as
// its single Windows-1252 byte.
struct UmlautPair {
    char tableByte;
    const char* registryBytes;  // two bytes, NUL-terminated
};

// The seven letters that are converted, in the order they are applied:
// ä ö ü Ä Ö Ü ß. No other byte is touched in either direction.
extern const std::array<UmlautPair, 7> UmlautTable;

// Which part of an entry a value holds; a binary message loses its last byte.
enum class StatusTextPart { Title, Message };

// Registry value -> table text, decided by the value's own type:
// - Binary: a title takes all bytes, a message all but the last (a value of
//   zero or one byte gives an empty message); every 0x00 becomes CR LF.
// - String: the text up to its first NUL.
// - Anything else (missing, expandable string, DWORD, unknown): empty.
// Then every UTF-8 pair of UmlautTable becomes its single byte.
// `data` is the value's raw bytes for Binary and its text for String.
std::string DecodeStatusText(RegDataType type, std::string data, StatusTextPart part);

// Table text -> string value to write: every single byte of UmlautTable
// becomes its two UTF-8 bytes; nothing else changes (CR LF stays, no NUL is
// added).
std::string EncodeStatusText(const std::string& text);
