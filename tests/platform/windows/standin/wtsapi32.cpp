// A stand-in for the system's wtsapi32.dll, for running quarrow.exe under
// Wine against terminal servers that answer, which Wine's own stubs never
// do. Loaded in place of Wine's (WINEDLLOVERRIDES=wtsapi32=n, the DLL beside
// the program). Every server that is opened answers; its behaviour is set by
// environment variables:
//   QUARROW_STANDIN_SESSIONS   sessions per server (3), numbered 1 up; session
//                              K's user is userK and its window station
//                              RDP-Tcp#K, its client PCK at 10.0.0.K
//   QUARROW_STANDIN_JSMITH     servers (comma-separated, as opened) where
//                              session 2's user is jsmith
//   QUARROW_STANDIN_MORE       servers (the same) that hold one session more,
//                              numbered one past the others'
//   QUARROW_STANDIN_CALL_MS    what each call to a server costs (0), as a
//                              round trip would: the open, each list, each query
//   QUARROW_STANDIN_LEVEL1     "on" (the default), or "fail": the level-1
//                              list fails without an error code, as Wine's
//                              stub does
//   QUARROW_STANDIN_STALL      servers whose session list answers only after
//   QUARROW_STANDIN_STALL_SECONDS seconds (40)
//   QUARROW_STANDIN_BUSY       servers where a query made while another query
//                              is in flight on the same handle fails with
//   QUARROW_STANDIN_BUSY_ERROR this error (1723)
//   QUARROW_STANDIN_COUNT      a file that receives, as the process ends, how
//                              often each call was made, one "name count" a
//                              line, and the most queries that were in flight
//                              at once on one handle
// Calls on one handle are answered side by side, as a server answers calls
// that come over several connections.
// The browse list always fails (1722), so that the server list comes from a
// servers file.
#include <windows.h>

#include <cstdint>
#include <cwchar>

namespace {

struct Server {
    wchar_t name[256];
    volatile LONG inFlight;  // queries in flight on the handle
};

struct SessionInfo {  // WTS_SESSION_INFOW
    DWORD SessionId;
    wchar_t* pWinStationName;
    DWORD State;
};

struct SessionInfoLevel1 {  // WTS_SESSION_INFO_1W
    DWORD ExecEnvId;
    DWORD State;
    DWORD SessionId;
    wchar_t* pSessionName;
    wchar_t* pHostName;
    wchar_t* pUserName;
    wchar_t* pDomainName;
    wchar_t* pFarmName;
};
static_assert(sizeof(SessionInfoLevel1) == 56, "the system's record");

struct ClientAddress {  // WTS_CLIENT_ADDRESS
    DWORD AddressFamily;
    BYTE Address[20];
};

struct SessionInfoRecord {  // WTSINFOW
    DWORD State;
    DWORD SessionId;
    DWORD counters[6];
    wchar_t WinStationName[32];
    wchar_t Domain[17];
    wchar_t UserName[21];
    LARGE_INTEGER ConnectTime;
    LARGE_INTEGER DisconnectTime;
    LARGE_INTEGER LastInputTime;
    LARGE_INTEGER LogonTime;
    LARGE_INTEGER CurrentTime;
};

enum Counted { Opens, Lists, LevelOneLists, Queries, NameQueries, Frees, LevelOneFrees, BadFrees,
               BusyRefusals, MostInFlight, CountedCalls };
const char* const CountedNames[CountedCalls] = {
    "WTSOpenServerW", "WTSEnumerateSessionsW", "WTSEnumerateSessionsExW",
    "WTSQuerySessionInformationW", "WTSQuerySessionInformationW-names", "WTSFreeMemory",
    "WTSFreeMemoryExW", "bad-frees", "busy-refusals", "most-in-flight"};
volatile LONG Counts[CountedCalls] = {};

void Count(Counted call) { InterlockedIncrement(&Counts[call]); }

// Keeps the most queries in flight at once on one handle.
void NoteInFlight(LONG now) {
    for (LONG most = Counts[MostInFlight]; now > most;
         most = Counts[MostInFlight]) {
        if (InterlockedCompareExchange(&Counts[MostInFlight], now, most) == most) {
            break;
        }
    }
}

// A setting's value, or empty.
void Setting(const wchar_t* name, wchar_t* value, DWORD size) {
    const DWORD length = GetEnvironmentVariableW(name, value, size);
    if (length == 0 || length >= size) {
        value[0] = 0;
    }
}

DWORD NumberSetting(const wchar_t* name, DWORD fallback) {
    wchar_t value[32];
    Setting(name, value, 32);
    return value[0] != 0 ? static_cast<DWORD>(wcstoul(value, nullptr, 10)) : fallback;
}

// True when `name` is among the comma-separated names of setting `list`,
// letter case aside.
bool Listed(const wchar_t* list, const wchar_t* name) {
    wchar_t names[4096];
    Setting(list, names, 4096);
    const size_t length = wcslen(name);
    for (const wchar_t* at = names; *at != 0;) {
        const wchar_t* end = wcschr(at, L',');
        const size_t size = end != nullptr ? static_cast<size_t>(end - at) : wcslen(at);
        if (size == length && _wcsnicmp(at, name, length) == 0) {
            return true;
        }
        at += size + (end != nullptr ? 1 : 0);
    }
    return false;
}

void RoundTrip() {
    if (const DWORD ms = NumberSetting(L"QUARROW_STANDIN_CALL_MS", 0); ms > 0) {
        Sleep(ms);
    }
}

DWORD SessionCount(const Server* server) {
    return NumberSetting(L"QUARROW_STANDIN_SESSIONS", 3) +
           (Listed(L"QUARROW_STANDIN_MORE", server->name) ? 1 : 0);
}

// What a level-1 list's block begins with, for its release: 16 bytes, so
// that the records after it keep their alignment.
struct LevelOneHeader {
    DWORD mark;
    DWORD count;
    DWORD unused[2];
};
constexpr DWORD LevelOneMark = 0x314C5651;
static_assert(sizeof(LevelOneHeader) == 16, "the records stay aligned");

void UserOf(const Server* server, DWORD id, wchar_t* text, size_t size) {
    if (id == 2 && Listed(L"QUARROW_STANDIN_JSMITH", server->name)) {
        swprintf(text, size, L"jsmith");
    } else {
        swprintf(text, size, L"user%lu", static_cast<unsigned long>(id));
    }
}

void StationOf(DWORD id, wchar_t* text, size_t size) {
    swprintf(text, size, L"RDP-Tcp#%lu", static_cast<unsigned long>(id));
}

void* Allocate(size_t bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes == 0 ? 1 : bytes);
}

// A copy of `text` in a buffer of its own, its size in bytes in *bytes.
wchar_t* HandOutText(const wchar_t* text, DWORD* bytes) {
    const size_t units = wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(Allocate(units * sizeof(wchar_t)));
    if (copy != nullptr) {
        wmemcpy(copy, text, units);
        *bytes = static_cast<DWORD>(units * sizeof(wchar_t));
    }
    return copy;
}

}  // namespace

extern "C" {

HANDLE WINAPI WTSOpenServerW(wchar_t* name) {
    Count(Opens);
    RoundTrip();
    auto* server = static_cast<Server*>(Allocate(sizeof(Server)));
    if (server == nullptr || name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    wcsncpy(server->name, name, 255);
    return server;
}

void WINAPI WTSCloseServer(HANDLE server) {
    if (server != nullptr) {
        HeapFree(GetProcessHeap(), 0, server);
    }
}

BOOL WINAPI WTSEnumerateServersW(wchar_t*, DWORD, DWORD, void**, DWORD*) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return FALSE;
}

BOOL WINAPI WTSEnumerateSessionsW(HANDLE handle, DWORD, DWORD, SessionInfo** list, DWORD* count) {
    const auto* server = static_cast<const Server*>(handle);
    Count(Lists);
    RoundTrip();
    if (Listed(L"QUARROW_STANDIN_STALL", server->name)) {
        Sleep(NumberSetting(L"QUARROW_STANDIN_STALL_SECONDS", 40) * 1000);
    }
    const DWORD sessions = SessionCount(server);
    // The records, then their window-station names.
    auto* infos = static_cast<SessionInfo*>(Allocate(sessions * (sizeof(SessionInfo) + 64)));
    if (infos == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    auto* names = reinterpret_cast<wchar_t*>(infos + sessions);
    for (DWORD i = 0; i < sessions; ++i) {
        infos[i].SessionId = i + 1;
        infos[i].pWinStationName = names + i * 32;
        StationOf(i + 1, infos[i].pWinStationName, 32);
        infos[i].State = 0;
    }
    *list = infos;
    *count = sessions;
    return TRUE;
}

BOOL WINAPI WTSEnumerateSessionsExW(HANDLE handle, DWORD* level, DWORD filter,
                                    SessionInfoLevel1** list, DWORD* count) {
    const auto* server = static_cast<const Server*>(handle);
    Count(LevelOneLists);
    RoundTrip();
    wchar_t mode[16];
    Setting(L"QUARROW_STANDIN_LEVEL1", mode, 16);
    if (_wcsicmp(mode, L"fail") == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    if (level == nullptr || *level != 1 || filter != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD sessions = SessionCount(server);
    // One block: the header, the records, then two texts of 32 units for
    // each.
    auto* header = static_cast<LevelOneHeader*>(Allocate(
        sizeof(LevelOneHeader) + sessions * (sizeof(SessionInfoLevel1) + 2 * 32 * sizeof(wchar_t))));
    if (header == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    header->mark = LevelOneMark;
    header->count = sessions;
    auto* records = reinterpret_cast<SessionInfoLevel1*>(header + 1);
    auto* texts = reinterpret_cast<wchar_t*>(records + sessions);
    for (DWORD i = 0; i < sessions; ++i) {
        records[i].ExecEnvId = i;
        records[i].SessionId = i + 1;
        records[i].pSessionName = texts + i * 64;
        records[i].pUserName = texts + i * 64 + 32;
        StationOf(i + 1, records[i].pSessionName, 32);
        UserOf(server, i + 1, records[i].pUserName, 32);
    }
    *list = records;
    *count = sessions;
    return TRUE;
}

namespace {

// A query of a server, counted in flight while it lasts.
class InFlight {
public:
    explicit InFlight(Server* server) : server_(server) {
        NoteInFlight(InterlockedIncrement(&server_->inFlight));
    }
    ~InFlight() { InterlockedDecrement(&server_->inFlight); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    // True when another query was in flight on the handle as this one came.
    bool besideOthers() const { return server_->inFlight > 1; }

private:
    Server* server_;
};

BOOL AnswerQuery(const Server* server, DWORD session, int infoClass, wchar_t** answer,
                 DWORD* bytes);

}  // namespace

BOOL WINAPI WTSQuerySessionInformationW(HANDLE handle, DWORD session, int infoClass,
                                        wchar_t** answer, DWORD* bytes) {
    auto* server = static_cast<Server*>(handle);
    const InFlight call(server);
    if (call.besideOthers() && Listed(L"QUARROW_STANDIN_BUSY", server->name)) {
        Count(BusyRefusals);
        SetLastError(NumberSetting(L"QUARROW_STANDIN_BUSY_ERROR", 1723));
        return FALSE;
    }
    Count(Queries);
    RoundTrip();
    return AnswerQuery(server, session, infoClass, answer, bytes);
}

namespace {

BOOL AnswerQuery(const Server* server, DWORD session, int infoClass, wchar_t** answer,
                 DWORD* bytes) {
    if (session == 0 || session > SessionCount(server)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    wchar_t text[64] = {};
    switch (infoClass) {
    case 5:  // WTSUserName
        Count(NameQueries);
        UserOf(server, session, text, 64);
        break;
    case 6:  // WTSWinStationName
        Count(NameQueries);
        StationOf(session, text, 64);
        break;
    case 10:  // WTSClientName
        swprintf(text, 64, L"PC%lu", static_cast<unsigned long>(session));
        break;
    case 0:  // WTSInitialProgram
    case 1:  // WTSApplicationName
        break;
    case 14: {  // WTSClientAddress
        auto* address = static_cast<ClientAddress*>(Allocate(sizeof(ClientAddress)));
        if (address == nullptr) {
            return FALSE;
        }
        address->AddressFamily = 2;
        address->Address[2] = 10;
        address->Address[5] = static_cast<BYTE>(session);
        *answer = reinterpret_cast<wchar_t*>(address);
        *bytes = sizeof(ClientAddress);
        return TRUE;
    }
    case 24: {  // WTSSessionInfo
        auto* info = static_cast<SessionInfoRecord*>(Allocate(sizeof(SessionInfoRecord)));
        if (info == nullptr) {
            return FALSE;
        }
        info->SessionId = session;
        *answer = reinterpret_cast<wchar_t*>(info);
        *bytes = sizeof(SessionInfoRecord);
        return TRUE;
    }
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
    }
    *answer = HandOutText(text, bytes);
    return *answer != nullptr;
}

}  // namespace

void WINAPI WTSFreeMemory(void* memory) {
    Count(Frees);
    if (memory != nullptr) {
        HeapFree(GetProcessHeap(), 0, memory);
    }
}

BOOL WINAPI WTSFreeMemoryExW(int typeClass, void* memory, ULONG count) {
    Count(LevelOneFrees);
    // Only a level-1 session list, and its whole count, is released so.
    auto* header = memory != nullptr ? static_cast<LevelOneHeader*>(memory) - 1 : nullptr;
    if (typeClass != 2 || header == nullptr || header->mark != LevelOneMark ||
        count != header->count) {
        Count(BadFrees);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    header->mark = 0;
    HeapFree(GetProcessHeap(), 0, header);
    return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason != DLL_PROCESS_DETACH) {
        return TRUE;
    }
    wchar_t path[MAX_PATH];
    Setting(L"QUARROW_STANDIN_COUNT", path, MAX_PATH);
    if (path[0] == 0) {
        return TRUE;
    }
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return TRUE;
    }
    for (int i = 0; i < CountedCalls; ++i) {
        char line[96];
        const int length = wsprintfA(line, "%s %ld\n", CountedNames[i], Counts[i]);
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    }
    CloseHandle(file);
    return TRUE;
}

}  // extern "C"
