// Standard output kept in memory, for tests that run the program in-process.
#pragma once

#include <string>

// Returns everything written since the last call and starts afresh.
std::string TakeCapturedOutput();

// While `lose` holds, what is written is dropped and every flush reports the
// output lost, as a failing standard output would.
void LoseCapturedOutput(bool lose);
