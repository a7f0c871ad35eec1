#include "sessions/session_report.h"

#include "text/console.h"
#include "text/report.h"
#include "text/session_state.h"
#include "text/wide_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::u16string NoneIfEmpty(const std::u16string& text) {
    return text.empty() ? std::u16string(u"NONE") : text;
}

// The bytes of a client address answer that its family's address needs:
// the family and Address[0] to Address[5] for IPv4. A shorter answer holds
// no address that can be read.
constexpr std::uint32_t Ipv4AnswerBytes = sizeof(std::uint32_t) + 6;

std::optional<std::u16string> DottedIpv4(const void* answer, std::uint32_t bytes) {
    WTS_CLIENT_ADDRESS address{};
    std::memcpy(&address, answer, std::min<std::size_t>(bytes, sizeof address));
    if (bytes < Ipv4AnswerBytes || address.AddressFamily != AF_INET) {
        return std::nullopt;
    }
    std::u16string dotted;
    for (int i = 2; i <= 5; ++i) {
        if (i > 2) {
            dotted += u'.';
        }
        AppendDecimal(dotted, address.Address[i]);
    }
    return dotted;
}

// A text answer, read no further than its byte count: up to its first zero,
// or to the last whole unit when the count leaves its zero out.
std::u16string TextOfAnswer(const void* answer, std::uint32_t bytes) {
    const std::size_t most = bytes / sizeof(char16_t);
    std::u16string text(most, u'\0');
    std::memcpy(text.data(), answer, most * sizeof(char16_t));
    text.resize(std::min(text.find(u'\0'), most));
    return text;
}

std::optional<std::u16string> TextFromAnswer(WTS_INFO_CLASS infoClass, const void* answer,
                                             std::uint32_t bytes) {
    switch (infoClass) {
    case WTSInitialProgram:
    case WTSApplicationName:
    case WTSWinStationName:
    case WTSUserName:
    case WTSClientName:
        return TextOfAnswer(answer, bytes);
    case WTSClientAddress:
        return DottedIpv4(answer, bytes);
    case WTSSessionInfo:
        break;
    }
    return std::nullopt;
}

void PrintQueriedLine(const char16_t* format, const char16_t* serverName, ServerHandle server,
                      SessionId session, WTS_INFO_CLASS infoClass) {
    const std::optional<std::u16string> value =
        QuerySessionText(serverName, server, session, infoClass);
    ConsolePrint(format, {TextArg(value)});
}

bool IsConsoleStation(const std::optional<std::u16string>& station) {
    return station && TextsEqualIgnoringCase(station->c_str(), u"Console");
}

void PrintSessionBlock(const char16_t* serverName, ServerHandle server, SessionId session) {
    ConsolePrint(u"TS Session ID: %d\n", {NumberArg(static_cast<std::int32_t>(session))});
    PrintQueriedLine(u"TS Client Username Name: %s\n", serverName, server, session, WTSUserName);

    const std::optional<std::u16string> winStation =
        QuerySessionText(serverName, server, session, WTSWinStationName);
    ConsolePrint(u"TS WinStation Name: %s\n", {TextArg(winStation)});
    if (IsConsoleStation(winStation)) {
        ConsolePrint(u"Warning: The User is on the console of the selected server. "
                     u"There is no more information.\n\n");
        return;
    }

    PrintQueriedLine(u"TS Client Name: %s\n", serverName, server, session, WTSClientName);
    PrintQueriedLine(u"TS Client IP: %s\n", serverName, server, session, WTSClientAddress);
    PrintQueriedLine(u"TS Application Name: %s\n", serverName, server, session,
                     WTSApplicationName);
    PrintQueriedLine(u"TS Initial Program: %s\n", serverName, server, session,
                     WTSInitialProgram);
    ConsolePrint(u"\n");
}

// Asks for WTSSessionInfo; false when it is refused or its answer is too short
// to be the record.
bool QuerySessionState(ServerHandle server, SessionId session, WTS_SESSION_STATE_INFO* info) {
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    if (!WTSQuerySessionInformationW(server, session, WTSSessionInfo, &answer, &bytes)) {
        return false;
    }
    const bool whole = bytes >= sizeof *info;
    if (whole) {
        std::memcpy(info, answer, sizeof *info);
    }
    WTSFreeMemory(answer);
    return whole;
}

// The JSON object's fields of one session, each asked for once.
struct SessionFields {
    std::vector<const char16_t*> failed;
};

// Asks for one attribute for the JSON object: its text, or none after naming
// `key` among the failed ones.
std::optional<std::u16string> AskField(SessionFields& fields, ServerHandle server,
                                       SessionId session, WTS_INFO_CLASS infoClass,
                                       const char16_t* key) {
    std::optional<std::u16string> text;
    if (!QueryAttribute(server, session, infoClass, &text)) {
        fields.failed.push_back(key);
    }
    return text;
}

void WriteSessionObject(const char16_t* serverName, ServerHandle server, SessionId session) {
    SessionFields fields;
    JsonLine line;
    JsonBegin(line, u"session");
    JsonAddText(line, u"server", serverName);
    JsonAddNumber(line, u"id", session);
    JsonAddText(line, u"user", AskField(fields, server, session, WTSUserName, u"user"));
    const std::optional<std::u16string> station =
        AskField(fields, server, session, WTSWinStationName, u"station");
    JsonAddText(line, u"station", station);
    const bool console = IsConsoleStation(station);
    JsonAddBool(line, u"console", console);
    const struct {
        WTS_INFO_CLASS infoClass;
        const char16_t* key;
    } clientFields[] = {
        {WTSClientName, u"client_name"},
        {WTSClientAddress, u"client_address"},
        {WTSApplicationName, u"application"},
        {WTSInitialProgram, u"initial_program"},
    };
    for (const auto& field : clientFields) {
        JsonAddText(line, field.key,
                    console ? std::nullopt
                            : AskField(fields, server, session, field.infoClass, field.key));
    }
    WTS_SESSION_STATE_INFO info{};
    const bool known = QuerySessionState(server, session, &info);
    if (!known) {
        fields.failed.insert(fields.failed.end(), {u"state", u"logon_time", u"idle_seconds"});
    }
    JsonAddOwnText(line, u"state", known ? ConnectStateName(info.State) : std::nullopt);
    JsonAddOwnText(line, u"logon_time", known ? UtcTimeText(info.LogonTime) : std::nullopt);
    const bool idleKnown = known && info.IdleSeconds >= 0;
    JsonAddNumber(line, u"idle_seconds",
                  idleKnown ? std::optional<std::int64_t>(info.IdleSeconds) : std::nullopt);
    JsonAddList(line, u"failed", fields.failed);
    JsonWrite(line);
    if (!fields.failed.empty()) {
        NoteFailurePrinted();
    }
}

}  // namespace

bool QueryAttribute(ServerHandle server, SessionId session, WTS_INFO_CLASS infoClass,
                    std::optional<std::u16string>* text) {
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    if (!WTSQuerySessionInformationW(server, session, infoClass, &answer, &bytes)) {
        return false;
    }
    *text = TextFromAnswer(infoClass, answer, bytes);
    WTSFreeMemory(answer);
    return true;
}

std::optional<std::u16string> QuerySessionText(const char16_t* serverName, ServerHandle server,
                                               SessionId session, WTS_INFO_CLASS infoClass) {
    std::optional<std::u16string> text;
    if (!QueryAttribute(server, session, infoClass, &text)) {
        PrintErrorMessage(MessageWeight::Failure, serverName,
                          u"*** TS Query Session Information failed. ***");
        return std::u16string(QueryErrorText);
    }
    if (text && (infoClass == WTSInitialProgram || infoClass == WTSApplicationName ||
                 infoClass == WTSWinStationName)) {
        return NoneIfEmpty(*text);
    }
    return text;
}

void ReportSession(const char16_t* serverName, ServerHandle server, SessionId session) {
    NoteSessionReported();
    if (ConsoleIsJson()) {
        WriteSessionObject(serverName, server, session);
    } else {
        PrintSessionBlock(serverName, server, session);
    }
}
