#include "platform/linux/remote/server.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/remote/transport.h"
#include "platform/linux/text.h"
#include "platform/posix/run_stop.h"

#include <new>
#include <utility>

namespace {

// Decodes the answer with room taken first for what is made of it (no more
// than the answer itself), which *share keeps; the answer's own room is
// given back with it.
bool DecodeInShare(std::string* answer, OutputShare* share, RemoteSnapshot* snapshot,
                   std::string* why) {
    const std::size_t answerShare = share->bytes;
    if (!share->Take(answer->size())) {
        *why = NoRoomForAnswer();
        return false;
    }
    const bool decoded = DecodeSnapshot(*answer, snapshot, why);
    std::string().swap(*answer);
    share->Give(answerShare);
    return decoded;
}

bool FetchInShare(const std::string& target, unsigned port, RemoteSnapshot* snapshot,
                  OutputShare* share) {
    std::string answer;
    std::string why;
    if (!RunSnapshotScript(target, port, &answer, &why, share)) {
        SayForDebug(why);
        return false;
    }
    if (!DecodeInShare(&answer, share, snapshot, &why)) {
        SayForDebug(PrintableBytes(target) + ": " + why);
        return false;
    }
    if (snapshot->read == SessionsRead::Failed) {
        SayForDebug(PrintableBytes(target) + ": its sessions are kept there but cannot be read");
    }
    return true;
}

}  // namespace

bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot,
                   OutputShare* held) {
    OutputShare share;
    // The one place that catches: the C++ library tells of memory that
    // cannot be had only by std::bad_alloc, and here it is the failure of
    // this server alone (everything on the way is destroyed in order).
    try {
        const FailingAlone alone;
        if (!FetchInShare(target, port, snapshot, &share)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        *snapshot = RemoteSnapshot{};
        SayForDebug(PrintableBytes(target) + ": no memory could be had for its answer");
        return false;
    }
    if (held != nullptr) {
        *held = std::move(share);
    }
    return true;
}
