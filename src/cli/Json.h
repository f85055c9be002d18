#pragma once
// The texts of quorvel-cli's JSON output (the objects are JsonWriter's):
// strict JSON, valid UTF-8, control characters escaped.

#include <string>
#include <string_view>

namespace quorvel::cli {

// Whether s is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
[[nodiscard]] bool isValidUtf8(std::string_view s);
// A JSON string literal of a text for people: a byte that is not part of
// well-formed UTF-8 comes out as U+FFFD.
[[nodiscard]] std::string jsonString(std::string_view s);
// The member "key" holding a file name. A name that is not valid UTF-8 is
// shown with U+FFFD for its bad bytes, and a member "keyBytes" follows that
// holds every byte of the name as two lowercase hex digits, so that a reader
// gets the real name back.
[[nodiscard]] std::string jsonName(std::string_view key, const std::string& name);
// Every byte of s as two lowercase hex digits.
[[nodiscard]] std::string hexBytes(std::string_view s);

}  // namespace quorvel::cli
