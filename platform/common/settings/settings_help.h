// The --help lines of the settings that platform/common reads for every
// layer, written once for each layer's PlatformSettingsHelp (platform.h):
// the servers file's line first, then the layer's own lines, then those of
// the fan-out, the connect timeout and the debug channel. The text is joined
// as it is compiled, so it is there before the program starts.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::string_view ServersFileHelp =
    "  QUARROW_SERVERS          the servers file: one server name a line\n";
inline constexpr std::string_view SharedSettingsHelp =
    "  QUARROW_FAN_OUT          servers searched at once, 1 to 256 (32)\n"
    "  QUARROW_CONNECT_TIMEOUT  seconds to wait for a connection, 1 to 300 (5)\n"
    "  QUARROW_DEBUG=1          say on standard error why a server or list failed\n";

// Every settings line of a layer whose own lines are the literal `own`, as
// one text ended by a zero.
template <std::size_t Size>
constexpr std::array<char, ServersFileHelp.size() + Size + SharedSettingsHelp.size()>
SettingsHelpWith(const char (&own)[Size]) {
    std::array<char, ServersFileHelp.size() + Size + SharedSettingsHelp.size()> text{};
    std::size_t at = 0;
    for (const std::string_view part :
         {ServersFileHelp, std::string_view(own, Size - 1), SharedSettingsHelp}) {
        for (const char c : part) {
            text[at++] = c;
        }
    }
    return text;
}
