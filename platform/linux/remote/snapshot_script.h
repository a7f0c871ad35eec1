// The snapshot script (remote/snapshot.sh) as the build embeds it: its bytes
// as they stand in the file, made into a source by cmake/embed_text.cmake.
#pragma once

#include <cstddef>

extern const unsigned char SnapshotScriptFile[];
extern const std::size_t SnapshotScriptFileSize;
