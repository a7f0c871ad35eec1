// The level-1 session list (WTSEnumerateSessionsExW): every session's
// window-station name and user name in one call to the server, where each
// would otherwise be a WTSQuerySessionInformationW of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// WTS_SESSION_INFO_1W, as the system lays it out; mingw-w64's <wtsapi32.h>
// does not declare it. Texts are UTF-16 (Windows' wchar_t), null where the
// session has none.
struct WtsSessionInfoLevel1 {
    std::uint32_t ExecEnvId;
    std::uint32_t State;
    std::uint32_t SessionId;
    char16_t* pSessionName;
    char16_t* pHostName;
    char16_t* pUserName;
    char16_t* pDomainName;
    char16_t* pFarmName;
};
static_assert(sizeof(void*) != 8 || sizeof(WtsSessionInfoLevel1) == 56,
              "the system's record is 56 bytes on 64-bit Windows");
static_assert(offsetof(WtsSessionInfoLevel1, pSessionName) == (sizeof(void*) == 8 ? 16 : 12),
              "the names follow the three numbers");
static_assert(offsetof(WtsSessionInfoLevel1, pUserName) ==
                  offsetof(WtsSessionInfoLevel1, pSessionName) + 2 * sizeof(void*),
              "the user name is the third text");

// WTS_TYPE_CLASS's WTSTypeSessionInfoLevel1: what WTSFreeMemoryExW releases.
inline constexpr std::uint32_t SessionInfoLevel1Type = 2;

// One session's names as the level-1 list gives them.
struct SessionNames {
    std::u16string station;  // pSessionName, the window-station name
    std::u16string user;     // pUserName
};

// The names of the sessions of one listing, by session number.
using NamesBySession = std::unordered_map<std::uint32_t, SessionNames>;

// The level-1 list of the open server `system`, shown as `shown`, into
// *names; false when this system has no such call or it fails, and the
// names are then asked of each session (QUARROW_DEBUG=1 says so, with the
// code). A null name is the empty text. The system's list is released with
// WTSFreeMemoryExW, which releases its texts as well.
bool ListSessionNames(void* system, const std::u16string& shown, NamesBySession* names);
