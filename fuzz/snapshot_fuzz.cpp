// A server's answer to the snapshot script, as any bytes at all: decoding it
// must never crash or read out of bounds, and what it accepts must hold to
// the bounds the decoder promises, section by section.
#include "platform/linux/linux_proc.h"
#include "platform/linux/linux_record_layouts.h"
#include "platform/linux/linux_snapshot.h"
#include "text/digits.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What an accepted answer's own lines say, read apart from the decoder: the
// machine's name, the C library's longs, which source came ("records",
// "logind" or "no-records"), the bytes of the records and the number of
// logind's session sections.
struct AnswerSections {
    std::string machine;
    unsigned longBits = 0;
    std::string_view source;
    std::size_t recordBytes = 0;
    std::size_t sessionSections = 0;
};

// Reads the sections of an answer that the decoder accepted, so every byte
// line in it is od's " xx xx ..." form.
AnswerSections SectionsOf(std::string_view answer) {
    AnswerSections sections;
    std::string_view section;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string_view::npos) {
            end = answer.size();
        }
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.front() == ' ') {
            // Each byte is two digits after one blank or more.
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                if (line[i] == ' ') {
                    continue;
                }
                if (section == "machine") {
                    sections.machine += static_cast<char>(HexDigitValue(line[i]) * 16 +
                                                          HexDigitValue(line[i + 1]));
                } else if (section == "records") {
                    ++sections.recordBytes;
                }
                ++i;
            }
            continue;
        }
        section = line;
        if (line == "records" || line == "logind" || line == "no-records") {
            sections.source = line;
        } else if (line == "session") {
            ++sections.sessionSections;
        } else if (line.substr(0, 10) == "long-bits ") {
            // Leading zeros are digits too: "long-bits 032" is 32.
            unsigned bits = 0;
            for (char c : line.substr(10)) {
                bits = bits > 64 ? bits : bits * 10 + static_cast<unsigned>(c - '0');
            }
            sections.longBits = bits;
        }
    }
    while (!sections.machine.empty() && sections.machine.back() == '\n') {
        sections.machine.pop_back();
    }
    return sections;
}

// The fewest answer bytes that a logind session the decoder keeps can take:
// its "session" line and, in od's three characters a byte, "Class=user".
constexpr std::size_t LogindSessionLeast = sizeof "session\n" - 1 + 3 * (sizeof "Class=user" - 1);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RemoteSnapshot snapshot;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (!DecodeSnapshot(answer, &snapshot)) {
        return 0;
    }
    const AnswerSections sections = SectionsOf(answer);
    const std::size_t count = snapshot.sessions.size();
    if ((snapshot.read == SessionsRead::Listed) != (count != 0)) {
        std::abort();
    }
    if (sections.source == "records") {
        // No more sessions than whole records of the machine's layout.
        const RecordLayout* layout = RecordLayoutOf(sections.machine, sections.longBits);
        if (count != 0 && (layout == nullptr || count * layout->size > sections.recordBytes)) {
            std::abort();
        }
        for (const LinuxSession& session : snapshot.sessions) {
            if (session.user.size() > RecordUserSize || session.clientName.size() > RecordHostSize ||
                session.winStationName.size() > RecordLineSize) {
                std::abort();
            }
        }
    } else if (sections.source == "logind") {
        // One session at most from each section, each of its least size.
        if (count > sections.sessionSections || count * LogindSessionLeast > size) {
            std::abort();
        }
    } else if (count != 0) {
        std::abort();
    }
    for (const LinuxSession& session : snapshot.sessions) {
        if (session.initialProgram && session.initialProgram->size() > CommandLineLimit) {
            std::abort();
        }
    }
    for (const auto& [pid, commandLine] : snapshot.commandLines) {
        if (pid <= 0 || commandLine.size() > CommandLineLimit) {
            std::abort();
        }
    }
    return 0;
}
