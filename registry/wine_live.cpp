// The running Wine's registry through the registry agent, or the prefix's
// files when no server runs.

#include "wine_live.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "agent_codec.h"
#include "agent_process.h"
#include "cp1252.h"
#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "qt_text.h"
#include "services.h"
#include "wine_reg_format.h"
#include "wine_registry.h"
#include "wine_server.h"

namespace {

std::string ExecutableDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// "#arch=win32" among the first lines of user.reg; a prefix without the
// line (or without the file) is taken as Wine's default, win64.
bool Win32Prefix(const std::string& prefix) {
    std::string head;
    Services().files->ReadFileStart(prefix + "/user.reg", head, 4096);
    return head.find("\n#arch=win32") != std::string::npos;
}

// What a process wrote to its standard error, for a message: printable
// ASCII and line breaks only, at most the last few lines.
std::string Complaint(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n' || (u >= 0x20 && u < 0x7F)) out.push_back(c);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (out.size() > 600) out = "\x85" + out.substr(out.size() - 600);
    return out.empty() ? out : ":\n" + out;
}

// How a dead agent ended, for a message: " (Exit-Code 1)", " (Signal 9)".
std::string Ending(const agent::AgentError& e) {
    if (e.status < 0) return "";
    if (WIFEXITED(e.status)) return " (Exit-Code " + std::to_string(WEXITSTATUS(e.status)) + ")";
    if (WIFSIGNALED(e.status)) return " (Signal " + std::to_string(WTERMSIG(e.status)) + ")";
    return "";
}

// "15", or "0,3" for a wait that is no whole number of seconds.
std::string Seconds(std::chrono::milliseconds wait) {
    const long long tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "," + std::to_string(tenths % 10) : "");
}

// The message for an agent that did not answer within `wait` and was ended.
std::string NoAnswer(const std::string& wine, std::chrono::milliseconds wait) {
    return "Wine (" + wine + ") antwortet nicht: das Registry-Programm hat in " + Seconds(wait) +
           " Sekunden nicht geantwortet und wurde beendet.";
}

std::string HiveName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

const char* StepText(uint8_t step) {
    switch (step) {
        case AGENT_STEP_READ:
            return "Der bisherige Wert kann nicht gelesen werden";
        case AGENT_STEP_CREATE_KEY:
            return "Der Schl\xFC"
                   "ssel kann nicht angelegt werden";
        case AGENT_STEP_WRITE:
            return "Der Wert kann nicht geschrieben werden";
        case AGENT_STEP_READ_BACK:
            return "Der Wert ist nach dem Schreiben ein anderer";
        default:
            return "Unbekannter Fehler";
    }
}

// Said of an apply whose agent was ended before it answered.
const std::string kOutcomeUnknown = " Ob die \xC4nderungen geschrieben wurden, ist nicht bekannt.";

// Whether the old values are back after a failed apply.
std::string Restored(bool restored) {
    return restored ? " Die alten Werte sind wiederhergestellt."
                    : " Die alten Werte konnten nicht vollst\xE4ndig wiederhergestellt werden.";
}

// How an agent failed halfway through an apply: "beendet (Exit-Code 1)" or
// "unverst\xE4ndliche Antwort".
std::string Breakdown(const agent::AgentError& e) {
    return e.kind == agent::AgentError::Kind::Died ? "beendet" + Ending(e)
                                                   : std::string("unverst\xE4ndliche Antwort");
}

// "wineserver (Prozess 4711, Flatpak com.usebottles.bottles)" for each.
std::string HiddenWineNames(const std::vector<HiddenWineServer>& hidden) {
    std::string names;
    for (const HiddenWineServer& server : hidden) {
        if (!names.empty()) names += ", ";
        names += "wineserver (Prozess " + std::to_string(server.pid);
        if (!server.flatpakApp.empty()) {
            names += ", Flatpak " + server.flatpakApp;
        } else if (server.ownMounts) {
            names += ", in einer Sandbox mit eigenem /tmp";
        }
        names += ")";
    }
    return names;
}

std::string JoinPath(const std::string& path) {
    std::string out;
    for (const auto& part : RegSplitPath(path)) out += (out.empty() ? "" : "\\") + part;
    return out;
}

// The backend MakeWinePrefixRegistry makes: the running Wine through the
// agent while a server runs, else the files.
class WineLiveRegistry final : public WinePrefixRegistry {
  public:
    WineLiveRegistry(std::string prefix, WineLiveOptions options);
    // Ends the agent.
    ~WineLiveRegistry() override;

    void BeginSession() override;
    void ForgetReads() override;
    void StartEarly() override;
    bool Live() override;
    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    std::optional<RegValue> GetAnsiValue(RegRoot root, const std::string& path,
                                         const std::string& name) override;
    bool CanWrite(RegRoot root) override;
    void Apply(const std::vector<RegChange>& changes) override;

  private:
    using Values = std::vector<agent::NamedValue>;

    agent::KeyRef KeyOf(RegRoot root, const std::string& path) const;
    std::string Describe(RegRoot root, const std::string& path) const;
    // The key's values (nothing: no such key), asked once per session
    // (unless forgotten by Remember). The reference holds until the next
    // call.
    const std::optional<Values>& KeyValues(RegRoot root, const std::string& path);
    // Counts `bytes` of answers about to be kept; forgets every answer kept
    // so far first when all together would pass kMaxCachedBytes.
    void Remember(size_t bytes);
    void ForgetAnswers();
    // One exchange with the agent, starting it first when needed; a dead
    // agent is restarted once when `mayRestart`.
    agent::Answer Ask(const agent::Request& request, bool mayRestart = true);
    // Starts the agent and waits for its greeting.
    void Start();
    void Spawn();
    void Greet();
    [[noreturn]] void Fail(const std::string& message);

    // The request that makes `changes` through the agent.
    agent::Request ApplyRequest(const std::vector<RegChange>& changes) const;
    // The request that undoes `apply` (made of `changes`), from what the
    // registry holds now: each changed value's old state (set back, or
    // deleted when it was missing), and for each key path that does not
    // exist yet its first missing key (deleted with what is below it).
    agent::Request UndoRequest(const std::vector<RegChange>& changes, const agent::Request& apply);
    // The first key of `path` that does not exist; nothing when all do.
    std::optional<agent::KeyRef> FirstMissingKey(RegRoot root, const std::string& path);
    // The change that puts back the value `c` (made as `change`) holds now.
    agent::Change OldValue(const RegChange& c, const agent::Change& change);
    // The agent's answer to `apply`. An agent that does not answer in time
    // or answers what the protocol does not hold is ended and PlatformError
    // says the outcome is unknown; one that dies or garbles its answer
    // halfway is replaced by a fresh one that sends `undo`, and
    // PlatformError says whether the old values are back.
    agent::Answer SendApply(const agent::Request& apply, const agent::Request& undo);
    // Ends the agent and sends `undo` through a fresh one: the sentence that
    // says whether the old values are back.
    std::string PutBack(const agent::Request& undo);
    // The message for `changes` Wine did not take: the step and the change
    // that failed, the error code, and whether the old values are back.
    std::string NotTaken(const std::vector<RegChange>& changes,
                         const agent::ErrorInfo& error) const;
    // The message for an answer that does not follow the protocol.
    std::string Garbled(const std::string& detail) const;
    std::string AgentProgram() const;

    std::string prefix_;
    WineLiveOptions options_;
    std::shared_ptr<WineRegistry> files_;
    bool checked_ = false;
    bool live_ = false;
    std::optional<WineServer> server_;
    pid_t serverPid_ = 0;
    std::string wine_;
    std::unique_ptr<agent::AgentProcess> process_;
    pid_t processServer_ = 0;  // the server the running agent belongs to
    bool answeredOnce_ = false;
    bool greeted_ = false;  // the running agent has said hello
    std::optional<std::string> failed_;
    std::map<std::pair<int, std::u16string>, std::optional<Values>> values_;
    std::map<std::pair<int, std::u16string>, std::vector<std::string>> subkeys_;
    // What the answers kept take, counted with kCachedKeyBytes per name.
    static constexpr size_t kCachedKeyBytes = 64;
    static constexpr size_t kMaxCachedBytes = AGENT_MAX_FRAME;
    size_t cachedBytes_ = 0;
};

}  // namespace

WineLiveRegistry::WineLiveRegistry(std::string prefix, WineLiveOptions options)
    : prefix_(std::move(prefix)),
      options_(std::move(options)),
      files_(std::make_shared<WineRegistry>(prefix_)) {}

WineLiveRegistry::~WineLiveRegistry() = default;

void WineLiveRegistry::Remember(size_t bytes) {
    // What was read in this session is kept up to about one frame's worth;
    // past that it is forgotten and asked for again when needed, so that
    // answers of many large keys never pile up.
    if (cachedBytes_ + bytes > kMaxCachedBytes) ForgetAnswers();
    cachedBytes_ += bytes;
}

void WineLiveRegistry::ForgetAnswers() {
    values_.clear();
    subkeys_.clear();
    cachedBytes_ = 0;
}

void WineLiveRegistry::BeginSession() {
    files_->BeginSession();
    checked_ = false;
    failed_.reset();
    ForgetAnswers();
}

void WineLiveRegistry::ForgetReads() {
    files_->ForgetReads();
    ForgetAnswers();
}

bool WineLiveRegistry::Live() {
    if (!checked_) {
        server_ = options_.filesOnly ? std::nullopt : FindWineServer(prefix_);
        checked_ = true;
        live_ = server_.has_value();
        const pid_t pid = server_ ? server_->pid : 0;
        // What was asked of another server (or read from the files) is no
        // answer of this one.
        if (pid != serverPid_) ForgetAnswers();
        serverPid_ = pid;
        wine_ = server_ ? WineProgramFor(server_->pid) : std::string();
        // An agent of a server that has gone is of no use.
        if (process_ && processServer_ != serverPid_) process_.reset();
    }
    return live_;
}

std::string WineLiveRegistry::AgentProgram() const {
    const std::string dir = options_.agentDir.empty() ? ExecutableDir() : options_.agentDir;
    return dir + (Win32Prefix(prefix_) ? "/quendel-agent32.exe" : "/quendel-agent64.exe");
}

void WineLiveRegistry::Fail(const std::string& message) {
    failed_ = message;
    process_.reset();
    throw PlatformError(message);
}

std::string WineLiveRegistry::Garbled(const std::string& detail) const {
    return "Das Registry-Programm unter Wine (" + wine_ + ") antwortet unverst\xE4ndlich (" +
           detail + ").";
}

std::string WineLiveRegistry::Describe(RegRoot root, const std::string& path) const {
    const std::string joined = JoinPath(path);
    return HiveName(root) + (joined.empty() ? "" : "\\" + joined);
}

void WineLiveRegistry::StartEarly() {
    try {
        if (!Live() || process_) return;
        Spawn();
    } catch (const PlatformError&) {
        failed_.reset();
        process_.reset();
    }
}

void WineLiveRegistry::Start() {
    Spawn();
    Greet();
}

void WineLiveRegistry::Spawn() {
    process_.reset();
    const std::string program = AgentProgram();
    if (::access(program.c_str(), R_OK) != 0) {
        Fail("Das Registry-Programm " + program + " fehlt" +
             WithGermanReason("", GermanErrorReason(errno)) + ".");
    }
    // Wine refuses a relative prefix.
    std::error_code ec;
    const std::string prefix = std::filesystem::absolute(prefix_, ec).string();
    try {
        process_ = std::make_unique<agent::AgentProcess>(
            std::vector<std::string>{wine_, program},
            std::vector<std::pair<std::string, std::string>>{{"WINEPREFIX", prefix},
                                                             {"WINEDEBUG", "-all"}});
    } catch (const agent::AgentError& e) {
        Fail("Wine (" + wine_ + ") kann nicht gestartet werden: " + e.what() + ".");
    }
    if (options_.agentStarted) options_.agentStarted();
    processServer_ = serverPid_;
    answeredOnce_ = false;
    greeted_ = false;
}

void WineLiveRegistry::Greet() {
    std::error_code ec;
    const std::string prefix = std::filesystem::absolute(prefix_, ec).string();
    agent::Answer hello;
    try {
        hello = agent::DecodeAnswer(
            AGENT_OP_HELLO,
            process_->Exchange(agent::EncodeRequest(agent::Request{}), options_.firstWait));
    } catch (const agent::AgentError& e) {
        if (e.kind == agent::AgentError::Kind::TimedOut) {
            Fail(NoAnswer(wine_, options_.firstWait));
        }
        Fail("Das Registry-Programm kann unter Wine (" + wine_ + ") f\xFCr " + prefix +
             " nicht laufen: es hat sich ohne Antwort beendet" + Ending(e) +
             Complaint(e.stderrTail));
    } catch (const agent::ProtocolError& e) {
        Fail(Garbled(e.what()));
    }
    if (hello.status != AGENT_OK || hello.version != AGENT_PROTOCOL_VERSION) {
        Fail("Das Registry-Programm " + AgentProgram() + " passt nicht zu diesem Programm.");
    }
    answeredOnce_ = true;
    greeted_ = true;
}

agent::Answer WineLiveRegistry::Ask(const agent::Request& request, bool mayRestart) {
    if (failed_) throw PlatformError(*failed_);
    for (int attempt = 0;; ++attempt) {
        if (!process_ || !process_->Usable()) {
            Start();
        } else if (!greeted_) {
            Greet();
        }
        const auto wait = answeredOnce_ ? options_.laterWait : options_.firstWait;
        try {
            agent::Answer answer = agent::DecodeAnswer(
                request.op, process_->Exchange(agent::EncodeRequest(request), wait));
            if (answer.status == AGENT_BAD_REQUEST) {
                Fail("Das Registry-Programm unter Wine lehnt eine Anfrage ab (" +
                     Utf16ToCp1252(answer.detail) + ").");
            }
            return answer;
        } catch (const agent::AgentError& e) {
            using Kind = agent::AgentError::Kind;
            if (e.kind == Kind::Died && mayRestart && attempt == 0) continue;
            if (e.kind == Kind::TimedOut) {
                Fail(NoAnswer(wine_, wait));
            }
            if (e.kind == Kind::Garbage) {
                Fail(Garbled(e.what()));
            }
            Fail("Das Registry-Programm unter Wine (" + wine_ + ") hat sich unerwartet beendet" +
                 Ending(e) + Complaint(e.stderrTail));
        } catch (const agent::ProtocolError& e) {
            Fail(Garbled(e.what()));
        }
    }
}

agent::KeyRef WineLiveRegistry::KeyOf(RegRoot root, const std::string& path) const {
    agent::KeyRef key;
    // ICQ is a 32-bit program: the local machine is seen as it sees it.
    key.root = root == RegRoot::CurrentUser ? AGENT_ROOT_CURRENT_USER : AGENT_ROOT_LOCAL_MACHINE;
    key.view = root == RegRoot::CurrentUser ? AGENT_VIEW_NATIVE : AGENT_VIEW_32;
    key.path = Cp1252ToUtf16(JoinPath(path));
    return key;
}

const std::optional<WineLiveRegistry::Values>& WineLiveRegistry::KeyValues(
    RegRoot root, const std::string& path) {
    const agent::KeyRef key = KeyOf(root, path);
    const auto slot = std::make_pair(int(root), winereg::Fold(key.path));
    auto it = values_.find(slot);
    if (it != values_.end()) return it->second;
    agent::Request request;
    request.op = AGENT_OP_LIST_VALUES;
    request.key = key;
    agent::Answer answer = Ask(request);
    if (answer.status == AGENT_ERROR) {
        throw PlatformError("Wine kann " + Describe(root, path) + " nicht lesen (Fehler " +
                            std::to_string(answer.error.code) + ").");
    }
    std::optional<Values> values;
    size_t bytes = kCachedKeyBytes + key.path.size() * 2;
    if (answer.status == AGENT_OK) {
        for (const auto& v : answer.values)
            bytes += kCachedKeyBytes + v.name.size() * 2 + v.value.data.size();
        values = std::move(answer.values);
    }
    Remember(bytes);
    return values_.emplace(slot, std::move(values)).first->second;
}

bool WineLiveRegistry::KeyExists(RegRoot root, const std::string& path) {
    if (!Live()) return files_->KeyExists(root, path);
    return KeyValues(root, path).has_value();
}

std::vector<std::string> WineLiveRegistry::SubKeyNames(RegRoot root, const std::string& path) {
    if (!Live()) return files_->SubKeyNames(root, path);
    agent::Request request;
    request.op = AGENT_OP_LIST_KEYS;
    request.key = KeyOf(root, path);
    const auto slot = std::make_pair(int(root), winereg::Fold(request.key.path));
    auto it = subkeys_.find(slot);
    if (it != subkeys_.end()) return it->second;
    const agent::Answer answer = Ask(request);
    if (answer.status == AGENT_ERROR) {
        throw PlatformError(
            "Wine kann die Unterschl\xFC"
            "ssel von " +
            Describe(root, path) + " nicht lesen (Fehler " + std::to_string(answer.error.code) +
            ").");
    }
    std::vector<std::string> names;
    size_t bytes = kCachedKeyBytes + request.key.path.size() * 2;
    for (const auto& name : answer.subkeys) bytes += kCachedKeyBytes + name.size();
    Remember(bytes);
    // Unit by unit, as the files are read and as Wine's RegEnumKeyExA gives
    // them: a character outside the BMP is two "?".
    for (const auto& name : answer.subkeys) names.push_back(Utf16ToCp1252BestFitUnits(name));
    return subkeys_.emplace(slot, std::move(names)).first->second;
}

std::optional<RegValue> WineLiveRegistry::GetValue(RegRoot root, const std::string& path,
                                                   const std::string& name) {
    if (!Live()) return files_->GetValue(root, path, name);
    const auto& values = KeyValues(root, path);
    if (!values) return std::nullopt;
    const std::u16string folded = winereg::Fold(Cp1252ToUtf16(name));
    for (const auto& v : *values) {
        if (winereg::FoldsTo(v.name, folded)) return RegValue{v.value.type, v.value.data};
    }
    return std::nullopt;
}

std::optional<RegValue> WineLiveRegistry::GetAnsiValue(RegRoot root, const std::string& path,
                                                       const std::string& name) {
    if (!Live()) return files_->GetAnsiValue(root, path, name);
    return RegistryBackend::GetAnsiValue(root, path, name);
}

bool WineLiveRegistry::CanWrite(RegRoot root) {
    if (!Live()) return files_->CanWrite(root);
    return Services().files->KindOf(prefix_) == FileKind::Folder;
}

void WineLiveRegistry::Apply(const std::vector<RegChange>& changes) {
    if (changes.empty()) return;
    // A Wine started since the session began counts too.
    checked_ = false;
    Live();
    const auto hidden = FindHiddenWineServers(prefix_, server_);
    if (!hidden.empty()) throw PlatformError(HiddenWineRefusal(prefix_, hidden));
    if (!live_) {
        files_->Apply(changes);
        return;
    }
    const agent::Request apply = ApplyRequest(changes);
    const agent::Request undo = UndoRequest(changes, apply);
    ForgetAnswers();
    const agent::Answer answer = SendApply(apply, undo);
    if (answer.status == AGENT_OK) return;
    if (answer.status != AGENT_ERROR) {
        Fail("Das Registry-Programm unter Wine lehnt die \xC4nderungen ab (" +
             Utf16ToCp1252(answer.detail) + ").");
    }
    throw PlatformError(NotTaken(changes, answer.error));
}

agent::Request WineLiveRegistry::ApplyRequest(const std::vector<RegChange>& changes) const {
    agent::Request apply;
    apply.op = AGENT_OP_APPLY;
    for (const RegChange& c : changes) {
        agent::Change change;
        change.key = KeyOf(c.root, c.path);
        if (c.valueName) {
            change.kind = AGENT_CHANGE_SET;
            change.name = Cp1252ToUtf16(*c.valueName);
            change.value = agent::Value{c.value.type, c.value.data};
        } else {
            change.kind = AGENT_CHANGE_CREATE_KEY;
        }
        apply.changes.push_back(std::move(change));
    }
    return apply;
}

agent::Request WineLiveRegistry::UndoRequest(const std::vector<RegChange>& changes,
                                             const agent::Request& apply) {
    agent::Request undo;
    undo.op = AGENT_OP_APPLY;
    std::vector<agent::Change> deleteKeys;
    std::set<std::pair<int, std::u16string>> seenValues, seenKeys;
    for (size_t i = 0; i < changes.size(); ++i) {
        const RegChange& c = changes[i];
        const agent::Change& change = apply.changes[i];
        if (!KeyValues(c.root, c.path)) {
            // The first missing key of the path goes, with what is below it.
            const auto top = FirstMissingKey(c.root, c.path);
            if (top && seenKeys.insert({int(c.root), winereg::Fold(top->path)}).second)
                deleteKeys.push_back(agent::Change{AGENT_CHANGE_DELETE_KEY, *top, u"", {}});
            continue;
        }
        if (!c.valueName) continue;
        const std::u16string value =
            winereg::Fold(change.key.path) + u"\\" + winereg::Fold(change.name);
        if (seenValues.insert({int(c.root), value}).second)
            undo.changes.push_back(OldValue(c, change));
    }
    undo.changes.insert(undo.changes.end(), deleteKeys.begin(), deleteKeys.end());
    return undo;
}

std::optional<agent::KeyRef> WineLiveRegistry::FirstMissingKey(RegRoot root,
                                                               const std::string& path) {
    std::string prefix;
    for (const auto& part : RegSplitPath(path)) {
        prefix += (prefix.empty() ? "" : "\\") + part;
        if (!KeyValues(root, prefix)) return KeyOf(root, prefix);
    }
    return std::nullopt;
}

agent::Change WineLiveRegistry::OldValue(const RegChange& c, const agent::Change& change) {
    const auto old = GetValue(c.root, c.path, *c.valueName);
    agent::Change restore;
    restore.key = change.key;
    restore.name = change.name;
    if (old) {
        restore.kind = AGENT_CHANGE_SET;
        restore.value = agent::Value{old->type, old->data};
    } else {
        restore.kind = AGENT_CHANGE_DELETE_VALUE;
    }
    return restore;
}

agent::Answer WineLiveRegistry::SendApply(const agent::Request& apply, const agent::Request& undo) {
    if (failed_) throw PlatformError(*failed_);
    if (!process_ || !process_->Usable()) Start();
    try {
        return agent::DecodeAnswer(
            AGENT_OP_APPLY, process_->Exchange(agent::EncodeRequest(apply), options_.laterWait));
    } catch (const agent::AgentError& e) {
        if (e.kind == agent::AgentError::Kind::TimedOut) {
            Fail(NoAnswer(wine_, options_.laterWait) + kOutcomeUnknown);
        }
        // Died (or answered nonsense) halfway: a fresh agent puts the old
        // values back.
        const std::string cause = Breakdown(e);
        const std::string outcome = PutBack(undo);
        throw PlatformError("Das Registry-Programm unter Wine (" + wine_ +
                            ") ist beim Schreiben ausgefallen (" + cause + ")." + outcome);
    } catch (const agent::ProtocolError& e) {
        Fail(Garbled(e.what()) + kOutcomeUnknown);
    }
}

std::string WineLiveRegistry::PutBack(const agent::Request& undo) {
    process_.reset();
    try {
        return Restored(Ask(undo, false).status == AGENT_OK);
    } catch (const PlatformError& again) {
        return " Die alten Werte konnten nicht wiederhergestellt werden: " +
               std::string(again.what());
    }
}

std::string WineLiveRegistry::NotTaken(const std::vector<RegChange>& changes,
                                       const agent::ErrorInfo& error) const {
    std::string message =
        "Wine hat die \xC4nderungen an der Registry nicht \xFC"
        "bernommen. ";
    message += StepText(error.step);
    if (error.index < changes.size()) {
        const RegChange& c = changes[error.index];
        message += ": " + Describe(c.root, c.path);
        if (c.valueName) message += ", Wert \"" + *c.valueName + "\"";
    }
    message += " (Fehler " + std::to_string(error.code) + ").";
    return message + Restored(error.restored);
}

std::string HiddenWineRefusal(const std::string& prefix,
                              const std::vector<HiddenWineServer>& hidden) {
    return "Ein laufendes Wine h\xE4lt die Registry der Wine-Umgebung \"" + PathText(prefix) +
           "\" im Speicher und ist von hier aus nicht erreichbar: " + HiddenWineNames(hidden) +
           ". Es w\xFCrde \xC4nderungen an den Dateien beim n\xE4"
           "chsten Speichern \xFC"
           "berschreiben, darum wird nichts geschrieben. Beenden Sie zuerst ICQ und dieses "
           "Wine, dann versuchen Sie es erneut.";
}

std::string HiddenWineNotice(const std::string& prefix) {
    const auto hidden = FindHiddenWineServers(prefix, FindWineServer(prefix));
    if (hidden.empty()) return std::string();
    return "Ein nicht erreichbares Wine l\xE4uft f\xFCr diese Wine-Umgebung: " +
           HiddenWineNames(hidden) +
           ". Die Anzeige kann \xE4lter sein als sein Stand; geschrieben wird erst, wenn es "
           "beendet ist.";
}

std::shared_ptr<WinePrefixRegistry> MakeWinePrefixRegistry(std::string prefix,
                                                           WineLiveOptions options) {
    return std::make_shared<WineLiveRegistry>(std::move(prefix), std::move(options));
}
