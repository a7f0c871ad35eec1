#include "platform/linux/linux_remote.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/linux_record_layouts.h"
#include "platform/linux/linux_ssh.h"
#include "platform/linux/linux_text.h"
#include "platform/linux/remote/snapshot_script.h"
#include "platform/posix/child.h"

#include <cstdlib>
#include <string_view>

namespace {

// The line of the script that the record sizes take the place of.
constexpr std::string_view RecordSizesLine = "    # quarrow: record sizes\n";
constexpr int DeadlineMs = 30000;
constexpr std::size_t AnswerLimit = 128u * 1024 * 1024;

// One arm of record_size's case for a machine of the table.
std::string RecordSizeArm(const RecordLayout& layout) {
    const std::size_t wide = RecordLayoutOf(layout.machine, 64)->size;
    const std::size_t narrow = RecordLayoutOf(layout.machine, 32)->size;
    std::string arm = std::string("    ") + layout.machine + ") ";
    if (wide == narrow) {
        return arm + "echo " + std::to_string(wide) + " ;;\n";
    }
    return arm + "if [ \"$2\" = 32 ]; then echo " + std::to_string(narrow) + "; else echo " +
           std::to_string(wide) + "; fi ;;\n";
}

}  // namespace

const std::string& SnapshotScript() {
    static const std::string script = [] {
        std::string text(reinterpret_cast<const char*>(SnapshotScriptFile), SnapshotScriptFileSize);
        std::string arms;
        for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
            arms += RecordSizeArm(RecordLayouts[i]);
        }
        const std::size_t at = text.find(RecordSizesLine);
        if (at != std::string::npos) {
            text.replace(at, RecordSizesLine.size(), arms);
        }
        return text;
    }();
    return script;
}

bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot) {
    if (!IsUsableServerName(target)) {
        return false;
    }
    const bool showErrors = DebugWanted();
    std::string answer;
    int status = 0;
    const ChildRun run = RunChild(
        SshArguments(std::getenv("QUARROW_SSH_COMMAND"), target, port, {"/bin/sh", "-s"}),
        SnapshotScript(), DeadlineMs, AnswerLimit, showErrors, &answer, &status);
    std::string why;
    if (run == ChildRun::Exited && status == 0 && DecodeSnapshot(answer, snapshot, &why)) {
        if (snapshot->read == SessionsRead::Failed) {
            SayForDebug(PrintableBytes(target) + ": its sessions are kept there but cannot be read");
        }
        return true;
    }
    if (showErrors) {
        if (run != ChildRun::Exited) {
            why = run == ChildRun::TooLong ? "ssh did not end within its time"
                  : run == ChildRun::TooMuch ? "its answer is past its bound"
                                             : "ssh could not be run, or ended by a signal";
        } else if (status != 0) {
            why = "ssh ended with status " + std::to_string(status);
        }
        SayForDebug(PrintableBytes(target) + ": " + why);
    }
    return false;
}
