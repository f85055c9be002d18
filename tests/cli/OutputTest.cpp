// The pieces of quorvel-cli's output: the JSON schema and its documentation,
// the collapsed log, the files a folder stands for.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "JsonParse.h"
#include "cli/FileList.h"
#include "cli/JsonSchema.h"
#include "cli/JsonWriter.h"
#include "cli/LogRepeats.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::test;

std::string fileText(const std::string& path) {
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// The text from the last line that is `heading` up to the next line that
// begins with `next` (or the end).
std::string section(const std::string& text, const std::string& heading, const std::string& next) {
    // The heading must have a newline on both sides, so a longer line containing it does not
    // match, and a heading on the very first line is found only if the caller puts a newline in
    // front.
    const std::size_t from = text.rfind("\n" + heading + "\n");
    if (from == std::string::npos) return {};
    // Starts behind the heading, which usually begins with `next` itself and would otherwise end
    // its own section at once.
    const std::size_t to = text.find("\n" + next, from + heading.size() + 2);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The man page's text with its escapes for '-' and '\' undone.
std::string unescaped(std::string s) {
    // Each replacement shortens the text, so searching again from the start comes to an end.
    for (std::size_t at; (at = s.find("\\-")) != std::string::npos;) s.replace(at, 2, "-");
    for (std::size_t at; (at = s.find("\\\\")) != std::string::npos;) s.replace(at, 2, "\\");
    return s;
}

// Splits the '|' list: "a|b" gives a, then b. An empty list gives no values at all, so a member
// without fixed values adds no checks in the test below.
std::vector<std::string> valuesOf(const JsonMemberDoc& m) {
    std::vector<std::string> out;
    std::string v = m.values;
    for (std::size_t at; !v.empty(); v = at == std::string::npos ? "" : v.substr(at + 1)) {
        at = v.find('|');
        out.push_back(v.substr(0, at));
    }
    return out;
}

// Every kind, member and value the writer can emit is in docs/json.md (which
// the README's JSON section points to) and in the man page, under its kind.
TEST(JsonSchema, EveryMemberTheWriterCanEmitIsDocumented) {
    // The added newline lets the title match on the first line of the file. Ending at "# " does
    // not cut at "### ", since the match needs the space right after a single '#', so the kinds'
    // sections stay inside.
    const std::string readme = section("\n" + fileText(QUORVEL_SOURCE_DIR "/docs/json.md"), "# JSON output", "# ");
    EXPECT_NE(section(fileText(QUORVEL_SOURCE_DIR "/README.md"), "## JSON output", "## ").find("(docs/json.md)"),
              std::string::npos);
    const std::string man = unescaped(section(fileText(QUORVEL_SOURCE_DIR "/man/quorvel-cli.1"), ".SH JSON OUTPUT", ".SH "));
    // An empty section would make the searches below fail one by one for each kind and member;
    // stopping here gives one clear failure instead.
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    EXPECT_NE(readme.find("version " + std::to_string(kJsonSchemaVersion)), std::string::npos);
    EXPECT_NE(man.find("now " + std::to_string(kJsonSchemaVersion)), std::string::npos);
    for (const JsonKindDoc& k : jsonKinds()) {
        SCOPED_TRACE(k.kind);
        const std::string inReadme = section(readme, "### " + std::string(k.kind), "### ");
        const std::string inMan = section(man, ".SS " + std::string(k.kind), ".SS ");
        EXPECT_FALSE(inReadme.empty()) << "docs/json.md has no ### " << k.kind;
        EXPECT_FALSE(inMan.empty()) << "the man page has no .SS " << k.kind;
        for (const JsonMemberDoc& m : jsonMembers()) {
            // jsonMembers() is one list across the kinds, so entries of other kinds are passed
            // over.
            if (std::string(m.kind) != k.kind) continue;
            const std::size_t line = inReadme.find("- `" + std::string(m.member) + "` (");
            EXPECT_NE(line, std::string::npos) << "docs/json.md: " << k.kind << "." << m.member;
            EXPECT_NE(inMan.find(".BR " + std::string(m.member) + " \""), std::string::npos)
                << "man page: " << k.kind << "." << m.member;
            // Values must stand on the member's own line in docs/json.md, while the man page may
            // name them anywhere in the kind's section. A missing member leaves this empty, so its
            // values are reported too.
            const std::string readmeLine = line == std::string::npos ? "" : inReadme.substr(line, inReadme.find('\n', line) - line);
            for (const std::string& v : valuesOf(m)) {
                EXPECT_NE(readmeLine.find("`" + v + "`"), std::string::npos) << "docs/json.md: " << m.member << " " << v;
                EXPECT_NE(inMan.find(v), std::string::npos) << "man page: " << m.member << " " << v;
            }
        }
    }
}

TEST(JsonSchema, TheWriterTakesOnlyWhatTheSchemaDescribes) {
    // An unknown kind already throws on construction, an unknown member on add(), both as
    // logic_error.
    EXPECT_THROW(JsonObject("frobnicate"), std::logic_error);
    EXPECT_THROW(JsonObject("fix").add("bogus", 1), std::logic_error);
    EXPECT_THROW(JsonObject("region").add("file", "x"), std::logic_error) << "a member of another kind";
    // Every top-level object begins with file, error, schema; values come out as strict JSON.
    JsonObject o = fileObject("undo", "caf\xe9.avi", "");
    // The name holds the lone byte E9, which is not valid UTF-8, so fileBytes comes in right after
    // file with the raw bytes in hex. With error, schema and the three members added here that
    // makes seven.
    o.add("cause", nullptr).add("outcome", "restored").add("result", "tab\there");
    const std::optional<JsonNode> json = parseJson(o.line());
    ASSERT_TRUE(json) << o.line();
    // ASSERT, because the lines below index into members.
    ASSERT_EQ(json->members.size(), 7u);
    EXPECT_EQ(json->members[0].first, "file");
    EXPECT_EQ(json->members[1].first, "fileBytes");
    EXPECT_EQ(json->members[1].second.text, "636166e92e617669");
    EXPECT_EQ(json->members[2].first, "error");
    EXPECT_TRUE(json->members[2].second.isNull());
    EXPECT_EQ(json->at("schema").number, kJsonSchemaVersion);
    EXPECT_EQ(json->at("result").text, "tab\there");
    // Numbers keep at most three decimals here and lose trailing zeros: 1/3 becomes 0.333, 252.0
    // becomes 252.
    EXPECT_EQ(JsonValue(0.08).text(), "0.08");
    EXPECT_EQ(JsonValue(252.0).text(), "252");
    EXPECT_EQ(JsonValue(1.0 / 3).text(), "0.333");
}

TEST(LogRepeats, ARunOfOneInvalidDataLineIsToldOnceWithItsCount) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const std::string more = " times in a row: invalid data at that frame, skipped; --log full shows every line)";
    const Case cases[] = {
        {"one", {"Found invalid data at5fream", "Fixed OK"}, {"Found invalid data at5fream", "Fixed OK"}},
        {"a run",
         {"Beging to fixed,please wait...", "Found invalid data at5fream", "Found invalid data at5fream",
          "Found invalid data at5fream", "Fixed OK"},
         {"Beging to fixed,please wait...", "Found invalid data at5fream", "  (that line 3" + more, "Fixed OK"}},
        {"two frames", {"Found invalid data at5fream", "Found invalid data at6fream", "Found invalid data at6fream"},
         {"Found invalid data at5fream", "Found invalid data at6fream", "  (that line 2" + more}},
        {"other lines repeat as they are", {"x", "x"}, {"x", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> printed;
        // The callback gets a view, so the text is copied into a string of its own before the call
        // returns.
        LogRepeats repeats([&](std::string_view l) { printed.emplace_back(l); });
        for (const std::string& l : c.in) repeats.add(l);
        // A run is known to be over only when another line comes or the log ends. The "two frames"
        // case ends inside a run, so its note depends on this call.
        repeats.flush();
        EXPECT_EQ(printed, c.out);
    }
}

TEST(FileList, AFolderStandsForItsAviFilesInNameOrder) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories("card/sub/deeper");
    fs::create_directories("card/b.avi");  // a folder with an AVI name is no file
    for (const char* f : {"card/c.AVI", "card/a.avi", "card/B.Avi", "card/notes.txt", "card/x.avi.undo",
                          "card/sub/s.avi", "card/sub/deeper/d.avi", "card/subz.avi", "loose.txt"}) {
        writeFile(f, Bytes{1});
    }
    // The target is relative to the link's own folder, so card/link leads to card/sub. Its files
    // must not show up a second time under card/link in the recursive listing.
    fs::create_symlink("sub", "card/link");
    const auto paths = [](const std::vector<ListedFile>& files) {
        std::vector<std::string> out;
        for (const ListedFile& f : files) out.push_back(f.path);
        return out;
    };
    // Without recursion the files in sub stay out. The order is by byte value, so the capital B
    // comes before the small a.
    EXPECT_EQ(paths(listFiles({"card"}, false)),
              (std::vector<std::string>{"card/B.Avi", "card/a.avi", "card/c.AVI", "card/subz.avi"}));
    // With recursion, whole paths are compared: '/' sorts before 'z', which puts the files in
    // card/sub ahead of card/subz.avi. Arguments keep their given order, and one that is no folder
    // is listed as named, even without an AVI name or when no such file exists.
    EXPECT_EQ(paths(listFiles({"card", "loose.txt", "gone.avi"}, true)),
              (std::vector<std::string>{"card/B.Avi", "card/a.avi", "card/c.AVI", "card/sub/deeper/d.avi",
                                        "card/sub/s.avi", "card/subz.avi", "loose.txt", "gone.avi"}));
    // The last three letters decide, in either case and without needing a dot, so "avi" and
    // "clipavi" count too. "vi" is too short, and a trailing space is enough to refuse a name.
    for (const char* name : {"a.avi", "A.AVI", "avi", "clipavi"}) EXPECT_TRUE(hasAviName(name)) << name;
    for (const char* name : {"a.avi.undo", "a.av", "vi", "a.avi "}) EXPECT_FALSE(hasAviName(name)) << name;
}

}  // namespace
}  // namespace quorvel::cli
