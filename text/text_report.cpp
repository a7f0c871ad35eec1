#include "text/text_report.h"

#include "text/client_address.h"
#include "text/output.h"
#include "text/report_writer.h"
#include "text/wide_text.h"

namespace {

// The report's lines, each split once as the program is compiled.
constexpr ReportFormat NotFoundLine = u"*** Session ID %s not found. ***\n";
constexpr ReportFormat NumberLine = u"TS Session ID: %d\n";
constexpr ReportFormat UserLine = u"TS Client Username Name: %s\n";
constexpr ReportFormat StationLine = u"TS WinStation Name: %s\n";
constexpr ReportFormat ClientNameLine = u"TS Client Name: %s\n";
constexpr ReportFormat ClientAddressLine = u"TS Client IP: %s\n";
constexpr ReportFormat ApplicationLine = u"TS Application Name: %s\n";
constexpr ReportFormat InitialProgramLine = u"TS Initial Program: %s\n";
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

// A refused query's failure shares its line, before the label.
void PrintRefusal(bool refused) {
    if (refused) {
        PrintReportText(TextOf(Message::QueryFailed).format);
    }
}

void PrintTextLine(const ReportFormat& format, const TextFact& fact, bool noneWhenEmpty) {
    PrintRefusal(fact.refused);
    PrintReportText(format, {TextArg(ShownText(fact, noneWhenEmpty))});
}

void PrintSessionPart(const SessionRecord& record, SessionPart part) {
    switch (part) {
    case SessionPart::Number:
        PrintReportText(NumberLine, {NumberArg(static_cast<std::int32_t>(record.id))});
        return;
    case SessionPart::User:
        PrintTextLine(UserLine, record.user, false);
        return;
    case SessionPart::Station:
        PrintTextLine(StationLine, record.station, true);
        return;
    case SessionPart::ClientName:
        PrintTextLine(ClientNameLine, record.clientName, false);
        return;
    case SessionPart::ClientAddress:
        PrintRefusal(record.clientAddress.refused);
        PrintReportText(ClientAddressLine, {TextArg(ShownAddress(record.clientAddress))});
        return;
    case SessionPart::Application:
        PrintTextLine(ApplicationLine, record.application, true);
        return;
    case SessionPart::InitialProgram:
        PrintTextLine(InitialProgramLine, record.initialProgram, true);
        return;
    case SessionPart::State:
        // The text report has no line for it.
        return;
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

const char16_t* ShownText(const TextFact& fact, bool noneWhenEmpty) {
    if (fact.refused) {
        return QueryErrorText;
    }
    return noneWhenEmpty && fact.text.empty() ? u"NONE" : fact.text.c_str();
}

std::optional<std::u16string> ShownAddress(const AddressFact& fact) {
    if (fact.refused) {
        return std::u16string(QueryErrorText);
    }
    if (fact.kind != ClientAddressKind::Ipv4) {
        return std::nullopt;
    }
    return DottedIpv4Text(fact.bytes);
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
