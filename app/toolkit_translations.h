// The toolkit's own texts (standard buttons, file dialogs, its error texts)
// in the desktop's language, as Qt's translations provide them.

#pragma once

class QLocale;
class QTranslator;

// Loads Qt's translation for `locale` (qtbase_<language>.qm from Qt's
// translation folder, Debian's qt6-translations-l10n) and installs it in
// the application. Returns the installed translator (owned by the
// application); null when there is none for the language, and the toolkit
// then speaks English.
QTranslator* InstallToolkitTranslations(const QLocale& locale);
