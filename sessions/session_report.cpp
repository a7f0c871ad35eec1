#include "sessions/session_report.h"

#include "text/console.h"
#include "text/wide_text.h"

#include <cstdint>

namespace {

std::u16string NoneIfEmpty(const char16_t* text) {
    return text[0] == 0 ? std::u16string(u"NONE") : std::u16string(text);
}

void AppendDecimalByte(std::u16string& out, std::uint8_t value) {
    if (value >= 100) {
        out += static_cast<char16_t>(u'0' + value / 100);
    }
    if (value >= 10) {
        out += static_cast<char16_t>(u'0' + value / 10 % 10);
    }
    out += static_cast<char16_t>(u'0' + value % 10);
}

std::optional<std::u16string> DottedIpv4(const WTS_CLIENT_ADDRESS& address) {
    if (address.AddressFamily != AF_INET) {
        return std::nullopt;
    }
    std::u16string dotted;
    for (int i = 2; i <= 5; ++i) {
        if (i > 2) {
            dotted += u'.';
        }
        AppendDecimalByte(dotted, address.Address[i]);
    }
    return dotted;
}

std::optional<std::u16string> TextFromAnswer(WTS_INFO_CLASS infoClass, const void* answer) {
    const auto* text = static_cast<const char16_t*>(answer);
    switch (infoClass) {
    case WTSInitialProgram:
    case WTSApplicationName:
    case WTSWinStationName:
        return NoneIfEmpty(text);
    case WTSUserName:
    case WTSClientName:
        return std::u16string(text);
    case WTSClientAddress:
        return DottedIpv4(*static_cast<const WTS_CLIENT_ADDRESS*>(answer));
    case WTSSessionInfo:
        break;
    }
    return std::nullopt;
}

void PrintQueriedLine(const char16_t* format, ServerHandle server, SessionId session,
                      WTS_INFO_CLASS infoClass) {
    const std::optional<std::u16string> value = QuerySessionText(server, session, infoClass);
    ConsolePrint(format, {TextArg(value)});
}

}  // namespace

std::optional<std::u16string> QuerySessionText(ServerHandle server, SessionId session,
                                               WTS_INFO_CLASS infoClass) {
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    if (!WTSQuerySessionInformationW(server, session, infoClass, &answer, &bytes)) {
        ConsolePrint(u"*** TS Query Session Information failed. ***");
        return std::u16string(QueryErrorText);
    }
    std::optional<std::u16string> result = TextFromAnswer(infoClass, answer);
    WTSFreeMemory(answer);
    return result;
}

void ReportSession(ServerHandle server, SessionId session) {
    ConsolePrint(u"TS Session ID: %d\n", {NumberArg(static_cast<std::int32_t>(session))});
    PrintQueriedLine(u"TS Client Username Name: %s\n", server, session, WTSUserName);

    const std::optional<std::u16string> winStation =
        QuerySessionText(server, session, WTSWinStationName);
    ConsolePrint(u"TS WinStation Name: %s\n", {TextArg(winStation)});
    if (winStation && TextsEqualIgnoringCase(winStation->c_str(), u"Console")) {
        ConsolePrint(u"Warning: The User is on the console of the selected server. "
                     u"There is no more information.\n\n");
        return;
    }

    PrintQueriedLine(u"TS Client Name: %s\n", server, session, WTSClientName);
    PrintQueriedLine(u"TS Client IP: %s\n", server, session, WTSClientAddress);
    PrintQueriedLine(u"TS Application Name: %s\n", server, session, WTSApplicationName);
    PrintQueriedLine(u"TS Initial Program: %s\n", server, session, WTSInitialProgram);
    ConsolePrint(u"\n");
}
