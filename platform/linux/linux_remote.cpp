#include "platform/linux/linux_remote.h"

#include "platform/linux/linux_clients.h"
#include "platform/linux/linux_debug.h"
#include "platform/linux/linux_logind.h"
#include "platform/linux/linux_proc.h"
#include "platform/linux/linux_terminals.h"
#include "platform/linux/linux_text.h"
#include "platform/linux/linux_utmp.h"
#include "platform/posix/child.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

const char SnapshotScript[] = R"SCRIPT(LC_ALL=C
export LC_ALL
hex() { od -An -v -tx1 "$@"; }
main() {
  echo quarrow-snapshot-1
  echo machine
  uname -m | hex
  if [ -e /var/run/utmp ]; then
    echo records
    hex /var/run/utmp
  elif [ -d /run/systemd/system ] && command -v loginctl >/dev/null; then
    echo logind
    for id in $(loginctl list-sessions --no-legend | while read -r i rest; do echo "$i"; done); do
      case $id in *[!A-Za-z0-9]*) continue ;; esac
      echo session
      loginctl show-session -p Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,Leader \
        -- "$id" | hex
    done
  else
    echo no-records
  fi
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
  echo quarrow-snapshot-end
}
main </dev/null 2>/dev/null
exit 0
)SCRIPT";

namespace {

constexpr char FirstLine[] = "quarrow-snapshot-1";
constexpr char EndMarker[] = "quarrow-snapshot-end";
constexpr int DeadlineMs = 30000;
constexpr std::size_t AnswerLimit = 128u * 1024 * 1024;
constexpr std::size_t MachineLimit = 64;
constexpr std::size_t SessionTextLimit = 64 * 1024;

// Machines whose C library lays login records out as this build's does,
// with the byte order each has.
struct MachineOrder {
    const char* machine;
    bool littleEndian;
};
constexpr MachineOrder Machines[] = {
    {"x86_64", true},  {"i386", true},    {"i486", true},     {"i586", true},
    {"i686", true},    {"aarch64", true}, {"armv6l", true},   {"armv7l", true},
    {"armv8l", true},  {"riscv64", true}, {"ppc64le", true},  {"loongarch64", true},
    {"s390x", false},  {"ppc64", false},  {"aarch64_be", false},
};

bool BuildIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

bool RecordsLaidOutAsOurs(std::string_view machine) {
    if (RecordSize() != 384) {
        return false;
    }
    for (const MachineOrder& known : Machines) {
        if (machine == known.machine) {
            return known.littleEndian == BuildIsLittleEndian();
        }
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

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
        const int high = HexDigit(line[i]);
        const int low = HexDigit(line[i + 1]);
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

// Where the hex lines that follow a section line go.
enum class Section { None, Machine, Records, Pids, Leader, Session };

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

bool DecodeSnapshot(std::string_view answer, RemoteSnapshot* snapshot) {
    *snapshot = RemoteSnapshot{};
    std::string machine;
    std::string records;
    bool haveMachine = false;
    bool haveRecords = false;
    bool ended = false;
    std::unordered_set<pid_t> pids;
    Section section = Section::None;
    pid_t leader = 0;
    std::uint64_t leaderTerminal = 0;
    std::string leaderCommand;
    bool fromLogind = false;
    std::vector<LogindProperties> logindSessions;
    std::string sessionText;
    auto finishSection = [&] {
        if (section == Section::Leader) {
            if (leaderTerminal != 0) {
                snapshot->leaders.emplace(leaderTerminal, leader);
            }
            snapshot->commandLines.emplace(leader, JoinCommandLine(leaderCommand));
        } else if (section == Section::Session) {
            logindSessions.push_back(SessionOfShowSession(sessionText));
        }
    };
    std::size_t start = 0;
    bool first = true;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string_view::npos) {
            return false;  // every line of a whole answer is ended
        }
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        if (ended) {
            return false;
        }
        if (first) {
            if (line != FirstLine) {
                return false;
            }
            first = false;
            continue;
        }
        if (!line.empty() && line.front() == ' ') {
            bool appended = false;
            switch (section) {
            case Section::Machine: appended = AppendHexLine(line, MachineLimit, &machine); break;
            case Section::Records:
                appended = AppendHexLine(line, AnswerLimit, &records);
                break;
            case Section::Leader:
                appended = AppendHexLine(line, CommandLineLimit, &leaderCommand);
                break;
            case Section::Session:
                appended = AppendHexLine(line, SessionTextLimit, &sessionText);
                break;
            case Section::None:
            case Section::Pids: break;
            }
            if (!appended) {
                return false;
            }
            continue;
        }
        if (section == Section::Pids && AllDigits(line)) {
            const std::optional<std::uint64_t> pid = DecimalNumber(line, 0x7FFFFFFF);
            if (!pid) {
                return false;
            }
            pids.insert(static_cast<pid_t>(*pid));
            continue;
        }
        finishSection();
        if (line == "machine" && !haveMachine) {
            section = Section::Machine;
            haveMachine = true;
        } else if ((line == "records" || line == "no-records" || line == "logind") &&
                   !haveRecords) {
            section = line == "records" ? Section::Records : Section::None;
            fromLogind = line == "logind";
            haveRecords = true;
        } else if (line == "session" && fromLogind) {
            sessionText.clear();
            section = Section::Session;
        } else if (line == "pids") {
            section = Section::Pids;
        } else if (line.substr(0, 7) == "leader ") {
            const std::string_view fields = line.substr(7);
            const std::size_t blank = fields.find(' ');
            if (blank == std::string_view::npos) {
                return false;
            }
            const std::optional<std::uint64_t> pid = DecimalNumber(fields.substr(0, blank), 0x7FFFFFFF);
            const std::optional<std::uint64_t> terminal =
                DecimalNumber(fields.substr(blank + 1), 0xFFFFFFFF);
            if (!pid || !terminal || *pid == 0) {
                return false;
            }
            leader = static_cast<pid_t>(*pid);
            leaderTerminal = *terminal;
            leaderCommand.clear();
            section = Section::Leader;
        } else if (line == EndMarker) {
            section = Section::None;
            ended = true;
        } else {
            return false;
        }
    }
    if (!ended || !haveMachine || !haveRecords) {
        return false;
    }
    while (!machine.empty() && machine.back() == '\n') {
        machine.pop_back();
    }
    if (!records.empty() && !RecordsLaidOutAsOurs(machine)) {
        return false;
    }
    if (fromLogind) {
        snapshot->sessions = SessionsFromLogind(logindSessions);
    } else {
        std::uint32_t position = 0;
        std::vector<RecordedLogin> logins;
        AppendRecordedLogins(records, &position, [&](pid_t pid) { return pids.count(pid) != 0; },
                             &logins);
        for (const RecordedLogin& login : logins) {
            snapshot->sessions.push_back(SessionOfLogin(
                login, InitialProcessOfLogin(login, TerminalNumberOfLine(login.line),
                                             snapshot->leaders)));
        }
    }
    // Nothing of another computer is read here: a command line that the
    // server did not send is none.
    for (LinuxSession& session : snapshot->sessions) {
        const auto found = snapshot->commandLines.find(session.programPid);
        session.initialProgram =
            found != snapshot->commandLines.end() ? found->second : std::string();
    }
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
        RunChild(SshArguments(std::getenv("QUARROW_SSH_COMMAND"), target, port), SnapshotScript,
                 DeadlineMs, AnswerLimit, showErrors, &answer, &status);
    return run == ChildRun::Exited && status == 0 && DecodeSnapshot(answer, snapshot);
}
