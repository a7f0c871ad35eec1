// The help text.
#pragma once

#include <string>

// The help text, 8-bit text with "\n" line ends: with withIntro the
// introductory lines come first.
std::string UsageText(bool withIntro);

// Prints the help text: with withIntro the introductory lines come first.
void ShowUsage(bool withIntro);
