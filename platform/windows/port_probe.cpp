// The probe of a server's TCP port, through Windows Sockets: with
// system_api.cpp and directory_search.cpp, the only files of the program
// that include the Windows headers.
#include "platform/windows/system_api.h"
#include "platform/windows/system_owner.h"
#include "platform/windows/wchar_text.h"

// <winsock2.h> comes before <windows.h>, which would bring the older
// <winsock.h> otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

// What WTSClientAddress calls IPv6 is Windows Sockets' family.
static_assert(AF_INET6 == SystemFamilyInet6, "Windows numbers IPv6 23");

namespace {

using Addresses = SystemOwner<ADDRINFOW*, [](ADDRINFOW* list) { FreeAddrInfoW(list); }>;

// One socket of the probe, closed on every path.
struct Socket {
    SOCKET value = INVALID_SOCKET;
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : value(other.value) { other.value = INVALID_SOCKET; }
    ~Socket() {
        if (value != INVALID_SOCKET) {
            closesocket(value);
        }
    }
};

// Windows Sockets started once for the run, and never stopped: the probe
// may run on any walk thread until the process ends.
int StartSockets() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return started;
}

// The most addresses of one name that are tried: select() watches 64
// sockets at most.
constexpr std::size_t MostAddresses = 16;

// The probe's sockets still waiting for their answer, and what the others
// answered.
struct Attempts {
    std::vector<Socket> pending;
    std::uint32_t lastError = 0;
    std::size_t refused = 0;
    std::size_t tried = 0;
};

// One failure of a connection: a refusal is counted, any other error kept.
void TakeFailure(int failure, Attempts& attempts) {
    if (failure == WSAECONNREFUSED) {
        ++attempts.refused;
    } else {
        attempts.lastError = static_cast<std::uint32_t>(failure);
    }
}

// Every address is asked at once; true where one accepted at once.
bool ConnectAll(const ADDRINFOW* addresses, Attempts& attempts) {
    for (const ADDRINFOW* address = addresses;
         address != nullptr && attempts.tried < MostAddresses;
         address = address->ai_next, ++attempts.tried) {
        Socket probe;
        probe.value = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        u_long nonBlocking = 1;
        if (probe.value == INVALID_SOCKET ||
            ioctlsocket(probe.value, FIONBIO, &nonBlocking) != 0) {
            attempts.lastError = static_cast<std::uint32_t>(WSAGetLastError());
            continue;
        }
        if (connect(probe.value, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
            return true;
        }
        const int failed = WSAGetLastError();
        if (failed == WSAEWOULDBLOCK) {
            attempts.pending.push_back(std::move(probe));
        } else {
            TakeFailure(failed, attempts);
        }
    }
    return false;
}

// The pending sockets watched until one accepts or `milliseconds` pass.
PortProbe AwaitPending(Attempts& attempts, std::uint32_t milliseconds, std::uint32_t* error) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!attempts.pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return PortProbe::NoAnswer;
        }
        fd_set writable;
        fd_set failing;
        FD_ZERO(&writable);
        FD_ZERO(&failing);
        for (const Socket& probe : attempts.pending) {
            FD_SET(probe.value, &writable);
            FD_SET(probe.value, &failing);
        }
        timeval wait;
        wait.tv_sec = static_cast<long>(left.count() / 1000000);
        wait.tv_usec = static_cast<long>(left.count() % 1000000);
        // The first argument is ignored on Windows.
        const int ready = select(0, nullptr, &writable, &failing, &wait);
        if (ready == SOCKET_ERROR) {
            *error = static_cast<std::uint32_t>(WSAGetLastError());
            return PortProbe::NotMade;
        }
        std::vector<Socket> still;
        for (Socket& probe : attempts.pending) {
            if (FD_ISSET(probe.value, &writable)) {
                return PortProbe::Accepted;
            }
            if (!FD_ISSET(probe.value, &failing)) {
                still.push_back(std::move(probe));
                continue;
            }
            int failure = 0;
            int size = sizeof failure;
            if (getsockopt(probe.value, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure),
                           &size) != 0) {
                failure = WSAGetLastError();
            }
            TakeFailure(failure, attempts);
        }
        attempts.pending.swap(still);
    }
    if (attempts.refused == attempts.tried && attempts.tried > 0) {
        return PortProbe::Refused;
    }
    *error = attempts.lastError;
    return PortProbe::NotMade;
}

}  // namespace

PortProbe SystemProbePort(const std::u16string& name, std::uint16_t port,
                          std::uint32_t milliseconds, std::uint32_t* error) {
    if (const int started = StartSockets(); started != 0) {
        *error = static_cast<std::uint32_t>(started);
        return PortProbe::NotMade;
    }
    ADDRINFOW hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::wstring service = std::to_wstring(port);
    Addresses found;
    const INT resolved = GetAddrInfoW(Wide(name.c_str()), service.c_str(), &hints, &found.value);
    if (resolved != 0) {
        *error = static_cast<std::uint32_t>(resolved);
        return resolved == WSAHOST_NOT_FOUND || resolved == WSANO_DATA ? PortProbe::NotKnown
                                                                         : PortProbe::NotMade;
    }
    Attempts attempts;
    if (ConnectAll(found.value, attempts)) {
        return PortProbe::Accepted;
    }
    return AwaitPending(attempts, milliseconds, error);
}
