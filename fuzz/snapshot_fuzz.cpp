// A server's answer to the snapshot script, as any bytes at all: decoding it
// must never crash or read out of bounds, and what it accepts must hold to
// the bounds the decoder promises, section by section.
#include "platform/linux/processes.h"
#include "platform/linux/record_layouts.h"
#include "platform/linux/remote/base64.h"
#include "platform/linux/remote/decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What an accepted answer's own lines say, read apart from the decoder: the
// machine's name, the C library's longs, which source came
// ("login-records", "logind-sessions" or "no-records"), the bytes of the
// records and the number of logind's sessions (the blocks of its
// properties).
struct AnswerSections {
    std::string machine;
    unsigned longBits = 0;
    std::string_view source;
    std::size_t recordBytes = 0;
    std::size_t sessionBlocks = 0;
    std::size_t xrdpHolders = 0;  // the xrdp processes of kind h, each a session
};

// Reads the parts of an answer that the decoder accepted: every line of a
// base64 part is base64, and every other line a part's word, a process or a
// terminal.
AnswerSections SectionsOf(std::string_view answer) {
    AnswerSections sections;
    std::string_view part;
    std::string records;
    std::string properties;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string_view::npos) {
            end = answer.size();
        }
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        const bool base64 = !line.empty() && std::all_of(line.begin(), line.end(), IsBase64Character);
        if (base64 && (part == "login-records" || part == "logind-properties")) {
            (part == "login-records" ? records : properties) += line;
            continue;
        }
        if ((part == "process-list" || part == "terminal-stat" || part == "xrdp-processes") &&
            !line.empty() && line.front() >= '0' && line.front() <= '9') {
            sections.xrdpHolders += part == "xrdp-processes" && line.size() > 2 &&
                                    line.substr(line.size() - 2) == " h";
            continue;
        }
        part = line.substr(0, line.find(' '));
        if (part == "login-records" || part == "logind-sessions" || part == "no-records") {
            sections.source = part;
        } else if (part == "machine") {
            // A line of another part may be the word alone.
            sections.machine = std::string(line.substr(std::min(line.size(), part.size() + 1)));
        } else if (part == "long-bits") {
            sections.longBits = line == "long-bits 32" ? 32 : line == "long-bits 64" ? 64 : 0;
        }
    }
    std::string bytes;
    if (DecodeBase64(records, 1u << 30, &bytes)) {
        sections.recordBytes = bytes.size();
    }
    bytes.clear();
    if (DecodeBase64(properties, 1u << 30, &bytes)) {
        std::string_view text = bytes;
        while (!text.empty()) {
            const std::size_t blank = text.find("\n\n");
            sections.sessionBlocks += text.substr(0, blank).empty() ? 0 : 1;
            text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 2);
        }
    }
    return sections;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RemoteSnapshot snapshot;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (!DecodeSnapshot(answer, &snapshot)) {
        return 0;
    }
    const AnswerSections sections = SectionsOf(answer);
    const std::size_t count = snapshot.sessions.list.size();
    if ((snapshot.read == SessionsRead::Listed) != (count != 0)) {
        std::abort();
    }
    if (sections.source == "login-records") {
        // No more sessions than whole records of the machine's layout, and
        // the xrdp sessions beside them; a record's texts within its fields.
        const RecordLayout* layout = RecordLayoutOf(sections.machine, sections.longBits);
        const std::size_t records =
            layout == nullptr ? 0 : sections.recordBytes / layout->size;
        if (count > records + sections.xrdpHolders) {
            std::abort();
        }
        for (const LinuxSession& session : snapshot.sessions.list) {
            if (session.display == NoDisplay &&
                (session.user.size > RecordUserSize || session.clientName.size > RecordHostSize ||
                 session.winStationName.size > RecordLineSize)) {
                std::abort();
            }
        }
    } else if (sections.source == "logind-sessions") {
        // One session at most from each block of its properties, and the
        // xrdp sessions beside them.
        if (count > sections.sessionBlocks + sections.xrdpHolders) {
            std::abort();
        }
    } else if (count > sections.xrdpHolders) {
        std::abort();
    }
    // Every text of a session lies within the list's store.
    const std::size_t stored = snapshot.sessions.texts.size();
    const auto inStore = [&](StoredText text) {
        return text.at <= stored && text.size <= stored - text.at;
    };
    for (const LinuxSession& session : snapshot.sessions.list) {
        if (!session.programGiven || session.initialProgram.size > CommandLineLimit ||
            !inStore(session.user) || !inStore(session.winStationName) ||
            !inStore(session.clientName) || !inStore(session.line) ||
            !inStore(session.initialProgram)) {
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
