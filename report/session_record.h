// The facts of one reported session: what the platform answered for each of
// its fields, filled by the report in the order it asks for them and turned
// into output by the writer. The record holds one fact for each row of the
// field table (report/session_fields.h), so a new field needs no member here.
#pragma once

#include "platform/platform.h"
#include "report/session_fields.h"

#include <cstdint>
#include <string>

// What a client address answer holds.
enum class ClientAddressKind {
    None,  // a family shown nowhere, or an answer too short for its family
    Ipv4,
    Ipv6,
};

// One field's answer. Each fact says whether it was asked at all (a
// console's client parts and, in the text report, the state are not) and
// whether the query was refused; the rest is read by the row's kind.
struct SessionFact {
    bool asked = false;
    // Refused, or (a state) answered too short to be the record; nothing of
    // the answer is kept then.
    bool refused = false;
    // FieldKind::Text: the answer, in the platform's text form.
    std::u16string text;
    // FieldKind::Address: IPv4's four numbers, first number first, or IPv6's
    // sixteen bytes in network order.
    ClientAddressKind addressKind = ClientAddressKind::None;
    std::uint8_t addressBytes[16] = {};
    // FieldKind::State: the state, logon time and idle time.
    WTS_SESSION_STATE_INFO state{};
};

struct SessionRecord {
    const char16_t* server = nullptr;  // the name the session was found under
    SessionId id = 0;
    // The station is the server's console: its client parts are never asked.
    bool console = false;
    // The facts of SessionFields, row by row.
    SessionFact facts[FieldCount];
};

inline SessionFact& FactOf(SessionRecord& record, const SessionField& field) {
    return record.facts[FieldIndex(field)];
}

inline const SessionFact& FactOf(const SessionRecord& record, const SessionField& field) {
    return record.facts[FieldIndex(field)];
}
