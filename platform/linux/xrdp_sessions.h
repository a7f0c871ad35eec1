// The RDP sessions of xrdp as sessions of their own, whoever read the facts:
// this computer's /proc, network tables and xrdp's logs
// (local/xrdp_facts.cpp), or a server's snapshot of the same
// (remote/decoder.cpp). xrdp 0.9 keeps each session in a child of
// xrdp-sesman, 0.10 in an xrdp-sesexec; the children of that holder are the
// session's X server (its first argument ":N", N the display), xrdp-chansrv
// and the session's program (startwm.sh or the alternate shell that the
// client asked for, run as "sh -c PROG" where PROG holds a blank). The xrdp
// process that serves a connection holds the client's TCP socket and one to
// display N's X server (Xvnc: TCP port 5900+N; xorgxrdp: a Unix socket
// ending "xrdp_display_N"). No xrdp release before 0.10.1 writes a login
// record; its development branch writes one of line "xrdp:N", host the
// client's address, pid the program's.
#pragma once

#include "platform/linux/session.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// Whether a process of that name holds a session: xrdp-sesman (0.9) or
// xrdp-sesexec (0.10). Only root's do; any user may name a process so.
bool IsXrdpHolderName(std::string_view name);

// A process as the rules read it.
struct XrdpProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;                     // the kernel's command name
    std::optional<uid_t> owner;           // none where it cannot be told
    std::vector<std::string> arguments;   // empty where they were not read
    std::optional<std::int64_t> started;  // seconds since 1970
};

// An IPv4 or IPv6 address and port of a socket; an IPv4-mapped IPv6 address
// is kept as the IPv4 one.
struct SocketEnd {
    bool v4 = true;
    std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
    std::uint16_t port = 0;
};

// A line of /proc/net/tcp or tcp6.
struct TcpSocket {
    SocketEnd local;
    SocketEnd remote;
    unsigned state = 0;  // 1: established, 10: listening
    std::uint64_t inode = 0;
};

// The TCP sockets of a /proc/net/tcp or tcp6 text, whose addresses the
// kernel wrote word by word in the byte order of a machine that is
// `bigEndian` or not; lines of another form are passed over.
std::vector<TcpSocket> ParseTcpTable(std::string_view text, bool bigEndian);

// The displays N whose xorgxrdp socket ("...xrdp_display_N") has a
// connection, from the text of /proc/net/unix: an accepted socket of that
// path, connected.
std::vector<unsigned> ConnectedXorgDisplays(std::string_view text);

// What xrdp-sesman's log tells of the latest start or reconnection of each
// session holder: "Starting session: session_pid P, display :N.0, ...,
// client ip A:PORT - socket: S, user name U" and "++ reconnected session:
// username U, display :N.0, session_pid P, ip A[:PORT - socket: S]".
struct SesmanLogEntry {
    pid_t holder = 0;
    unsigned display = 0;
    std::string address;  // the client's, as logged; empty where none
    std::optional<std::uint16_t> port;
};
std::vector<SesmanLogEntry> ParseSesmanLog(std::string_view text);

// A client name that xrdp's log ties to a connection for sure: "login
// successful for user U on display N", whose latest "connection received
// from A port P" before it is followed, up to that line, by exactly one
// "Connected client computer name: NAME" and by no other login line. With
// fork=true the connections' lines interleave, and a block that breaks this
// form gives no name.
struct XrdpLogName {
    unsigned display = 0;
    std::string address;
    std::uint16_t port = 0;
    std::string name;
};
std::vector<XrdpLogName> ParseXrdpLog(std::string_view text);

// Everything that the rules read of a computer. The logs are none where
// they cannot be read; socketsOf holds the socket inodes of the xrdp
// processes whose descriptors could be read (by root).
struct XrdpFacts {
    std::vector<XrdpProcess> processes;
    std::vector<TcpSocket> tcp;
    std::vector<unsigned> xorgConnected;
    std::unordered_map<pid_t, std::vector<std::uint64_t>> socketsOf;
    std::optional<std::string> sesmanLog;
    std::optional<std::string> xrdpLog;
    std::function<std::string(uid_t)> userName;
};

// One xrdp session, as the rules find it.
struct XrdpSession {
    unsigned display = 0;
    pid_t holder = 0;
    std::string user;
    std::string program;  // the alternate shell or the session's program
    std::uint32_t state = WTSActive;
    std::int64_t logonTime = WTSTimeUnknown;
    std::string clientName;
    std::string clientAddress;  // an IPv4 or IPv6 literal, or empty
};

// The sessions of the facts, by display: a holder (a process of root's
// named xrdp-sesman or xrdp-sesexec) with a child whose first argument is
// ":N";
// its user the owner of that X server; its program the command line of the
// child that is neither the X server nor xrdp-chansrv (PROG alone for "sh
// -c PROG"), never the X server's, and none while that child is still a
// copy of its holder (0.9's waits for the X server before it runs it); active while an xrdp connection to the X
// server is there (a TCP connection to port 5900+N, or a connected
// xorgxrdp socket), else disconnected; its logon time the holder's start.
// The client's address comes from the live connection's peer where the
// serving xrdp process's sockets were read, else from the sesman log's
// entry of this holder and display; its name from xrdp's log, matched by
// display and by the source port that sesman logged. Each says in `why`
// (when given) which source answered, or why none could.
std::vector<XrdpSession> XrdpSessionsOf(const XrdpFacts& facts, std::vector<std::string>* why);

// The display N of a login whose line is "xrdp:N" or whose host is ":N" or
// ":N.S"; none for another login.
std::optional<unsigned> XrdpDisplayOfLogin(std::string_view line, std::string_view host);

// The number of the xrdp session of display N: 65534 - N for N below
// 32768 (others 32767), or, where that is taken by a number in `taken`,
// the next free one below it.
std::uint32_t XrdpSessionNumber(unsigned display, const std::vector<std::uint32_t>& taken);

// Puts the xrdp sessions into `sessions`, sorted by number: each takes the
// place of the sessions whose display (LinuxSession::display) is its own,
// shown once, and of the first of them its number, else takes the number of
// XrdpSessionNumber.
void MergeXrdpSessions(const std::vector<XrdpSession>& xrdp, LinuxSessions* sessions);
