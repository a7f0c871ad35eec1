// What a run reports beyond plain lines: its failure messages, its JSON
// objects, and the outcome that decides its exit status.
#pragma once

#include "text/console.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// Forgets the outcome of an earlier run; called as a run begins.
void ResetRunOutcome();

// Notes that a session was reported. Safe from any thread.
void NoteSessionReported();

// Notes that a failure was printed. Safe from any thread.
void NoteFailurePrinted();

// What was noted since the run began.
bool SessionWasReported();
bool FailureWasPrinted();

// Whether a message is a failure of the run (and so decides its exit
// status) or a notice that the run goes on from.
enum class MessageWeight { Failure, Notice };

// Prints an error message. In the text report: `format` filled in with
// `args`, as ConsolePrint prints it. In JSON: an error object of `server`
// (null: none) whose message is the filled-in format without the asterisks,
// blanks and line ends around it. A failure is noted as such.
void PrintErrorMessage(MessageWeight weight, const char16_t* server, const char16_t* format,
                       std::initializer_list<ConsoleArg> args = {});

// One JSON object being built, its keys in the order they are added.
struct JsonLine {
    std::u16string text;
};

// Begins an object whose "type" is `type`.
void JsonBegin(JsonLine& line, const char16_t* type);

// Adds a text in the platform's text form; null gives null.
void JsonAddText(JsonLine& line, const char16_t* key, const char16_t* text);
void JsonAddText(JsonLine& line, const char16_t* key, const std::optional<std::u16string>& text);

// Adds a text of the program's own (UTF-16); none gives null.
void JsonAddOwnText(JsonLine& line, const char16_t* key,
                    const std::optional<std::u16string>& text);

// Adds a whole number; none gives null.
void JsonAddNumber(JsonLine& line, const char16_t* key, std::optional<std::int64_t> number);

// Adds true or false.
void JsonAddBool(JsonLine& line, const char16_t* key, bool value);

// Adds a list of the program's own texts.
void JsonAddList(JsonLine& line, const char16_t* key, const std::vector<const char16_t*>& items);

// Ends the object and writes it as one line.
void JsonWrite(JsonLine& line);
