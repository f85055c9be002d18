/*
 * Builds JSON as text, piece by piece. A JsonValue holds finished JSON, and a JsonObject collects
 * members in body_ without braces until value() wraps them, so objects nest by being added as
 * values.
 */
#include "cli/JsonWriter.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "cli/Json.h"
#include "cli/JsonSchema.h"

namespace quorvel::cli {

JsonValue::JsonValue(double d) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(d)) {
        text_ = "null";
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", d);
    std::string t = buf;
    while (t.back() == '0') t.pop_back();
    // The point stops the loop above, so 100.000 becomes "100." and then "100", while 12.500
    // becomes "12.5".
    if (t.back() == '.') t.pop_back();
    // A tiny negative such as -0.0001 rounds to "-0.000" and would end as "-0".
    text_ = t == "-0" ? "0" : t;
}

JsonValue::JsonValue(std::string_view s) : text_(jsonString(s)) {}

JsonValue JsonValue::textOrNull(const std::string& s) { return s.empty() ? JsonValue(nullptr) : JsonValue(s); }

JsonValue JsonValue::array(const std::vector<JsonValue>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i].text();
    return raw(out + "]");
}

JsonValue JsonValue::strings(const std::vector<std::string>& texts) {
    std::vector<JsonValue> items(texts.begin(), texts.end());
    return array(items);
}

// The text is neither escaped nor checked; it must already be complete JSON.
JsonValue JsonValue::raw(std::string json) { return JsonValue(Raw{}, std::move(json)); }

JsonObject::JsonObject(std::string_view kind) : kind_(kind) {
    if (!isSchemaKind(kind)) throw std::logic_error("JSON object kind not in the schema: " + kind_);
}

JsonObject& JsonObject::add(std::string_view member, const JsonValue& value) {
    // Checked before body_ is touched, so a refused member leaves the object as it was.
    if (!isSchemaMember(kind_, member)) {
        throw std::logic_error("JSON member not in the schema: " + kind_ + "." + std::string(member));
    }
    body_ += (body_.empty() ? "" : ",") + jsonString(member) + ":" + value.text();
    return *this;
}

JsonObject& JsonObject::addName(std::string_view member, const std::string& name) {
    add(member, JsonValue(name));
    if (isValidUtf8(name)) return *this;
    return add(std::string(member) + "Bytes", JsonValue(hexBytes(name)));
}

JsonObject& JsonObject::addNameOrNull(std::string_view member, const std::string& name) {
    return name.empty() ? add(member, nullptr) : addName(member, name);
}

JsonValue JsonObject::value() const { return JsonValue::raw("{" + body_ + "}"); }

JsonObject fileObject(std::string_view kind, const std::string& file, const std::string& error) {
    JsonObject o(kind);
    // The order of these three calls is the order in the output.
    o.addName("file", file);
    o.add("error", JsonValue::textOrNull(error));
    o.add("schema", kJsonSchemaVersion);
    return o;
}

}  // namespace quorvel::cli
