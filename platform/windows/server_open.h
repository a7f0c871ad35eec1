// Opening a server on Windows: the system's open and the server's first
// session list, made within a deadline, and beside them a probe of the
// server's SMB port, so that a server that cannot be reached is one that
// cannot be opened, and one that is down is known so within the connect
// timeout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An opened server: the system's handle and the answer of the first
// session list (the session numbers, or the error of a listing that
// failed).
struct OpenedServer {
    void* system = nullptr;
    bool listed = false;
    std::vector<std::uint32_t> sessions;
    std::uint32_t error = 0;
};

// The port that the probe asks: SMB's, over which the system's calls to a
// server go.
inline constexpr std::uint16_t ProbedPort = 445;

// Opens the server shown as `shown` at `target`: on a thread of its own, the
// system's open and the session list, waited for the connect timeout and 25
// seconds at most (30 by default). A name with a port (NAME:3389, as a
// remote-desktop client takes one) is not opened at all, for no port can be
// chosen: the debug line says to name the server alone. Beside it, unless
// `target` or `shown` names this computer, a probe of TCP 445 at `target` on
// a thread of its own, which only ever shortens the wait: every
// address refusing, or none accepting within the connect timeout
// (QUARROW_CONNECT_TIMEOUT), ends it, and the server cannot be opened; a
// name that the resolver does not know, or a probe that could not be made,
// leaves the server to the open.
//
// False when the server cannot be opened: its name holds a port, the
// system's open failed, the listing failed with an error that means the
// server cannot be reached at all, the probe found it down, or the deadline passed; a call left behind
// closes what it opened when it ends. True otherwise, *opened holding the
// handle (to be closed with SystemCloseServer) and the listing's answer, a
// failure among them: a server that refuses the listing is one that opens.
// QUARROW_DEBUG=1 says why a server did not open, why its listing failed,
// and what the probe found.
bool OpenServerInTime(const std::u16string& shown, const std::u16string& target,
                      OpenedServer* opened);
