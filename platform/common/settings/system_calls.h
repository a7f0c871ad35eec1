// The two calls that the settings rules and the debug channel make into the
// system. Each system part supplies them (platform/posix/, and the Windows
// layer's system_api.cpp), so that the rules themselves are written once.
#pragma once

#include <string>

// The value of environment variable `name`; false when it is not set. On
// Windows the value is the system's UTF-16; on a POSIX system each byte is
// one unit of the same value.
bool SystemEnvironment(const char16_t* name, std::u16string* value);

// Writes one line of diagnostics, and the system's line end, to standard
// error: on Windows as UTF-8, on a POSIX system each unit as the byte of the
// same value. A failure is not reported: nothing depends on it.
void SystemWriteStandardError(const std::u16string& line);
