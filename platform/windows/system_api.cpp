// The Windows calls of the layer but the directory's and the probe's: with
// directory_search.cpp and port_probe.cpp, the only files of the program
// that include the Windows headers.
#include "platform/windows/system_api.h"
#include "platform/windows/system_owner.h"
#include "platform/windows/wchar_text.h"
#include "text/utf_text.h"

#include <windows.h>
// <wtsapi32.h> needs <windows.h> first.
#include <lm.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A buffer that the Terminal Services calls hand out.
using WtsBuffer = SystemOwner<void*, [](void* memory) { WTSFreeMemory(memory); }>;

struct ThreadStart {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI RunThread(void* start) {
    const ThreadStart* s = static_cast<const ThreadStart*>(start);
    s->work(s->context);
    delete s;
    return 0;
}

}  // namespace

bool SystemComputerName(std::u16string* name) {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size)) {
        return false;
    }
    *name = BoundedText(buffer, size);
    return true;
}

std::vector<std::u16string> SystemComputerNames() {
    std::vector<std::u16string> names;
    for (const COMPUTER_NAME_FORMAT format :
         {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
        wchar_t buffer[256] = {};
        DWORD size = sizeof buffer / sizeof buffer[0];
        if (GetComputerNameExW(format, buffer, &size) && size > 0) {
            names.push_back(BoundedText(buffer, size));
        }
    }
    return names;
}

std::uint32_t SystemWorkstationLangroup(std::u16string* langroup) {
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status = NetWkstaGetInfo(nullptr, 100, &buffer);
    if (status != NERR_Success) {
        if (buffer != nullptr) {
            NetApiBufferFree(buffer);
        }
        return status;
    }
    if (buffer == nullptr) {
        return ERROR_INVALID_DATA;
    }
    const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
    const bool named = info->wki100_langroup != nullptr;
    if (named) {
        *langroup = BoundedText(info->wki100_langroup, 256);
    }
    NetApiBufferFree(buffer);
    return named ? NERR_Success : ERROR_INVALID_DATA;
}

bool SystemEnvironment(const char16_t* name, std::u16string* value) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(Wide(name), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            // Zero is also the length of a value that is set but empty.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return false;
            }
            value->clear();
            return true;
        }
        if (length < buffer.size()) {
            *value = BoundedText(buffer.data(), length);
            return true;
        }
        // Too small: the length asked for counts the zero.
        buffer.resize(length);
    }
}

FileRead SystemReadFile(const std::u16string& path, std::size_t limit, std::string* text,
                        std::uint32_t* error) {
    text->clear();
    const HANDLE file = CreateFileW(Wide(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND
                   ? FileRead::Missing
                   : FileRead::Failed;
    }
    // A device (NUL, CON, a port) or a pipe would be read from for as long
    // as it gives or waits; only a file on a disk is a file.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *error = GetLastError();
        CloseHandle(file);
        return FileRead::NotAFile;
    }
    bool read = true;
    while (text->size() < limit) {
        char chunk[65536];
        const std::size_t wanted = std::min(sizeof chunk, limit - text->size());
        DWORD got = 0;
        if (!ReadFile(file, chunk, static_cast<DWORD>(wanted), &got, nullptr)) {
            *error = GetLastError();
            read = false;
            break;
        }
        if (got == 0) {
            break;
        }
        text->append(chunk, got);
    }
    CloseHandle(file);
    if (!read) {
        text->clear();
        return FileRead::Failed;
    }
    return FileRead::Read;
}

std::u16string SystemErrorText(std::uint32_t code) {
    wchar_t buffer[512] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
    std::u16string text = BoundedText(buffer, length);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
        text.pop_back();
    }
    return text;
}

void SystemWriteStandardError(const std::u16string& line) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string bytes = Utf16ToUtf8(line + u"\r\n");
    DWORD written = 0;
    static_cast<void>(WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                nullptr));
}

bool SystemEnumerateServers(const char16_t* domain, std::vector<std::u16string>* names,
                            std::uint32_t* error) {
    WtsBuffer list;
    DWORD count = 0;
    // A call that fails without saying why leaves the code at 0, never a
    // stale one. It takes a non-constant text that it does not change.
    SetLastError(ERROR_SUCCESS);
    if (!WTSEnumerateServersW(const_cast<wchar_t*>(Wide(domain)), 0, 1,
                              reinterpret_cast<PWTS_SERVER_INFOW*>(&list.value), &count)) {
        *error = GetLastError();
        return false;
    }
    names->clear();
    if (list.value == nullptr) {
        return true;
    }
    const auto* servers = static_cast<const WTS_SERVER_INFOW*>(list.value);
    for (DWORD i = 0; i < count; ++i) {
        names->push_back(servers[i].pServerName != nullptr
                             ? BoundedText(servers[i].pServerName, 32767)
                             : std::u16string());
    }
    return true;
}

void* SystemOpenServer(const char16_t* name, std::uint32_t* error) {
    SetLastError(ERROR_SUCCESS);
    const HANDLE server = WTSOpenServerW(const_cast<wchar_t*>(Wide(name)));
    if (server == nullptr) {
        *error = GetLastError();
    }
    return server;
}

void SystemCloseServer(void* server) { WTSCloseServer(static_cast<HANDLE>(server)); }

bool SystemEnumerateSessions(void* server, std::vector<std::uint32_t>* sessions,
                             std::uint32_t* error) {
    WtsBuffer list;
    DWORD count = 0;
    SetLastError(ERROR_SUCCESS);
    if (!WTSEnumerateSessionsW(static_cast<HANDLE>(server), 0, 1,
                               reinterpret_cast<PWTS_SESSION_INFOW*>(&list.value), &count)) {
        *error = GetLastError();
        return false;
    }
    sessions->clear();
    if (list.value == nullptr) {
        return true;
    }
    // The system's records hold a window-station name and a state as well:
    // indexed by their own size, never the seam's.
    const auto* infos = static_cast<const WTS_SESSION_INFOW*>(list.value);
    for (DWORD i = 0; i < count; ++i) {
        sessions->push_back(infos[i].SessionId);
    }
    return true;
}

namespace {

// The calls of Windows 7 and Server 2008 R2 on: mingw-w64's <wtsapi32.h>
// declares neither, and an older system's wtsapi32.dll lacks them.
using EnumerateSessionsEx = BOOL(WINAPI*)(HANDLE, DWORD*, DWORD, void**, DWORD*);
using FreeMemoryEx = BOOL(WINAPI*)(int, void*, ULONG);

struct LevelOneCalls {
    EnumerateSessionsEx enumerate = nullptr;
    FreeMemoryEx release = nullptr;
};

// Looked up once: the program imports wtsapi32.dll, so it is loaded.
const LevelOneCalls& LevelOne() {
    static const LevelOneCalls calls = [] {
        LevelOneCalls found;
        if (const HMODULE module = GetModuleHandleW(L"wtsapi32.dll"); module != nullptr) {
            // The exports' own types are those above; GetProcAddress gives
            // every export as one type.
            found.enumerate = reinterpret_cast<EnumerateSessionsEx>(
                reinterpret_cast<void*>(GetProcAddress(module, "WTSEnumerateSessionsExW")));
            found.release = reinterpret_cast<FreeMemoryEx>(
                reinterpret_cast<void*>(GetProcAddress(module, "WTSFreeMemoryExW")));
        }
        return found;
    }();
    return calls;
}

}  // namespace

ExportedCall SystemEnumerateSessionsEx(void* server, std::uint32_t* level, void** list,
                                       std::uint32_t* count, std::uint32_t* error) {
    const LevelOneCalls& calls = LevelOne();
    // A list that could not be released is not asked for.
    if (calls.enumerate == nullptr || calls.release == nullptr) {
        return ExportedCall::Missing;
    }
    DWORD asked = *level;
    DWORD listed = 0;
    *list = nullptr;
    SetLastError(ERROR_SUCCESS);
    if (!calls.enumerate(static_cast<HANDLE>(server), &asked, 0, list, &listed)) {
        *error = GetLastError();
        return ExportedCall::Failed;
    }
    *level = asked;
    *count = listed;
    return ExportedCall::Answered;
}

bool SystemFreeMemoryEx(std::uint32_t typeClass, void* memory, std::uint32_t count) {
    const LevelOneCalls& calls = LevelOne();
    return calls.release != nullptr &&
           calls.release(static_cast<int>(typeClass), memory, count) != FALSE;
}

bool SystemQueryText(void* server, std::uint32_t session, std::uint32_t infoClass,
                     std::u16string* text, std::uint32_t* error) {
    WtsBuffer answer;
    DWORD bytes = 0;
    SetLastError(ERROR_SUCCESS);
    if (!WTSQuerySessionInformationW(static_cast<HANDLE>(server), session,
                                     static_cast<WTS_INFO_CLASS>(infoClass),
                                     reinterpret_cast<LPWSTR*>(&answer.value), &bytes)) {
        *error = GetLastError();
        return false;
    }
    *text = answer.value != nullptr
                ? BoundedText(static_cast<const wchar_t*>(answer.value), bytes / sizeof(wchar_t))
                : std::u16string();
    return true;
}

bool SystemQueryAddress(void* server, std::uint32_t session, std::uint32_t* family,
                        std::uint8_t address[20], std::uint32_t* error) {
    WtsBuffer answer;
    DWORD bytes = 0;
    SetLastError(ERROR_SUCCESS);
    if (!WTSQuerySessionInformationW(static_cast<HANDLE>(server), session, WTSClientAddress,
                                     reinterpret_cast<LPWSTR*>(&answer.value), &bytes)) {
        *error = GetLastError();
        return false;
    }
    if (answer.value == nullptr) {
        *error = 0;
        return false;
    }
    WTS_CLIENT_ADDRESS copy{};
    std::memcpy(&copy, answer.value, bytes < sizeof copy ? bytes : sizeof copy);
    *family = copy.AddressFamily;
    std::memcpy(address, copy.Address, 20);
    return true;
}

bool SystemQuerySessionTimes(void* server, std::uint32_t session, SessionTimes* times,
                             std::uint32_t* error) {
    WtsBuffer answer;
    DWORD bytes = 0;
    SetLastError(ERROR_SUCCESS);
    if (!WTSQuerySessionInformationW(static_cast<HANDLE>(server), session, WTSSessionInfo,
                                     reinterpret_cast<LPWSTR*>(&answer.value), &bytes)) {
        *error = GetLastError();
        return false;
    }
    if (answer.value == nullptr || bytes < sizeof(WTSINFOW)) {
        *error = 0;
        return false;
    }
    WTSINFOW info;
    std::memcpy(&info, answer.value, sizeof info);
    times->state = static_cast<std::uint32_t>(info.State);
    times->logonTime = info.LogonTime.QuadPart;
    times->lastInputTime = info.LastInputTime.QuadPart;
    times->currentTime = info.CurrentTime.QuadPart;
    return true;
}

namespace {

// Standard output's handle, or null when there is none.
HANDLE StandardOutputHandle() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output == INVALID_HANDLE_VALUE ? nullptr : output;
}

bool IsConsole(HANDLE output) {
    DWORD mode = 0;
    return output != nullptr && GetConsoleMode(output, &mode) != 0;
}

constexpr DWORD WriteChunk = 16384;

bool WriteUnitsToConsole(HANDLE output, const wchar_t* units, std::size_t count) {
    while (count > 0) {
        const DWORD chunk = count > WriteChunk ? WriteChunk : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteConsoleW(output, units, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        units += written;
        count -= written;
    }
    return true;
}

bool WriteBytesToFile(HANDLE output, const char* bytes, std::size_t count) {
    while (count > 0) {
        const DWORD chunk = count > WriteChunk ? WriteChunk : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

}  // namespace

bool SystemStandardOutputIsConsole() { return IsConsole(StandardOutputHandle()); }

namespace {

// Called on a thread of its own for each console event. The default ends
// the process by ExitProcess, which first waits for every library's detach,
// a network library's among them, and ends with a status of its own.
BOOL WINAPI EndOnConsoleEvent(DWORD event) {
    UINT status = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 130; break;
    case CTRL_CLOSE_EVENT: status = 129; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 143; break;
    default: return FALSE;
    }
    // Where the process cannot be ended so, the next handler (the default)
    // ends it.
    return TerminateProcess(GetCurrentProcess(), status);
}

}  // namespace

void SystemEndOnConsoleBreak() {
    // Without the handler a break still ends the run, by the default's way.
    static_cast<void>(SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE) != 0);
}

void SystemEndProcess(unsigned status) {
    static_cast<void>(TerminateProcess(GetCurrentProcess(), status) != 0);
    // Where it cannot be ended so, ExitProcess ends it after the detaches.
    ExitProcess(status);
}

bool SystemWriteStandardOutput(const char* bytes, std::size_t count) {
    const HANDLE output = StandardOutputHandle();
    if (output == nullptr) {
        return false;
    }
    if (!IsConsole(output)) {
        return WriteBytesToFile(output, bytes, count);
    }
    // Each byte is the code unit of the same value, as the program means it.
    std::wstring units(count, L'\0');
    for (std::size_t i = 0; i < count; ++i) {
        units[i] = static_cast<unsigned char>(bytes[i]);
    }
    return WriteUnitsToConsole(output, units.data(), units.size());
}

bool SystemWriteConsoleUnits(const char16_t* units, std::size_t count) {
    const HANDLE output = StandardOutputHandle();
    if (output == nullptr) {
        return false;
    }
    if (IsConsole(output)) {
        return WriteUnitsToConsole(output, reinterpret_cast<const wchar_t*>(units), count);
    }
    const std::string bytes = Utf16ToUtf8(std::u16string_view(units, count));
    return WriteBytesToFile(output, bytes.data(), bytes.size());
}

void* SystemStartThread(void (*work)(void* context), void* context) {
    auto* start = new ThreadStart{work, context};
    const HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
    }
    return thread;
}

void SystemJoinThread(void* thread) {
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

std::uint32_t SystemAwaitThreads(void* const* threads, std::uint32_t count,
                                 std::uint32_t milliseconds) {
    // INFINITE is all ones: a longer wait than that is not one to bound.
    const DWORD wait = milliseconds < INFINITE ? milliseconds : INFINITE - 1;
    HANDLE handles[2] = {};
    if (count == 0 || count > 2) {
        return count;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        handles[i] = static_cast<HANDLE>(threads[i]);
    }
    const DWORD ended = WaitForMultipleObjects(count, handles, FALSE, wait);
    return ended < WAIT_OBJECT_0 + count ? ended - WAIT_OBJECT_0 : count;
}

void SystemDetachThread(void* thread) { CloseHandle(static_cast<HANDLE>(thread)); }
