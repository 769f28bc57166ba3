// The texts message boxes are composed from, built-in German until a language is applied.

#include "message_texts.h"

#include <utility>

#include "build_config.h"

namespace {

// Built-in German texts, Windows-1252 (\xE4 ä, \xF6 ö, \xFC ü, \xDF ß).
const std::vector<std::pair<std::string, std::string>>& BuiltIns() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"#43", "Statusicon Nr. "},
        {"#34", "auf Version"},
        {"#35", "aktuallisieren"},
        {"#36",
         "Updatepr\xFC"
         "fung abgeschlossen!"},
        {"#37", "Keine Updates vorhanden!"},
        {"#38", "Fehler beim Herunterladen der Daten"},
        {"#39",
         "Pr\xFC"
         "fen sie Ihre Internetverbindung!"},
        {"#url", QUENDEL_CHANGE_PAGE_URL},
        {"#m00", "Achtung!"},
        {"#m01", "Die Version ihrer Sprachdatei ist falsch"},
        {"#m02", "sie k\xF6nnte inkompatibel sein"},
        {"#m03", "Aktuelle Statusmeldungen gehen verloren!"},
        {"#m04", "Wollen sie diese vorher speichern?"},
        {"#m05", "ist keine korrekte Statusdatei!"},
        {"#m06", "Updates vorhanden!"},
        {"#m07", "Wollen sie jetzt auf"},
        {"#m08", "aktualisieren?"},
        {"#m09", "Info!"},
        {"#m10", "Sie haben das Programm zu ersten mal nach dem Verwenden"},
        {"#m11", " des ICQ eigenen Quendels gestartet. Sollen die"},
        {"#m12", "       Daten in einem Backup gespeichert werden?"},
        {"#m13",
         "Das Update konnte nicht gepr\xFC"
         "ft werden und wurde nicht installiert."},
        {"#m14",
         "Diese Installation wird \xFC"
         "ber die Paketverwaltung des Systems aktualisiert. "
         "Es wurde nichts heruntergeladen."},
        {"#41", "Keine ICQ Nr. gefunden!"},
        // The question before unapplied changes of the table would be lost.
        {"#m15",
         "Die Tabelle enth\xE4lt \xC4nderungen, die noch nicht \xFC"
         "bernommen sind."},
        {"#m16",
         "Jetzt \xFC"
         "bernehmen? (Nein verwirft sie)"},
        // A status file name that names a folder ("%1").
        {"#m17", "\"%1\" ist ein Ordner, keine Statusdatei."},
        // The update dialog after the user's own Abbrechen, and after a
        // download larger than any update file.
        {"#u1",
         "Die Updatepr\xFC"
         "fung wurde abgebrochen."},
        {"#u2", "Die Datei ist zu gro\xDF."},
        // Names a screen reader gives the controls of entry %1 and the two
        // tables (entries %1 to %2).
        {"#a1", "Eintrag %1"},
        {"#a2", "Eintrag %1 bearbeiten"},
        {"#a3", "Eintr\xE4ge %1 bis %2"},
        // ... the icon of entry %1, and the restore button of backup slot %1.
        {"#a4", "Symbol von Eintrag %1"},
        {"#a5", "Slot %1 wiederherstellen"},
        // The line under the tables naming the Wine prefix in use, and how
        // its registry is reached while its Wine runs.
        {"#p1", "Wine-Umgebung:"},
        {"#p2",
         "\xFC"
         "ber das laufende Wine"},
        // The dialog that chooses the Wine prefix, and the messages about it.
        {"#p3", "Wine-Umgebung w\xE4hlen"},
        {"#p4", "Wine-Umgebungen mit ICQ-Konten:"},
        {"#p5", "Ordner"},
        {"#p6", "Art"},
        {"#p7", "Konten"},
        {"#p8", "In Gebrauch:"},
        {"#p9", "keine ICQ-Konten"},
        {"#p10", "Ordner w\xE4hlen\x85"},
        {"#p11", "Der Ordner %1 ist keine Wine-Umgebung:"},
        {"#p12", "keine Wine-Umgebung"},
        {"#p13", "Gesucht in:"},
        {"#p14", "In anderen Wine-Umgebungen gibt es ICQ-Konten. Eine davon w\xE4hlen?"},
        {"#p15", "er enth\xE4lt keine user.reg und system.reg."},
        // The prefix of a run that is none: named on the command line or in
        // WINEPREFIX ("#p11" "#p15" naming "%1 aus WINEPREFIX"), or chosen
        // last and gone; then the question after it in the window, and the
        // hint after it on the command line.
        {"#p16", "%1 aus WINEPREFIX"},
        {"#p17",
         "Die zuletzt gew\xE4hlte Wine-Umgebung %1 gibt es nicht mehr (sie enth\xE4lt keine "
         "user.reg und system.reg)."},
        {"#p18", "Eine andere Wine-Umgebung w\xE4hlen?"},
        {"#p19", "Mit --prefix DIR w\xE4hlen Sie eine andere."},
        // The command line's help: the call, what the program does, the
        // heading of the options, each option's description ("%1" the
        // version) and the exit codes.
        {"#c1", "Aufruf: quendel [--prefix DIR] [BEFEHL]"},
        {"#c2",
         "Bearbeitet die eigenen Statusmeldungen von ICQ 5.1 in einer Wine-Umgebung. Ohne Befehl "
         "\xF6"
         "ffnet sich das Fenster. Die Befehle brauchen keine Anzeige."},
        {"#c3", "Optionen:"},
        {"#c4", "Zeigt diese Hilfe und endet."},
        {"#c5", "Zeigt die Version (\"%1\") und endet."},
        {"#c6",
         "Nimmt f\xFCr diesen Lauf die Wine-Umgebung DIR, f\xFCr das Fenster wie f\xFCr einen "
         "Befehl."},
        {"#c7",
         "Listet die gefundenen Wine-Umgebungen mit ICQ-Konten, je Zeile Pfad, Art und Zahl der "
         "Konten (durch Tabulatoren getrennt; eine unlesbare user.reg mit dem Grund dahinter)."},
        {"#c8",
         "Listet die Konten der benutzten Wine-Umgebung, je Zeile Nummer und Name, wie die "
         "Kontoauswahl sie zeigt."},
        {"#c9",
         "Schreibt die Statusliste des Kontos als Statusdatei FILE, genau wie \"Speichern\" "
         "(\".icq\" wird angeh\xE4ngt, wenn FILE nicht darauf endet)."},
        {"#c10",
         "Liest die Statusdatei FILE in die Statusliste des Kontos, wie \"Laden\", und \xFC"
         "bernimmt sie wie \"\xC4nderungen \xFC"
         "bernehmen\", mit Backup. L\xE4uft ein wineserver f\xFCr die Wine-Umgebung, geht das "
         "\xFC"
         "ber das laufende Wine."},
        {"#c11",
         "Das Konto (die ICQ-Nummer) f\xFCr --export und --import; sonst das Startkonto, das das "
         "Fenster w\xE4hlen w\xFCrde."},
        {"#c12",
         "Exit-Status: 0 erledigt, 1 Fehler (die Meldung steht auf der Standardfehlerausgabe), 2 "
         "falscher Aufruf."},
        // A wrong call ("%1" the option or argument as given), and the hint
        // after it.
        {"#c13", "Unbekannte Option \"%1\"."},
        {"#c14", "Unbekannte Optionen: %1."},
        {"#c15", "Nach \"%1\" fehlt ein Wert."},
        {"#c16", "Nach \"%1\" ist kein Wert erlaubt."},
        {"#c17", "Unerwartetes Argument: %1"},
        {"#c18", "Nur ein Befehl auf einmal."},
        {"#c19", "%1 ist mehrfach angegeben."},
        {"#c20", "--prefix braucht einen Ordner."},
        {"#c21", "--account braucht eine ICQ-Nummer."},
        {"#c22", "--account gilt nur mit --export oder --import."},
        {"#c23", "--export und --import brauchen einen Dateinamen."},
        {"#c24", "Mehr mit quendel --help."},
        // The commands' own messages: an account missing from the prefix
        // ("%1" the number, "%2" the prefix), and an empty list of prefixes
        // (followed by "#p13" and the places searched).
        {"#c25", "Das Konto %1 gibt es in der Wine-Umgebung %2 nicht."},
        {"#c26", "Keine Wine-Umgebung mit ICQ-Konten gefunden."},
    };
    return texts;
}

}  // namespace

std::string MessageTexts::BuiltIn(const std::string& key) {
    for (const auto& [k, text] : BuiltIns()) {
        if (k == key) return text;
    }
    return {};
}

const std::vector<std::string>& MessageTexts::Keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& entry : BuiltIns()) out.push_back(entry.first);
        return out;
    }();
    return keys;
}

std::string MessageTexts::Get(const std::string& key) const {
    auto it = texts_.find(key);
    return it != texts_.end() ? it->second : BuiltIn(key);
}

void MessageTexts::Set(const std::string& key, const std::string& text) {
    texts_[key] = text;
}

void MessageTexts::Reset() {
    texts_.clear();
}

MessageTexts& Texts() {
    static MessageTexts texts;
    return texts;
}

std::string TextWith(const std::string& key, const std::string& first, const std::string& second) {
    const std::string text = Texts().Get(key);
    std::string out;
    out.reserve(text.size() + first.size() + second.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && (next == '1' || next == '2')) {
            out += next == '1' ? first : second;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
