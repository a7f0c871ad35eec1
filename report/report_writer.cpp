#include "report/report_writer.h"

#include "report/run_outcome.h"
#include "report/session_fields.h"

namespace {

const ReportWriter* Chosen = &TextReportWriter;

bool HasRefusal(const SessionRecord& record) {
    for (const SessionField& field : SessionFields) {
        if (FactOf(record, field).refused) {
            return true;
        }
    }
    return false;
}

}  // namespace

MessageText TextOf(Message message) {
    switch (message) {
    case Message::DomainNotice:
        return {u"\n\n*** Error getting domain name; using DOMAIN as default. ***\n",
                MessageKind::Notice};
    case Message::ParametersError:
        return {u"*** ERROR: parameters are incorrect. ***\n", MessageKind::Refusal};
    case Message::NoServerList:
        return {u"\n\n*** Could not locate Domain as specified. Search failed. ***\n",
                MessageKind::Failure};
    case Message::CannotOpen:
        return {u"\n\n*** ERROR: cannot open server %s. ***\n\n", MessageKind::Failure};
    case Message::CannotListSessions:
        return {u"*** Could not Enumerate Sessions ***\n", MessageKind::Failure};
    case Message::QueryFailed:
        // No line end: the label of the line whose query failed follows it.
        return {u"*** TS Query Session Information failed. ***", MessageKind::Failure};
    case Message::AllOnCurrent:
        return {u"\nProcess ALL Sessions on current server... \n\n", MessageKind::Heading};
    case Message::AllOnServer:
        return {u"\nProcess ALL Sessions on %s server... \n\n", MessageKind::Heading};
    case Message::Processing:
        break;
    }
    return {u"\nProcessing %s server... \n\n", MessageKind::Heading};
}

void ChooseReportWriter(bool json) { Chosen = json ? &JsonReportWriter : &TextReportWriter; }

bool WriterShowsState() { return Chosen->showsState; }

void WriteMessage(Message message, const char16_t* server, const char16_t* name) {
    if (TextOf(message).kind == MessageKind::Failure) {
        NoteFailurePrinted();
    }
    Chosen->message(message, server, name);
}

void WriteNotFound(const char16_t* server, const char16_t* query) {
    Chosen->notFound(server, query);
}

void WriteSessionPart(const SessionRecord& record, const SessionField* field) {
    Chosen->sessionPart(record, field);
}

void WriteSessionEnd(const SessionRecord& record) {
    NoteSessionReported();
    // A refused query is a failure, shown in its line or in "failed".
    if (HasRefusal(record)) {
        NoteFailurePrinted();
    }
    Chosen->sessionEnd(record);
}

void WriteParametersError(const char* help) { Chosen->parametersError(help); }

void WriteHelp(const char* text) { Chosen->help(text); }
