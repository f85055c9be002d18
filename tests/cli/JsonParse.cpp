/*
 * Reads a JSON text by recursive descent into a tree of JsonNode. One Parser walks the text with a
 * single index: value() looks at the next character to choose a branch and calls itself for nested
 * members and items, while string() and expect() consume the parts between. An error at any depth
 * throws, and parseJson turns that into nullopt, so callers see either a whole tree or nothing.
 */
#include "JsonParse.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace quorvel::test {

namespace {

struct Parser {
    // A reference, so the text must outlive the parser; i is the next unread position in it.
    const std::string& s;
    std::size_t i = 0;

    [[noreturn]] void fail() const { throw std::runtime_error("bad JSON at " + std::to_string(i)); }
    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
    }
    // Moves i only on a full match, so a failed try leaves the position for the next one. What
    // follows the word is not looked at: in "nullx" the x stays unread and makes the caller fail.
    bool take(const char* word) {
        const std::string w = word;
        if (s.compare(i, w.size(), w) != 0) return false;
        i += w.size();
        return true;
    }
    void expect(char c) {
        space();
        if (i >= s.size() || s[i] != c) fail();
        ++i;
    }

    std::string string() {
        expect('"');
        std::string out;
        while (i < s.size() && s[i] != '"') {
            // Unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up would be
            // negative and fall under the control character check below.
            const auto c = static_cast<unsigned char>(s[i++]);
            if (c < 0x20) fail();
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (i >= s.size()) fail();
            const char e = s[i++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i + 4 > s.size()) fail();
                    const unsigned long cp = std::strtoul(s.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    if (cp < 0x80) {
                        out += char(cp);
                    } else if (cp < 0x800) {
                        out += char(0xC0 | (cp >> 6));
                        out += char(0x80 | (cp & 0x3F));
                    } else {
                        out += char(0xE0 | (cp >> 12));
                        out += char(0x80 | ((cp >> 6) & 0x3F));
                        out += char(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: fail();
            }
        }
        // The loop stops at a quote or at the end of the text, so this fails just for an
        // unterminated string.
        expect('"');
        return out;
    }

    JsonNode value() {
        space();
        if (i >= s.size()) fail();
        JsonNode n;
        const char c = s[i];
        if (c == '{') {
            n.type = JsonNode::Type::Object;
            ++i;
            space();
            if (i < s.size() && s[i] == '}') return ++i, n;
            // The loop condition also steps over the comma, so another name must follow: {"a":1,}
            // fails in string(). That is why the empty object has to return before the loop.
            do {
                std::string name = string();
                expect(':');
                // std::move is only a cast here; name is still intact while value() runs and is
                // moved when the pair is built.
                n.members.emplace_back(std::move(name), value());
                space();
            } while (i < s.size() && s[i] == ',' && ++i);
            expect('}');
        } else if (c == '[') {
            n.type = JsonNode::Type::Array;
            ++i;
            space();
            if (i < s.size() && s[i] == ']') return ++i, n;
            do {
                n.items.push_back(value());
                space();
            } while (i < s.size() && s[i] == ',' && ++i);
            expect(']');
        } else if (c == '"') {
            n.type = JsonNode::Type::String;
            n.text = string();
        } else if (take("null")) {
        } else if (take("true") || take("false")) {
            n.type = JsonNode::Type::Bool;
            // take() has already passed the word, so its last letters tell the two apart: "ue" for
            // true, "se" for false.
            n.boolean = s[i - 1] == 'e' && s[i - 2] == 'u';
        } else {
            n.type = JsonNode::Type::Number;
            const std::size_t from = i;
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.' ||
                                    s[i] == 'e' || s[i] == 'E' || s[i] == '+')) {
                ++i;
            }
            // Also catches a character that can begin no value, such as the ']' in [1,].
            if (i == from) fail();
            n.text = s.substr(from, i - from);
            n.number = std::strtod(n.text.c_str(), nullptr);
        }
        return n;
    }
};

}  // namespace

const JsonNode* JsonNode::find(const std::string& name) const {
    for (const auto& [k, v] : members) {
        if (k == name) return &v;
    }
    return nullptr;
}

const JsonNode& JsonNode::at(const std::string& name) const {
    // Static, so the returned reference stays valid. It has no members, so at() can be chained
    // through missing names and still ends in Null; use find() to tell a missing member from a
    // null one.
    static const JsonNode kNull;
    const JsonNode* n = find(name);
    return n ? *n : kNull;
}

std::optional<JsonNode> parseJson(const std::string& text) {
    try {
        Parser p{text};
        JsonNode n = p.value();
        p.space();
        // Anything but white space after the value makes the whole text invalid, so two objects in
        // one text are refused.
        if (p.i != text.size()) return std::nullopt;
        return n;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

}  // namespace quorvel::test
