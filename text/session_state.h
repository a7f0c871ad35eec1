// The names and time forms of a session's state, logon time and idle time,
// as the JSON output writes them and the simulator's domain files give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The name of a connect state ("active", "connected", "connect_query",
// "shadow", "disconnected", "idle", "listen", "reset", "down", "init" for 0 to
// 9); no text for any other number.
std::optional<std::u16string> ConnectStateName(std::uint32_t state);

// The connect state that `name` names, by the names above; none for any
// other text.
std::optional<std::uint32_t> ConnectStateNamed(std::string_view name);

// "YYYY-MM-DDTHH:MM:SSZ" for `seconds` since 1970-01-01 00:00:00 UTC; no
// text for a time outside the years 0001 to 9999 (WTSTimeUnknown among them).
std::optional<std::u16string> UtcTimeText(std::int64_t seconds);

// The seconds since 1970-01-01 00:00:00 UTC of a time written
// "YYYY-MM-DDTHH:MM:SSZ" (years 0001 to 9999, a real date and time of day);
// none for any other text.
std::optional<std::int64_t> UtcTimeSeconds(std::string_view text);
