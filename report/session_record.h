// The facts of one reported session: what the platform answered for each of
// its attributes, filled by the report in the order it asks for them and
// turned into output by the writer.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

// Each fact says whether it was asked at all (a console's client parts and,
// in the text report, the state are not) and whether the query was refused.

// A text attribute as the platform answered it.
struct TextFact {
    bool asked = false;
    bool refused = false;  // the query was refused, and there is no text
    std::u16string text;   // the answer, in the platform's text form
};

// What a client address answer holds.
enum class ClientAddressKind {
    None,  // a family shown nowhere, or an answer too short for its family
    Ipv4,
    Ipv6,
};

struct AddressFact {
    bool asked = false;
    bool refused = false;
    ClientAddressKind kind = ClientAddressKind::None;
    // IPv4: the four numbers, first number first; IPv6: the sixteen bytes in
    // network order.
    std::uint8_t bytes[16] = {};
};

// The session's state, logon time and idle time.
struct StateFact {
    bool asked = false;
    bool refused = false;  // refused, or answered too short to be the record
    WTS_SESSION_STATE_INFO info{};
};

// The parts of a session, in the order the report fills them: the number,
// then the fields of the table in report/session_fields.h, one part each.
enum class SessionPart {
    Number,
    User,
    Station,
    ClientName,
    ClientAddress,
    Application,
    InitialProgram,
    State,
};

struct SessionRecord {
    const char16_t* server = nullptr;  // the name the session was found under
    SessionId id = 0;
    TextFact user;
    TextFact station;
    // The station is the server's console: its client parts are never asked.
    bool console = false;
    TextFact clientName;
    AddressFact clientAddress;
    TextFact application;
    TextFact initialProgram;
    StateFact state;
};
