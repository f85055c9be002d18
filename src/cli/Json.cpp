/*
 * Checks UTF-8 and builds JSON text from raw bytes. sequenceLength decides what counts as
 * well-formed; isValidUtf8 and jsonString both walk a text with it, the first stopping at a bad
 * byte, the second replacing it and going on.
 */
#include "cli/Json.h"

#include <cstdio>

namespace quorvel::cli {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 could only start overlong forms, and 80 to BF only continue a sequence, so none of
    // them is taken as a first byte.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong form
        if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) low = 0x90;   // no overlong form
        if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (i + len > s.size()) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (!continuation(static_cast<unsigned char>(s[i + k]))) return 0;
    }
    return len;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = sequenceLength(s, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // Six characters and the terminating zero, so 8 bytes are enough.
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (len == 0) {
            out += "\\ufffd";
        } else {
            out.append(s, i, len);
        }
        // A bad byte moves on by one, so each gets its own U+FFFD: E2 82 41 comes out as two of
        // them and then "A".
        i += len == 0 ? 1 : len;
    }
    return out + "\"";
}

std::string hexBytes(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(s.size() * 2);
    // The cast keeps bytes from 80 up from becoming negative table indexes; E9 gives "e9".
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        hex += kHex[b >> 4];
        hex += kHex[b & 0xF];
    }
    return hex;
}

std::string jsonName(std::string_view key, const std::string& name) {
    std::string out = jsonString(key) + ":" + jsonString(name);
    if (isValidUtf8(name)) return out;
    return out + "," + jsonString(std::string(key) + "Bytes") + ":\"" + hexBytes(name) + "\"";
}

}  // namespace quorvel::cli
