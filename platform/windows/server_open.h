// Opening a server on Windows: the system's open and the server's first
// session list, made within a deadline, so that a server that cannot be
// reached is one that cannot be opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An opened server: the system's handle, and the answer of the first
// session list (the session numbers, or the error of a listing that failed).
struct OpenedServer {
    void* system = nullptr;
    bool listed = false;
    std::vector<std::uint32_t> sessions;
    std::uint32_t error = 0;
};

// Opens the server shown as `shown` at `target` and asks for its session
// list, both on a thread of their own, waited for 30 seconds at most. False
// when the server cannot be opened: the system's open failed, the listing
// failed with an error that means the server cannot be reached at all, or
// the deadline passed (the call is then left behind, and closes what it
// opened when it ends). True otherwise, *opened holding the handle (to be
// closed with SystemCloseServer) and the listing's answer, a failure among
// them: a server that refuses the listing is one that opens. QUARROW_DEBUG=1
// says why a server did not open, or why its listing failed.
bool OpenServerInTime(const std::u16string& shown, const std::u16string& target,
                      OpenedServer* opened);
