#include "platform/linux/remote/base64.h"

#include <cstdint>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits of an alphabet character, -1 for any other.
int SixBits(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

}  // namespace

bool IsBase64Character(char c) { return SixBits(c) >= 0 || c == '='; }

std::string EncodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        text += Alphabet[group >> 18 & 63];
        text += Alphabet[group >> 12 & 63];
        text += left > 1 ? Alphabet[group >> 6 & 63] : '=';
        text += left > 2 ? Alphabet[group & 63] : '=';
    }
    return text;
}

bool DecodeBase64(std::string_view text, std::size_t limit, std::string* bytes) {
    if (text.size() % 4 != 0) {
        return false;
    }
    const std::size_t start = bytes->size();
    const auto refuse = [&] {
        bytes->resize(start);
        return false;
    };
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // "=" pads the last group alone: "xx==" or "xxx=".
        const std::size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int bits = j < 4 - padding ? SixBits(text[i + j]) : 0;
            if (bits < 0) {
                return refuse();
            }
            group = group << 6 | static_cast<std::uint32_t>(bits);
        }
        const std::size_t count = 3 - padding;
        if (bytes->size() - start + count > limit) {
            return refuse();
        }
        *bytes += static_cast<char>(group >> 16 & 0xFF);
        if (count > 1) {
            *bytes += static_cast<char>(group >> 8 & 0xFF);
        }
        if (count > 2) {
            *bytes += static_cast<char>(group & 0xFF);
        }
    }
    return true;
}
