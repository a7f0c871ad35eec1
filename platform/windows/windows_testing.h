// For the Windows layer's tests: its internal settings.
#pragma once

#include <chrono>

// Sets how long WTSOpenServerW waits for a server's answer; zero, as at
// the start, gives the connect timeout and 25 seconds (30 by default).
void WindowsUseOpenDeadline(std::chrono::milliseconds deadline);
