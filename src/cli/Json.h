#pragma once
// The pieces of quorvel-cli's JSON output.

#include <string>
#include <vector>

namespace quorvel::cli {

// A JSON string literal. File names are bytes: invalid UTF-8 is escaped byte
// by byte as \u00XX so that the output stays valid JSON.
[[nodiscard]] std::string jsonString(const std::string& s);
// [a,b,...] of items already in JSON.
[[nodiscard]] std::string jsonArray(const std::vector<std::string>& items);
[[nodiscard]] std::string jsonStrings(const std::vector<std::string>& texts);

}  // namespace quorvel::cli
