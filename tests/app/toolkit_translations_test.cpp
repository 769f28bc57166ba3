// The toolkit's own texts follow the desktop's language.

#include "toolkit_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

// Installs the toolkit's translations for a given locale and checks the texts Qt then puts on
// standard buttons and in its file dialog. The German case depends on Qt's catalogue being on the
// machine and is skipped without it.
TEST(ToolkitTranslationsTest, GermanDesktopGetsGermanButtons) {
    const QString german =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    if (!QFile::exists(german)) {
        GTEST_SKIP() << german.toStdString()
                     << " is missing: install qt6-translations-l10n (scripts/deps.sh)";
    }
    QTranslator* translator = InstallToolkitTranslations(QLocale(QStringLiteral("de_DE")));
    ASSERT_NE(translator, nullptr);

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));

    // A translator applies to the whole application, so it is taken out before it is deleted. A
    // box built afterwards must be English again.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QMessageBox english;
    english.setStandardButtons(QMessageBox::Yes);
    EXPECT_EQ(english.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
}

// Null tells the caller that there is no translator to remove or delete.
TEST(ToolkitTranslationsTest, LanguageWithoutTranslationInstallsNothing) {
    EXPECT_EQ(InstallToolkitTranslations(QLocale(QStringLiteral("tlh"))), nullptr);
}

}  // namespace
