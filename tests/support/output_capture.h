// Standard output kept in memory, for tests that run the program in-process.
#pragma once

#include <string>

// Returns everything written since the last call and starts afresh.
std::string TakeCapturedOutput();

// While `units` holds, standard output is a console that shows UTF-16 units,
// and what is written to it is kept for TakeCapturedUnits.
void ShowCapturedOutputAsUnits(bool units);

// Returns every unit written since the last call and starts afresh.
std::u16string TakeCapturedUnits();

// While `lose` holds, what is written is dropped and every flush reports the
// output lost, as a failing standard output would.
void LoseCapturedOutput(bool lose);

// Returns every line written to standard error since the last call, each
// ended by "\n", and starts afresh.
std::string TakeCapturedError();
