// The connect-timeout setting, QUARROW_CONNECT_TIMEOUT: how many whole
// seconds an open waits for a server's connection to be made.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint32_t DefaultConnectTimeoutSeconds = 5;
inline constexpr std::uint32_t MostConnectTimeoutSeconds = 300;

// The timeout that the text of the setting asks for: a decimal number from 1
// to 300. Null (not set) gives the default, in silence; any other text (not
// all digits, 0, above 300, empty) gives the default too, and *complaint the
// line that says so, without the program's name.
std::uint32_t ConnectTimeoutFromSetting(const char* text, std::string* complaint);

// The seconds that a server reached within the connect timeout is given to
// answer: what a reachable server takes, its login and its whole answer, with
// room to spare.
inline constexpr std::uint32_t AnswerSeconds = 25;

// The most that one server may take, connection and answer: the connect
// timeout and AnswerSeconds (30 s for the default timeout), so that the
// deadline never ends a connection that the timeout still waits for.
inline constexpr std::uint32_t ServerDeadlineSeconds(std::uint32_t connectTimeout) {
    return connectTimeout + AnswerSeconds;
}

// This run's connect timeout, read once from the environment; a bad value is
// told once on standard error, as "quarrow: " and its complaint.
std::uint32_t ConnectTimeoutSeconds();
