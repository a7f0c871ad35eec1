// The decoder of a server's snapshot. The script (remote/snapshot.sh) prints
// lines of text. Every byte that the server's files and its users' programs
// hold comes as base64, so that nothing of theirs can pass for a line of the
// answer's own; what comes in plain text is numbers, the machine's name and
// the lines of stat of the server's terminals, which the script lets through
// only in their form, and which are checked here again:
//
//   answer   = "quarrow-snapshot-3" LF *part "quarrow-snapshot-end" LF
//   part     = "machine " MACHINE LF            ; uname -m
//            / "long-bits " ("32" / "64") LF    ; getconf LONG_BIT, where it sets the record size
//            / "clock " SECONDS LF              ; the server's time, /proc/self's as stat gives it
//            / "boot-time " SECONDS LF          ; /proc/stat's btime
//            / source
//            / "terminal-stat" LF *(TERMINAL LF)   ; stat -L -c '%X %f %t %T %n' of /dev's terminals
//            / "hidden-processes" LF            ; /proc/1 cannot be read
//            / "process-list" LF *(PID [" " TTY_NR [" " TICKS]] LF)
//            / "command-lines" LF base64        ; grep -a -H -z '' of /proc/PID/cmdline files
//            / "xrdp-processes" LF *(PID " " PID " " TICKS " " KIND LF)
//            / "sesman-log" LF / "xrdp-log" LF
//            / "xrdp-stat" LF base64            ; stat -c '%u %U %N' of the sent command
//                                               ; lines and of xrdp's /proc/PID/fd/*, then
//                                               ; grep -a -H of lines of xrdp's logs and
//                                               ; of /proc/net/tcp, tcp6 and unix
//   source   = "login-records" LF base64 ["cannot-read" LF]
//            / "logind-sessions" LF ["cannot-read" LF]
//              ["logind-properties" LF base64 "logind-files" LF base64]
//            / "no-records" LF
//   TERMINAL = SECONDS " " HEX " " HEX " " HEX " /dev/" NAME   ; last access, mode, major, minor
//   KIND     = "h" / "x" / "c" / "o"            ; a holder, xrdp, xrdp-chansrv, another
//   base64   = *(1*B64CHAR LF)                  ; base64's lines, one text
//
// Each part comes once at most, the source once at least, and the machine
// wherever records come. MACHINE is 1 to 64 letters, digits, "_", "." and
// "-"; NAME visible characters, no blank; HEX lower-case hex digits; PID a
// decimal from 1 to 2^31-1, TTY_NR one of at most 32 bits, SECONDS one of
// at most 40, TICKS one of at most 64. process-list holds the processes
// that the records name and that live, each with its start in clock ticks
// after the boot (TICKS) and the terminal it leads a session on (0: none),
// and the leaders of sessions on a terminal, each with its terminal;
// command-lines their command lines (and where the sessions are
// logind's, those of every leader of a session), each argument after
// "/proc/PID/cmdline:" and ended by a zero byte. logind-properties holds what
// `loginctl show-session` prints of each session, the sessions apart by an
// empty line; logind-files the LEADER= and REALTIME= lines of their session
// files, each after "PATH:" (grep -H). The xrdp parts come where the server
// runs xrdp (xrdp_sessions.h): the processes of xrdp-sesman's and xrdp-sesexec's names (holders), xrdp's
// own, and the holders' children, each with its parent, start and kind; the
// owners and xrdp's sockets; and the lines of its logs and of its TCP and
// Unix socket tables, each after its file's name, with which of the logs
// could be read. Each part's bytes have a bound, and
// an answer that breaks the form or a bound is no snapshot: the server does
// not open.
//
// The decoder follows the grammar: TakeAnswer reads `answer`; TakePartLine
// the line that begins a `part`, handing it to TakeValuePart (the four
// parts with a value on their line), TakeSourcePart (`source`) or
// TakeListPart (the rest); TakeLineOfPart each line within a part. Then
// DecodeParts turns the base64 parts into bytes and TakeSessions reads the
// sessions from them.
#include "platform/linux/remote/decoder.h"

#include "platform/linux/logind_sessions.h"
#include "platform/linux/logins.h"
#include "platform/linux/processes.h"
#include "platform/linux/record_layouts.h"
#include "platform/linux/remote/base64.h"
#include "platform/linux/terminal_lines.h"
#include "platform/linux/text.h"
#include "platform/linux/xrdp_sessions.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {

constexpr char FirstLine[] = "quarrow-snapshot-3";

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

// What an answer holds, gathered line by line: each base64 part's text, the
// processes, and which parts came.
struct SnapshotParts {
    std::string machine;
    unsigned longBits = 0;
    std::optional<std::int64_t> clock;
    std::optional<std::int64_t> bootTime;
    SessionSource source = SessionSource::None;
    bool haveSource = false;
    bool unreadable = false;  // the source is there but could not be read
    bool hidden = false;
    bool ended = false;
    std::string records;
    std::string properties;
    std::string sessionFiles;
    std::string terminals;
    std::string commandLines;
    std::string xrdpStat;
    bool sesmanLogReadable = false;
    bool xrdpLogReadable = false;
    XrdpFacts xrdp;
    std::unordered_map<pid_t, std::uint64_t> xrdpTicks;
    // The processes listed, each with its start in ticks where it came.
    std::unordered_map<pid_t, std::optional<std::uint64_t>> processes;
    std::unordered_set<std::string_view> seen;  // the parts that came
    std::string* base64 = nullptr;              // where the lines of a base64 part go
    std::size_t base64Limit = 0;                // the most bytes it may encode
    bool inProcessList = false;
    bool inTerminals = false;
    bool inXrdpProcesses = false;
};

// The bound of each part's bytes.
constexpr std::size_t MachineLimit = 64;
constexpr std::size_t RecordsLimit = 128u * 1024 * 1024;
constexpr std::size_t LogindLimit = 16u * 1024 * 1024;
constexpr std::size_t TerminalsLimit = 4u * 1024 * 1024;
constexpr std::size_t CommandLinesLimit = 64u * 1024 * 1024;
// xrdp's processes, one line each.
constexpr std::size_t XrdpProcessesLimit = TerminalsLimit / 64;

// The base64 text that encodes at most `bytes` bytes.
constexpr std::size_t Base64Size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// One line of "process-list": "PID", "PID TTY_NR" for a session leader,
// whose terminal's leader it is unless a lower-numbered one leads there too,
// as on this computer, or "PID TTY_NR TICKS" for a recorded process, with
// its start.
bool TakeProcessLine(std::string_view line, SnapshotParts& parts, RemoteSnapshot* snapshot) {
    const std::size_t blank = line.find(' ');
    const std::optional<std::uint64_t> pid = DecimalNumber(line.substr(0, blank), 0x7FFFFFFF);
    if (!pid || *pid == 0) {
        return false;
    }
    std::optional<std::uint64_t>& start = parts.processes[static_cast<pid_t>(*pid)];
    if (blank == std::string_view::npos) {
        return true;
    }
    const std::string_view rest = line.substr(blank + 1);
    const std::size_t second = rest.find(' ');
    const std::optional<std::uint64_t> terminal = DecimalNumber(rest.substr(0, second), 0xFFFFFFFF);
    if (!terminal) {
        return false;
    }
    if (second != std::string_view::npos) {
        start = DecimalNumber(rest.substr(second + 1), 0xFFFFFFFFFFFFFFFF);
        if (!start) {
            return false;
        }
    }
    if (*terminal != 0) {
        const auto [found, added] = snapshot->leaders.emplace(*terminal, static_cast<pid_t>(*pid));
        if (!added && static_cast<pid_t>(*pid) < found->second) {
            found->second = static_cast<pid_t>(*pid);
        }
    }
    return true;
}

// A line of "xrdp-processes": "PID PARENT TICKS KIND".
bool TakeXrdpProcessLine(std::string_view line, SnapshotParts& parts) {
    const std::vector<std::string_view> words = BlankSeparatedWords(line);
    if (words.size() != 4) {
        return false;
    }
    const auto pid = DecimalNumber(words[0], 0x7FFFFFFF);
    const auto parent = DecimalNumber(words[1], 0x7FFFFFFF);
    const auto ticks = DecimalNumber(words[2], 0xFFFFFFFFFFFFFFFF);
    // Each kind by the name that the rules know it by; another process's
    // name is none of theirs.
    static constexpr std::pair<std::string_view, const char*> Kinds[] = {
        {"h", "xrdp-sesman"}, {"x", "xrdp"}, {"c", "xrdp-chansrv"}, {"o", ""}};
    const auto* kind = std::find_if(std::begin(Kinds), std::end(Kinds),
                                    [&](const auto& known) { return known.first == words[3]; });
    if (!pid || *pid == 0 || !parent || !ticks || kind == std::end(Kinds)) {
        return false;
    }
    const auto process = static_cast<pid_t>(*pid);
    // ps names a process once; a second line for it would make one holder
    // two sessions.
    if (!parts.xrdpTicks.emplace(process, *ticks).second) {
        return false;
    }
    XrdpProcess told;
    told.pid = process;
    told.parent = static_cast<pid_t>(*parent);
    told.name = kind->second;
    parts.xrdp.processes.push_back(told);
    return true;
}

// The words that begin a part, by the production that they belong to.
constexpr std::string_view ValueWords[] = {"machine", "long-bits", "clock", "boot-time"};
constexpr std::string_view SourceWords[] = {"login-records",     "logind-sessions",
                                            "no-records",        "cannot-read",
                                            "logind-properties", "logind-files"};
constexpr std::string_view ListWords[] = {
    "terminal-stat", "hidden-processes", "process-list", "command-lines", "xrdp-processes",
    "xrdp-stat",     "sesman-log",       "xrdp-log"};
constexpr std::string_view EndWords[] = {"quarrow-snapshot-end"};

// The word of `words` that `word` is; none where it is not among them.
template <std::size_t N>
const std::string_view* WordAmong(const std::string_view (&words)[N], std::string_view word) {
    const std::string_view* found = std::find(std::begin(words), std::end(words), word);
    return found != std::end(words) ? found : nullptr;
}

// The base64 lines that follow go to `text`, which may encode at most
// `limit` bytes.
bool StartBase64Part(SnapshotParts& parts, std::string* text, std::size_t limit) {
    parts.base64 = text;
    parts.base64Limit = limit;
    return true;
}

// A part that tells a value on its line: "machine", "long-bits", "clock"
// or "boot-time"; false for a value of another form.
bool TakeValuePart(std::string_view word, std::string_view value, SnapshotParts& parts) {
    if (word == "machine") {
        const bool named =
            !value.empty() && value.size() <= MachineLimit &&
            std::all_of(value.begin(), value.end(), [](char c) {
                return IsAsciiLetterOrDigit(c) || c == '_' || c == '.' || c == '-';
            });
        parts.machine = named ? std::string(value) : std::string();
        return named;
    }
    if (word == "long-bits") {
        const std::optional<std::uint64_t> bits = DecimalNumber(value, 64);
        parts.longBits = bits == 32u || bits == 64u ? static_cast<unsigned>(*bits) : 0;
        return parts.longBits != 0;
    }
    const std::optional<std::uint64_t> seconds = DecimalNumber(value, 0xFFFFFFFFFF);
    (word == "clock" ? parts.clock : parts.bootTime) =
        seconds ? std::optional<std::int64_t>(static_cast<std::int64_t>(*seconds))
                : std::nullopt;
    return seconds.has_value();
}

// A line of the source: where the sessions come from, whether they could
// be read, and logind's parts, which come only with logind's source.
bool TakeSourcePart(std::string_view word, SnapshotParts& parts) {
    const auto source = [&](SessionSource from) {
        if (parts.haveSource) {
            return false;
        }
        parts.haveSource = true;
        parts.source = from;
        return true;
    };
    if (word == "login-records") {
        return source(SessionSource::Records) &&
               StartBase64Part(parts, &parts.records, RecordsLimit);
    }
    if (word == "logind-sessions") {
        return source(SessionSource::Logind);
    }
    if (word == "no-records") {
        return source(SessionSource::None);
    }
    if (word == "cannot-read") {
        parts.unreadable = true;
        return parts.haveSource && parts.source != SessionSource::None;
    }
    const bool logind = parts.source == SessionSource::Logind;
    if (word == "logind-properties") {
        return logind && StartBase64Part(parts, &parts.properties, LogindLimit);
    }
    return logind && StartBase64Part(parts, &parts.sessionFiles, LogindLimit);
}

// A line that begins one of the parts of what the server runs: its
// terminals, its processes and their command lines, and xrdp's.
bool TakeListPart(std::string_view word, SnapshotParts& parts) {
    if (word == "terminal-stat") {
        parts.inTerminals = true;
    } else if (word == "hidden-processes") {
        parts.hidden = true;
    } else if (word == "process-list") {
        parts.inProcessList = true;
    } else if (word == "command-lines") {
        return StartBase64Part(parts, &parts.commandLines, CommandLinesLimit);
    } else if (word == "xrdp-processes") {
        parts.inXrdpProcesses = true;
    } else if (word == "xrdp-stat") {
        return StartBase64Part(parts, &parts.xrdpStat, CommandLinesLimit);
    } else if (word == "sesman-log") {
        parts.sesmanLogReadable = true;
    } else {
        parts.xrdpLogReadable = true;
    }
    return true;
}

// Takes a line that begins a part or stands alone; false for a line of no
// known form, a part that came before, or one out of its place.
bool TakePartLine(std::string_view line, SnapshotParts& parts) {
    parts.base64 = nullptr;
    parts.inProcessList = false;
    parts.inTerminals = false;
    parts.inXrdpProcesses = false;
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    const std::string_view* value = WordAmong(ValueWords, word);
    const std::string_view* source = WordAmong(SourceWords, word);
    const std::string_view* list = WordAmong(ListWords, word);
    const std::string_view* end = WordAmong(EndWords, word);
    const std::string_view* known = value != nullptr    ? value
                                    : source != nullptr ? source
                                    : list != nullptr   ? list
                                                        : end;
    // Only a value's part has a blank, and a value.
    if (known == nullptr || !parts.seen.insert(*known).second ||
        (blank != std::string_view::npos) != (value != nullptr)) {
        return false;
    }
    if (value != nullptr) {
        return TakeValuePart(word, line.substr(blank + 1), parts);
    }
    if (source != nullptr) {
        return TakeSourcePart(word, parts);
    }
    if (list != nullptr) {
        return TakeListPart(word, parts);
    }
    parts.ended = true;
    return true;
}

// The bytes of a base64 part, or none when its text is not base64.
bool DecodePart(std::string* part, std::size_t limit) {
    std::string bytes;
    if (!DecodeBase64(*part, limit, &bytes)) {
        return false;
    }
    *part = std::move(bytes);
    return true;
}

// The command lines of grep's stream: each argument after its file's
// "/proc/PID/cmdline:", ended by a zero byte; each process's arguments
// joined by one blank, as this computer's, from at most CommandLineLimit
// bytes of them. False for a piece of any other form.
bool TakeCommandLines(std::string_view stream, RemoteSnapshot* snapshot,
                      std::unordered_map<pid_t, std::string>* rawLines) {
    std::unordered_map<pid_t, std::string> raw;
    // A file's arguments come together; a file named again later adds
    // nothing to what came first.
    std::unordered_set<pid_t> done;
    pid_t last = 0;
    while (!stream.empty()) {
        const std::size_t end = stream.find('\0');
        if (end == std::string_view::npos) {
            return false;
        }
        std::string_view piece = stream.substr(0, end);
        stream.remove_prefix(end + 1);
        constexpr std::string_view Start = "/proc/";
        constexpr std::string_view Rest = "/cmdline:";
        const std::size_t rest = piece.find(Rest);
        if (piece.substr(0, Start.size()) != Start || rest == std::string_view::npos) {
            return false;
        }
        const std::optional<std::uint64_t> pid =
            DecimalNumber(piece.substr(Start.size(), rest - Start.size()), 0x7FFFFFFF);
        if (!pid || *pid == 0) {
            return false;
        }
        const auto process = static_cast<pid_t>(*pid);
        if (process != last) {
            done.insert(last);
            last = process;
        }
        std::string& line = raw[process];
        if (done.count(process) == 0 && line.size() < CommandLineLimit) {
            line.append(piece.substr(rest + Rest.size()));
            line += '\0';
        }
    }
    for (auto& [pid, line] : raw) {
        line.resize(std::min(line.size(), CommandLineLimit));
        snapshot->commandLines.emplace(pid, JoinCommandLine(line));
    }
    *rawLines = std::move(raw);
    return true;
}

// The owners, their names and xrdp's sockets from stat's lines ("UID NAME
// 'PATH'" and, for a descriptor, "UID NAME 'PATH' -> 'socket:[INODE]'");
// lines of another form are passed over.
void TakeXrdpStat(std::string_view text, std::unordered_map<pid_t, uid_t>* owners,
                  std::unordered_map<uid_t, std::string>* names, XrdpFacts* facts) {
    ForEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> words = BlankSeparatedWords(line);
        if (words.size() < 3) {
            return;
        }
        const auto uid = DecimalNumber(words[0], 0xFFFFFFFF);
        constexpr std::string_view Proc = "'/proc/";
        if (!uid || words[2].substr(0, Proc.size()) != Proc) {
            return;
        }
        std::string_view path = words[2].substr(Proc.size());
        const std::size_t slash = path.find('/');
        const auto pid = DecimalNumber(path.substr(0, slash), 0x7FFFFFFF);
        if (!pid || slash == std::string_view::npos) {
            return;
        }
        const auto process = static_cast<pid_t>(*pid);
        if (path.substr(slash) == "/cmdline'") {
            (*owners)[process] = static_cast<uid_t>(*uid);
            names->emplace(static_cast<uid_t>(*uid), std::string(words[1]));
            return;
        }
        constexpr std::string_view Socket = "'socket:[";
        if (words.size() == 5 && path.substr(slash, 4) == "/fd/" && words[3] == "->" &&
            words[4].substr(0, Socket.size()) == Socket && words[4].size() > Socket.size() + 2) {
            const std::string_view digits =
                words[4].substr(Socket.size(), words[4].size() - Socket.size() - 2);
            const auto inode = DecimalNumber(digits, 0xFFFFFFFFFFFFFFFF);
            if (inode && words[4].substr(words[4].size() - 2) == "]'") {
                facts->socketsOf[process].push_back(*inode);
            }
        }
    });
}

// The server's xrdp as the rules read it, from what its xrdp parts told.
XrdpFacts XrdpFactsOfSnapshot(SnapshotParts& parts,
                              const std::unordered_map<pid_t, std::string>& rawLines) {
    XrdpFacts facts = std::move(parts.xrdp);
    const RecordLayout* layout = RecordLayoutOf(parts.machine, parts.longBits);
    const bool bigEndian = layout != nullptr && layout->bigEndian;
    std::unordered_map<pid_t, uid_t> owners;
    auto names = std::make_shared<std::unordered_map<uid_t, std::string>>();
    TakeXrdpStat(parts.xrdpStat, &owners, names.get(), &facts);
    for (XrdpProcess& process : facts.processes) {
        if (parts.bootTime) {
            process.started = ProcessStartSeconds(*parts.bootTime, parts.xrdpTicks[process.pid],
                                                  ProcessTicksPerSecond);
        }
        const auto owner = owners.find(process.pid);
        if (owner != owners.end()) {
            process.owner = owner->second;
        }
        const auto raw = rawLines.find(process.pid);
        if (raw != rawLines.end()) {
            process.arguments = CommandLineArguments(raw->second);
        }
    }
    facts.userName = [names](uid_t uid) {
        const auto found = names->find(uid);
        return found != names->end() ? found->second : std::to_string(uid);
    };
    // Each file's lines after its name.
    std::string sesman;
    std::string xrdp;
    std::string tcp;
    std::string unix;
    ForEachLine(parts.xrdpStat, [&](std::string_view line) {
        const std::pair<std::string_view, std::string*> files[] = {
            {"/var/log/xrdp-sesman.log:", &sesman}, {"/var/log/xrdp.log:", &xrdp},
            {"/proc/net/tcp:", &tcp}, {"/proc/net/tcp6:", &tcp}, {"/proc/net/unix:", &unix}};
        for (const auto& [prefix, text] : files) {
            if (line.substr(0, prefix.size()) == prefix) {
                text->append(line.substr(prefix.size()));
                *text += '\n';
            }
        }
    });
    facts.tcp = ParseTcpTable(tcp, bigEndian);
    facts.xorgConnected = ConnectedXorgDisplays(unix);
    if (parts.sesmanLogReadable) {
        facts.sesmanLog = std::move(sesman);
    }
    if (parts.xrdpLogReadable) {
        facts.xrdpLog = std::move(xrdp);
    }
    return facts;
}

// logind's sessions: each block of loginctl's properties with the lines of
// its session file, found by its Id.
std::vector<LogindProperties> LogindSessionsOf(std::string_view properties,
                                               std::string_view sessionFiles) {
    constexpr std::string_view Folder = "/run/systemd/sessions/";
    std::unordered_map<std::string, std::string> files;
    ForEachLine(sessionFiles, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (line.substr(0, Folder.size()) == Folder && colon != std::string_view::npos) {
            std::string& text = files[std::string(line.substr(Folder.size(), colon - Folder.size()))];
            text.append(line.substr(colon + 1));
            text += '\n';
        }
    });
    std::vector<LogindProperties> sessions;
    while (!properties.empty()) {
        const std::size_t end = properties.find("\n\n");
        const std::string_view block = properties.substr(0, end);
        properties = end == std::string_view::npos ? std::string_view() : properties.substr(end + 2);
        if (block.empty()) {
            continue;
        }
        const LogindProperties told = LogindPropertiesOfText(block);
        const auto file = files.find(told.id);
        sessions.push_back(file == files.end()
                               ? told
                               : LogindPropertiesOfText(std::string(block) + "\n" + file->second));
    }
    return sessions;
}

// A recorded process as the server listed it, with its start where it sent
// that and its boot time; one that it did not list is alive, with no start,
// only where it hides other users' processes (as kill(pid, 0) would answer
// here).
RecordedProcess RecordedProcessOfSnapshot(const SnapshotParts& parts, pid_t pid) {
    if (pid < 1) {
        return RecordedProcess{};
    }
    const auto found = parts.processes.find(pid);
    if (found == parts.processes.end()) {
        return RecordedProcess{parts.hidden, std::nullopt};
    }
    RecordedProcess process{true, std::nullopt};
    if (found->second && parts.bootTime) {
        process.started =
            ProcessStartSeconds(*parts.bootTime, *found->second, ProcessTicksPerSecond);
    }
    return process;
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

// Sets `why`, and says that the answer is refused.
bool Refuse(std::string* why, std::string reason) {
    *why = std::move(reason);
    return false;
}

// What became of a line offered to the part that came last.
enum class PartLine { NotOfIt, Taken, Refused };

// A line of the part that came last: a base64 line, a terminal's, an xrdp
// process's or a process's. NotOfIt where the line is none of those, so
// that it begins a part or stands alone; Refused, with `why`, where it
// breaks its part's form or bound.
PartLine TakeLineOfPart(std::string_view line, SnapshotParts& parts, RemoteSnapshot* snapshot,
                        std::string* why) {
    if (parts.base64 != nullptr && !line.empty() &&
        std::all_of(line.begin(), line.end(), IsBase64Character)) {
        if (parts.base64->size() + line.size() > Base64Size(parts.base64Limit)) {
            Refuse(why, "its answer holds a part past its bound");
            return PartLine::Refused;
        }
        parts.base64->append(line);
        return PartLine::Taken;
    }
    if (parts.inTerminals && !line.empty() && IsAsciiDigit(line.front())) {
        if (parts.terminals.size() + line.size() + 1 > TerminalsLimit) {
            Refuse(why, "its answer holds a part past its bound");
            return PartLine::Refused;
        }
        parts.terminals.append(line);
        parts.terminals += '\n';
        return PartLine::Taken;
    }
    if (parts.inXrdpProcesses && AllDigits(line.substr(0, line.find(' ')))) {
        if (parts.xrdp.processes.size() > XrdpProcessesLimit ||
            !TakeXrdpProcessLine(line, parts)) {
            Refuse(why, "its answer holds an xrdp process of another form");
            return PartLine::Refused;
        }
        return PartLine::Taken;
    }
    if (parts.inProcessList && AllDigits(line.substr(0, line.find(' ')))) {
        if (!TakeProcessLine(line, parts, snapshot)) {
            Refuse(why, "its answer holds a process of another form");
            return PartLine::Refused;
        }
        return PartLine::Taken;
    }
    return PartLine::NotOfIt;
}

// answer = "quarrow-snapshot-3" LF *part "quarrow-snapshot-end" LF, read
// line by line into `parts`; false, with `why`, for an answer of another
// form.
bool TakeAnswer(std::string_view answer, SnapshotParts& parts, RemoteSnapshot* snapshot,
                std::string* why) {
    std::size_t start = 0;
    bool first = true;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string_view::npos) {
            return Refuse(why, "its answer ends within a line");
        }
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        if (parts.ended) {
            return Refuse(why, "its answer goes on past its end");
        }
        if (first) {
            if (line != FirstLine) {
                return Refuse(why, "its answer is not a snapshot");
            }
            first = false;
            continue;
        }
        const PartLine taken = TakeLineOfPart(line, parts, snapshot, why);
        if (taken == PartLine::Refused) {
            return false;
        }
        if (taken == PartLine::NotOfIt && !TakePartLine(line, parts)) {
            return Refuse(why, "its answer holds a line of another form: \"" +
                                   PrintableBytes(line.substr(0, 64)) + "\"");
        }
    }
    if (!parts.ended || !parts.haveSource) {
        return Refuse(why, "its answer is cut short");
    }
    return true;
}

// The bytes of each base64 part, and the command lines of theirs (each
// process's arguments as they came in `rawLines`).
bool DecodeParts(SnapshotParts& parts, RemoteSnapshot* snapshot,
                 std::unordered_map<pid_t, std::string>* rawLines, std::string* why) {
    if (!DecodePart(&parts.records, RecordsLimit) || !DecodePart(&parts.properties, LogindLimit) ||
        !DecodePart(&parts.sessionFiles, LogindLimit) ||
        !DecodePart(&parts.commandLines, CommandLinesLimit) ||
        !DecodePart(&parts.xrdpStat, CommandLinesLimit)) {
        return Refuse(why, "its answer holds a part that is not base64");
    }
    if (!TakeCommandLines(parts.commandLines, snapshot, rawLines)) {
        return Refuse(why, "its answer holds a command line of another form");
    }
    return true;
}

// The sessions of the login records, read in the layout of the server's
// machine; false, with `why`, where that layout is not known.
bool TakeRecordedSessions(const SnapshotParts& parts, const LoginComputer& server,
                          RemoteSnapshot* snapshot, std::string* why) {
    if (parts.machine.empty()) {
        return Refuse(why, "its login records are of a machine that it does not name");
    }
    const RecordLayout* layout = RecordLayoutOf(parts.machine, parts.longBits);
    if (layout == nullptr) {
        return Refuse(why, "its login records are of machine \"" +
                               PrintableBytes(parts.machine) +
                               "\", whose layout of them is not known");
    }
    std::uint32_t position = 0;
    AppendRecordedSessions(
        parts.records, *layout, &position,
        [&](pid_t pid) { return RecordedProcessOfSnapshot(parts, pid); }, &snapshot->sessions);
    FinishRecordedSessions(server, &snapshot->sessions);
    return true;
}

// The sessions of the source, with their command lines and xrdp's.
bool TakeSessions(SnapshotParts& parts, const std::unordered_map<pid_t, std::string>& rawLines,
                  RemoteSnapshot* snapshot, std::string* why) {
    if (parts.unreadable) {
        // What was read before the failure is no listing.
        snapshot->read = SessionsRead::Failed;
        return true;
    }
    const LoginComputer server = ServerOfSnapshot(parts, *snapshot);
    if (parts.source == SessionSource::Logind) {
        snapshot->sessions =
            SessionsFromLogind(LogindSessionsOf(parts.properties, parts.sessionFiles), server);
    } else if (parts.source == SessionSource::Records && !parts.records.empty() &&
               !TakeRecordedSessions(parts, server, snapshot, why)) {
        return false;
    }
    // Nothing of another computer is read here: a command line that the
    // server did not send is none.
    GiveCommandLines(snapshot->commandLines, &snapshot->sessions);
    if (parts.seen.count("xrdp-processes") != 0) {
        MergeXrdpSessions(XrdpSessionsOf(XrdpFactsOfSnapshot(parts, rawLines), &snapshot->why),
                          &snapshot->sessions);
    }
    snapshot->read = ListedOrNone(snapshot->sessions);
    return true;
}

}  // namespace

bool DecodeSnapshot(std::string_view answer, RemoteSnapshot* snapshot, std::string* why) {
    *snapshot = RemoteSnapshot{};
    SnapshotParts parts;
    std::unordered_map<pid_t, std::string> rawLines;
    std::string reason;
    if (TakeAnswer(answer, parts, snapshot, &reason) &&
        DecodeParts(parts, snapshot, &rawLines, &reason) &&
        TakeSessions(parts, rawLines, snapshot, &reason)) {
        return true;
    }
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return false;
}
