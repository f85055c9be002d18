#pragma once
// The description of every JSON object quorvel-cli prints: its kinds, their
// members in order, each member's type, meaning and (for a fixed set of texts)
// every value. The writer takes no member that is not here; `help json`, the
// README and the man page show it.

#include <span>
#include <string>
#include <string_view>

namespace quorvel::cli {

// Raised when an object's members change in a way a reader notices.
inline constexpr int kJsonSchemaVersion = 2;

struct JsonKindDoc {
    const char* kind;   // the name the writer and the documentation use
    const char* title;  // what the object is
};

struct JsonMemberDoc {
    const char* kind;
    const char* member;
    const char* type;    // "string", "number", "seconds", "bool", "array of KIND", KIND, ...
    const char* values;  // the texts it can hold, separated by '|'; "" for any
    const char* text;
};

[[nodiscard]] std::span<const JsonKindDoc> jsonKinds();
[[nodiscard]] std::span<const JsonMemberDoc> jsonMembers();
[[nodiscard]] bool isSchemaKind(std::string_view kind);
[[nodiscard]] bool isSchemaMember(std::string_view kind, std::string_view member);

// The schema for people, as `help json` prints it.
[[nodiscard]] std::string jsonSchemaText();

}  // namespace quorvel::cli
