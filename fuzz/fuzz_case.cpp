// Layout, all numbers little-endian:
//   u8 argument count (mod 5), then each argument as u32 length and bytes;
//   u8 flags: 1 domain present, 2 server list present;
//   text computer name; [text domain]; [u16 count, texts of the server list];
//   u8 host count, each: text name, u8 has-sessions, [u16 count, sessions];
//   session: u32 id, texts user, window station, client, application,
//   initial program, u32 address family, 20 address bytes, u8 refusals
//   (bit k refuses the k-th class of RefusableClasses, bit 7 every class);
// then, while input remains, each session's WTSSessionInfo answer in the
// order above: u32 state, i64 logon time, i64 idle seconds (a session that
// the input does not reach keeps the simulator's default).
// A text is a u16 unit count and that many u16 units.
#include "fuzz/fuzz_case.h"

#include <algorithm>

namespace {

// The order is part of the input format: the k-th entry answers to bit k of the refusals byte, so
// WTSUserName is 0x01 and WTSSessionInfo 0x40. Reordering changes what existing inputs mean, and
// an eighth entry would collide with bit 7, which refuses every class.
constexpr WTS_INFO_CLASS RefusableClasses[] = {WTSUserName,       WTSWinStationName,
                                               WTSClientName,     WTSClientAddress,
                                               WTSApplicationName, WTSInitialProgram,
                                               WTSSessionInfo};

// A cursor over bytes it does not own. The position may pass the end, because Number counts the
// bytes it lacks too, so every method compares it with size before subtracting or reading.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;

    bool Exhausted() const { return position >= size; }
    // Puts the first byte lowest: 34 12 read as two bytes gives 0x1234. If only 34 is left the
    // result is 0x0034, and the position ends one past size. At most 8 bytes fit the value.
    std::uint64_t Number(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t byte = position < size ? data[position] : 0;
            value |= byte << (8 * i);
            ++position;
        }
        return value;
    }
    std::string Bytes(std::size_t count) {
        // Without the comparison, size - position would wrap to a huge number once the position
        // has passed the end.
        const std::size_t available = position < size ? size - position : 0;
        count = std::min(count, available);
        // The start is held to size as well, so that even an empty text is made from a pointer
        // within the input or at its end.
        std::string bytes(reinterpret_cast<const char*>(data) + std::min(position, size), count);
        position += count;
        return bytes;
    }
    std::u16string Text() {
        std::size_t count = static_cast<std::size_t>(Number(2));
        // Only whole units count: with 7 bytes left, a stated count of 5 becomes 3 and the odd
        // byte stays for the next read. Cutting the count before reserve also keeps the allocation
        // within what the input can fill.
        const std::size_t available = position < size ? (size - position) / 2 : 0;
        count = std::min(count, available);
        std::u16string text;
        text.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            text += static_cast<char16_t>(Number(2));
        }
        return text;
    }
};

// Reader's counterpart: each method appends to out the form that the Reader method of the same
// name takes back.
struct Writer {
    std::string out;

    // Writes the low bytes only and drops higher ones silently, so callers cut their counts to the
    // field's width first.
    void Number(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    void Text(const std::u16string& text) {
        // The count written and the units that follow must agree, or everything after this text
        // would be read out of place.
        const std::size_t count = std::min<std::size_t>(text.size(), 0xFFFF);
        Number(count, 2);
        for (std::size_t i = 0; i < count; ++i) {
            Number(text[i], 2);
        }
    }
};

// Takes the fields in the order WriteSession puts them; the two must change together. stateInfo is
// not touched here, since DecodeFuzzCase fills it in a later pass.
SimSession ReadSession(Reader& reader) {
    SimSession session;
    session.id = static_cast<std::uint32_t>(reader.Number(4));
    session.userName = reader.Text();
    session.winStationName = reader.Text();
    session.clientName = reader.Text();
    session.applicationName = reader.Text();
    session.initialProgram = reader.Text();
    session.clientAddress.AddressFamily = static_cast<std::uint32_t>(reader.Number(4));
    for (std::uint8_t& byte : session.clientAddress.Address) {
        byte = static_cast<std::uint8_t>(reader.Number(1));
    }
    const auto refusals = static_cast<unsigned>(reader.Number(1));
    // Bit 7 and the class bits are kept apart: 0x81 sets refuseAll and also lists WTSUserName, so
    // encoding gives 0x81 again.
    session.refuseAll = (refusals & 0x80) != 0;
    for (std::size_t k = 0; k < std::size(RefusableClasses); ++k) {
        if ((refusals & (1u << k)) != 0) {
            session.refused.push_back(RefusableClasses[k]);
        }
    }
    return session;
}

void WriteSession(Writer& writer, const SimSession& session) {
    writer.Number(session.id, 4);
    writer.Text(session.userName);
    writer.Text(session.winStationName);
    writer.Text(session.clientName);
    writer.Text(session.applicationName);
    writer.Text(session.initialProgram);
    writer.Number(session.clientAddress.AddressFamily, 4);
    for (std::uint8_t byte : session.clientAddress.Address) {
        writer.Number(byte, 1);
    }
    unsigned refusals = session.refuseAll ? 0x80 : 0;
    for (std::size_t k = 0; k < std::size(RefusableClasses); ++k) {
        // A class listed twice sets its bit once, and one outside the table is not written.
        // Decoding therefore gives the refused classes in table order, whatever their order here.
        if (std::find(session.refused.begin(), session.refused.end(), RefusableClasses[k]) !=
            session.refused.end()) {
            refusals |= 1u << k;
        }
    }
    writer.Number(refusals, 1);
}

}  // namespace

FuzzCase DecodeFuzzCase(const std::uint8_t* data, std::size_t size) {
    Reader reader{data, size};
    FuzzCase fuzzCase;
    // The remainder keeps every byte valid: 7 gives 2 arguments, and 4 is the most there can be.
    const auto argumentCount = static_cast<std::size_t>(reader.Number(1) % 5);
    for (std::size_t i = 0; i < argumentCount; ++i) {
        fuzzCase.arguments.push_back(reader.Bytes(static_cast<std::size_t>(reader.Number(4))));
    }
    const auto flags = static_cast<unsigned>(reader.Number(1));
    SimDomain& domain = fuzzCase.domain;
    domain.computerName = reader.Text();
    if ((flags & 1) != 0) {
        domain.domain = reader.Text();
    }
    if ((flags & 2) != 0) {
        // Makes the list present even if no name follows, which is distinct from a domain with no
        // list at all.
        domain.servers.emplace();
        const auto count = static_cast<std::size_t>(reader.Number(2));
        // Stopping at the end of input keeps a count of 65535 with nothing behind it from adding
        // thousands of empty names. The host and session loops stop for the same reason.
        for (std::size_t i = 0; i < count && !reader.Exhausted(); ++i) {
            domain.servers->push_back(reader.Text());
        }
    }
    const auto hostCount = static_cast<std::size_t>(reader.Number(1));
    for (std::size_t i = 0; i < hostCount && !reader.Exhausted(); ++i) {
        SimHost host;
        host.name = reader.Text();
        if (reader.Number(1) != 0) {
            host.sessions.emplace();
            const auto count = static_cast<std::size_t>(reader.Number(2));
            for (std::size_t k = 0; k < count && !reader.Exhausted(); ++k) {
                host.sessions->push_back(ReadSession(reader));
            }
        }
        domain.hosts.push_back(std::move(host));
    }
    // After the whole domain, so that inputs written without these read as
    // they always did.
    for (SimHost& host : domain.hosts) {
        if (!host.sessions) {
            continue;
        }
        for (SimSession& session : *host.sessions) {
            // Tested once for each session, not for each field: a session with only 4 bytes left
            // gets its State from them and zeros for both times, while those after it keep their
            // defaults.
            if (reader.Exhausted()) {
                return fuzzCase;
            }
            session.stateInfo.State = static_cast<std::uint32_t>(reader.Number(4));
            session.stateInfo.LogonTime = static_cast<std::int64_t>(reader.Number(8));
            session.stateInfo.IdleSeconds = static_cast<std::int64_t>(reader.Number(8));
        }
    }
    return fuzzCase;
}

std::string EncodeFuzzCase(const FuzzCase& fuzzCase) {
    Writer writer;
    // Arguments past the fourth are dropped, because a larger count would be changed by the
    // decoder's remainder: 5 would read back as 0.
    const std::size_t argumentCount = std::min<std::size_t>(fuzzCase.arguments.size(), 4);
    writer.Number(argumentCount, 1);
    for (std::size_t i = 0; i < argumentCount; ++i) {
        writer.Number(fuzzCase.arguments[i].size(), 4);
        writer.out += fuzzCase.arguments[i];
    }
    const SimDomain& domain = fuzzCase.domain;
    // Presence is recorded apart from content, so an empty domain name or server list survives the
    // round trip. Both present gives 3.
    writer.Number((domain.domain ? 1u : 0u) | (domain.servers ? 2u : 0u), 1);
    writer.Text(domain.computerName);
    if (domain.domain) {
        writer.Text(*domain.domain);
    }
    if (domain.servers) {
        const std::size_t count = std::min<std::size_t>(domain.servers->size(), 0xFFFF);
        writer.Number(count, 2);
        for (std::size_t i = 0; i < count; ++i) {
            writer.Text((*domain.servers)[i]);
        }
    }
    const std::size_t hostCount = std::min<std::size_t>(domain.hosts.size(), 0xFF);
    writer.Number(hostCount, 1);
    for (std::size_t i = 0; i < hostCount; ++i) {
        const SimHost& host = domain.hosts[i];
        writer.Text(host.name);
        writer.Number(host.sessions ? 1 : 0, 1);
        if (host.sessions) {
            const std::size_t count = std::min<std::size_t>(host.sessions->size(), 0xFFFF);
            writer.Number(count, 2);
            for (std::size_t k = 0; k < count; ++k) {
                WriteSession(writer, (*host.sessions)[k]);
            }
        }
    }
    // A second pass over the same hosts and sessions, with the same cuts as the first. The answers
    // carry no ids and are matched by position alone, so a differing cut would shift them onto
    // other sessions.
    for (std::size_t i = 0; i < hostCount; ++i) {
        const SimHost& host = domain.hosts[i];
        const std::size_t count =
            host.sessions ? std::min<std::size_t>(host.sessions->size(), 0xFFFF) : 0;
        for (std::size_t k = 0; k < count; ++k) {
            const WTS_SESSION_STATE_INFO& info = (*host.sessions)[k].stateInfo;
            writer.Number(info.State, 4);
            writer.Number(static_cast<std::uint64_t>(info.LogonTime), 8);
            writer.Number(static_cast<std::uint64_t>(info.IdleSeconds), 8);
        }
    }
    return writer.out;
}
