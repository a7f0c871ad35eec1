// The help texts: the original one, and the help of --help.
#pragma once

#include <string>

// The help text, 8-bit text with "\n" line ends: with withIntro the
// introductory lines come first.
std::string UsageText(bool withIntro);

// Prints the help text: with withIntro the introductory lines come first.
void ShowUsage(bool withIntro);

// The help of --help and -h: how the tool is called, its options, the
// settings this platform's program reads and its exit statuses, in at most 24
// lines of at most 79 columns, 8-bit text with "\n" line ends.
std::string OwnHelpText();

// Prints it.
void ShowOwnHelp();
