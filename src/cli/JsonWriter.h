#pragma once
// The one writer of quorvel-cli's JSON. Every object names its kind and takes
// only the members the schema (JsonSchema) describes for that kind, in the
// order they are added; a member the schema lacks is a programming error and
// throws. Texts come out as strict JSON (see Json.h).

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// A JSON value, held as its text.
class JsonValue {
public:
    JsonValue(std::nullptr_t) : text_("null") {}
    JsonValue(bool b) : text_(b ? "true" : "false") {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T n) : text_(std::to_string(n)) {}
    JsonValue(double d);
    JsonValue(std::string_view s);
    JsonValue(const char* s) : JsonValue(std::string_view(s)) {}
    JsonValue(const std::string& s) : JsonValue(std::string_view(s)) {}

    // A text, or null when it is empty.
    [[nodiscard]] static JsonValue textOrNull(const std::string& s);
    [[nodiscard]] static JsonValue array(const std::vector<JsonValue>& items);
    [[nodiscard]] static JsonValue strings(const std::vector<std::string>& texts);
    [[nodiscard]] static JsonValue raw(std::string json);

    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    struct Raw {};
    JsonValue(Raw, std::string json) : text_(std::move(json)) {}
    std::string text_;
};

class JsonObject {
public:
    // kind: an object kind of the schema.
    explicit JsonObject(std::string_view kind);

    JsonObject& add(std::string_view member, const JsonValue& value);
    // A file name: a name that is not valid UTF-8 gets a member "<member>Bytes"
    // behind it with every byte of the name as two lowercase hex digits.
    JsonObject& addName(std::string_view member, const std::string& name);
    // addName, or null for an empty name.
    JsonObject& addNameOrNull(std::string_view member, const std::string& name);

    [[nodiscard]] std::string_view kind() const noexcept { return kind_; }
    [[nodiscard]] JsonValue value() const;
    operator JsonValue() const { return value(); }  // NOLINT: an object is a value
    // The object on a line of its own.
    [[nodiscard]] std::string line() const { return value().text() + "\n"; }

private:
    std::string kind_;
    std::string body_;
};

// A top-level object of one file: "file" (and "fileBytes"), "error" (null or
// the text), then "schema", the schema's version.
[[nodiscard]] JsonObject fileObject(std::string_view kind, const std::string& file, const std::string& error);

}  // namespace quorvel::cli
