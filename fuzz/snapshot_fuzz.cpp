// A server's answer to the snapshot script, as any bytes at all: decoding it
// must never crash or read out of bounds, and what it accepts must hold to
// the bounds the decoder promises.
#include "platform/linux/linux_remote.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RemoteSnapshot snapshot;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (DecodeSnapshot(answer, &snapshot)) {
        // Every record takes 384 bytes, so three times as many hex digits.
        if (snapshot.sessions.size() * 384 * 3 > size) {
            std::abort();
        }
        for (const auto& [pid, commandLine] : snapshot.commandLines) {
            if (pid <= 0 || commandLine.size() > 64 * 1024) {
                std::abort();
            }
        }
    }
    return 0;
}
