// German reasons for errno values, and for the strerror texts that carry
// them through the file service.

#include "error_reason.h"

#include <cerrno>
#include <cstring>

std::string GermanErrorReason(int error) {
    switch (error) {
        case ENOSPC:
            return "Kein Speicherplatz mehr auf dem Datentr\xE4ger";
        case EDQUOT:
            return "Das Speicherkontingent ist ersch\xF6pft";
        case EACCES:
        case EPERM:
            return "Zugriff verweigert";
        case EROFS:
            return "Der Datentr\xE4ger ist schreibgesch\xFCtzt";
        case EIO:
            return "Ein-/Ausgabefehler des Datentr\xE4gers";
        case ENOENT:
            return "Die Datei oder der Ordner ist nicht vorhanden";
        case ENOTDIR:
            return "Ein Teil des Pfades ist kein Ordner";
        case EXDEV:
            return "Die Dateien liegen auf verschiedenen Datentr\xE4gern";
        case EFBIG:
            return "Die Datei ist zu gro\xDF";
        case EMFILE:
        case ENFILE:
            return "Zu viele ge\xF6"
                   "ffnete Dateien";
        case ENAMETOOLONG:
            return "Der Dateiname ist zu lang";
        case ETXTBSY:
        case EBUSY:
            return "Die Datei wird gerade verwendet";
        case EISDIR:
            return "Unter diesem Namen steht ein Ordner";
        case ESPIPE:  // what the file service reports for a pipe or a device
            return "Unter diesem Namen steht keine gew\xF6hnliche Datei";
        case ENOMEM:
            return "Nicht genug Arbeitsspeicher";
        case ELOOP:
            return "Zu viele symbolische Verkn\xFCpfungen";
        default:
            return {};
    }
}

std::string GermanErrorReasonForText(const std::string& systemText) {
    // Every errno value is tried (they all lie below 256), so that the
    // switch above stays the one list of errors with a reason.
    for (int error = 1; error < 256; ++error) {
        if (systemText == std::strerror(error)) return GermanErrorReason(error);
    }
    return {};
}

std::string WithGermanReason(const std::string& message, const std::string& reason) {
    return reason.empty() ? message : message + ": " + reason;
}
