// The JSON Lines writer. Each object is one line ended by "\n" on every
// platform, its keys in a fixed order; the schema is the manual page's:
//   {"type":"session","server":S,"id":N,"user":T,"station":T,"console":B,
//    "client_name":T,"client_address":T,"application":T,
//    "initial_program":T,"state":T,"logon_time":T,"idle_seconds":N,
//    "failed":[K...]}
//   {"type":"not_found","server":S,"query":T}
//   {"type":"error","server":S,"message":T}
//   {"type":"notice","server":S,"message":T}
// where a text or number that is not known is null. A session's fields are
// written by the field table (report/session_fields.h), under its rows' keys
// and in its order, "console" after the row that marks it. Headings are not
// written, and the help text stays text.
#include "report/json_writer.h"

#include "report/client_address.h"
#include "report/formats.h"
#include "report/output.h"
#include "report/report_writer.h"
#include "report/session_fields.h"
#include "report/text_writer.h"
#include "text/session_state.h"
#include "text/terminal_text.h"
#include "text/utf_text.h"
#include "text/wide_text.h"

#include <optional>
#include <vector>

namespace {

void AppendJsonCharacter(std::u16string& out, char32_t character) {
    switch (character) {
    case u'"': out += u"\\\""; return;
    case u'\\': out += u"\\\\"; return;
    case u'\b': out += u"\\b"; return;
    case u'\f': out += u"\\f"; return;
    case u'\n': out += u"\\n"; return;
    case u'\r': out += u"\\r"; return;
    case u'\t': out += u"\\t"; return;
    default: break;
    }
    if (IsControlCharacter(character)) {
        out += u"\\u";
        AppendHexDigits(out, character, 4);
    } else {
        AppendUtf16(out, character);
    }
}

// One object being built, its keys in the order they are added, in the
// output being made.
struct JsonLine {
    std::u16string& text;
};

void AddKey(JsonLine& line, const char16_t* key) {
    line.text += u',';
    AppendJsonString(line.text, key, TextsAreUtf16);
    line.text += u':';
}

// A text in the platform's text form; null gives null.
void AddText(JsonLine& line, const char16_t* key, const char16_t* text) {
    AddKey(line, key);
    if (text == nullptr) {
        line.text += u"null";
    } else {
        AppendJsonString(line.text, std::u16string_view(text, TextLength(text)), PlatformTexts);
    }
}

// A text attribute: its answer, or null where it was refused or not asked.
void AddFact(JsonLine& line, const char16_t* key, const SessionFact& fact) {
    AddText(line, key, fact.asked && !fact.refused ? fact.text.c_str() : nullptr);
}

// A text of the program's own (UTF-16); none gives null.
void AddOwnText(JsonLine& line, const char16_t* key, const std::optional<std::u16string>& text) {
    AddKey(line, key);
    if (text) {
        AppendJsonString(line.text, *text, TextsAreUtf16);
    } else {
        line.text += u"null";
    }
}

void AddNumber(JsonLine& line, const char16_t* key, std::optional<std::int64_t> number) {
    AddKey(line, key);
    if (number) {
        AppendSignedDecimal(line.text, *number);
    } else {
        line.text += u"null";
    }
}

void AddBool(JsonLine& line, const char16_t* key, bool value) {
    AddKey(line, key);
    line.text += value ? u"true" : u"false";
}

void AddList(JsonLine& line, const char16_t* key, const std::vector<const char16_t*>& items) {
    AddKey(line, key);
    line.text += u'[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            line.text += u',';
        }
        AppendJsonString(line.text, items[i], TextsAreUtf16);
    }
    line.text += u']';
}

// Writes one object of `type`, its other keys added by add(line). It is made
// in place, where output is made (MakeOutput), so that it allocates nothing
// of its own.
template <typename Add>
void WriteObject(const char16_t* type, Add add) {
    MakeOutput(OutputIsJson, [&](std::u16string& out) {
        JsonLine line{out};
        line.text += u"{\"type\":";
        AppendJsonString(line.text, type, TextsAreUtf16);
        add(line);
        line.text += u"}\n";
    });
}

bool IsMessageFrame(char16_t unit) { return unit == u'*' || unit == u' ' || unit == u'\n'; }

// The format without the asterisks, blanks and line ends around its words.
std::u16string_view MessageWords(std::u16string_view format) {
    std::u16string_view words = format;
    while (!words.empty() && IsMessageFrame(words.front())) {
        words.remove_prefix(1);
    }
    while (!words.empty() && IsMessageFrame(words.back())) {
        words.remove_suffix(1);
    }
    return words;
}

void WriteMessageObject(Message message, const char16_t* server, const char16_t* name) {
    const MessageText text = TextOf(message);
    if (text.kind == MessageKind::Heading) {
        return;
    }
    // The words are the program's own and the name the platform's, and both
    // are read in the platform's form: the program's are ASCII.
    const std::u16string words =
        FilledFormat(SplitFormat(MessageWords(text.format.whole)), {TextArg(name)});
    WriteObject(text.kind == MessageKind::Notice ? u"notice" : u"error", [&](JsonLine& line) {
        AddText(line, u"server", server);
        AddText(line, u"message", words.c_str());
    });
}

void WriteNotFoundObject(const char16_t* server, const char16_t* query) {
    WriteObject(u"not_found", [&](JsonLine& line) {
        AddText(line, u"server", server);
        AddText(line, u"query", query);
    });
}

// The object is written once the record is whole.
void NoteSessionPart(const SessionRecord& /*record*/, const SessionField* /*field*/) {}

std::optional<std::u16string> AddressText(const SessionFact& fact) {
    if (fact.refused) {
        return std::nullopt;
    }
    switch (fact.addressKind) {
    case ClientAddressKind::Ipv4: return DottedIpv4Text(fact.addressBytes);
    case ClientAddressKind::Ipv6: return Ipv6Text(fact.addressBytes);
    case ClientAddressKind::None: break;
    }
    return std::nullopt;
}

// A state gives its times beside it, under keys of their own.
constexpr const char16_t* StateTimeKeys[] = {u"logon_time", u"idle_seconds"};

void AddState(JsonLine& line, const char16_t* key, const SessionFact& fact) {
    const bool known = fact.asked && !fact.refused;
    const WTS_SESSION_STATE_INFO& info = fact.state;
    AddOwnText(line, key, known ? ConnectStateName(info.State) : std::nullopt);
    AddOwnText(line, StateTimeKeys[0], known ? UtcTimeText(info.LogonTime) : std::nullopt);
    AddNumber(line, StateTimeKeys[1],
              known && info.IdleSeconds >= 0 ? std::optional<std::int64_t>(info.IdleSeconds)
                                             : std::nullopt);
}

// A field under its row's key: null where it was not asked (a console's
// client parts, say) or was refused; a refused one is named in "failed".
void AddField(JsonLine& line, const SessionRecord& record, const SessionField& field,
              std::vector<const char16_t*>& failed) {
    const SessionFact& fact = FactOf(record, field);
    switch (field.kind) {
    case FieldKind::Text:
        AddFact(line, field.jsonKey, fact);
        break;
    case FieldKind::Address:
        AddOwnText(line, field.jsonKey, fact.asked ? AddressText(fact) : std::nullopt);
        break;
    case FieldKind::State:
        AddState(line, field.jsonKey, fact);
        break;
    }
    if (fact.asked && fact.refused) {
        failed.push_back(field.jsonKey);
        if (field.kind == FieldKind::State) {
            failed.insert(failed.end(), std::begin(StateTimeKeys), std::end(StateTimeKeys));
        }
    }
}

void WriteSessionObject(const SessionRecord& record) {
    std::vector<const char16_t*> failed;
    WriteObject(u"session", [&](JsonLine& line) {
        AddText(line, u"server", record.server);
        AddNumber(line, u"id", record.id);
        for (const SessionField& field : SessionFields) {
            AddField(line, record, field, failed);
            if (field.marksConsole) {
                AddBool(line, u"console", record.console);
            }
        }
        AddList(line, u"failed", failed);
    });
}

// The parameters error is its object alone, without the help text.
void WriteParametersErrorObject(const char* /*help*/) {
    WriteMessageObject(Message::ParametersError, nullptr, nullptr);
}

}  // namespace

const ReportWriter JsonReportWriter = {
    true, WriteMessageObject, WriteNotFoundObject, NoteSessionPart, WriteSessionObject,
    // The help text stays text.
    WriteParametersErrorObject, PrintNarrowText,
};

void AppendJsonString(std::u16string& out, std::u16string_view text, PlatformTextForm form) {
    out += u'"';
    for (std::size_t i = 0; i < text.size();) {
        // A run of plain ASCII that needs no escape stands as it is.
        std::size_t plain = i;
        while (plain < text.size() && IsPlainAscii(text[plain]) && text[plain] != u'"' &&
               text[plain] != u'\\') {
            ++plain;
        }
        if (plain != i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        std::size_t length = 0;
        char32_t character = 0;
        if (form == TextsAreSystemBytes) {
            length = ReadUtf8Sequence(text, i, &character);
            if (length == 0) {
                length = 1;
                character = ReplacementCharacter;
            }
        } else {
            character = ReadUtf16Character(text, i, &length);
        }
        AppendJsonCharacter(out, character);
        i += length;
    }
    out += u'"';
}
