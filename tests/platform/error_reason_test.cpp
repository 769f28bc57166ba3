// German reasons for failed file calls: every error the file service meets
// on a full, broken or read-only disk has one, found from the number and
// from the system's text, and no system text leaks into it.

#include "error_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(GermanErrorReason, CommonFileErrorsHaveAGermanReason) {
    const struct {
        int error;
        const char* reason;
    } cases[] = {
        {ENOSPC, "Kein Speicherplatz mehr auf dem Datentr\xE4ger"},
        {EDQUOT, "Das Speicherkontingent ist ersch\xF6pft"},
        {EACCES, "Zugriff verweigert"},
        {EPERM, "Zugriff verweigert"},
        {EROFS, "Der Datentr\xE4ger ist schreibgesch\xFCtzt"},
        {EIO, "Ein-/Ausgabefehler des Datentr\xE4gers"},
        {EXDEV, "Die Dateien liegen auf verschiedenen Datentr\xE4gern"},
        {ENOENT, "Die Datei oder der Ordner ist nicht vorhanden"},
        {EFBIG, "Die Datei ist zu gro\xDF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        EXPECT_EQ(GermanErrorReason(c.error), c.reason);
        EXPECT_EQ(GermanErrorReasonForText(std::strerror(c.error)), c.reason);
        EXPECT_EQ(
            WithGermanReason("In x kann nicht geschrieben werden", GermanErrorReason(c.error)),
            std::string("In x kann nicht geschrieben werden: ") + c.reason);
    }
}

TEST(GermanErrorReason, UnknownErrorsGiveNoReasonAtAll) {
    EXPECT_EQ(GermanErrorReason(0), "");
    EXPECT_EQ(GermanErrorReason(EPROTO), "");
    EXPECT_EQ(GermanErrorReasonForText(""), "");
    EXPECT_EQ(GermanErrorReasonForText("Something else went wrong"), "");
    EXPECT_EQ(WithGermanReason("In x kann nicht geschrieben werden", ""),
              "In x kann nicht geschrieben werden");
}

}  // namespace
