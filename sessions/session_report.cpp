#include "sessions/session_report.h"

#include "report/report_writer.h"
#include "report/session_fields.h"
#include "report/text_writer.h"
#include "text/wide_text.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes of a client address answer before its Address, and the least
// that each family needs: the family and Address[0] to the address's last
// byte (Address[5] for IPv4, Address[17] for IPv6).
constexpr std::size_t FamilyBytes = sizeof(std::uint32_t);
constexpr std::size_t Ipv4AnswerBytes = FamilyBytes + 6;
constexpr std::size_t Ipv6AnswerBytes = FamilyBytes + 18;

// Asks for one attribute and hands a successful answer and its byte count to
// read(answer, bytes) before releasing it. False when the query is refused.
template <typename Read>
bool Ask(ServerHandle server, SessionId session, WTS_INFO_CLASS infoClass, Read read) {
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    if (!WTSQuerySessionInformationW(server, session, infoClass, &answer, &bytes)) {
        return false;
    }
    read(static_cast<const void*>(answer), bytes);
    WTSFreeMemory(answer);
    return true;
}

// A text answer, read no further than its byte count: up to its first zero,
// or to the last whole unit when the count leaves its zero out.
std::u16string TextOfAnswer(const void* answer, std::uint32_t bytes) {
    const auto* units = static_cast<const char16_t*>(answer);
    const std::size_t most = bytes / sizeof(char16_t);
    std::size_t length = 0;
    while (length < most && units[length] != 0) {
        ++length;
    }
    return std::u16string(units, length);
}

void AskText(SessionFact& fact, ServerHandle server, SessionId session, WTS_INFO_CLASS infoClass) {
    fact.refused = !Ask(server, session, infoClass, [&](const void* answer, std::uint32_t bytes) {
        fact.text = TextOfAnswer(answer, bytes);
    });
}

// An answer shorter than its family's address needs holds no address: the
// query was answered, so nothing failed, but there is nothing to show.
void ReadAddress(SessionFact& fact, const void* answer, std::uint32_t bytes) {
    WTS_CLIENT_ADDRESS address{};
    std::memcpy(&address, answer, std::min<std::size_t>(bytes, sizeof address));
    if (address.AddressFamily == AF_INET && bytes >= Ipv4AnswerBytes) {
        fact.addressKind = ClientAddressKind::Ipv4;
        std::memcpy(fact.addressBytes, address.Address + 2, 4);
    } else if (address.AddressFamily == ClientFamilyInet6 && bytes >= Ipv6AnswerBytes) {
        fact.addressKind = ClientAddressKind::Ipv6;
        std::memcpy(fact.addressBytes, address.Address + 2, 16);
    }
}

void AskAddress(SessionFact& fact, ServerHandle server, SessionId session,
                WTS_INFO_CLASS infoClass) {
    fact.refused = !Ask(server, session, infoClass,
                        [&](const void* answer, std::uint32_t bytes) {
                            ReadAddress(fact, answer, bytes);
                        });
}

// An answer too short to be the record counts as refused.
void AskState(SessionFact& fact, ServerHandle server, SessionId session,
              WTS_INFO_CLASS infoClass) {
    bool whole = false;
    const bool answered =
        Ask(server, session, infoClass, [&](const void* answer, std::uint32_t bytes) {
            whole = bytes >= sizeof fact.state;
            if (whole) {
                std::memcpy(&fact.state, answer, sizeof fact.state);
            }
        });
    fact.refused = !answered || !whole;
}

// The station text as answered: an empty or refused one is never the console.
bool IsConsoleStation(const SessionFact& station) {
    return !station.refused && TextsEqualIgnoringCase(station.text.c_str(), u"Console");
}

// Whether `field` is asked of the session that `record` holds so far.
bool IsAsked(const SessionField& field, const SessionRecord& record) {
    switch (field.asked) {
    case AskedWhen::Always: return true;
    case AskedWhen::NotForConsole: return !record.console;
    case AskedWhen::WhereWriterShowsState: return WriterShowsState();
    }
    return false;
}

void AskField(SessionRecord& record, const SessionField& field, ServerHandle server,
              SessionId session) {
    SessionFact& fact = FactOf(record, field);
    fact.asked = true;
    switch (field.kind) {
    case FieldKind::Text:
        AskText(fact, server, session, field.infoClass);
        return;
    case FieldKind::Address:
        AskAddress(fact, server, session, field.infoClass);
        return;
    case FieldKind::State:
        AskState(fact, server, session, field.infoClass);
        return;
    }
}

}  // namespace

std::optional<std::u16string> QuerySessionText(const char16_t* serverName, ServerHandle server,
                                               SessionId session, WTS_INFO_CLASS infoClass) {
    std::optional<std::u16string> shown;
    bool refused = false;
    const SessionField* field = FieldOfClass(infoClass);
    const FieldKind kind = field != nullptr ? field->kind : FieldKind::State;
    switch (kind) {
    case FieldKind::Text: {
        SessionFact fact;
        AskText(fact, server, session, infoClass);
        refused = fact.refused;
        shown = std::u16string(ShownText(fact, field->empty));
        break;
    }
    case FieldKind::Address: {
        SessionFact fact;
        AskAddress(fact, server, session, infoClass);
        refused = fact.refused;
        shown = ShownAddress(fact);
        break;
    }
    case FieldKind::State:
        // Neither a state nor a class of no field has a text.
        refused = !Ask(server, session, infoClass, [](const void*, std::uint32_t) {});
        break;
    }
    if (refused) {
        WriteMessage(Message::QueryFailed, serverName);
        return std::u16string(QueryErrorText);
    }
    return shown;
}

void ReportSession(const char16_t* serverName, ServerHandle server, SessionId session) {
    SessionRecord record;
    record.server = serverName;
    record.id = session;
    WriteSessionPart(record, nullptr);
    for (const SessionField& field : SessionFields) {
        if (!IsAsked(field, record)) {
            continue;
        }
        AskField(record, field, server, session);
        if (field.marksConsole) {
            record.console = IsConsoleStation(FactOf(record, field));
        }
        WriteSessionPart(record, &field);
    }
    WriteSessionEnd(record);
}
