// Base64 (RFC 4648, the standard alphabet, with padding), as coreutils'
// base64 writes it: how the remote command carries the snapshot script to a
// server, and how the server's bytes come back in the snapshot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True for a character of the alphabet, "=" among them.
bool IsBase64Character(char c);

// `bytes` in base64, on one line.
std::string EncodeBase64(std::string_view bytes);

// Appends the bytes that `text` (base64 without line ends, padded) encodes
// to *bytes. False, with *bytes as it was, for a text of any other form or
// that encodes more than `limit` bytes.
bool DecodeBase64(std::string_view text, std::size_t limit, std::string* bytes);
