#include "platform/linux/linux_remote.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/linux_clients.h"
#include "platform/linux/linux_logind.h"
#include "platform/linux/linux_proc.h"
#include "platform/linux/linux_record_layouts.h"
#include "platform/linux/linux_terminals.h"
#include "platform/linux/linux_text.h"
#include "platform/linux/linux_utmp.h"
#include "platform/posix/child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// The script's fixed text around the record sizes of the layouts table.
constexpr char ScriptStart[] = R"SCRIPT(LC_ALL=C
export LC_ALL
hex() { od -An -v -tx1 "$@"; }
# The size of one login record, by the machine and its C library's longs.
record_size() {
  case $1 in
)SCRIPT";

constexpr char ScriptRest[] = R"SCRIPT(  esac
}
main() {
  echo quarrow-snapshot-1
  m=$(uname -m)
  echo machine
  printf '%s\n' "$m" | hex
  w=$(getconf LONG_BIT)
  case $w in 32|64) echo "long-bits $w" ;; esac
  t=$(date +%s)
  case $t in ''|*[!0-9]*) ;; *) echo "clock $t" ;; esac
  recorded=
  if [ -e /var/run/utmp ]; then
    echo records
    hex /var/run/utmp || echo unreadable
    size=$(record_size "$m" "$w")
    if [ -n "$size" ]; then
      recorded=$(od -An -v -w"$size" -td4 /var/run/utmp | while read -r type pid rest; do
        echo "$pid"
      done)
    fi
  elif [ -d /run/systemd/system ] && command -v loginctl >/dev/null; then
    echo logind
    ids=$(loginctl list-sessions --no-legend) || echo unreadable
    for id in $(printf '%s\n' "$ids" | while read -r i rest; do echo "$i"; done); do
      case $id in *[!A-Za-z0-9]*) continue ;; esac
      echo session
      loginctl show-session -p Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,Leader \
        -- "$id" | hex
    done
  else
    echo no-records
  fi
  echo terminals
  stat -L -c '%X %f %n' -- /dev/pts/[0-9]* /dev/tty* /dev/console | hex
  (read -r s </proc/1/stat) || echo hidden-processes
  echo pids
  for d in /proc/[0-9]*; do
    echo "${d#/proc/}"
  done
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    read -r s <"$d/stat" || continue
    r=${s##*) }
    set -- $r
    [ "$4" = "$p" ] || continue
    echo "leader $p $5"
    hex "$d/cmdline"
  done
  for p in $recorded; do
    case $p in *[!0-9]*|0) continue ;; esac
    read -r s <"/proc/$p/stat" || continue
    r=${s##*) }
    set -- $r
    [ "$4" = "$p" ] && continue
    echo "process $p"
    hex "/proc/$p/cmdline"
  done
  echo quarrow-snapshot-end
}
main </dev/null 2>/dev/null
exit 0
)SCRIPT";

// One arm of record_size's case for a machine of the table.
std::string RecordSizeArm(const RecordLayout& layout) {
    const std::size_t wide = RecordLayoutOf(layout.machine, 64)->size;
    const std::size_t narrow = RecordLayoutOf(layout.machine, 32)->size;
    std::string arm = std::string("  ") + layout.machine + ") ";
    if (wide == narrow) {
        return arm + "echo " + std::to_string(wide) + " ;;\n";
    }
    return arm + "if [ \"$2\" = 32 ]; then echo " + std::to_string(narrow) + "; else echo " +
           std::to_string(wide) + "; fi ;;\n";
}

}  // namespace

const std::string& SnapshotScript() {
    static const std::string script = [] {
        std::string text = ScriptStart;
        for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
            text += RecordSizeArm(RecordLayouts[i]);
        }
        return text + ScriptRest;
    }();
    return script;
}

namespace {

constexpr char FirstLine[] = "quarrow-snapshot-1";
constexpr char EndMarker[] = "quarrow-snapshot-end";
constexpr int DeadlineMs = 30000;
constexpr std::size_t AnswerLimit = 128u * 1024 * 1024;
constexpr std::size_t MachineLimit = 64;
constexpr std::size_t SessionTextLimit = 64 * 1024;
constexpr std::size_t TerminalsLimit = 4u * 1024 * 1024;

// Appends the bytes of one line of od's output (" 2f 72 ..."), at most
// `limit` bytes in all. False for a line of any other form, or past the
// limit.
bool AppendHexLine(std::string_view line, std::size_t limit, std::string* bytes) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= line.size() || (i + 2 < line.size() && line[i + 2] != ' ')) {
            return false;
        }
        const int high = HexDigitValue(line[i]);
        const int low = HexDigitValue(line[i + 1]);
        if (high < 0 || low < 0 || bytes->size() >= limit) {
            return false;
        }
        *bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::vector<std::string> SplitOnBlanks(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += *p;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

// Where the lines that follow a section line go.
enum class Section { None, Machine, Records, Terminals, Pids, Leader, Process, Session };

// One session as `loginctl show-session -p Id,Name,...` prints it: a
// Key=Value line each, values taken as they stand.
LogindProperties SessionOfShowSession(std::string_view text) {
    LogindProperties session;
    std::string remote;
    std::string leader;
    const struct {
        std::string_view key;
        std::string* value;
    } keys[] = {
        {"Id", &session.id},           {"Name", &session.user},
        {"Class", &session.sessionClass}, {"TTY", &session.tty},
        {"Display", &session.display}, {"Seat", &session.seat},
        {"Service", &session.service}, {"RemoteHost", &session.remoteHost},
        {"Remote", &remote},           {"Leader", &leader},
    };
    ForEachLine(text, [&](std::string_view line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return;
        }
        for (const auto& key : keys) {
            if (line.substr(0, equals) == key.key) {
                *key.value = std::string(line.substr(equals + 1));
            }
        }
    });
    session.remote = remote == "yes";
    session.leader = static_cast<pid_t>(DecimalNumber(leader, 0x7FFFFFFF).value_or(0));
    return session;
}

}  // namespace

bool IsUsableServerName(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::uint8_t address[16];
    if (ParseIpv4(name, address) || ParseIpv6(name, address)) {
        return true;
    }
    if (name.front() == '-') {
        return false;
    }
    for (char c : name) {
        if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port) {
    std::vector<std::string> argv =
        sshCommand != nullptr ? SplitOnBlanks(sshCommand) : std::vector<std::string>();
    if (argv.empty()) {
        argv.push_back("ssh");
    }
    // No terminal, no forwarding of any kind, never a prompt, and a dead
    // connection noticed within seconds.
    for (const char* option :
         {"-T", "-x", "-a", "-oBatchMode=yes", "-oConnectTimeout=10", "-oServerAliveInterval=5",
          "-oServerAliveCountMax=3", "-oClearAllForwardings=yes"}) {
        argv.push_back(option);
    }
    if (port != 0) {
        argv.push_back("-p");
        argv.push_back(std::to_string(port));
    }
    argv.push_back("--");
    argv.push_back(target);
    argv.push_back("/bin/sh");
    argv.push_back("-s");
    return argv;
}

namespace {

// The "PID" or "PID NUMBER" after a section word: a pid above 0 and, where
// `number` is asked for, a number of at most 32 bits.
bool ParsePidLine(std::string_view fields, pid_t* pid, std::uint64_t* number) {
    const std::size_t blank = fields.find(' ');
    if ((number != nullptr) != (blank != std::string_view::npos)) {
        return false;
    }
    const std::optional<std::uint64_t> value = DecimalNumber(fields.substr(0, blank), 0x7FFFFFFF);
    if (!value || *value == 0) {
        return false;
    }
    *pid = static_cast<pid_t>(*value);
    if (number != nullptr) {
        const std::optional<std::uint64_t> second =
            DecimalNumber(fields.substr(blank + 1), 0xFFFFFFFF);
        if (!second) {
            return false;
        }
        *number = *second;
    }
    return true;
}

// The access time of each terminal device in `stat -L -c '%X %f %n'`'s lines
// ("SECONDS MODE /dev/NAME", the mode in hex), by the name after "/dev/";
// lines of another form, and files that are no character device, are passed
// over.
std::unordered_map<std::string, std::int64_t> TerminalAccessTimes(std::string_view text) {
    std::unordered_map<std::string, std::int64_t> times;
    ForEachLine(text, [&](std::string_view line) {
        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos || line.substr(second + 1, 5) != "/dev/") {
            return;
        }
        const std::optional<std::uint64_t> seconds =
            DecimalNumber(line.substr(0, first), 0xFFFFFFFFFF);
        std::uint32_t mode = 0;
        const std::string_view hex = line.substr(first + 1, second - first - 1);
        if (!seconds || hex.empty() || hex.size() > 8) {
            return;
        }
        for (char c : hex) {
            const int digit = HexDigitValue(c);
            if (digit < 0) {
                return;
            }
            mode = mode << 4 | static_cast<std::uint32_t>(digit);
        }
        constexpr std::uint32_t FileType = 0170000;
        constexpr std::uint32_t CharacterDevice = 0020000;
        if ((mode & FileType) == CharacterDevice) {
            times.emplace(std::string(line.substr(second + 6)), static_cast<std::int64_t>(*seconds));
        }
    });
    return times;
}

// `bytes` for a message: printable ASCII as it is, any other byte as \xNN.
std::string Printable(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            constexpr char Digits[] = "0123456789abcdef";
            text += "\\x";
            text += Digits[byte >> 4];
            text += Digits[byte & 15];
        }
    }
    return text;
}

// What an answer holds, gathered line by line.
struct SnapshotParts {
    std::string machine;
    unsigned longBits = 0;
    std::optional<std::int64_t> clock;
    bool haveMachine = false;
    bool haveRecords = false;
    bool fromLogind = false;
    bool haveSource = false;  // "records" or "logind" came
    bool unreadable = false;  // and what it names could not be read
    bool hidden = false;
    bool haveTerminals = false;
    bool ended = false;
    std::string records;
    std::string terminals;
    std::unordered_set<pid_t> pids;
    std::vector<LogindProperties> logindSessions;
    Section section = Section::None;
    pid_t process = 0;
    std::uint64_t processTerminal = 0;
    std::string text;  // the bytes of the current leader, process or session
};

// Ends the section being read, keeping what it held.
void FinishSection(SnapshotParts& parts, RemoteSnapshot* snapshot) {
    if (parts.section == Section::Leader || parts.section == Section::Process) {
        if (parts.section == Section::Leader && parts.processTerminal != 0) {
            snapshot->leaders.emplace(parts.processTerminal, parts.process);
        }
        snapshot->commandLines.emplace(parts.process, JoinCommandLine(parts.text));
    } else if (parts.section == Section::Session) {
        parts.logindSessions.push_back(SessionOfShowSession(parts.text));
    }
    parts.section = Section::None;
}

// Takes one line that begins a section or stands alone; false for a line of
// no known form, or one that may come only once and came again.
bool TakeSectionLine(std::string_view line, SnapshotParts& parts) {
    std::uint64_t number = 0;
    if (line == "machine" && !parts.haveMachine) {
        parts.section = Section::Machine;
        parts.haveMachine = true;
    } else if (line.substr(0, 10) == "long-bits " && parts.longBits == 0) {
        const std::optional<std::uint64_t> bits = DecimalNumber(line.substr(10), 64);
        if (bits != 32u && bits != 64u) {
            return false;
        }
        parts.longBits = static_cast<unsigned>(*bits);
    } else if (line.substr(0, 6) == "clock " && !parts.clock) {
        const std::optional<std::uint64_t> seconds = DecimalNumber(line.substr(6), 0xFFFFFFFFFF);
        if (!seconds) {
            return false;
        }
        parts.clock = static_cast<std::int64_t>(*seconds);
    } else if ((line == "records" || line == "no-records" || line == "logind") &&
               !parts.haveRecords) {
        parts.section = line == "records" ? Section::Records : Section::None;
        parts.fromLogind = line == "logind";
        parts.haveSource = line != "no-records";
        parts.haveRecords = true;
    } else if (line == "unreadable" && parts.haveSource && !parts.unreadable) {
        parts.unreadable = true;
    } else if (line == "session" && parts.fromLogind) {
        parts.text.clear();
        parts.section = Section::Session;
    } else if (line == "terminals" && !parts.haveTerminals) {
        parts.section = Section::Terminals;
        parts.haveTerminals = true;
    } else if (line == "hidden-processes") {
        parts.hidden = true;
    } else if (line == "pids") {
        parts.section = Section::Pids;
    } else if (line.substr(0, 7) == "leader " &&
               ParsePidLine(line.substr(7), &parts.process, &number)) {
        parts.processTerminal = number;
        parts.text.clear();
        parts.section = Section::Leader;
    } else if (line.substr(0, 8) == "process " &&
               ParsePidLine(line.substr(8), &parts.process, nullptr)) {
        parts.text.clear();
        parts.section = Section::Process;
    } else if (line == EndMarker) {
        parts.ended = true;
    } else {
        return false;
    }
    return true;
}

// Takes one line of od's bytes for the section being read; false when the
// section has no bytes or the line breaks its form or its bound.
bool TakeHexLine(std::string_view line, SnapshotParts& parts) {
    switch (parts.section) {
    case Section::Machine: return AppendHexLine(line, MachineLimit, &parts.machine);
    case Section::Records: return AppendHexLine(line, AnswerLimit, &parts.records);
    case Section::Terminals: return AppendHexLine(line, TerminalsLimit, &parts.terminals);
    case Section::Leader:
    case Section::Process: return AppendHexLine(line, CommandLineLimit, &parts.text);
    case Section::Session: return AppendHexLine(line, SessionTextLimit, &parts.text);
    case Section::None:
    case Section::Pids: break;
    }
    return false;
}

// The server's sessions from its records, by the rules for this computer's:
// a recorded process is alive when the server listed it, or, where it hides
// other users' processes, whatever it is (as kill(pid, 0) would answer
// here); idle since its terminal's last access, where the server told both.
void SessionsOfRecords(const SnapshotParts& parts, const RecordLayout& layout,
                       RemoteSnapshot* snapshot) {
    std::uint32_t position = 0;
    std::vector<RecordedLogin> logins;
    AppendRecordedLogins(parts.records, layout, &position,
                         [&](pid_t pid) { return pid > 0 && (parts.hidden || parts.pids.count(pid) != 0); },
                         &logins);
    const std::unordered_map<std::string, std::int64_t> accessed =
        TerminalAccessTimes(parts.terminals);
    for (const RecordedLogin& login : logins) {
        LinuxSession session = SessionOfLogin(
            login, InitialProcessOfLogin(login, TerminalNumberOfLine(login.line),
                                         snapshot->leaders));
        const auto terminal = accessed.find(std::string(TerminalLineName(login.line)));
        if (parts.clock && terminal != accessed.end()) {
            session.state.IdleSeconds = IdleSecondsSince(terminal->second, *parts.clock);
        }
        snapshot->sessions.push_back(std::move(session));
    }
}

}  // namespace

bool DecodeSnapshot(std::string_view answer, RemoteSnapshot* snapshot, std::string* why) {
    *snapshot = RemoteSnapshot{};
    SnapshotParts parts;
    const auto refuse = [&](std::string reason) {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return false;
    };
    std::size_t start = 0;
    bool first = true;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string_view::npos) {
            return refuse("its answer ends within a line");
        }
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        if (parts.ended) {
            return refuse("its answer goes on past its end");
        }
        if (first) {
            if (line != FirstLine) {
                return refuse("its answer is not a snapshot");
            }
            first = false;
            continue;
        }
        if (!line.empty() && line.front() == ' ') {
            if (!TakeHexLine(line, parts)) {
                return refuse("its answer holds bytes of another form or past their bound");
            }
            continue;
        }
        if (parts.section == Section::Pids && AllDigits(line)) {
            const std::optional<std::uint64_t> pid = DecimalNumber(line, 0x7FFFFFFF);
            if (!pid) {
                return refuse("its answer holds a process number past its bound");
            }
            parts.pids.insert(static_cast<pid_t>(*pid));
            continue;
        }
        FinishSection(parts, snapshot);
        if (!TakeSectionLine(line, parts)) {
            return refuse("its answer holds a line of another form: \"" +
                          Printable(line.substr(0, 64)) + "\"");
        }
    }
    if (!parts.ended || !parts.haveMachine || !parts.haveRecords) {
        return refuse("its answer is cut short");
    }
    while (!parts.machine.empty() && parts.machine.back() == '\n') {
        parts.machine.pop_back();
    }
    if (parts.unreadable) {
        // What was read before the failure is no listing.
        snapshot->read = SessionsRead::Failed;
        return true;
    }
    if (parts.fromLogind) {
        snapshot->sessions = SessionsFromLogind(parts.logindSessions);
    } else if (!parts.records.empty()) {
        const RecordLayout* layout = RecordLayoutOf(parts.machine, parts.longBits);
        if (layout == nullptr) {
            return refuse("its login records are of machine \"" + Printable(parts.machine) +
                          "\", whose layout of them is not known");
        }
        SessionsOfRecords(parts, *layout, snapshot);
    }
    // Nothing of another computer is read here: a command line that the
    // server did not send is none.
    for (LinuxSession& session : snapshot->sessions) {
        const auto found = snapshot->commandLines.find(session.programPid);
        session.initialProgram =
            found != snapshot->commandLines.end() ? found->second : std::string();
    }
    snapshot->read = ListedOrNone(snapshot->sessions);
    return true;
}

bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot) {
    if (!IsUsableServerName(target)) {
        return false;
    }
    const bool showErrors = DebugWanted();
    std::string answer;
    int status = 0;
    const ChildRun run =
        RunChild(SshArguments(std::getenv("QUARROW_SSH_COMMAND"), target, port), SnapshotScript(),
                 DeadlineMs, AnswerLimit, showErrors, &answer, &status);
    std::string why;
    if (run == ChildRun::Exited && status == 0 && DecodeSnapshot(answer, snapshot, &why)) {
        if (snapshot->read == SessionsRead::Failed) {
            SayForDebug(Printable(target) + ": its sessions are kept there but cannot be read");
        }
        return true;
    }
    if (showErrors) {
        if (run != ChildRun::Exited) {
            why = run == ChildRun::TooLong ? "ssh did not end within its time"
                  : run == ChildRun::TooMuch ? "its answer is past its bound"
                                             : "ssh could not be run, or ended by a signal";
        } else if (status != 0) {
            why = "ssh ended with status " + std::to_string(status);
        }
        SayForDebug(Printable(target) + ": " + why);
    }
    return false;
}
