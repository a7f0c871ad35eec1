#include "text/text_report.h"

#include "text/client_address.h"
#include "text/output.h"
#include "text/report_writer.h"
#include "text/wide_text.h"

namespace {

void PrintMessage(Message message, const char16_t* /*server*/, const char16_t* name) {
    PrintReportText(TextOf(message).format, {TextArg(name)});
}

void PrintNotFound(const char16_t* /*server*/, const char16_t* query) {
    PrintReportText(u"*** Session ID %s not found. ***\n", {TextArg(query)});
}

// A refused query's failure shares its line, before the label.
void PrintRefusal(bool refused) {
    if (refused) {
        PrintReportText(TextOf(Message::QueryFailed).format);
    }
}

void PrintTextLine(const char16_t* format, const TextFact& fact, bool noneWhenEmpty) {
    PrintRefusal(fact.refused);
    PrintReportText(format, {TextArg(ShownText(fact, noneWhenEmpty))});
}

void PrintSessionPart(const SessionRecord& record, SessionPart part) {
    switch (part) {
    case SessionPart::Number:
        PrintReportText(u"TS Session ID: %d\n", {NumberArg(static_cast<std::int32_t>(record.id))});
        return;
    case SessionPart::User:
        PrintTextLine(u"TS Client Username Name: %s\n", record.user, false);
        return;
    case SessionPart::Station:
        PrintTextLine(u"TS WinStation Name: %s\n", record.station, true);
        return;
    case SessionPart::ClientName:
        PrintTextLine(u"TS Client Name: %s\n", record.clientName, false);
        return;
    case SessionPart::ClientAddress:
        PrintRefusal(record.clientAddress.refused);
        PrintReportText(u"TS Client IP: %s\n", {TextArg(ShownAddress(record.clientAddress))});
        return;
    case SessionPart::Application:
        PrintTextLine(u"TS Application Name: %s\n", record.application, true);
        return;
    case SessionPart::InitialProgram:
        PrintTextLine(u"TS Initial Program: %s\n", record.initialProgram, true);
        return;
    case SessionPart::State:
        // The text report has no line for it.
        return;
    }
}

// The warning's own second line end leaves the empty line that ends a block.
void PrintSessionEnd(const SessionRecord& record) {
    PrintReportText(record.console ? u"Warning: The User is on the console of the selected "
                                     u"server. There is no more information.\n\n"
                                   : u"\n");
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

void PrintReportText(const char16_t* format, std::initializer_list<FormatArg> args) {
    // Made in place rather than in a thread-local string: in the Windows build
    // a thread-local object that has a destructor corrupted the heap as the
    // walk's threads ended (under Wine, in 2 runs of 25 of the fan-out process
    // tests).
    MakeOutput(OutputIsText, [&](std::u16string& out) {
        AppendReportText(out, std::u16string_view(format, TextLength(format)), args);
    });
}
