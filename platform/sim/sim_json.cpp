// Reading a domain file. The only place that knows the JSON library.
#include "platform/sim/sim_domain.h"
#include "text/digits.h"
#include "text/session_state.h"
#include "text/utf_text.h"
#include "text/wide_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using Json = nlohmann::ordered_json;

// Keeps the parser's own words for what is wrong with a text that is no JSON.
struct ParseErrorCatcher : nlohmann::json_sax<Json> {
    // Set by parse_error alone, and read by ParseSimDomain once sax_parse has returned.
    std::string message;
    // Each event answers true, which tells the parser to go on until it meets the error; the
    // values themselves are dropped.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // The text is copied because the exception belongs to the parser. Returning false ends the
    // parse, so the first error is the one reported.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        message = error.what();
        return false;
    }
};

// Ties a key of the session object to its info class and to the SimSession field that holds its
// text. The same name is what a "refuse" list uses.
struct ClassEntry {
    const char* name;
    WTS_INFO_CLASS infoClass;
    std::u16string SimSession::*text;
};

// ReadSession fills the texts and ReadRefused recognises the names from these rows, so a new text
// class needs a row here for both. WTSClientAddress and WTSSessionInfo have no single text field
// and are handled by name in ReadRefused.
constexpr ClassEntry TextClasses[] = {
    {"WTSUserName", WTSUserName, &SimSession::userName},
    {"WTSWinStationName", WTSWinStationName, &SimSession::winStationName},
    {"WTSClientName", WTSClientName, &SimSession::clientName},
    {"WTSApplicationName", WTSApplicationName, &SimSession::applicationName},
    {"WTSInitialProgram", WTSInitialProgram, &SimSession::initialProgram},
};

// The result is false in every case, so that a reader can set the problem and give up in one
// return statement.
bool Fail(std::string* problem, std::string text) {
    *problem = std::move(text);
    return false;
}

// Reads a number from 0 to 4294967295; anything else is refused.
bool ReadNumber32(const Json& value, std::uint32_t* out) {
    // The type test comes first: -1 and 1.5 are not held as unsigned numbers and stop there. The
    // range is compared in 64 bits before the cast, so 4294967296 is refused and does not wrap to
    // 0.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
        return false;
    }
    *out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return true;
}

// Reads the optional number `key` of `object` into *out, which stays as it is
// when the key is absent.
bool ReadOptionalNumber32(const Json& object, const char* key, const std::string& where,
                          std::uint32_t* out, std::string* problem) {
    // A key that holds null counts as present and is refused, unlike the nullable keys of a host
    // or the domain. `where` carries its own trailing dot, or is empty at the root, as the key is
    // appended directly.
    const auto value = object.find(key);
    if (value != object.end() && !ReadNumber32(*value, out)) {
        return Fail(problem, where + key + " must be a number from 0 to 4294967295");
    }
    return true;
}

// Null is no string and fails here, so callers that take null as absent test for it before the
// call.
bool ReadText(const Json& value, const std::string& where, std::u16string* out,
              std::string* problem) {
    if (!value.is_string()) {
        return Fail(problem, where + " must be a string");
    }
    *out = Utf8ToUtf16(value.get_ref<const std::string&>());
    return true;
}

bool ReadByte(const Json& value, std::uint8_t* out) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
        return false;
    }
    *out = static_cast<std::uint8_t>(value.get<std::uint64_t>());
    return true;
}

// "a.b.c.d": four decimal numbers from 0 to 255, of one to three digits each.
bool ReadDottedAddress(std::string_view text, WTS_CLIENT_ADDRESS* address) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t end = part < 3 ? text.find('.') : text.size();
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view digits = text.substr(0, end);
        const std::optional<std::uint64_t> value = DecimalNumber(digits, 255);
        // The length is checked besides the value, since leading zeros, as in "0007", lengthen a
        // number without raising it.
        if (!value || digits.size() > 3) {
            return false;
        }
        // Windows places an IPv4 address two bytes into this structure's Address, so bytes 0 and 1
        // are left alone.
        address->Address[2 + part] = static_cast<std::uint8_t>(*value);
        text.remove_prefix(part < 3 ? end + 1 : end);
    }
    address->AddressFamily = AF_INET;
    return true;
}

// The string form is short for IPv4 and sets the family itself. The object form gives the family
// and the raw bytes as they are, from offset 0, and either key may be absent, which leaves that
// part as it was.
bool ReadAddress(const Json& value, const std::string& where, WTS_CLIENT_ADDRESS* address,
                 std::string* problem) {
    if (value.is_string()) {
        if (!ReadDottedAddress(value.get_ref<const std::string&>(), address)) {
            return Fail(problem, where + " must be \"a.b.c.d\" with numbers from 0 to 255");
        }
        return true;
    }
    if (!value.is_object()) {
        return Fail(problem, where + " must be a string or an object");
    }
    if (!ReadOptionalNumber32(value, "AddressFamily", where + ".", &address->AddressFamily,
                              problem)) {
        return false;
    }
    if (const auto bytes = value.find("Address"); bytes != value.end()) {
        // The size is checked before the loop, which writes straight into the fixed array. A
        // shorter list leaves the remaining bytes unchanged.
        if (!bytes->is_array() || bytes->size() > sizeof address->Address) {
            return Fail(problem, where + ".Address must be an array of at most 20 numbers");
        }
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            if (!ReadByte((*bytes)[i], &address->Address[i])) {
                return Fail(problem, where + ".Address must hold numbers from 0 to 255");
            }
        }
    }
    return true;
}

bool ReadRefused(const Json& value, const std::string& where, SimSession* session,
                 std::string* problem) {
    if (!value.is_array()) {
        return Fail(problem, where + " must be an array of info class names");
    }
    for (const Json& name : value) {
        if (!name.is_string()) {
            return Fail(problem, where + " must be an array of info class names");
        }
        const std::string& text = name.get_ref<const std::string&>();
        // "*" does not end the loop: the names after it are still checked, so an unknown one fails
        // the file even though everything is already refused.
        if (text == "*") {
            session->refuseAll = true;
            continue;
        }
        bool known = false;
        // These two classes have no row in TextClasses, so their names are matched here. A class
        // named twice is stored twice, which changes nothing, as Refuses only looks for a match.
        for (const WTS_INFO_CLASS infoClass : {WTSClientAddress, WTSSessionInfo}) {
            if (text == (infoClass == WTSClientAddress ? "WTSClientAddress" : "WTSSessionInfo")) {
                session->refused.push_back(infoClass);
                known = true;
            }
        }
        for (const ClassEntry& entry : TextClasses) {
            if (text == entry.name) {
                session->refused.push_back(entry.infoClass);
                known = true;
            }
        }
        if (!known) {
            return Fail(problem, where + " names an unknown info class \"" + text + "\"");
        }
    }
    return true;
}

// Reads the optional keys state, logon_time and idle_seconds into *info.
bool ReadStateInfo(const Json& value, const std::string& where, WTS_SESSION_STATE_INFO* info,
                   std::string* problem) {
    if (const auto state = value.find("state"); state != value.end()) {
        // A value that is no string becomes an empty optional, as an unknown name does, so both
        // end in the same message. An absent key keeps the default that SimSession gave.
        const auto number = state->is_string()
                                ? ConnectStateNamed(state->get_ref<const std::string&>())
                                : std::nullopt;
        if (!number) {
            return Fail(problem, where + ".state must be a connect state's name");
        }
        info->State = *number;
    }
    if (const auto logon = value.find("logon_time"); logon != value.end()) {
        const auto seconds = logon->is_string()
                                 ? UtcTimeSeconds(logon->get_ref<const std::string&>())
                                 : std::nullopt;
        if (!seconds) {
            return Fail(problem, where + ".logon_time must be \"YYYY-MM-DDTHH:MM:SSZ\"");
        }
        info->LogonTime = *seconds;
    }
    if (const auto idle = value.find("idle_seconds"); idle != value.end()) {
        // The field is signed, so the bound is INT64_MAX: 9223372036854775808 fits the unsigned
        // type but would turn negative in the cast.
        if (!idle->is_number_unsigned() ||
            idle->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return Fail(problem, where + ".idle_seconds must be a whole number, 0 or more");
        }
        info->IdleSeconds = static_cast<std::int64_t>(idle->get<std::uint64_t>());
    }
    return true;
}

// `id` is the one key a session must have. Fields are written as they are read, so a failure
// leaves *session partly filled; ReadHost drops it then.
bool ReadSession(const Json& value, const std::string& where, SimSession* session,
                 std::string* problem) {
    if (!value.is_object()) {
        return Fail(problem, where + " must be an object");
    }
    if (const auto id = value.find("id"); id == value.end() || !ReadNumber32(*id, &session->id)) {
        return Fail(problem, where + ".id must be a number from 0 to 4294967295");
    }
    for (const ClassEntry& entry : TextClasses) {
        if (const auto text = value.find(entry.name); text != value.end()) {
            // The member pointer picks the field that belongs to this row, so one loop serves all
            // the text classes.
            if (!ReadText(*text, where + "." + entry.name, &(session->*entry.text), problem)) {
                return false;
            }
        }
    }
    if (const auto address = value.find("WTSClientAddress"); address != value.end()) {
        if (!ReadAddress(*address, where + ".WTSClientAddress", &session->clientAddress,
                         problem)) {
            return false;
        }
    }
    if (!ReadStateInfo(value, where, &session->stateInfo, problem)) {
        return false;
    }
    if (const auto refuse = value.find("refuse"); refuse != value.end()) {
        return ReadRefused(*refuse, where + ".refuse", session, problem);
    }
    return true;
}

// The name comes from the key in "hosts", not from the value, and is also used in `where` to place
// any problem.
bool ReadHost(const std::string& name, const Json& value, SimHost* host, std::string* problem) {
    const std::string where = "hosts." + name;
    host->name = Utf8ToUtf16(name);
    if (!value.is_object()) {
        return Fail(problem, where + " must be an object");
    }
    if (!ReadOptionalNumber32(value, "latency_ms", where + ".", &host->latencyMs, problem)) {
        return false;
    }
    // Whether the named host exists cannot be told yet, as it may come later in the file;
    // ReadDomain checks that once all hosts are read.
    if (const auto after = value.find("opens_after"); after != value.end() && !after->is_null()) {
        // The optional must hold a string before ReadText can be given a place to write.
        host->opensAfter.emplace();
        if (!ReadText(*after, where + ".opens_after", &*host->opensAfter, problem)) {
            return false;
        }
    }
    const auto sessions = value.find("sessions");
    // Absent or null leaves the optional empty, and WTSEnumerateSessionsW then fails. An empty
    // array goes on to emplace a list without entries, which is listed with success and a count of
    // 0.
    if (sessions == value.end() || sessions->is_null()) {
        return true;
    }
    if (!sessions->is_array()) {
        return Fail(problem, where + ".sessions must be an array or null");
    }
    host->sessions.emplace();
    host->sessions->reserve(sessions->size());
    for (std::size_t i = 0; i < sessions->size(); ++i) {
        // A new session for each element, so that keys left out take the defaults and nothing
        // carries over from the element before.
        SimSession session;
        if (!ReadSession((*sessions)[i], where + ".sessions[" + std::to_string(i) + "]", &session,
                         problem)) {
            return false;
        }
        host->sessions->push_back(std::move(session));
    }
    return true;
}

// Fills *domain in place and stops at the first problem, so its content counts only when the
// result is true. The "opens_after" check comes last because it needs the whole list of hosts.
bool ReadDomain(const Json& root, SimDomain* domain, std::string* problem) {
    if (!root.is_object()) {
        return Fail(problem, "the domain must be a JSON object");
    }
    if (!ReadOptionalNumber32(root, "list_latency_ms", "", &domain->listLatencyMs, problem)) {
        return false;
    }
    if (const auto name = root.find("computer_name"); name != root.end() && !name->is_null()) {
        if (!ReadText(*name, "computer_name", &domain->computerName, problem)) {
            return false;
        }
    }
    if (const auto name = root.find("domain"); name != root.end() && !name->is_null()) {
        // A present value makes NetWkstaGetInfo succeed; absent or null leaves the optional empty,
        // and that call then fails.
        domain->domain.emplace();
        if (!ReadText(*name, "domain", &*domain->domain, problem)) {
            return false;
        }
    }
    if (const auto servers = root.find("servers"); servers != root.end() && !servers->is_null()) {
        if (!servers->is_array()) {
            return Fail(problem, "servers must be an array of strings");
        }
        // Emplaced before the loop so that an empty array still gives a list, of no servers, where
        // null gives none and makes the listing fail.
        domain->servers.emplace();
        for (const Json& server : *servers) {
            std::u16string name;
            if (!ReadText(server, "servers[]", &name, problem)) {
                return false;
            }
            domain->servers->push_back(std::move(name));
        }
    }
    if (const auto hosts = root.find("hosts"); hosts != root.end() && !hosts->is_null()) {
        if (!hosts->is_object()) {
            return Fail(problem, "hosts must be an object");
        }
        // ordered_json keeps the order of the file, and that order matters: where two host names
        // differ only in case, SimStart lets the first one answer.
        for (const auto& [name, value] : hosts->items()) {
            SimHost host;
            if (!ReadHost(name, value, &host, problem)) {
                return false;
            }
            domain->hosts.push_back(std::move(host));
        }
    }
    // A gate on a host that does not exist, or on itself, would never open.
    for (const SimHost& host : domain->hosts) {
        if (!host.opensAfter) {
            continue;
        }
        // Names are compared without regard to case, as SimStart looks them up by folded name. A
        // host "alpha" that opens after "ALPHA" therefore names itself and is refused.
        const bool another =
            !TextsEqualIgnoringCase(host.opensAfter->c_str(), host.name.c_str()) &&
            std::any_of(domain->hosts.begin(), domain->hosts.end(), [&](const SimHost& other) {
                return TextsEqualIgnoringCase(host.opensAfter->c_str(), other.name.c_str());
            });
        if (!another) {
            return Fail(problem, "hosts." + Utf16ToUtf8(host.name) +
                                     ".opens_after must name another host");
        }
    }
    return true;
}

}  // namespace

// Text that is not JSON leaves *domain untouched. Once the text parses, *domain is reset, and a
// wrong value found later leaves it partly filled.
bool ParseSimDomain(const std::string& json, SimDomain* domain, std::string* problem) {
    // With exceptions off, a failed parse yields a discarded value that carries no message. The
    // text is then parsed a second time through ParseErrorCatcher to obtain one, a cost that only
    // a bad file bears.
    const Json root = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        ParseErrorCatcher catcher;
        Json::sax_parse(json, &catcher);
        return Fail(problem, "invalid JSON: " + catcher.message);
    }
    *domain = SimDomain{};
    return ReadDomain(root, domain, problem);
}
