// Pieces of a server's snapshot answer for the tests: base64 as the script
// writes it, its parts, and login records of a few sessions.
#pragma once

#include "platform/linux/remote/base64.h"
#include "tests/support/login_record.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/types.h>

// Bytes as base64 writes them: 76 characters to a line.
inline std::string Base64Lines(std::string_view bytes) {
    const std::string text = EncodeBase64(bytes);
    std::string lines;
    for (std::size_t i = 0; i < text.size(); i += 76) {
        lines += text.substr(i, 76) + "\n";
    }
    return lines;
}

inline std::string RecordBytes(pid_t pid, const char* user, const char* line, const char* host) {
    return RecordBytes(LoginRecord(USER_PROCESS, pid, user, line, host));
}

// Two live sessions (pids 700 and 701) and one whose process is gone (702);
// the leader of pts/3 is 900, and 701 leads a session of its own.
inline std::string Records() {
    return RecordBytes(700, "jsmith", "pts/3", "pc42") + RecordBytes(701, "ann", "pts/9", "") +
           RecordBytes(702, "gone", "pts/4", "");
}

// A part of the answer whose bytes come as base64.
inline std::string Part(const std::string& word, std::string_view bytes) {
    return word + "\n" + Base64Lines(bytes);
}

// The command lines of processes as grep -a -H -z '' gives them: each
// argument after its file's name, ended by a zero byte.
inline std::string CommandLines(const std::vector<std::pair<pid_t, std::string>>& processes) {
    std::string stream;
    for (const auto& [pid, raw] : processes) {
        std::string_view rest = raw;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            stream += "/proc/" + std::to_string(pid) + "/cmdline:" +
                      std::string(rest.substr(0, end)) + '\0';
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return Part("command-lines", stream);
}

inline const std::string Start = "quarrow-snapshot-3\n";

inline const std::string End = "quarrow-snapshot-end\n";
