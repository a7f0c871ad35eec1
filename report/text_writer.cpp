#include "report/text_writer.h"

#include "report/client_address.h"
#include "report/output.h"
#include "report/report_writer.h"
#include "report/session_fields.h"
#include "text/wide_text.h"

namespace {

// The report's lines, each split once as the program is compiled; a field's
// line is its row's (report/session_fields.h).
constexpr ReportFormat NotFoundLine = u"*** Session ID %s not found. ***\n";
constexpr ReportFormat NumberLine = u"TS Session ID: %d\n";
// The warning's own second line end leaves the empty line that ends a block.
constexpr ReportFormat ConsoleEnd =
    u"Warning: The User is on the console of the selected server. There is no more "
    u"information.\n\n";
constexpr ReportFormat BlockEnd = u"\n";

void PrintMessage(Message message, const char16_t* /*server*/, const char16_t* name) {
    PrintReportText(TextOf(message).format, {TextArg(name)});
}

void PrintNotFound(const char16_t* /*server*/, const char16_t* query) {
    PrintReportText(NotFoundLine, {TextArg(query)});
}

// A field's line, after its query's failure where it was refused, which so
// shares the line before the label.
void PrintFieldLine(const SessionRecord& record, const SessionField& field) {
    if (field.line.count == 0) {
        return;
    }
    const SessionFact& fact = FactOf(record, field);
    if (fact.refused) {
        PrintReportText(TextOf(Message::QueryFailed).format);
    }
    switch (field.kind) {
    case FieldKind::Text:
        PrintReportText(field.line, {TextArg(ShownText(fact, field.empty))});
        return;
    case FieldKind::Address:
        PrintReportText(field.line, {TextArg(ShownAddress(fact))});
        return;
    case FieldKind::State:
        return;
    }
}

void PrintSessionPart(const SessionRecord& record, const SessionField* field) {
    if (field != nullptr) {
        PrintFieldLine(record, *field);
    } else {
        PrintReportText(NumberLine, {NumberArg(static_cast<std::int32_t>(record.id))});
    }
}

void PrintSessionEnd(const SessionRecord& record) {
    PrintReportText(record.console ? ConsoleEnd : BlockEnd);
}

void PrintParametersError(const char* help) {
    PrintReportText(TextOf(Message::ParametersError).format);
    PrintNarrowText(help);
}

}  // namespace

const ReportWriter TextReportWriter = {
    false, PrintMessage, PrintNotFound, PrintSessionPart, PrintSessionEnd, PrintParametersError,
    PrintNarrowText,
};

const char16_t* ShownText(const SessionFact& fact, EmptyShows empty) {
    if (fact.refused) {
        return QueryErrorText;
    }
    return empty == EmptyShows::None && fact.text.empty() ? u"NONE" : fact.text.c_str();
}

std::optional<std::u16string> ShownAddress(const SessionFact& fact) {
    if (fact.refused) {
        return std::u16string(QueryErrorText);
    }
    if (fact.addressKind != ClientAddressKind::Ipv4) {
        return std::nullopt;
    }
    return DottedIpv4Text(fact.addressBytes);
}

void PrintNarrowText(const char* text) {
    MakeOutput(OutputIsText, [&](std::u16string& out) { AppendNarrowText(out, text); });
}

void PrintReportText(const ReportFormat& format, std::initializer_list<FormatArg> args) {
    // Made in place rather than in a thread-local string: in the Windows build
    // a thread-local object that has a destructor corrupted the heap as the
    // walk's threads ended (under Wine, in 2 runs of 25 of the fan-out process
    // tests).
    MakeOutput(OutputIsText, [&](std::u16string& out) { AppendReportText(out, format, args); });
}
