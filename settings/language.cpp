// Finds the language files and decides which text goes onto which control.

#include "language.h"

#include <map>

#include "build_config.h"
#include "error.h"
#include "file_system.h"
#include "ini_file.h"
#include "message_texts.h"
#include "program_dir.h"
#include "services.h"
#include "settings_file.h"

namespace {

// The suffix is not part of the translatable text: SetTexts appends it after whatever the language
// file supplies, so a translator cannot drop the version number carried by kVersionSuffix.
LanguageTarget Control(int form, const std::string& control, const std::string& suffix = {}) {
    LanguageTarget t;
    t.kind = TargetKind::Control;
    t.form = form;
    t.control = control;
    t.suffix = suffix;
    return t;
}

// Stands for the caption of the window itself, so the control name stays empty and Name() gives
// just "Form" and the number.
LanguageTarget Window(int form, const std::string& suffix = {}) {
    LanguageTarget t;
    t.kind = TargetKind::Window;
    t.form = form;
    t.suffix = suffix;
    return t;
}

// The form is fixed at 1 because both grids of the key table sit in the main window. Columns count
// from 0.
LanguageTarget Heading(const std::string& grid, int column) {
    LanguageTarget t;
    t.kind = TargetKind::GridHeading;
    t.form = 1;
    t.control = grid;
    t.column = column;
    return t;
}

LanguageTarget EditButtons() {
    LanguageTarget t;
    t.kind = TargetKind::EditButtons;
    t.form = 1;
    return t;
}

// The first line is not stored here but looked up by its key in the texts already handled in the
// same pass, so the row of firstLineKey must stand before this one in the key table.
LanguageTarget SecondLine(int form, const std::string& control, const std::string& firstLineKey) {
    LanguageTarget t = Control(form, control);
    t.firstLineKey = firstLineKey;
    return t;
}

// The built-in text is taken from MessageTexts, so it is not written a second time in this table.
// The row's key doubles as the key under which SetTexts stores the text.
LanguageKeyRow Message(const std::string& key) {
    LanguageTarget t;
    t.kind = TargetKind::Message;
    return {key, MessageTexts::BuiltIn(key), {t}};
}

// " 1.2": a blank and the program version.
const std::string kVersionSuffix = std::string(" ") + QUENDEL_PROGRAM_VERSION;

// The About box's translator credit.
LanguageTarget CreditTarget() {
    // Kept out of the key table because its text comes from "#01" of the [Info] section, whereas
    // "#01" of the [lng] section is the headline.
    return Control(2, "Label7");
}

// Forms: 1 main window, 2 About box, 3 settings, 4 entry editor, 5 update
// dialog, 6 web view. Windows-1252: \xC4 Ä, \xDC Ü, \xF6 ö, \xFC ü.
std::vector<LanguageKeyRow> MakeKeyTable() {
    // Row order matters where one row uses another's text ("#30" before "#31"). A key may occur
    // twice with different built-in texts: a file's "#01" replaces both, while the built-in
    // caption keeps its own " -" before the version. Some literals are split because a hex escape
    // takes in every hex digit after it: in "\xFC" "bernehmen" the b and e would otherwise join
    // the escape, while the r in "f\xFCr" ends it.
    std::vector<LanguageKeyRow> rows = {
        {"#01", "Marviks Quendel f\xFCr ICQ", {Control(1, "Headline"), Control(2, "Label2")}},
        {"#01", "Marviks Quendel f\xFCr ICQ -", {Window(1, kVersionSuffix)}},
        {"#02",
         "\xC4nderungen \xFC"
         "bernehmen",
         {Control(1, "Button1")}},
        {"#03", "Statusmeldungen", {Control(1, "GroupBox2")}},
        {"#04", "An", {Heading("StringGrid1", 0), Heading("StringGrid2", 0)}},
        {"#05",
         "Title",
         {Heading("StringGrid1", 1), Heading("StringGrid2", 1), Control(4, "Label1")}},
        {"#06",
         "Nachricht",
         {Heading("StringGrid1", 2), Heading("StringGrid2", 2), Control(4, "Label2")}},
        {"#07", "Bearbeiten", {EditButtons()}},
        {"#08", "Datei", {Control(1, "Datei1")}},
        {"#09", "Laden", {Control(1, "Laden")}},
        {"#10", "Speichern", {Control(1, "Speichern1")}},
        {"#11",
         "Einstellungen",
         {Control(1, "Einstellungen1"), Window(3), Control(3, "GroupBox1")}},
        {"#12", "Exit", {Control(1, "Exit")}},
        {"#13",
         "auf Updates pr\xFC"
         "fen",
         {Control(1, "aufUpdateprfen1")}},
        {"#14",
         "\xDC"
         "ber",
         {Control(1, "About1"), Window(2)}},
        {"#15", "Version", {Control(2, "Label4", kVersionSuffix)}},
        {"#b1",
         "OK",
         {Control(2, "Button1"), Control(3, "Button1"), Control(4, "OK"), Control(6, "Button1")}},
        {"#16", "Allgemein", {Control(3, "Allgemein")}},
        {"#17", "Update", {Control(3, "TabSheet1"), Window(5), Control(5, "GroupBox1")}},
        {"#18", "Sprache", {Control(3, "TabSheet2")}},
        {"#19", "Start-ICQ-Nummer", {Control(3, "Label1")}},
        {"#20", "! bitte nur die Nummer eintragen !", {Control(3, "Label3")}},
        {"#21", "Standardnummer verwenden", {Control(3, "SICQNr")}},
        {"#22", "Backup wiederherstellen", {Control(3, "Button4")}},
        {"#23", "Automatisches Update", {Control(3, "Label2")}},
        {"#24",
         "Beim Start auf Updates pr\xFC"
         "fen",
         {Control(3, "RadioButton1")}},
        {"#25",
         "Beim beenden auf Updates pr\xFC"
         "fen",
         {Control(3, "RadioButton2")}},
        {"#26",
         "keine automatische Pr\xFC"
         "fung",
         {Control(3, "RadioButton3")}},
        {"#27",
         "Jetzt auf Updates pr\xFC"
         "fen",
         {Control(3, "Button3")}},
        {"#28", "Sprachauswahl", {Control(3, "Label4")}},
        {"#29", "Multiinstance", {Control(3, "CheckBox1")}},
        // erkl shows "#30" and "#31" as two lines; it is set with "#31".
        {"#30", "Macht es m\xF6glich ICQ mehrfach, mit", {}},
        {"#31", "verschiedenen Profilen laufen zu lassen", {SecondLine(3, "erkl", "#30")}},
        {"#b2",
         "Abbrechen",
         {Control(3, "Button2"), Control(4, "Abbrechen"), Control(5, "Button1")}},
        // The entry editor's caption prefix has a key of its own: "#31" is
        // the second line of erkl.
        Message("#43"),
        {"#32", "Statusmeldung", {Control(4, "GroupBox2")}},
        {"#33", "aktivieren", {Control(4, "ON1")}},
    };
    // Rows made by Message have no place in a window; they are in the table so that one pass over
    // it translates messages and controls alike.
    for (const char* key : {"#34", "#35", "#36", "#37", "#38", "#39", "#url", "#m00"}) {
        rows.push_back(Message(key));
    }
    rows.push_back({"#40", "Info", {Control(5, "Button2")}});
    for (const char* key : {"#m01", "#m02", "#m03", "#m04", "#m05", "#m06", "#m07", "#m08", "#m09",
                            "#m10", "#m11", "#m12", "#m13", "#m14", "#m15", "#m16", "#m17", "#41",
                            "#a1",  "#a2",  "#a3",  "#p1",  "#p2",  "#u1",  "#u2"}) {
        rows.push_back(Message(key));
    }
    // Screen-reader names of the icons and restore buttons, and the prefix
    // dialog's texts and messages.
    for (const char* key :
         {"#a4", "#a5", "#p3", "#p4", "#p5", "#p6", "#p7", "#p8", "#p9", "#p10", "#p11", "#p12",
          "#p13", "#p14", "#p15", "#p16", "#p17", "#p18", "#p19"}) {
        rows.push_back(Message(key));
    }
    // The command line's help and messages.
    for (const char* key : {"#c1",  "#c2",  "#c3",  "#c4",  "#c5",  "#c6",  "#c7",  "#c8",  "#c9",
                            "#c10", "#c11", "#c12", "#c13", "#c14", "#c15", "#c16", "#c17", "#c18",
                            "#c19", "#c20", "#c21", "#c22", "#c23", "#c24", "#c25", "#c26"}) {
        rows.push_back(Message(key));
    }
    rows.push_back({"#42", "Update", {Window(6)}});
    // In Windows-1252 \xE4 is ä and \x85 the ellipsis. No split is needed here, since h is not a
    // hex digit.
    rows.push_back({"#44", "Wine-Umgebung w\xE4hlen\x85", {Control(1, "WineUmgebung1")}});
    return rows;
}

// Puts one row's text onto each of its targets. The caller fills `earlier` with the texts of the
// rows before this one. A row without targets, such as "#30", shows nothing by itself but still
// reaches that map through the caller.
void SetTexts(const LanguageKeyRow& row, const std::string& text,
              const std::map<std::string, std::string>& earlier, TextSink& sink) {
    for (const LanguageTarget& target : row.targets) {
        // Messages bypass the sink, and neither suffix nor first line applies to them. That is why
        // a sink that does nothing still leaves the messages translated.
        if (target.kind == TargetKind::Message) {
            Texts().Set(row.key, text);
            continue;
        }
        std::string shown;
        // For "#31" with the built-in texts this gives "Macht es m\xF6glich ICQ mehrfach, mit", a
        // line break, then "verschiedenen Profilen laufen zu lassen". If the first key has not
        // been handled yet, the text starts with an empty line.
        if (!target.firstLineKey.empty()) {
            auto it = earlier.find(target.firstLineKey);
            if (it != earlier.end()) shown = it->second;
            shown += "\r\n";
        }
        shown += text;
        shown += target.suffix;
        sink.SetText(target, shown);
    }
}

}  // namespace

// Examples: "Form3.erkl", "Form1.StringGrid1[2]", "Form5" for a caption. All message targets share
// the name "Texts", so it does not tell them apart.
std::string LanguageTarget::Name() const {
    const std::string window = "Form" + std::to_string(form);
    switch (kind) {
        case TargetKind::Control:
            return window + "." + control;
        case TargetKind::Window:
            return window;
        case TargetKind::GridHeading:
            return window + "." + control + "[" + std::to_string(column) + "]";
        case TargetKind::EditButtons:
            return window + ".EditButtons";
        case TargetKind::Message:
            return "Texts";
    }
    return {};
}

// Built at the first call and kept until the program ends, so references to its rows stay valid.
// The rows copy kVersionSuffix, so the first call must come after this file's static objects are
// initialised.
const std::vector<LanguageKeyRow>& LanguageKeyTable() {
    static const std::vector<LanguageKeyRow> table = MakeKeyTable();
    return table;
}

std::string Languages::Folder() {
    return JoinPath(ProgramDir(), "LNG");
}

// Returns the names to offer, the built-in language first, or nothing when no file matches. It
// also fills the slots that Apply searches, so it has to run before a language file can be
// applied.
std::vector<std::string> Languages::FindLanguageFiles(const std::string& folder,
                                                      const std::string& pattern) {
    // Emptied first, so that a folder with fewer files than the last one leaves no old names
    // behind.
    slots_.fill({});
    // Kept resolved, because the slots hold bare file names that Apply joins to this folder later.
    folder_ = Services().files->Resolve(folder);
    const std::vector<std::string> files = Services().files->List(folder_, pattern, true);
    std::vector<std::string> offered;
    if (files.empty()) return offered;
    offered.push_back(kBuiltIn);
    for (size_t k = 0; k < files.size(); ++k) {
        if (k < slots_.size()) slots_[k] = files[k];
        TIniFile ini(JoinPath(folder_, files[k]));
        const std::string name = ini.ReadString("Info", "#02", "");
        ini.Free();
        // A file without a name keeps its slot but is not offered, so a position in the returned
        // list is not a slot number.
        if (!name.empty()) offered.push_back(name);
    }
    return offered;
}

// Slots count from 1, the array from 0. Any other number yields the static empty string, so the
// returned reference is valid in either case.
const std::string& Languages::FileName(int slot) const {
    static const std::string none;
    return slot >= 1 && slot <= kSlots ? slots_[slot - 1] : none;
}

// Chooses by the name inside the file, not by file name. If several files carry the selected name,
// each is applied in turn and the last one stays. Returns whether any texts were set.
bool Languages::Apply(const std::string& selection, TextSink& sink) {
    if (selection == kBuiltIn) {
        ApplyBuiltIn(sink);
        return true;
    }
    bool any = false;
    for (int slot = 1; slot <= kAppliedSlots; ++slot) {
        const std::string& file = slots_[slot - 1];
        if (file.empty()) continue;
        const std::string path = JoinPath(folder_, file);
        TIniFile ini(path);
        const std::string name = ini.ReadString("Info", "#02", "error");
        const std::string version = ini.ReadString("Info", "ver", "0.0");
        ini.Free();
        if (name != selection) continue;
        // Only a notice: the file is applied afterwards all the same.
        if (VersionIsOutdated(version)) {
            // Composed from the texts in force before this file.
            Services().messages->Show(nullptr, Texts().Get("#m00"),
                                      Texts().Get("#m01") + "\r\n" + Texts().Get("#m02"),
                                      MsgButtons::Ok, MsgIcon::Information);
        }
        ApplyFile(path, sink);
        any = true;
    }
    // This fallback works only until a first language has been applied. After that an unknown
    // selection changes nothing, the current texts stay, and the result is false.
    if (!any && !applied_) {
        // Nothing applied yet in this run: the windows would keep their
        // design captions and the edit buttons would stay blank.
        ApplyBuiltIn(sink);
        return true;
    }
    return any;
}

// A key missing from the file falls back to its built-in text. Each row is therefore set anew, and
// nothing of a previously applied language shows through in a partly translated file.
void Languages::ApplyFile(const std::string& path, TextSink& sink) {
    TIniFile ini(path);
    sink.SetText(CreditTarget(), ini.ReadString("Info", "#01", ""));
    std::map<std::string, std::string> texts;
    for (const LanguageKeyRow& row : LanguageKeyTable()) {
        const std::string text = ini.ReadString("lng", row.key, row.builtIn);
        SetTexts(row, text, texts, sink);
        // Recorded even for rows without targets, since "#31" needs the text of "#30".
        texts[row.key] = text;
    }
    ini.Free();
    applied_ = true;
}

// Takes the same path as ApplyFile, with the built-in texts as the source and an empty translator
// credit.
void Languages::ApplyBuiltIn(TextSink& sink) {
    Texts().Reset();
    std::map<std::string, std::string> texts;
    for (const LanguageKeyRow& row : LanguageKeyTable()) {
        SetTexts(row, row.builtIn, texts, sink);
        texts[row.key] = row.builtIn;
    }
    sink.SetText(CreditTarget(), "");
    applied_ = true;
}

bool Languages::VersionIsOutdated(const std::string& version) {
    return version < std::string(QUENDEL_PROGRAM_VERSION);
}

// Clearing applied_ also brings back the fallback in Apply: the next unmatched selection sets the
// built-in texts again. Texts already in Texts() or on the windows are left alone.
void Languages::Reset() {
    slots_.fill({});
    folder_.clear();
    applied_ = false;
}

// The one shared instance, made at the first call. Slots, folder and applied_ carry over between
// callers, so a search by one decides what another can apply.
Languages& LanguageState() {
    static Languages state;
    return state;
}

void ApplySettingsLanguageToTexts() {
    // The texts only: there are no windows to label.
    struct NoWindows : TextSink {
        // Drops captions and headings; the message rows never come here, as SetTexts hands them to
        // Texts() directly.
        void SetText(const LanguageTarget&, const std::string&) override {}
    } sink;
    // Stays in force when reading the settings throws PlatformError, so messages still have a
    // language.
    std::string language = SettingsFile::kBuiltInLanguage;
    try {
        SettingsFile settings;
        language = settings.Language();
        settings.Free();
    } catch (const PlatformError&) {
    }
    // Must come before Apply, which looks only at the slots filled here. If the stored language
    // matches no file and nothing was applied before, Apply falls back to the built-in texts.
    LanguageState().FindLanguageFiles(Languages::Folder(), "*.lng");
    LanguageState().Apply(language, sink);
}
