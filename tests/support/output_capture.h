// Standard output kept in memory, for tests that run the program in-process.
#pragma once

#include <string>

// Returns everything written since the last call and starts afresh.
std::string TakeCapturedOutput();
