// German reasons for failed file calls, to follow a German message: the
// system's own texts (strerror) are English or in the desktop's language
// and encoding, and never belong inside a Windows-1252 German sentence.

#pragma once

#include <string>

// The German reason for the errno value `error` (Windows-1252), for example
// "Kein Speicherplatz mehr auf dem Datentr\xE4ger" for ENOSPC and "Zugriff
// verweigert" for EACCES. Empty for an error without one: then no reason is
// given at all.
std::string GermanErrorReason(int error);

// The same for a text strerror gave in this process (as the file service
// reports it). Empty when the text is no error we have a reason for.
std::string GermanErrorReasonForText(const std::string& systemText);

// `message` followed by ": " and the German reason, or `message` alone when
// there is none.
std::string WithGermanReason(const std::string& message, const std::string& reason);
