// The language step without widgets: the search of the language files, the
// slots, and which text goes onto which control. Windows-1252 text.
//
// A language file is an INI file "*.lng" in ProgramDir/LNG:
//   [Info]  ver  version the file was written for (missing: "0.0")
//           #01  translator credit (About box Label7)
//           #02  display name; a file without one is not offered
//   [lng]   the text keys of LanguageKeyTable(); a missing key keeps its
//           built-in German text.

#pragma once

#include <array>
#include <string>
#include <vector>

// Where a language text goes.
enum class TargetKind {
    Control,      // caption/text of the control `control` of window `form`
    Window,       // caption of window `form`
    GridHeading,  // heading cell (row 0, column `column`) of grid `control`
    EditButtons,  // the main window's 32 edit buttons
    Message,      // the MessageTexts entry of the row's key
};

struct LanguageTarget {
    TargetKind kind = TargetKind::Control;
    int form = 0;  // 1..7 for TForm1..TForm7; 0 for Message
    std::string control;
    int column = 0;
    // Put after the text (" 1.2" behind the main window's caption).
    std::string suffix;
    // When set, the target shows the text of this key, CR LF, then the
    // row's text (the two lines of erkl).
    std::string firstLineKey;

    // "Form1.Headline", "Form1" (the caption), "Form1.StringGrid1[0]",
    // "Form1.EditButtons", "Texts.#m00".
    std::string Name() const;
};

struct LanguageKeyRow {
    std::string key;
    std::string builtIn;
    std::vector<LanguageTarget> targets;
};

// Every key of section "lng" in the order the texts are applied.
const std::vector<LanguageKeyRow>& LanguageKeyTable();

// Receives the texts a language application sets.
class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual void SetText(const LanguageTarget& target, const std::string& text) = 0;
};

class Languages {
  public:
    static constexpr int kSlots = 22;
    static constexpr int kAppliedSlots = 10;
    static constexpr const char* kBuiltIn = "deutsch";

    // ProgramDir/LNG.
    static std::string Folder();

    // Lists the files in `folder` matching `pattern` (case ignored, hidden
    // files included, sorted by name without regard to case) and returns
    // the entries to offer: none when no file matches, else "deutsch" and
    // then every non-empty display name in listing order. Each file found
    // takes the next slot, from slot 1, whether it has a display name or
    // not; the slots of an earlier search are cleared first. Files beyond
    // the last slot are offered but take no slot.
    std::vector<std::string> FindLanguageFiles(const std::string& folder,
                                               const std::string& pattern);

    // Slot k (1..22) of the last search; empty when unused.
    const std::string& FileName(int slot) const;

    // Applies the selection (exact comparison): "deutsch" gives the built-in
    // texts; otherwise every file among slots 1..10 whose display name
    // (default "error") equals it is applied in slot order, each after the
    // version warning when its "ver" sorts before the program version. A
    // selection matching no file changes nothing, except before any
    // language was applied in this run: then the built-in texts are put in
    // place, so that no window is left with its design captions. Sets
    // MessageTexts (Texts()) as well as the sink's targets. Returns true
    // when a file or the built-in texts were applied.
    bool Apply(const std::string& selection, TextSink& sink);

    // Every target gets its built-in text, MessageTexts its built-in texts
    // and the About box's Label7 becomes empty.
    void ApplyBuiltIn(TextSink& sink);

    // True when "ver" raises the version warning: it sorts before the
    // program version byte by byte ("1.10" and "0.9" do, "1.2" and "1.3"
    // do not).
    static bool VersionIsOutdated(const std::string& version);

    // Forgets the slots and that a language was applied (tests).
    void Reset();

  private:
    void ApplyFile(const std::string& path, TextSink& sink);

    std::array<std::string, kSlots> slots_;
    std::string folder_;  // the folder of the last search
    bool applied_ = false;
};

// The search result and slots of the running program.
Languages& LanguageState();

// Applies the language chosen in Einst.ini to MessageTexts only, for a run
// that labels no windows (a command of the command line, a message before
// the first window): the language files of Languages::Folder() are searched
// first. A language file older than the program raises its version warning
// as in the window. When Einst.ini cannot be read the built-in texts are put
// in place (the reader of the settings that follows reports the error).
// ProgramDir must be set.
void ApplySettingsLanguageToTexts();
