// The fields of a session report, one row each: what the platform is asked,
// and how each writer shows the answer. The report fills the record by going
// down this table, the record keeps one fact for each row
// (report/session_record.h), and both writers write by it, so a field is
// described here once and nowhere else above the seam.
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
//   2. this table: its row, where it is to be asked and shown,
//        TextField(WTSDomainName, u"TS Domain Name: %s\n", u"domain",
//                  EmptyShows::None, AskedWhen::NotForConsole),
//   3. each layer's answer to the class: platform/linux/ (the local records,
//      and the remote script with its decoder), platform/sim/ (its domain
//      file's key, sim_json.cpp and sim_platform.cpp); the Windows layer
//      passes every class to the system as it is;
//   4. doc/quarrow.1: the line and the key.
// Nothing else above the seam changes: the record, the fill, both writers
// and the run's failure accounting go over the table. Only a field of a new
// kind (a number, say) also needs its part of SessionFact, its reader in
// sessions/session_report.cpp and its case in report/text_writer.cpp and
// report/json_writer.cpp.
#pragma once

#include "platform/platform.h"
#include "report/formats.h"

#include <cstddef>
#include <iterator>
#include <string_view>

// How a field's answer is read and shown.
enum class FieldKind {
    Text,     // a text, kept in its fact's text
    Address,  // a WTS_CLIENT_ADDRESS, kept as its fact's address
    State,    // a WTS_SESSION_STATE_INFO, kept as its fact's state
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
    WTS_INFO_CLASS infoClass;
    FieldKind kind;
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

consteval SessionField TextField(WTS_INFO_CLASS infoClass, ReportFormat line,
                                 const char16_t* jsonKey, EmptyShows empty, AskedWhen asked,
                                 bool marksConsole = false) {
    return {infoClass, FieldKind::Text, line, jsonKey, empty, asked, marksConsole};
}

consteval SessionField AddressField(WTS_INFO_CLASS infoClass, ReportFormat line,
                                    const char16_t* jsonKey, AskedWhen asked) {
    return {infoClass, FieldKind::Address, line, jsonKey, EmptyShows::Empty, asked, false};
}

consteval SessionField StateField(WTS_INFO_CLASS infoClass, const char16_t* jsonKey,
                                  AskedWhen asked) {
    return {infoClass, FieldKind::State, ReportFormat(), jsonKey, EmptyShows::Empty, asked,
            false};
}

// The fields in the order they are asked and shown, after the session's
// number. A client address shows its dotted IPv4 form in the text report
// ("(null)" for any other family), and a state no line there.
inline constexpr SessionField SessionFields[] = {
    TextField(WTSUserName, u"TS Client Username Name: %s\n", u"user", EmptyShows::Empty,
              AskedWhen::Always),
    TextField(WTSWinStationName, u"TS WinStation Name: %s\n", u"station", EmptyShows::None,
              AskedWhen::Always, /*marksConsole=*/true),
    TextField(WTSClientName, u"TS Client Name: %s\n", u"client_name", EmptyShows::Empty,
              AskedWhen::NotForConsole),
    AddressField(WTSClientAddress, u"TS Client IP: %s\n", u"client_address",
                 AskedWhen::NotForConsole),
    TextField(WTSApplicationName, u"TS Application Name: %s\n", u"application",
              EmptyShows::None, AskedWhen::NotForConsole),
    TextField(WTSInitialProgram, u"TS Initial Program: %s\n", u"initial_program",
              EmptyShows::None, AskedWhen::NotForConsole),
    StateField(WTSSessionInfo, u"state", AskedWhen::WhereWriterShowsState),
};

inline constexpr std::size_t FieldCount = std::size(SessionFields);

// The row's place in the table, which is its fact's in the record.
constexpr std::size_t FieldIndex(const SessionField& field) {
    return static_cast<std::size_t>(&field - SessionFields);
}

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

// What the fill and the writers take for granted of the rows: each class
// and key once; the console decided before any row that a console
// skips; one "%s" in every line, and a line for every row that is not a
// state.
consteval bool RowsAreWellFormed() {
    bool consoleKnown = false;
    for (std::size_t i = 0; i < std::size(SessionFields); ++i) {
        const SessionField& row = SessionFields[i];
        for (std::size_t j = 0; j < i; ++j) {
            const SessionField& earlier = SessionFields[j];
            if (earlier.infoClass == row.infoClass ||
                SameText(earlier.jsonKey, row.jsonKey)) {
                return false;
            }
        }
        if (row.asked == AskedWhen::NotForConsole && !consoleKnown) {
            return false;
        }
        consoleKnown = consoleKnown || row.marksConsole;
        if (TextPieces(row.line) != (row.kind == FieldKind::State ? 0u : 1u)) {
            return false;
        }
    }
    return true;
}

}  // namespace session_fields_detail

static_assert(session_fields_detail::RowsAreWellFormed(),
              "each row of SessionFields its own class and key, with one %s in its "
              "line, and none that a console skips before the station");

// The row of the field asked with `infoClass`; null for a class of none.
const SessionField* FieldOfClass(WTS_INFO_CLASS infoClass);
