// Prints the snapshot script that quarrow sends to other Linux servers, as
// the program builds it, so that its run and its answer can be measured
// here:  quarrow_snapshot_script
#include "platform/linux/remote/script.h"

#include <cstdio>

int main() {
    const std::string& script = SnapshotScript();
    return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
