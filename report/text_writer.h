// The text report: the writer of the run's output as text, and the rules by
// which an attribute is shown there.
#pragma once

#include "report/formats.h"
#include "report/session_fields.h"
#include "report/session_record.h"

#include <initializer_list>
#include <optional>
#include <string>

// The text of a refused query, whatever was asked for.
inline constexpr char16_t QueryErrorText[] =
    u"Error Querying Session details on current Server.";

// A text field's fact as the text report shows it: QueryErrorText for a refused
// query; an empty answer as its row's `empty` says; else the answer, which
// the text points into (so it lives as long as `fact`).
const char16_t* ShownText(const SessionFact& fact, EmptyShows empty);

// A client address's fact as the text report shows it: QueryErrorText for a refused
// query, the dotted form of an IPv4 address, and no text ("(null)") for any
// other.
std::optional<std::u16string> ShownAddress(const SessionFact& fact);

// Fills in `format` with `args` by the text report's rule (AppendReportText)
// and writes it.
void PrintReportText(const ReportFormat& format, std::initializer_list<FormatArg> args = {});

// Writes 8-bit text of the program's own, such as the help text, with its
// line ends the platform's.
void PrintNarrowText(const char* text);
