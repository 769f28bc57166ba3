// Parses the command line and runs the commands that need no window.

#include "command_line.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <memory>

#include "backup.h"
#include "build_config.h"
#include "error.h"
#include "error_reason.h"
#include "handler_guard.h"
#include "icq_layout.h"
#include "language.h"
#include "message_texts.h"
#include "prefix_of_run.h"
#include "profile_reader.h"
#include "profile_view.h"
#include "profile_writer.h"
#include "program_dir.h"
#include "qt_text.h"
#include "registry_store.h"
#include "services.h"
#include "settings_file.h"
#include "status_file.h"
#include "wine_prefixes.h"

namespace {

// Windows-1252 text of the logic as UTF-8 for the console.
std::string Utf8(const std::string& cp1252) {
    return ToQString(cp1252).toUtf8().toStdString();
}

// A message of the logic as UTF-8 for the console, its CR LF line breaks
// the console's LF.
std::string ConsoleMessage(const std::string& cp1252) {
    return ToQString(cp1252)
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .toUtf8()
        .toStdString();
}

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The language text of `key` in force, its "%1" replaced by `first` and its
// "%2" by `second`.
QString Said(const char* key, const QString& first = {}, const QString& second = {}) {
    return ToQString(Texts().Get(key))
        .replace(QLatin1String("%1"), first)
        .replace(QLatin1String("%2"), second);
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Message boxes of the commands: their text goes to standard error, and a
// question is answered No, or Cancel where it is offered (nobody is there to
// answer).
class ConsoleMessages : public MessageBoxService {
  public:
    explicit ConsoleMessages(std::ostream& err) : err_(err) {}
    MsgResult Show(QWidget*, const std::string&, const std::string& text, MsgButtons buttons,
                   MsgIcon) override {
        err_ << ConsoleMessage(text) << '\n';
        return buttons == MsgButtons::YesNo         ? MsgResult::No
               : buttons == MsgButtons::YesNoCancel ? MsgResult::Cancel
                                                    : MsgResult::Ok;
    }

  private:
    std::ostream& err_;
};

// No file is ever chosen in a dialog by a command.
class NoFileDialogs : public FileDialogService {
  public:
    std::string Execute(QWidget*, FileDialogKind, const std::string&) override { return ""; }
};

const char* const kOptionPrefix = "prefix";

// The status list of the account asked for (else the start account the
// window would pick). Throws PlatformError when there is none.
std::string AccountListPath(const std::string& account, SettingsFile& settings,
                            RegistryStore& registry) {
    if (!account.empty()) {
        if (!registry.OpenKeyReadOnly(AccountKeyPath(account))) {
            throw PlatformError(FromQString(Said("#c25", QString::fromStdString(account),
                                                 QFile::decodeName(WinePrefixInUse().c_str()))));
        }
        registry.CloseKey();
        return StatusListPathOf(account);
    }
    NoProfileView view;
    const StartAccount start = ChooseStartAccount(settings.StoredStartNumber(),
                                                  settings.UseDefaultNumber(), registry, view);
    if (start.startNumber.empty()) throw PlatformError(NoAccountText());
    return start.statusListPath;
}

// Nothing found is no error (the list is empty), but a person or a log
// learns from standard error where the search looked.
int ListPrefixes(std::ostream& out, std::ostream& err) {
    const PrefixSearchPlaces places = PrefixSearchPlacesFromEnvironment();
    const std::vector<FoundPrefix> found = FindWinePrefixes(places);
    for (const FoundPrefix& prefix : found) {
        out << prefix.path << '\t' << prefix.kind << '\t' << prefix.accounts.size();
        if (!prefix.problem.empty()) out << '\t' << Utf8(prefix.problem);
        out << '\n';
    }
    if (found.empty()) {
        err << Utf8(Said("#c26")) << ' ' << Utf8(Said("#p13")) << '\n';
        for (const std::string& pattern : PrefixSearchPatterns(places)) {
            err << "  " << pattern << '\n';
        }
    }
    return 0;
}

int ListAccounts(std::ostream& out, std::ostream& err) {
    RegistryStore registry;
    std::vector<std::string> numbers, labels;
    ReadAccountLabels(registry, numbers, labels);
    registry.Free();
    // No account is a failure a script must be able to tell from a list.
    if (numbers.empty()) {
        err << ConsoleMessage(NoAccountText()) << '\n';
        return 1;
    }
    for (size_t i = 0; i < numbers.size(); ++i)
        out << numbers[i] << '\t' << Utf8(labels[i]) << '\n';
    return 0;
}

// An account's list as the window reads it into its table.
struct AccountList {
    std::string path;
    MemoryStatusTable table;
    EntryState state;
};

AccountList ReadAccountList(const CommandLineRequest& request) {
    SettingsFile settings;
    RegistryStore registry;
    AccountList list;
    list.path = AccountListPath(request.account, settings, registry);
    NoProfileView view;
    ReadStatusList(list.path, registry, settings.UpdateMode(), list.table, list.state, view);
    registry.Free();
    settings.Free();
    return list;
}

// What "Speichern" writes: the account's list as read into the table.
int Export(const CommandLineRequest& request) {
    const AccountList list = ReadAccountList(request);
    // Nothing is read again: what the registry keeps of the hive (as long
    // as its longest value) goes before the file is made.
    RegistryStore().ForgetReads();
    SaveStatusFile(StatusFileSaveName(request.file), list.table, list.state);
    return 0;
}

// "Laden" into the account's list as read, then "Änderungen übernehmen"
// with its backup.
int Import(const CommandLineRequest& request) {
    if (IsFolderName(request.file)) throw PlatformError(FolderNameMessage(request.file));
    // In the window the file comes from a file dialog; here a mistyped name
    // must not read as "no correct status file".
    if (::access(request.file.c_str(), R_OK) != 0) {
        throw PlatformError(WithGermanReason(
            "Die Datei \"" + PathText(request.file) + "\" kann nicht gelesen werden",
            GermanErrorReason(errno)));
    }
    AccountList list = ReadAccountList(request);
    if (!LoadStatusFile(request.file, list.table)) return 1;
    if (ApplyStatusList(list.path, list.table, list.state) == ApplyResult::NoAccount) {
        throw PlatformError(NoAccountText());
    }
    MakeBackup(ProgramDir(),
               [&](const std::string& file) { SaveStatusFile(file, list.table, list.state); });
    return 0;
}

// The width of a terminal: the help's lines break at blanks to stay within it.
constexpr qsizetype kHelpWidth = 80;

// `text` (UTF-8) in lines of at most kHelpWidth characters, each starting
// with `indent`; a word longer than a line stands on a line of its own.
std::string Wrapped(const std::string& text, const QString& indent) {
    QString wrapped, line;
    for (const QString& word : QString::fromStdString(text).split(QLatin1Char(' '))) {
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > kHelpWidth) {
            wrapped += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return (wrapped + indent + line + QLatin1Char('\n')).toStdString();
}

// Qt's parser words its errors in English; they are said in the program's
// words (the option as it was given). These are all it gives: an unknown
// option, several, a missing value and a value where none belongs.
void SetParserError(const QCommandLineParser& parser, CommandLineRequest& request) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        request.usageErrorKey = unknown.size() == 1 ? "#c13" : "#c14";
        request.usageErrorArgument = unknown.join(QStringLiteral(", "));
        return;
    }
    const QString text = parser.errorText();
    static const QRegularExpression quoted(QStringLiteral("'(.*)'"));
    request.usageErrorArgument = quoted.match(text).captured(1);
    if (text.startsWith(QLatin1String("Missing value after"))) {
        request.usageErrorKey = "#c15";
    } else if (text.startsWith(QLatin1String("Unexpected value after"))) {
        request.usageErrorKey = "#c16";
    } else {
        // Should a later Qt word another error, it is said as Qt says it.
        request.usageErrorKey = "#c17";
        request.usageErrorArgument = text;
    }
}

}  // namespace

std::vector<CommandLineOption> CommandLineOptions() {
    return {
        {"-h, --help", "", Utf8(Said("#c4"))},
        {"-v, --version", "",
         Utf8(Said("#c5", QStringLiteral("Quendel " QUENDEL_PROGRAM_VERSION)))},
        {"--prefix", "DIR", Utf8(Said("#c6"))},
        {"--list-prefixes", "", Utf8(Said("#c7"))},
        {"--list", "", Utf8(Said("#c8"))},
        {"--export", "FILE", Utf8(Said("#c9"))},
        {"--import", "FILE", Utf8(Said("#c10"))},
        {"--account", "N", Utf8(Said("#c11"))},
    };
}

CommandLineRequest ParseCommandLine(const QStringList& arguments) {
    CommandLineRequest request;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    const QCommandLineOption prefix(kOptionPrefix, "", "DIR");
    const QCommandLineOption listPrefixes("list-prefixes");
    const QCommandLineOption list("list");
    const QCommandLineOption exportFile("export", "", "FILE");
    const QCommandLineOption importFile("import", "", "FILE");
    const QCommandLineOption account("account", "", "N");
    // A desktop's session manager restarts the window with Qt's own
    // "-session ID", which QApplication takes: it is no wrong call.
    const QCommandLineOption session("session", "", "ID");
    parser.addOptions(
        {help, version, prefix, listPrefixes, list, exportFile, importFile, account, session});
    if (!parser.parse(arguments)) {
        SetParserError(parser, request);
        return request;
    }
    if (!parser.positionalArguments().isEmpty()) {
        request.usageErrorKey = "#c17";
        request.usageErrorArgument = parser.positionalArguments().first();
        return request;
    }
    const std::vector<std::pair<const QCommandLineOption*, CommandLineCommand>> commands = {
        {&help, CommandLineCommand::Help},
        {&version, CommandLineCommand::Version},
        {&listPrefixes, CommandLineCommand::ListPrefixes},
        {&list, CommandLineCommand::List},
        {&exportFile, CommandLineCommand::Export},
        {&importFile, CommandLineCommand::Import},
    };
    // optionNames() holds every option given, repeats included.
    const QStringList given = parser.optionNames();
    const auto timesGiven = [&given](const QCommandLineOption& option) {
        qsizetype count = 0;
        for (const QString& name : option.names()) count += given.count(name);
        return count;
    };
    qsizetype commandCount = 0;
    for (const auto& [option, command] : commands) {
        if (timesGiven(*option) > 0) request.command = command;
        commandCount += timesGiven(*option);
    }
    if (commandCount > 1) {
        request.usageErrorKey = "#c18";
        return request;
    }
    for (const QCommandLineOption* option : {&prefix, &account}) {
        if (timesGiven(*option) > 1) {
            request.usageErrorKey = "#c19";
            request.usageErrorArgument = "--" + option->names().first();
            return request;
        }
    }
    if (parser.isSet(prefix)) {
        if (parser.value(prefix).isEmpty()) {
            request.usageErrorKey = "#c20";
        } else {
            request.prefix = Native(QFileInfo(parser.value(prefix)).absoluteFilePath());
        }
    }
    if (parser.isSet(account)) {
        request.account = parser.value(account).toStdString();
        bool digits = !request.account.empty();
        for (const char c : request.account) digits = digits && c >= '0' && c <= '9';
        if (!digits) request.usageErrorKey = "#c21";
        if (request.command != CommandLineCommand::Export &&
            request.command != CommandLineCommand::Import) {
            request.usageErrorKey = "#c22";
        }
    }
    if (request.command == CommandLineCommand::Export ||
        request.command == CommandLineCommand::Import) {
        const QString file =
            parser.value(request.command == CommandLineCommand::Export ? exportFile : importFile);
        if (file.isEmpty()) {
            request.usageErrorKey = "#c23";
        } else {
            request.file = Native(QFileInfo(file).absoluteFilePath());
            // "DIR/" names a folder, whatever follows.
            if (file.endsWith(QLatin1Char('/')) && request.file.back() != '/') request.file += '/';
        }
    }
    return request;
}

std::string UsageErrorText(const CommandLineRequest& request) {
    if (request.usageErrorKey.empty()) return {};
    return Utf8(Said(request.usageErrorKey.c_str(), request.usageErrorArgument));
}

std::string CommandLineHelp() {
    std::string text = Utf8(Said("#c1")) + "\n\n";
    text += Wrapped(Utf8(Said("#c2")), QString());
    text += "\n" + Utf8(Said("#c3")) + "\n";
    for (const CommandLineOption& option : CommandLineOptions()) {
        text +=
            "  " + option.names + (option.valueName.empty() ? "" : " " + option.valueName) + "\n";
        text += Wrapped(option.description, QStringLiteral("      "));
    }
    text += "\n" + Wrapped(Utf8(Said("#c12")), QString());
    return text;
}

int RunCommandLine(const CommandLineRequest& request, std::ostream& out, std::ostream& err) {
    if (request.usageErrorKey.empty() && request.command == CommandLineCommand::Version) {
        out << "Quendel " QUENDEL_PROGRAM_VERSION "\n";
        return 0;
    }

    Services().messages = std::make_shared<ConsoleMessages>(err);
    Services().fileDialogs = std::make_shared<NoFileDialogs>();
    try {
        PrepareProgramDir();
        // Every text from here on, the help and a wrong call's message
        // included, is in the language the window speaks.
        ApplySettingsLanguageToTexts();
        if (!request.usageErrorKey.empty()) {
            err << "quendel: " << UsageErrorText(request) << '\n' << Utf8(Said("#c24")) << '\n';
            return 2;
        }
        if (request.command == CommandLineCommand::Help) {
            out << CommandLineHelp();
            return 0;
        }
        // The list of prefixes does not depend on the prefix in use.
        if (request.command == CommandLineCommand::ListPrefixes) return ListPrefixes(out, err);
        const PrefixOfRun prefix = UsePrefixOfRun(request.prefix);
        if (prefix.problem != PrefixProblem::None) {
            err << Utf8(PrefixOfRunMessage(prefix));
            if (prefix.problem == PrefixProblem::ChosenPrefixGone) err << ' ' << Utf8(Said("#p19"));
            err << '\n';
            return 1;
        }
        switch (request.command) {
            case CommandLineCommand::List:
                return ListAccounts(out, err);
            case CommandLineCommand::Export:
                return Export(request);
            case CommandLineCommand::Import:
                return Import(request);
            default:
                return 2;
        }
    } catch (...) {
        // Our own errors, and also memory running out.
        err << ConsoleMessage(CurrentErrorText()) << '\n';
        return 1;
    }
}
