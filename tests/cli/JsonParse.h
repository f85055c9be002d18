#pragma once
// A strict reader of one JSON text, for the tests to take quorvel-cli's
// output apart: members keep their order.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

struct JsonNode {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // String; Number: as written
    std::vector<JsonNode> items;  // Array
    std::vector<std::pair<std::string, JsonNode>> members;  // Object, in order

    // The member's value, or nullptr.
    [[nodiscard]] const JsonNode* find(const std::string& name) const;
    [[nodiscard]] const JsonNode& at(const std::string& name) const;
    [[nodiscard]] bool isNull() const { return type == Type::Null; }
};

// The value of the whole text, or nullopt when it is not strict JSON.
[[nodiscard]] std::optional<JsonNode> parseJson(const std::string& text);

}  // namespace quorvel::test
