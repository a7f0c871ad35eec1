/*
 * Builds JSON objects as text in a JsonLine and keeps two process-wide flags of what a run has
 * reported. JsonBegin opens the object with its type, the JsonAdd functions append members, and
 * JsonWrite closes the brace and hands the text to the console, so the calls must come in that
 * order. PrintErrorMessage goes through the same steps for its error object, or prints plain text
 * when the console is not in JSON.
 */
#include "text/report.h"

#include "text/wide_text.h"

#include <atomic>

namespace {

// Between resets the flags only turn from false to true, so threads may set them in whatever
// order, and twice over, with the same result.
std::atomic<bool> SessionReported{false};
std::atomic<bool> FailurePrinted{false};

bool IsMessageFrame(char16_t unit) { return unit == u'*' || unit == u' ' || unit == u'\n'; }

// The format without the asterisks, blanks and line ends around its words.
std::u16string_view MessageWords(const char16_t* format) {
    // Trimmed before the arguments are filled in, so an argument that ends in a blank or asterisk
    // keeps it. "*** No %s ***\n" gives "No %s"; a format of frame characters alone gives an empty
    // view.
    std::u16string_view words(format, TextLength(format));
    while (!words.empty() && IsMessageFrame(words.front())) {
        words.remove_prefix(1);
    }
    while (!words.empty() && IsMessageFrame(words.back())) {
        words.remove_suffix(1);
    }
    return words;
}

void AppendKey(JsonLine& line, const char16_t* key) {
    // The comma needs no test for a first member, because JsonBegin has already written "type".
    line.text += u',';
    AppendJsonString(line.text, key, TextsAreUtf16);
    line.text += u':';
}

}  // namespace

void ResetRunOutcome() {
    SessionReported = false;
    FailurePrinted = false;
}

void NoteSessionReported() { SessionReported = true; }

void NoteFailurePrinted() { FailurePrinted = true; }

bool SessionWasReported() { return SessionReported; }

bool FailureWasPrinted() { return FailurePrinted; }

void PrintErrorMessage(MessageWeight weight, const char16_t* server, const char16_t* format,
                       std::initializer_list<ConsoleArg> args) {
    if (weight == MessageWeight::Failure) {
        NoteFailurePrinted();
    }
    if (!ConsoleIsJson()) {
        ConsolePrint(format, args);
        return;
    }
    JsonLine line;
    JsonBegin(line, u"error");
    JsonAddText(line, u"server", server);
    // The words are the program's own and the arguments the platform's, and
    // both are read in the platform's form: the program's are ASCII.
    const std::u16string message = FilledFormat(MessageWords(format), args);
    JsonAddText(line, u"message", message.c_str());
    JsonWrite(line);
}

void JsonBegin(JsonLine& line, const char16_t* type) {
    // Assigns rather than appends, so a JsonLine already written can begin a new object.
    line.text = u"{\"type\":";
    AppendJsonString(line.text, type, TextsAreUtf16);
}

void JsonAddText(JsonLine& line, const char16_t* key, const char16_t* text) {
    AppendKey(line, key);
    if (text == nullptr) {
        line.text += u"null";
    } else {
        AppendJsonString(line.text, text, PlatformTexts);
    }
}

void JsonAddText(JsonLine& line, const char16_t* key, const std::optional<std::u16string>& text) {
    JsonAddText(line, key, text ? text->c_str() : nullptr);
}

void JsonAddOwnText(JsonLine& line, const char16_t* key,
                    const std::optional<std::u16string>& text) {
    AppendKey(line, key);
    // An empty text that is present gives "", not null.
    if (text) {
        AppendJsonString(line.text, *text, TextsAreUtf16);
    } else {
        line.text += u"null";
    }
}

void JsonAddNumber(JsonLine& line, const char16_t* key, std::optional<std::int64_t> number) {
    AppendKey(line, key);
    if (!number) {
        line.text += u"null";
        return;
    }
    AppendSignedDecimal(line.text, *number);
}

void JsonAddBool(JsonLine& line, const char16_t* key, bool value) {
    AppendKey(line, key);
    line.text += value ? u"true" : u"false";
}

void JsonAddList(JsonLine& line, const char16_t* key, const std::vector<const char16_t*>& items) {
    AppendKey(line, key);
    line.text += u'[';
    // An empty list gives []. Items must not be null, since each becomes a string view.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            line.text += u',';
        }
        AppendJsonString(line.text, items[i], TextsAreUtf16);
    }
    line.text += u']';
}

void JsonWrite(JsonLine& line) {
    line.text += u'}';
    ConsoleWriteJsonLine(line.text);
}
