// What the Linux layer tells on standard error when asked to, to find out
// why something failed; otherwise nothing is written there.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// True when QUARROW_DEBUG is "1".
inline bool DebugWanted() {
    const char* debug = std::getenv("QUARROW_DEBUG");
    return debug != nullptr && std::strcmp(debug, "1") == 0;
}

// Writes "quarrow: " and the line to standard error when DebugWanted; a
// failed write is let go, as nothing depends on it.
inline void SayForDebug(const std::string& line) {
    if (!DebugWanted()) {
        return;
    }
    const std::string text = "quarrow: " + line + "\n";
    static_cast<void>(write(STDERR_FILENO, text.data(), text.size()));
}
