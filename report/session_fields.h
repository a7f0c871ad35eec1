// The fields of a session report, one row each: what the platform is asked,
// where the answer is kept in the record, and how each writer shows it. The
// report fills the record by going down this table, and both writers write
// by it, so a field is described here once and nowhere else above the seam.
//
// Every row is asked in the table's order, each just before the writer is
// told of it (the text report prints its line there and then). A refused
// query is the same for every row: in the text report the query failure and
// then the row's line with QueryErrorText; in JSON null, with the key named
// in "failed"; a failure of the run either way. How an answer is read, and
// what an answer too short for its kind is, goes by the row's kind (the
// readers are in sessions/session_report.cpp).
//
// To add a field, say the session's domain (WTSDomainName, a text):
//   1. platform/platform.h: WTSDomainName = 7 in WTS_INFO_CLASS;
//   2. report/session_record.h: `TextFact domain;` in SessionRecord and
//      `Domain` in SessionPart;
//   3. this table: its row, where it is to be asked and shown,
//        TextField(SessionPart::Domain, WTSDomainName, &SessionRecord::domain,
//                  u"TS Domain Name: %s\n", u"domain", EmptyShows::None,
//                  AskedWhen::NotForConsole),
//   4. each layer's answer to the class: platform/linux/ (the local records,
//      and the remote script with its decoder), platform/sim/ (its domain
//      file's key, sim_json.cpp and sim_platform.cpp); the Windows layer
//      passes every class to the system as it is;
//   5. doc/quarrow.1: the line and the key.
// Nothing else above the seam changes: the fill, both writers and the run's
// failure accounting go over the table. Only a field of a new kind (a
// number, say) also needs its reader in sessions/session_report.cpp and its
// case in report/text_writer.cpp and report/json_writer.cpp.
#pragma once

#include "platform/platform.h"
#include "report/formats.h"
#include "report/session_record.h"

#include <cstddef>
#include <iterator>
#include <string_view>

// How a field's answer is read and shown.
enum class FieldKind {
    Text,     // a text, kept in a TextFact
    Address,  // a WTS_CLIENT_ADDRESS, kept in an AddressFact
    State,    // a WTS_SESSION_STATE_INFO, kept in a StateFact
};

// What the text report shows for an empty text.
enum class EmptyShows {
    Empty,  // the empty text: the line ends after its label's blank
    None,   // "NONE"
};

// When a field is asked.
enum class AskedWhen {
    Always,                 // for every session
    NotForConsole,          // never for the server's console
    WhereWriterShowsState,  // console or not, where the writer shows it
};

struct SessionField {
    SessionPart part;
    WTS_INFO_CLASS infoClass;
    FieldKind kind;
    // The record's member, the one of the field's kind; the others are null.
    TextFact SessionRecord::*text;
    AddressFact SessionRecord::*address;
    StateFact SessionRecord::*state;
    // The text report's line, its "%s" the value; none (no pieces) where the
    // text report shows no line.
    ReportFormat line;
    // The key of JSON's session object (a state gives its times beside it).
    const char16_t* jsonKey;
    EmptyShows empty;
    AskedWhen asked;
    // The answer, compared with "Console" letter case aside, tells whether
    // the session is the server's console; a refused or empty one never is.
    bool marksConsole;
};

consteval SessionField TextField(SessionPart part, WTS_INFO_CLASS infoClass,
                                 TextFact SessionRecord::*member, ReportFormat line,
                                 const char16_t* jsonKey, EmptyShows empty, AskedWhen asked,
                                 bool marksConsole = false) {
    return {part,    infoClass, FieldKind::Text, member, nullptr, nullptr, line,
            jsonKey, empty,     asked,           marksConsole};
}

consteval SessionField AddressField(SessionPart part, WTS_INFO_CLASS infoClass,
                                    AddressFact SessionRecord::*member, ReportFormat line,
                                    const char16_t* jsonKey, AskedWhen asked) {
    return {part,    infoClass,         FieldKind::Address, nullptr, member, nullptr, line,
            jsonKey, EmptyShows::Empty, asked,              false};
}

consteval SessionField StateField(SessionPart part, WTS_INFO_CLASS infoClass,
                                  StateFact SessionRecord::*member, const char16_t* jsonKey,
                                  AskedWhen asked) {
    return {part,    infoClass,         FieldKind::State, nullptr, nullptr, member, ReportFormat(),
            jsonKey, EmptyShows::Empty, asked,            false};
}

// The fields in the order they are asked and shown, after the session's
// number. A client address shows its dotted IPv4 form in the text report
// ("(null)" for any other family), and a state no line there.
inline constexpr SessionField SessionFields[] = {
    TextField(SessionPart::User, WTSUserName, &SessionRecord::user,
              u"TS Client Username Name: %s\n", u"user", EmptyShows::Empty, AskedWhen::Always),
    TextField(SessionPart::Station, WTSWinStationName, &SessionRecord::station,
              u"TS WinStation Name: %s\n", u"station", EmptyShows::None, AskedWhen::Always,
              /*marksConsole=*/true),
    TextField(SessionPart::ClientName, WTSClientName, &SessionRecord::clientName,
              u"TS Client Name: %s\n", u"client_name", EmptyShows::Empty,
              AskedWhen::NotForConsole),
    AddressField(SessionPart::ClientAddress, WTSClientAddress, &SessionRecord::clientAddress,
                 u"TS Client IP: %s\n", u"client_address", AskedWhen::NotForConsole),
    TextField(SessionPart::Application, WTSApplicationName, &SessionRecord::application,
              u"TS Application Name: %s\n", u"application", EmptyShows::None,
              AskedWhen::NotForConsole),
    TextField(SessionPart::InitialProgram, WTSInitialProgram, &SessionRecord::initialProgram,
              u"TS Initial Program: %s\n", u"initial_program", EmptyShows::None,
              AskedWhen::NotForConsole),
    StateField(SessionPart::State, WTSSessionInfo, &SessionRecord::state, u"state",
               AskedWhen::WhereWriterShowsState),
};

namespace session_fields_detail {

constexpr bool SameText(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

constexpr std::size_t TextPieces(const ReportFormat& line) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.count; ++i) {
        count += line.pieces[i].kind == FormatPiece::Text ? 1 : 0;
    }
    return count;
}

// What the fill and the writers take for granted of the rows: each part,
// class and key once; the console decided before any row that a console
// skips; one "%s" in every line, and a line for every row that is not a
// state.
consteval bool RowsAreWellFormed() {
    bool consoleKnown = false;
    for (std::size_t i = 0; i < std::size(SessionFields); ++i) {
        const SessionField& row = SessionFields[i];
        for (std::size_t j = 0; j < i; ++j) {
            const SessionField& earlier = SessionFields[j];
            if (earlier.part == row.part || earlier.infoClass == row.infoClass ||
                SameText(earlier.jsonKey, row.jsonKey)) {
                return false;
            }
        }
        if (row.asked == AskedWhen::NotForConsole && !consoleKnown) {
            return false;
        }
        consoleKnown = consoleKnown || row.marksConsole;
        if (row.part == SessionPart::Number ||
            TextPieces(row.line) != (row.kind == FieldKind::State ? 0u : 1u)) {
            return false;
        }
    }
    return true;
}

}  // namespace session_fields_detail

static_assert(session_fields_detail::RowsAreWellFormed(),
              "each row of SessionFields its own part, class and key, with one %s in its "
              "line, and none that a console skips before the station");

// The row of `part`; null for the number, which has none.
const SessionField* FieldOf(SessionPart part);

// The row of the field asked with `infoClass`; null for a class of none.
const SessionField* FieldOfClass(WTS_INFO_CLASS infoClass);

// Whether the record's fact of `field` was asked, and whether it was refused.
struct FactStatus {
    bool asked = false;
    bool refused = false;
};
FactStatus StatusOf(const SessionRecord& record, const SessionField& field);
