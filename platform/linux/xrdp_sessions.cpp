/*
 * Builds the list of xrdp sessions from process, socket and log facts that were gathered
 * beforehand, and puts it into the computer's session list. The parsers turn raw table and log
 * text into records and pass over lines that lack the needed form. XrdpSessionsOf starts from the
 * processes, which alone decide that a session exists, and then joins sockets and logs to it by
 * display number, holder pid, socket inode and source port. The lookup tables between these steps
 * keep pointers into the XrdpFacts, so the facts must stay alive and unchanged until
 * XrdpSessionsOf returns. MergeXrdpSessions comes last and works on its result.
 */
#include "platform/linux/xrdp_sessions.h"

#include "platform/linux/clients.h"
#include "platform/linux/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <unordered_set>

namespace {

// States as numbers after the hex of the table is read: a line with "0A" gives 10.
constexpr unsigned Established = 1;
constexpr unsigned Listening = 10;
constexpr unsigned FirstVncPort = 5900;

// A 32-bit word in hex, as the kernel's tables write them.
std::optional<std::uint32_t> HexWord(std::string_view text) {
    const std::optional<std::uint64_t> value = HexNumber(text, 8);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

// "ADDRESS:PORT" as the kernel writes it: the address's 32-bit words in hex,
// each in the machine's byte order, the port in hex.
std::optional<SocketEnd> ParseSocketEnd(std::string_view text, bool bigEndian) {
    // The one comparison below covers three cases: a colon at 32 is IPv6, a colon at 8 is IPv4,
    // and a colon elsewhere or none at all (npos) is refused.
    const std::size_t colon = text.find(':');
    const bool v6 = colon == 32;
    const std::size_t digits = v6 ? 32 : 8;
    if (colon != digits) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> port = HexWord(text.substr(colon + 1));
    // The port must be written with exactly four digits. Unlike the address it is not in machine
    // order, so "1F90" is 8080 on either kind of machine.
    if (!port || *port > 0xFFFF || text.size() - colon - 1 != 4) {
        return std::nullopt;
    }
    SocketEnd end;
    end.port = static_cast<std::uint16_t>(*port);
    for (std::size_t word = 0; word < digits / 8; ++word) {
        const std::optional<std::uint32_t> value = HexWord(text.substr(word * 8, 8));
        if (!value) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t shift = bigEndian ? 8 * (3 - i) : 8 * i;
            end.bytes[word * 4 + i] = static_cast<std::uint8_t>(*value >> shift & 0xFF);
        }
    }
    end.v4 = !v6;
    // A socket in tcp6 that serves an IPv4 client shows the address as ten zero bytes, FF FF and
    // the four IPv4 bytes. Folding it to IPv4 here lets IsLoopback and AddressText treat it like
    // one from the tcp table.
    const bool mapped = v6 && std::all_of(end.bytes.begin(), end.bytes.begin() + 10,
                                          [](std::uint8_t b) { return b == 0; }) &&
                        end.bytes[10] == 0xFF && end.bytes[11] == 0xFF;
    if (mapped) {
        // The source (12 to 15) and the target (0 to 3) do not overlap. The rest is cleared so
        // that the array equals that of the same address read from an IPv4 line.
        std::copy(end.bytes.begin() + 12, end.bytes.end(), end.bytes.begin());
        std::fill(end.bytes.begin() + 4, end.bytes.end(), 0);
        end.v4 = true;
    }
    return end;
}

bool IsLoopback(const SocketEnd& end) {
    if (end.v4) {
        return end.bytes[0] == 127;
    }
    return std::all_of(end.bytes.begin(), end.bytes.begin() + 15,
                       [](std::uint8_t b) { return b == 0; }) &&
           end.bytes[15] == 1;
}

// Gives an empty string when the conversion fails, which XrdpSession::clientAddress allows as "no
// address".
std::string AddressText(const SocketEnd& end) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(end.v4 ? AF_INET : AF_INET6, end.bytes.data(), text, sizeof text) == nullptr) {
        return std::string();
    }
    return text;
}

// An address as a log wrote it, an IPv4-mapped IPv6 one as IPv4.
std::string PlainAddress(std::string_view text) {
    constexpr std::string_view Mapped = "::ffff:";
    std::uint8_t bytes[4];
    if (text.substr(0, Mapped.size()) == Mapped && ParseIpv4(text.substr(Mapped.size()), bytes)) {
        return std::string(text.substr(Mapped.size()));
    }
    return std::string(text);
}

// The text after `key` in `line` up to `end` (or the line's end where `end`
// is empty or not there).
std::optional<std::string_view> TextAfter(std::string_view line, std::string_view key,
                                          std::string_view end) {
    // The first occurrence of the key counts. The result is a view into `line` and lives no longer
    // than the line's text.
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(at + key.size());
    if (!end.empty()) {
        // When `end` is not found, find gives npos and substr keeps the whole rest.
        rest = rest.substr(0, rest.find(end));
    }
    return rest;
}

// The number after `key` in `line`, up to the first character that is no
// digit; none where `key` is not there or no digit follows.
std::optional<std::uint64_t> NumberAfter(std::string_view line, std::string_view key,
                                         std::uint64_t most) {
    const std::optional<std::string_view> rest = TextAfter(line, key, "");
    if (!rest) {
        return std::nullopt;
    }
    std::size_t digits = 0;
    // Stopping at the first other character is what lets ", display :10.0" give 10, with the
    // screen number left out.
    while (digits < rest->size() && IsAsciiDigit((*rest)[digits])) {
        ++digits;
    }
    return DecimalNumber(rest->substr(0, digits), most);
}

// "A:PORT - socket: S" or "A" as sesman logs the client; the port where
// it is there.
void TakeClient(std::string_view text, SesmanLogEntry* entry) {
    // A port is looked for only when the socket part is there. A bare IPv6 address is full of
    // colons, and its last group would otherwise be taken for a port.
    const std::size_t dash = text.find(" - socket: ");
    if (dash != std::string_view::npos) {
        text = text.substr(0, dash);
        // The last colon parts address and port, since an IPv6 address has colons of its own:
        // "fe80::5:51000 - socket: 12" gives fe80::5 and 51000. If what follows is no port number,
        // the text stays whole as the address.
        const std::size_t colon = text.rfind(':');
        if (colon != std::string_view::npos) {
            const auto port = DecimalNumber(text.substr(colon + 1), 0xFFFF);
            if (port) {
                entry->port = static_cast<std::uint16_t>(*port);
                text = text.substr(0, colon);
            }
        }
    }
    entry->address = PlainAddress(text);
}

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The display of an X server's first argument ":N".
std::optional<unsigned> DisplayArgument(const XrdpProcess& process) {
    // Goes by the argument and not by the program's name, so Xvnc and Xorg are recognised alike.
    // Unread arguments leave the vector empty and give none. Taking substr instead of the first
    // character also copes with an empty argument.
    if (process.arguments.size() < 2 || process.arguments[1].substr(0, 1) != ":") {
        return std::nullopt;
    }
    const auto number = DecimalNumber(std::string_view(process.arguments[1]).substr(1), 0xFFFFFF);
    if (!number) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*number);
}

// Joins with single blanks and adds no quotes, so the result is for display and cannot be split
// back into the arguments.
std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += argument;
    }
    return joined;
}

// The program shown for the session's program process: PROG for the
// "sh -c PROG" that sesman runs an alternate shell with a blank as, else
// its command line.
std::string ProgramOf(const XrdpProcess& process) {
    const std::vector<std::string>& arguments = process.arguments;
    // Exactly three arguments are required: with more, the shell would get further parameters, and
    // the full command line is shown instead. BaseName makes "/bin/sh" match as well.
    if (arguments.size() == 3 && BaseName(arguments[0]) == "sh" && arguments[1] == "-c") {
        return arguments[2];
    }
    return JoinArguments(arguments);
}

}  // namespace

// Judges the name alone. FindSessionProcesses adds the check that the owner is root.
bool IsXrdpHolderName(std::string_view name) {
    return name == "xrdp-sesman" || name == "xrdp-sesexec";
}

std::vector<TcpSocket> ParseTcpTable(std::string_view text, bool bigEndian) {
    std::vector<TcpSocket> sockets;
    ForEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> words = BlankSeparatedWords(line);
        // The inode is the tenth word, so shorter lines are useless here. The table's heading
        // drops out because its first word, "sl", does not end in a colon as an entry's number
        // does.
        if (words.size() < 10 || words[0].empty() || words[0].back() != ':') {
            return;
        }
        const auto local = ParseSocketEnd(words[1], bigEndian);
        const auto remote = ParseSocketEnd(words[2], bigEndian);
        const auto state = HexWord(words[3]);
        const auto inode = DecimalNumber(words[9], 0xFFFFFFFFFFFFFFFF);
        // A socket is kept only when all four values were read, so later steps never meet a
        // half-filled one.
        if (local && remote && state && inode) {
            sockets.push_back(TcpSocket{*local, *remote, *state, *inode});
        }
    });
    return sockets;
}

std::vector<unsigned> ConnectedXorgDisplays(std::string_view text) {
    std::vector<unsigned> displays;
    ForEachLine(text, [&](std::string_view line) {
        // Num RefCount Protocol Flags Type St Inode Path
        const std::vector<std::string_view> words = BlankSeparatedWords(line);
        // State 03 is a connected socket; the listening one of the same path has another state and
        // must not make a session look active. The heading fails the same test with its "St", and
        // sockets without a path have too few words.
        if (words.size() < 8 || words[5] != "03") {
            return;
        }
        constexpr std::string_view Socket = "xrdp_display_";
        const std::string_view name = BaseName(words[7]);
        if (name.substr(0, Socket.size()) != Socket) {
            return;
        }
        const auto display = DecimalNumber(name.substr(Socket.size()), 0xFFFFFF);
        if (display) {
            // A display appears once for each connected socket of its path, so the result can hold
            // duplicates; XrdpSessionsOf puts it into a set.
            displays.push_back(static_cast<unsigned>(*display));
        }
    });
    return displays;
}

// Entries keep the order of the log, and ClientFromLogs relies on that: the last match is the
// latest.
std::vector<SesmanLogEntry> ParseSesmanLog(std::string_view text) {
    std::vector<SesmanLogEntry> entries;
    ForEachLine(text, [&](std::string_view line) {
        SesmanLogEntry entry;
        std::optional<std::uint64_t> holder;
        std::optional<std::uint64_t> display;
        std::optional<std::string_view> client;
        // The two messages order their fields differently. In a start the client stands before the
        // user name and has to be cut there; in a reconnection it is the end of the line.
        if (line.find("Starting session: session_pid ") != std::string_view::npos) {
            holder = NumberAfter(line, "session_pid ", 0x7FFFFFFF);
            display = NumberAfter(line, ", display :", 0xFFFFFF);
            client = TextAfter(line, ", client ip ", ", user name ");
        } else if (line.find("++ reconnected session: ") != std::string_view::npos) {
            holder = NumberAfter(line, ", session_pid ", 0x7FFFFFFF);
            display = NumberAfter(line, ", display :", 0xFFFFFF);
            client = TextAfter(line, ", ip ", "");
        } else {
            return;
        }
        // Without both holder and display an entry could not be matched to a session. A missing
        // client is no reason to drop it: its address stays empty, and ClientFromLogs reports that
        // no client was logged.
        if (!holder || !display) {
            return;
        }
        entry.holder = static_cast<pid_t>(*holder);
        entry.display = static_cast<unsigned>(*display);
        if (client) {
            TakeClient(*client, &entry);
        }
        entries.push_back(entry);
    });
    return entries;
}

std::vector<XrdpLogName> ParseXrdpLog(std::string_view text) {
    std::vector<XrdpLogName> names;
    // The block since the latest connection received.
    std::optional<XrdpLogName> block;
    std::size_t namesInBlock = 0;
    bool loginInBlock = false;
    ForEachLine(text, [&](std::string_view line) {
        if (const auto from = TextAfter(line, "connection received from ", " port ")) {
            const auto port = NumberAfter(line, " port ", 0xFFFF);
            // The old block ends even when the new line has no readable port. Otherwise a name of
            // the new connection would be tied to the previous client.
            block.reset();
            if (port) {
                block = XrdpLogName{0, PlainAddress(*from), static_cast<std::uint16_t>(*port), ""};
            }
            namesInBlock = 0;
            loginInBlock = false;
        } else if (const auto name = TextAfter(line, "Connected client computer name: ", "")) {
            // Counts names even while there is no block, and keeps counting after the first,
            // because the test at the login line asks for exactly one.
            ++namesInBlock;
            if (block) {
                block->name = std::string(*name);
            }
        } else if (line.find("login successful for user ") != std::string_view::npos ||
                   line.find("login failed for user ") != std::string_view::npos) {
            const auto display = NumberAfter(line, " on display ", 0xFFFFFF);
            // This is worked out before loginInBlock is set, or the first login would rule itself
            // out. A failed login sets the flag too, so a success after it in the same block gives
            // no entry.
            const bool sure = block && namesInBlock == 1 && !loginInBlock &&
                              line.find("login successful") != std::string_view::npos;
            loginInBlock = true;
            if (sure && display) {
                XrdpLogName found = *block;
                found.display = static_cast<unsigned>(*display);
                names.push_back(found);
            }
        }
    });
    return names;
}

namespace {

// The holders of sessions and each one's children.
struct SessionProcesses {
    const XrdpProcess* holder = nullptr;
    const XrdpProcess* xServer = nullptr;
    const XrdpProcess* program = nullptr;
};

// Returns pointers into facts.processes. Children are indexed by parent in a first pass because a
// child may stand before or after its holder in the list.
std::vector<SessionProcesses> FindSessionProcesses(const XrdpFacts& facts) {
    std::unordered_map<pid_t, std::vector<const XrdpProcess*>> children;
    for (const XrdpProcess& process : facts.processes) {
        children[process.parent].push_back(&process);
    }
    std::vector<SessionProcesses> found;
    for (const XrdpProcess& process : facts.processes) {
        // Any user may name a process so; xrdp's run as root.
        if (!IsXrdpHolderName(process.name) || process.owner != 0u) {
            continue;
        }
        SessionProcesses session;
        session.holder = &process;
        const auto own = children.find(process.pid);
        if (own == children.end()) {
            continue;
        }
        for (const XrdpProcess* child : own->second) {
            // With several children that have a display argument, the first in the list is taken.
            if (!session.xServer && DisplayArgument(*child)) {
                session.xServer = child;
            }
        }
        // A holder without an X server is no session. This also drops the 0.9 main daemon, whose
        // children are holders themselves.
        if (session.xServer == nullptr) {
            continue;
        }
        // A child still named as its holder has not run its program yet:
        // 0.9's waits for the X server first.
        for (const XrdpProcess* child : own->second) {
            // Among the remaining children the lowest pid wins, whatever the order of the list:
            // with the X server 501, startwm.sh 502, xrdp-chansrv 503 and a helper 504, the
            // program is 502. It stays null where no child fits, and the session is still listed.
            if (child != session.xServer && child->name != "xrdp-chansrv" &&
                child->name != process.name &&
                (session.program == nullptr || child->pid < session.program->pid)) {
                session.program = child;
            }
        }
        found.push_back(session);
    }
    return found;
}

// What the sessions' clients are found by, made once for them all: the
// connections to each Xvnc by its port, the listening ports, the sockets
// by inode and which process holds each, and the logs' entries.
struct ClientFacts {
    std::unordered_map<std::uint16_t, const TcpSocket*> vncByPort;
    std::unordered_set<std::uint16_t> listening;
    std::unordered_map<std::uint64_t, const TcpSocket*> byInode;
    std::unordered_map<std::uint64_t, pid_t> holderOf;
    std::vector<SesmanLogEntry> sesman;
    std::vector<XrdpLogName> names;
};

ClientFacts ClientFactsOf(const XrdpFacts& facts) {
    ClientFacts clients;
    for (const TcpSocket& socket : facts.tcp) {
        if (socket.state == Listening) {
            clients.listening.insert(socket.local.port);
        }
        // Keeps xrdp's end of the connection, the one whose remote port is 5900+N. The X server's
        // end has that number as its local port and so is filed under the other side's port, where
        // VncConnection does not look for it.
        if (socket.state == Established && IsLoopback(socket.remote)) {
            clients.vncByPort.emplace(socket.remote.port, &socket);
        }
        clients.byInode.emplace(socket.inode, &socket);
    }
    // Turns the lists round, from inode to pid. An inode that several processes hold stays with
    // the pid met first, since emplace does not overwrite.
    for (const auto& [pid, inodes] : facts.socketsOf) {
        for (const std::uint64_t inode : inodes) {
            clients.holderOf.emplace(inode, pid);
        }
    }
    // An unreadable log leaves its list empty, just as a log without entries does. ClientFromLogs
    // tells the two apart by looking at the facts again.
    if (facts.sesmanLog) {
        clients.sesman = ParseSesmanLog(*facts.sesmanLog);
    }
    if (facts.xrdpLog) {
        clients.names = ParseXrdpLog(*facts.xrdpLog);
    }
    return clients;
}

// The xrdp process's TCP connection to display N's Xvnc, if any.
const TcpSocket* VncConnection(const ClientFacts& clients, unsigned display) {
    // Displays above 59635 have no such port. Without this test 59636 would give 65536, which the
    // 16-bit cast turns into port 0.
    if (display > 0xFFFF - FirstVncPort) {
        return nullptr;
    }
    const auto found = clients.vncByPort.find(static_cast<std::uint16_t>(FirstVncPort + display));
    return found != clients.vncByPort.end() ? found->second : nullptr;
}

// The peer of the client's connection held by the xrdp process that holds
// `served` (a socket inode): its established socket on a port that a
// socket listens on. None where no process's sockets show it.
std::optional<SocketEnd> LivePeer(const XrdpFacts& facts, const ClientFacts& clients,
                                  std::uint64_t served) {
    const auto holder = clients.holderOf.find(served);
    if (holder == clients.holderOf.end()) {
        return std::nullopt;
    }
    for (const std::uint64_t inode : facts.socketsOf.at(holder->second)) {
        const auto socket = clients.byInode.find(inode);
        if (socket != clients.byInode.end() && inode != served &&
            socket->second->state == Established &&
            clients.listening.count(socket->second->local.port) != 0) {
            return socket->second->remote;
        }
    }
    return std::nullopt;
}

// The client of a session from the logs: the latest sesman entry of its
// holder and display, and the name that xrdp's log ties to that address
// and port on that display.
void ClientFromLogs(const XrdpFacts& facts, const ClientFacts& clients, XrdpSession* session,
                    bool haveAddress, std::vector<std::string>* why) {
    const auto say = [&](const std::string& text) {
        if (why != nullptr) {
            why->push_back("xrdp session :" + std::to_string(session->display) + ": " + text);
        }
    };
    if (!facts.sesmanLog) {
        say("the sesman log cannot be read, so the client is not known");
        return;
    }
    const SesmanLogEntry* latest = nullptr;
    // Runs to the end without a break so that a reconnection replaces the start before it, and
    // with it the client's address and port.
    for (const SesmanLogEntry& entry : clients.sesman) {
        if (entry.holder == session->holder && entry.display == session->display) {
            latest = &entry;
        }
    }
    if (latest == nullptr || latest->address.empty()) {
        say("the sesman log holds no start of this session with its client");
        return;
    }
    // An address from the live connection is kept. The name is still matched below by the logged
    // address and port, which may belong to an earlier connection than the live one.
    if (!haveAddress) {
        session->clientAddress = latest->address;
        say("the client address from the sesman log");
    }
    if (!latest->port) {
        say("the sesman log gives no source port, so no client name is matched for sure");
        return;
    }
    if (!facts.xrdpLog) {
        say("the xrdp log cannot be read, so the client name is not known");
        return;
    }
    for (const XrdpLogName& name : clients.names) {
        if (name.display == session->display && name.port == *latest->port &&
            name.address == latest->address) {
            // The last match in the log wins, as a client may use a source port again.
            // PlainAddress leaves an ordinary computer name unchanged and shortens only a name
            // that is itself a mapped address.
            session->clientName = PlainAddress(name.name);
        }
    }
    say(session->clientName.empty()
            ? "the xrdp log ties no client name to this connection for sure"
            : "the client name from the xrdp log");
}

}  // namespace

std::vector<XrdpSession> XrdpSessionsOf(const XrdpFacts& facts, std::vector<std::string>* why) {
    std::vector<XrdpSession> sessions;
    const std::vector<SessionProcesses> found = FindSessionProcesses(facts);
    // Without holders the sockets and logs are not looked at, which spares reading them on a
    // computer without xrdp sessions.
    if (found.empty()) {
        return sessions;
    }
    const ClientFacts clients = ClientFactsOf(facts);
    const std::unordered_set<unsigned> xorg(facts.xorgConnected.begin(),
                                            facts.xorgConnected.end());
    // Each owner is looked up once: a lookup may read the whole user list.
    std::unordered_map<uid_t, std::string> users;
    for (const SessionProcesses& processes : found) {
        XrdpSession session;
        // The dereference is sound because FindSessionProcesses picks an X server only where
        // DisplayArgument gave a value.
        session.display = *DisplayArgument(*processes.xServer);
        session.holder = processes.holder->pid;
        if (processes.xServer->owner && facts.userName) {
            // try_emplace adds an empty name for a new owner and reports that it did, so userName
            // is called only then. An empty answer is remembered as well.
            const auto [user, added] = users.try_emplace(*processes.xServer->owner);
            if (added) {
                user->second = facts.userName(*processes.xServer->owner);
            }
            session.user = user->second;
        }
        if (processes.program != nullptr) {
            session.program = ProgramOf(*processes.program);
        }
        session.logonTime = processes.holder->started.value_or(WTSTimeUnknown);
        const TcpSocket* vnc = VncConnection(clients, session.display);
        const bool xorgServed = xorg.count(session.display) != 0;
        // The state rests on the connection to the X server alone. A session can be active while
        // its client stays unknown.
        session.state = vnc != nullptr || xorgServed ? WTSActive : WTSDisconnected;
        std::optional<SocketEnd> peer;
        // Only the TCP way leads to a live peer, as the facts hold just display numbers for
        // xorgxrdp's Unix sockets. Those sessions get their client from the logs.
        if (vnc != nullptr) {
            peer = LivePeer(facts, clients, vnc->inode);
        }
        if (peer) {
            session.clientAddress = AddressText(*peer);
            if (why != nullptr) {
                why->push_back("xrdp session :" + std::to_string(session.display) +
                               ": the client address from the live connection's peer");
            }
        } else if (why != nullptr && vnc != nullptr) {
            why->push_back("xrdp session :" + std::to_string(session.display) +
                           ": the serving xrdp process's sockets cannot be read");
        }
        // Called even when the peer is known, since the client's name comes from the logs alone.
        ClientFromLogs(facts, clients, &session, peer.has_value(), why);
        sessions.push_back(std::move(session));
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const XrdpSession& a, const XrdpSession& b) { return a.display < b.display; });
    return sessions;
}

std::optional<unsigned> XrdpDisplayOfLogin(std::string_view line, std::string_view host) {
    constexpr std::string_view Line = "xrdp:";
    // The line is tried first. If the text after "xrdp:" is no display number, the host still gets
    // its turn.
    if (line.substr(0, Line.size()) == Line) {
        const auto display = DecimalNumber(line.substr(Line.size()), 0xFFFFFF);
        if (display) {
            return static_cast<unsigned>(*display);
        }
    }
    if (host.substr(0, 1) != ":") {
        return std::nullopt;
    }
    std::string_view number = host.substr(1);
    const std::size_t dot = number.find('.');
    if (dot != std::string_view::npos) {
        // ":10.0" gives 10. The screen number must be there after a dot, so ":10." is refused.
        if (!AllDigits(number.substr(dot + 1))) {
            return std::nullopt;
        }
        number = number.substr(0, dot);
    }
    const auto display = DecimalNumber(number, 0xFFFFFF);
    return display ? std::optional<unsigned>(static_cast<unsigned>(*display)) : std::nullopt;
}

std::uint32_t XrdpSessionNumber(unsigned display, const std::vector<std::uint32_t>& taken) {
    // Display 10 gets 65524, and displays from 32767 up all start at 32767. The test for zero
    // keeps the unsigned number from wrapping round.
    std::uint32_t number = 65534 - std::min(display, 32767u);
    while (number > 0 && std::find(taken.begin(), taken.end(), number) != taken.end()) {
        --number;
    }
    return number;
}

void MergeXrdpSessions(const std::vector<XrdpSession>& xrdp, LinuxSessions* sessions) {
    // With no xrdp sessions the list is left as it is, without even being sorted.
    if (xrdp.empty()) {
        return;
    }
    std::vector<LinuxSession>& list = sessions->list;
    std::vector<std::uint32_t> numbers;
    std::vector<LinuxSession> kept;
    std::unordered_map<unsigned, std::uint32_t> numberOf;
    std::unordered_set<unsigned> displays;
    for (const XrdpSession& session : xrdp) {
        displays.insert(session.display);
    }
    for (const LinuxSession& session : list) {
        if (session.display != NoDisplay && displays.count(session.display) != 0) {
            // emplace keeps the first session's number when several share the display. The
            // replaced sessions go into neither `kept` nor `numbers`.
            numberOf.emplace(session.display, session.id);
        } else {
            kept.push_back(session);
            numbers.push_back(session.id);
        }
    }
    for (const XrdpSession& from : xrdp) {
        LinuxSession session;
        const auto own = numberOf.find(from.display);
        session.id = own != numberOf.end() ? own->second : XrdpSessionNumber(from.display, numbers);
        // Recorded at once, so that a later session whose number is worked out by
        // XrdpSessionNumber passes this one by.
        numbers.push_back(session.id);
        session.user = KeepText(*sessions, from.user);
        session.winStationName = KeepText(*sessions, "xrdp:" + std::to_string(from.display));
        session.clientName = KeepText(*sessions, from.clientName);
        const std::int32_t none[4] = {0, 0, 0, 0};
        session.clientAddress = ClientAddressOf(none, from.clientAddress);
        session.initialProgram = KeepText(*sessions, from.program);
        session.programGiven = true;
        session.state = from.state;
        session.logonTime = from.logonTime;
        session.display = from.display;
        kept.push_back(session);
    }
    // Being stable, the sort leaves sessions of equal number in the order they were added, those
    // kept from the list before the xrdp ones.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LinuxSession& a, const LinuxSession& b) { return a.id < b.id; });
    list = std::move(kept);
}
