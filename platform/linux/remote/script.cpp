#include "platform/linux/remote/script.h"

#include "platform/common/settings/config_lines.h"
#include "platform/linux/record_layouts.h"
#include "platform/linux/remote/base64.h"
#include "platform/linux/remote/snapshot_script.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The line of the script that the record sizes take the place of.
constexpr std::string_view RecordSizesLine = "    # quarrow: record sizes\n";

// The arms of the script's case of machines, which set its size, the
// machines of one size together; where a 32-bit C library lays records out
// otherwise, it asks getconf for the width of a long (bits) and says it.
std::string RecordSizeArms() {
    std::vector<std::pair<std::string, std::string>> arms;  // the machines, then what they set
    for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
        const char* machine = RecordLayouts[i].machine;
        const std::size_t wide = RecordLayoutOf(machine, 64)->size;
        const std::size_t narrow = RecordLayoutOf(machine, 32)->size;
        const std::string answer =
            wide == narrow ? "size=" + std::to_string(wide)
                           : "bits=$(getconf LONG_BIT); if [ \"$bits\" = 32 ]; then size=" +
                                 std::to_string(narrow) + "; else size=" + std::to_string(wide) +
                                 "; fi";
        const auto same = std::find_if(arms.begin(), arms.end(),
                                       [&](const auto& arm) { return arm.second == answer; });
        if (same != arms.end()) {
            same->first += std::string("|") + machine;
        } else {
            arms.emplace_back(machine, answer);
        }
    }
    std::string text;
    for (const auto& [machines, answer] : arms) {
        text += "    " + machines + ") " + answer + " ;;\n";
    }
    return text;
}

}  // namespace

const std::string& SnapshotScript() {
    static const std::string script = [] {
        std::string text(reinterpret_cast<const char*>(SnapshotScriptFile), SnapshotScriptFileSize);
        const std::size_t at = text.find(RecordSizesLine);
        if (at != std::string::npos) {
            text.replace(at, RecordSizesLine.size(), RecordSizeArms());
        }
        // Without its comments, blank lines and indents, which the server's
        // sh has no use for, so that the command stays short.
        std::string sent;
        ForEachLine(text, [&](std::string_view line) {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            if (!line.empty() && line.front() != '#') {
                sent.append(line);
                sent += '\n';
            }
        });
        return sent;
    }();
    return script;
}

const std::string& RemoteCommand() {
    static const std::string command =
        "echo " + EncodeBase64(SnapshotScript()) + " | base64 -d | /bin/sh";
    return command;
}
