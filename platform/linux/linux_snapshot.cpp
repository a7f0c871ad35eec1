// The decoder of a server's snapshot. The script (remote/snapshot.sh) prints
// lines of text, and every byte that the server's files hold comes as od's
// hex, so that nothing the server holds can pass for a line of the form:
//
//   answer   = "quarrow-snapshot-1" LF *part "quarrow-snapshot-end" LF
//   part     = "machine" LF bytes            ; uname -m, once
//            / "long-bits " ("32" / "64") LF ; getconf LONG_BIT, once at most
//            / "clock " SECONDS LF           ; date +%s, once at most
//            / source                        ; once
//            / "terminals" LF bytes          ; lines of stat -L -c '%X %f %t %T %n', once at most
//            / "hidden-processes" LF         ; /proc/1 cannot be read
//            / "pids" LF *(PID LF)           ; the processes that /proc lists
//            / "leader " PID " " TTY_NR LF bytes   ; a session leader's command line
//            / "process " PID LF bytes       ; a recorded process's command line
//   source   = "records" LF bytes ["unreadable" LF]
//            / "logind" LF ["unreadable" LF] *("session" LF bytes)
//            / "no-records" LF
//   bytes    = *(1*(" " 2HEXDIG) LF)         ; od -An -v -tx1
//
// A session's bytes are the lines of `loginctl show-session` and of its
// session file (LogindPropertiesOfText). PID is a decimal from 1 to 2^31-1,
// TTY_NR one of at most 32 bits, SECONDS one of at most 40. Each part's
// bytes have a bound, and an answer that breaks the form or a bound is no
// snapshot: the server does not open.
#include "platform/linux/linux_snapshot.h"

#include "platform/linux/linux_logind.h"
#include "platform/linux/linux_logins.h"
#include "platform/linux/linux_proc.h"
#include "platform/linux/linux_record_layouts.h"
#include "platform/linux/linux_terminals.h"
#include "platform/linux/linux_text.h"

#include <memory>
#include <optional>
#include <unordered_set>

namespace {

constexpr char FirstLine[] = "quarrow-snapshot-1";
constexpr char EndMarker[] = "quarrow-snapshot-end";
constexpr std::size_t RecordsLimit = 128u * 1024 * 1024;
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

// Where the lines that follow a section line go.
enum class Section { None, Machine, Records, Terminals, Pids, Leader, Process, Session };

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

// A number of at most `digits` hex digits; none for another text.
std::optional<std::uint64_t> HexNumber(std::string_view text, std::size_t digits) {
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// A terminal device of the server, as stat told it.
struct RemoteTerminal {
    std::int64_t lastAccess = 0;
    std::uint64_t device = 0;
};

// The server's terminal devices in `stat -L -c '%X %f %t %T %n'`'s lines
// ("SECONDS MODE MAJOR MINOR /dev/NAME", the last three numbers in hex), by
// the name after "/dev/"; lines of another form, and files that are no
// character device, are passed over.
std::unordered_map<std::string, RemoteTerminal> TerminalsOfText(std::string_view text) {
    std::unordered_map<std::string, RemoteTerminal> terminals;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view fields[4];
        for (std::string_view& field : fields) {
            const std::size_t blank = line.find(' ');
            if (blank == std::string_view::npos) {
                return;
            }
            field = line.substr(0, blank);
            line.remove_prefix(blank + 1);
        }
        const std::optional<std::uint64_t> seconds = DecimalNumber(fields[0], 0xFFFFFFFFFF);
        const std::optional<std::uint64_t> mode = HexNumber(fields[1], 8);
        const std::optional<std::uint64_t> major = HexNumber(fields[2], 3);
        const std::optional<std::uint64_t> minor = HexNumber(fields[3], 5);
        constexpr std::uint64_t FileType = 0170000;
        constexpr std::uint64_t CharacterDevice = 0020000;
        if (!seconds || !mode || !major || !minor || line.substr(0, 5) != "/dev/" ||
            (*mode & FileType) != CharacterDevice) {
            return;
        }
        terminals.emplace(std::string(line.substr(5)),
                          RemoteTerminal{static_cast<std::int64_t>(*seconds),
                                         KernelDeviceNumber(*major, *minor)});
    });
    return terminals;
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
            // The lowest-numbered leader of a terminal, as on this computer.
            const auto [found, added] =
                snapshot->leaders.emplace(parts.processTerminal, parts.process);
            if (!added && parts.process < found->second) {
                found->second = parts.process;
            }
        }
        snapshot->commandLines.emplace(parts.process, JoinCommandLine(parts.text));
    } else if (parts.section == Section::Session) {
        parts.logindSessions.push_back(LogindPropertiesOfText(parts.text));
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
    case Section::Records: return AppendHexLine(line, RecordsLimit, &parts.records);
    case Section::Terminals: return AppendHexLine(line, TerminalsLimit, &parts.terminals);
    case Section::Leader:
    case Section::Process: return AppendHexLine(line, CommandLineLimit, &parts.text);
    case Section::Session: return AppendHexLine(line, SessionTextLimit, &parts.text);
    case Section::None:
    case Section::Pids: break;
    }
    return false;
}

// The server as the login rules ask of it: its terminals as stat told them,
// its session leaders as it listed them, and its clock.
LoginComputer ServerOfSnapshot(const SnapshotParts& parts, const RemoteSnapshot& snapshot) {
    auto terminals = std::make_shared<const std::unordered_map<std::string, RemoteTerminal>>(
        TerminalsOfText(parts.terminals));
    const auto find = [terminals](std::string_view line) -> const RemoteTerminal* {
        const auto found = terminals->find(std::string(TerminalLineName(line)));
        return found != terminals->end() ? &found->second : nullptr;
    };
    LoginComputer computer;
    computer.deviceOfOtherLine = [find](std::string_view line) -> std::uint64_t {
        const RemoteTerminal* terminal = find(line);
        return terminal != nullptr ? terminal->device : 0;
    };
    computer.lastAccess = [find](std::string_view line) -> std::optional<std::int64_t> {
        const RemoteTerminal* terminal = find(line);
        return terminal != nullptr ? std::optional<std::int64_t>(terminal->lastAccess)
                                   : std::nullopt;
    };
    computer.findLeaders = [&snapshot](std::vector<LeaderSearch>* searches) {
        for (LeaderSearch& search : *searches) {
            const auto found = search.terminal != 0 ? snapshot.leaders.find(search.terminal)
                                                    : snapshot.leaders.end();
            search.leader = found != snapshot.leaders.end() ? found->second : 0;
        }
    };
    computer.now = parts.clock;
    return computer;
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
                          PrintableBytes(line.substr(0, 64)) + "\"");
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
    const LoginComputer server = ServerOfSnapshot(parts, *snapshot);
    if (parts.fromLogind) {
        snapshot->sessions = SessionsFromLogind(parts.logindSessions, server);
    } else if (!parts.records.empty()) {
        const RecordLayout* layout = RecordLayoutOf(parts.machine, parts.longBits);
        if (layout == nullptr) {
            return refuse("its login records are of machine \"" + PrintableBytes(parts.machine) +
                          "\", whose layout of them is not known");
        }
        // A recorded process is alive when the server listed it, or, where
        // it hides other users' processes, whatever it is (as kill(pid, 0)
        // would answer here).
        std::uint32_t position = 0;
        std::vector<RecordedLogin> logins;
        AppendRecordedLogins(
            parts.records, *layout, &position,
            [&](pid_t pid) { return pid > 0 && (parts.hidden || parts.pids.count(pid) != 0); },
            &logins);
        snapshot->sessions = SessionsOfLogins(logins, server);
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
