// The domain's server list on Windows, from the first of its four sources
// that gives one: a servers file, the system's browse list, the directory,
// and else this computer alone.
#pragma once

#include "platform/common/answers/listed_servers.h"

#include <vector>

// The layer's chain of server-list sources, stated here alone: the servers
// of the first source that gives a list, in that source's order
// (the directory's sorted by name with A to Z folded); false when a source
// that is configured cannot be used: a servers file that is there or named
// but cannot be read, or a QUARROW_DIRECTORY that is not a directory URL or
// cannot be reached, bound or searched. `domain` is the browse list's.
// QUARROW_DEBUG=1 says which source was used and why each one before it
// gave nothing.
bool ListServers(const char16_t* domain, std::vector<ListedServer>* listed);
