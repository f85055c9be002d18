#pragma once
// The pieces of quorvel-cli's JSON output. Every text comes out as strict
// JSON (valid UTF-8, control characters escaped).

#include <string>
#include <string_view>
#include <vector>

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
// "error":null, or "error" with the text.
[[nodiscard]] std::string jsonError(const std::string& error);
// [a,b,...] of items already in JSON.
[[nodiscard]] std::string jsonArray(const std::vector<std::string>& items);
[[nodiscard]] std::string jsonStrings(const std::vector<std::string>& texts);

}  // namespace quorvel::cli
