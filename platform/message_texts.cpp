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
