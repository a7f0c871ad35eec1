// The writer that turns the run's session records and messages into output,
// chosen once as the run starts: the text report or JSON Lines. Everything
// the program prints goes through the functions below, and nothing else asks
// which writer was chosen.
#pragma once

#include "report/formats.h"
#include "report/session_record.h"

// The program's messages beside its session records.
enum class Message {
    DomainNotice,        // the domain could not be learned; "DOMAIN" is used
    ParametersError,     // the arguments are no combination the program takes
    NoServerList,        // the domain's server list could not be had
    CannotOpen,          // server `name` could not be opened
    CannotListSessions,  // the sessions of the server could not be listed
    QueryFailed,         // a query of a session was refused
    AllOnCurrent,        // the heading of every session of this computer
    AllOnServer,         // the heading of every session of server pattern `name`
    Processing,          // the heading of server `name` of a walk
};

// What a message is to the run.
enum class MessageKind {
    Heading,  // shown in the text report alone
    Notice,   // the run goes on from it
    Failure,  // a failure of the run, which decides its exit status
    Refusal,  // the arguments refused: the run ends with it
};

// A message's format, in the text report's form (its "%s" takes the message's
// name), and its kind.
struct MessageText {
    ReportFormat format;
    MessageKind kind;
};

MessageText TextOf(Message message);

// A writer: what each output of the run becomes. `server` is the server a
// message is of (null: none), `name` the text of its "%s".
struct ReportWriter {
    // Whether it shows a session's state and times, which are asked for only
    // then.
    bool showsState;
    void (*message)(Message message, const char16_t* server, const char16_t* name);
    void (*notFound)(const char16_t* server, const char16_t* query);
    // A field of the record (null: its number) has just been filled; the
    // text report prints its line there and then.
    void (*sessionPart)(const SessionRecord& record, const SessionField* field);
    // The record is whole.
    void (*sessionEnd)(const SessionRecord& record);
    // The parameters error; `help` is the help text that the text report
    // prints after it.
    void (*parametersError)(const char* help);
    // 8-bit text of the program's own, such as the help text, which stays
    // text whatever the writer.
    void (*help)(const char* text);
};

// The writers, each defined in the file that is its own.
extern const ReportWriter TextReportWriter;
extern const ReportWriter JsonReportWriter;

// Chooses the writer of the run: JSON Lines or the text report (the one used
// until a choice is made). Called once, before any output and before any
// thread is started.
void ChooseReportWriter(bool json);

// Whether the chosen writer shows a session's state and times.
bool WriterShowsState();

// The chosen writer's outputs. Writing a failure, or a session record with a
// refused query, notes a failure of the run; writing a session record notes a
// session reported. Safe from any thread.
void WriteMessage(Message message, const char16_t* server = nullptr,
                  const char16_t* name = nullptr);
void WriteNotFound(const char16_t* server, const char16_t* query);
void WriteSessionPart(const SessionRecord& record, const SessionField* field);
void WriteSessionEnd(const SessionRecord& record);
void WriteParametersError(const char* help);
void WriteHelp(const char* text);
