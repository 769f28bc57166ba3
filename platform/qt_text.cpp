// The system's Windows-1252 text to QString and back, where it meets Qt.

#include "qt_text.h"

#include <QFile>

#include "cp1252.h"

QString ToQString(std::string_view cp1252) {
    const std::u16string utf16 = Cp1252ToUtf16(cp1252);
    return QString(reinterpret_cast<const QChar*>(utf16.data()), qsizetype(utf16.size()));
}

std::string FromQString(const QString& text) {
    return Utf16ToCp1252(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

std::string PathText(const std::string& path) {
    return FromQString(QFile::decodeName(QByteArray::fromStdString(path)));
}
