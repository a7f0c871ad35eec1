// The fuzzer's input: a command line and a simulated domain, in a compact
// binary form that any bytes decode to.
#pragma once

#include "platform/sim/sim_domain.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzCase {
    std::vector<std::string> arguments;  // after the program's name; any bytes
    SimDomain domain;
};

// Reads a case from any bytes: what runs out reads as zero, and no count
// reaches past the input.
FuzzCase DecodeFuzzCase(const std::uint8_t* data, std::size_t size);

// Writes a case so that DecodeFuzzCase gives it back; texts longer than 65535
// units and more than 255 hosts or 65535 servers or sessions are cut there.
std::string EncodeFuzzCase(const FuzzCase& fuzzCase);
