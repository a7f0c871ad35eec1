// The help text.
#pragma once

// Prints the help text: with withIntro the introductory lines come first.
void ShowUsage(bool withIntro);
