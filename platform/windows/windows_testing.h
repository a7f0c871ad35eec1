// For the Windows layer's tests: its internal settings.
#pragma once

#include <chrono>

// Sets how long WTSOpenServerW waits for a server's answer (30 seconds
// unless set).
void WindowsUseOpenDeadline(std::chrono::milliseconds deadline);
