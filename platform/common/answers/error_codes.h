// The system error codes that the layers answer with where their own system
// gives none, numbered as Windows numbers them, so that the program meets
// the same code from every layer.
#pragma once

#include <cstdint>

// NetWkstaGetInfo asked for a level that is not 100 (ERROR_INVALID_LEVEL).
inline constexpr std::uint32_t ErrorInvalidLevel = 124;

// No domain or workgroup can be named (ERROR_NO_SUCH_DOMAIN).
inline constexpr std::uint32_t ErrorNoSuchDomain = 1355;
