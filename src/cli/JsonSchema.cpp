/*
 * Holds the JSON schema as two constant tables, one of object kinds and one of their members,
 * joined by the kind's name. The same rows serve two uses: isSchemaKind and isSchemaMember answer
 * the writer's question whether a name may be used, and jsonSchemaText prints them for people. So
 * a new member needs its row here before any code can add it, and that row documents it at once.
 * The tables are compile-time constants and nothing changes them, so the functions need no set-up
 * and no order of calls.
 */
#include "cli/JsonSchema.h"

#include <algorithm>

namespace quorvel::cli {

namespace {

// The row order is the order of the sections in jsonSchemaText. The first five kinds are the
// objects of a file, which carry the shared members of QV_FILE_MEMBERS; the others are nested and
// appear as a type in kMembers, such as "array of region". A kind without a row here makes the
// JsonObject constructor throw, and member rows naming it would not be printed, since the printing
// starts from this table.
constexpr JsonKindDoc kKinds[] = {
    {"inspect", "inspect: one object per file"},
    {"check", "check, fix --dry-run: one object per file"},
    {"headerLost", "check of a recording whose header is lost: one object per file"},
    {"fix", "fix: one object per file"},
    {"undo", "undo: one object per file"},
    {"video", "the first video stream as its header tells it"},
    {"stream", "the data chunks of one stream"},
    {"dataStream", "a stream of a recording whose header is lost, as its chunks show it"},
    {"invalid", "the stretches of invalid data the scan skipped"},
    {"written", "what the repair wrote"},
    {"region", "a stretch of the file"},
    {"segment", "a movi list"},
    {"index", "the idx1 index as it is, against the one the repair would write"},
    {"notCounted", "differences readers do not use: listed, not counted"},
    {"count", "a header count as recorded and as the repair would write it"},
    {"keepSync", "--keep-sync: how audio and video were (or would be) kept in sync"},
    {"syncStretch", "a stretch of invalid data between two chunks: what it held and what stands in for it"},
    {"sizeFix", "a chunk whose size field was wrong, its true size written back"},
    {"syncStream", "one stream's part of a stretch"},
};

constexpr const char* kFileText = "the file as named on the command line (or found in a folder)";
// JsonObject::addName adds the "Bytes" member only for a name that is not valid UTF-8. A missing
// row for it would therefore go unnoticed with ordinary names and throw on the first bad one, so
// every member written with addName needs a second row.
constexpr const char* kFileBytesText =
    "only when the name is not valid UTF-8: every byte of the name, two lowercase hex digits each";
// fileObject writes this member through textOrNull, so an empty error text is what becomes null.
constexpr const char* kErrorText = "null, or what went wrong and what to do: the text of the line on stderr";
constexpr const char* kSchemaText = "the version of this schema";
// One list for check, headerLost, fix and undo, so that a cause is spelled the same in all of
// them; a single command need not use every value. The two literals are joined into one text, and
// the '|' that ends the first keeps "write-failed" and "undo-failed" apart.
constexpr const char* kCauseValues =
    "missing|not-avi|read-only|in-use|still-written|no-temp|cannot-repair|header-not-rebuilt|write-failed|"
    "undo-failed|no-undo-file|refused|interrupted";
constexpr const char* kCauseText = "null on success; else why the file was not checked, repaired or restored";
// Shared by inspect, check and fix. The null that the type "string or null" allows is not listed,
// as the values are texts only.
constexpr const char* kFileTypeValues = "mp4|matroska|wave|jpeg|png|empty|folder|other";
constexpr const char* kFileTypeText = "null, or what a file that is not an AVI file with video is";

// The rows that every object of a file begins with, in the order fileObject adds them: file,
// fileBytes when needed, error, schema. A change to one has to be made in the other, or the
// printed schema no longer matches the output. The last row has no comma, so each use is followed
// by one like an ordinary row. The macro is undefined after the table.
#define QV_FILE_MEMBERS(kind)                                    \
    {kind, "file", "string", "", kFileText},                     \
    {kind, "fileBytes", "string", "", kFileBytesText},           \
    {kind, "error", "string or null", "", kErrorText},           \
    {kind, "schema", "number", "", kSchemaText}

// One row per member: kind, name, type, values, meaning. Within a kind the order is the one
// jsonSchemaText prints; the writer does not enforce it, so code that adds members has to follow
// it by itself. add looks at kind and name alone: a wrong type, a text outside the values, a
// member added twice or one left out raises no error. A type that names a kind, such as "array of
// sizeFix", is plain text too, and nothing checks that the kind exists. Use "" for no fixed
// values, not a null pointer, because the printing reads the first character.
constexpr JsonMemberDoc kMembers[] = {
    QV_FILE_MEMBERS("inspect"),
    {"inspect", "outcome", "string", "cannot-open|not-avi|no-video-stream|video-without-rate|video-found",
     "what the inspection found"},
    {"inspect", "fileType", "string or null", kFileTypeValues, kFileTypeText},
    {"inspect", "format", "string", "AVI File|Unknow", "the format text the window shows"},
    {"inspect", "length", "string", "", "the video length the window shows, H:M:S"},
    {"inspect", "lengthSeconds", "number or null", "", "the video length in seconds (null without video)"},
    {"inspect", "videoScale", "number or null", "", "dwScale of the first video stream"},
    {"inspect", "videoRate", "number or null", "", "dwRate of the first video stream"},

    QV_FILE_MEMBERS("check"),
    {"check", "cause", "string or null", kCauseValues, kCauseText},
    {"check", "verdict", "string", "healthy|needs-repair|cannot-repair|stopped|not-avi-video",
     "what a repair would do: nothing readers notice, change what readers use, end with a failure line, "
     "interrupted; or the file is not an AVI file with video"},
    {"check", "result", "string", "", "the verdict line the terminal shows"},
    {"check", "fileType", "string or null", kFileTypeValues, kFileTypeText},
    {"check", "reason", "string or null", "", "cannot-repair, stopped: the line the repair would end with"},
    {"check", "layout", "string", "classic|OpenDML", "the file's layout"},
    {"check", "segments", "array of segment", "", "where the movi data lies"},
    {"check", "streams", "array of stream", "", "the chunks per stream the scan found"},
    {"check", "invalid", "invalid", "", "the invalid data the scan skipped"},
    {"check", "index", "index", "", "the index as it is"},
    {"check", "superIndexes", "array of number or null", "",
     "OpenDML only: per stream, the entries of its super index after a repair; null where there is no room"},
    {"check", "counts", "array of count", "", "every header count the repair writes"},
    {"check", "changes", "array of string", "", "what would change that readers use, and why"},
    {"check", "bytesDiffering", "number", "", "bytes a repair would write differently, growth included"},
    {"check", "regions", "array of region", "", "what the repair would write"},
    {"check", "sizeBefore", "number", "", "the file's size"},
    {"check", "sizeAfter", "number", "", "its size after a repair"},
    {"check", "log", "array of string", "", "the log lines the repair would add up to its commit"},
    {"check", "keepSync", "keepSync", "", "only with --keep-sync: what the repair would fill, per stretch"},

    QV_FILE_MEMBERS("headerLost"),
    {"headerLost", "cause", "string or null", kCauseValues, kCauseText},
    {"headerLost", "verdict", "string", "header-lost", "the header is lost (a blank or garbled head)"},
    {"headerLost", "result", "string", "", "the line the terminal shows last"},
    {"headerLost", "firstChunk", "number", "", "the file offset of the first data chunk"},
    {"headerLost", "streams", "array of dataStream", "", "the streams the chunks show"},
    {"headerLost", "repair", "string", "in-place|needs-output|needs-options|cannot-rebuild",
     "what fix can do: rebuild the header in place; only into --output NEW.avi (no room in front of the data); "
     "only with the options in needs; nothing"},
    {"headerLost", "needs", "array of string", "--reference|--fps|--audio", "the options a rebuild needs"},
    {"headerLost", "reason", "string or null", "", "null when fix can rebuild it in place; else why not"},

    QV_FILE_MEMBERS("fix"),
    {"fix", "cause", "string or null", kCauseValues, kCauseText},
    {"fix", "outcome", "string", "fixed|stopped|failed|undo-failed|in-use|still-written|not-avi-video|not-rebuilt",
     "how the run ended: fixed (see unchanged), interrupted, ended with a failure line, the undo file could not "
     "be kept, another run holds the file, another program wrote to the file meanwhile, not an AVI file with "
     "video, a lost header not rebuilt"},
    {"fix", "unchanged", "bool", "", "fixed and the file was already healthy: nothing written, no undo file"},
    {"fix", "result", "string", "", "the result line the terminal shows, in plain words"},
    {"fix", "fileType", "string or null", kFileTypeValues, kFileTypeText},
    {"fix", "reason", "string or null", "", "not-rebuilt: why the lost header was not rebuilt"},
    {"fix", "output", "string or null", "", "--output: the new file the repair went to"},
    {"fix", "outputBytes", "string", "", "as fileBytes, for output"},
    {"fix", "log", "array of string", "", "every log line of the run"},
    {"fix", "streams", "array of stream", "", "the chunks per stream the scan indexed"},
    {"fix", "entries", "number", "", "the index entries written"},
    {"fix", "invalid", "invalid", "", "the invalid data skipped"},
    {"fix", "written", "written", "", "what the repair wrote"},
    {"fix", "tempFolder", "string or null", "",
     "where the temporary index was made when the current folder took none; null otherwise"},
    {"fix", "undoFile", "string or null", "", "the undo file kept for this run"},
    {"fix", "undoFileBytes", "string", "", "as fileBytes, for undoFile"},
    {"fix", "undoCommand", "string or null", "", "the command that gives the original back"},
    {"fix", "lengthBefore", "string", "", "the video length before, H:M:S"},
    {"fix", "lengthAfter", "string", "", "the video length after, H:M:S"},
    {"fix", "before", "video or null", "", "the video stream before the run"},
    {"fix", "after", "video or null", "", "the video stream after the run"},
    {"fix", "keepSync", "keepSync", "", "only with --keep-sync: what was filled, per stretch"},

    QV_FILE_MEMBERS("undo"),
    {"undo", "cause", "string or null", kCauseValues, kCauseText},
    {"undo", "outcome", "string", "restored|no-undo-file|refused|failed",
     "put back; no undo file; the undo file cannot be used (see error); the restore failed"},
    {"undo", "result", "string", "", "the result line the terminal shows"},

    {"video", "frames", "number", "", "dwLength"},
    {"video", "length", "string", "", "H:M:S"},
    {"video", "seconds", "seconds", "", "the length in seconds, to the millisecond"},
    {"stream", "stream", "number", "", "the stream number"},
    {"stream", "type", "string", "", "fccType of its stream header (vids, auds, ...), empty without one"},
    {"stream", "chunks", "number", "", "its data chunks"},
    {"stream", "bytes", "number", "", "their bytes"},
    {"dataStream", "number", "number", "", "the stream number in the chunk ids"},
    {"dataStream", "kind", "string", "dc|db|wb", "the chunk id's kind"},
    {"dataStream", "chunks", "number", "", "its chunks"},
    {"dataStream", "bytes", "number", "", "their bytes"},
    {"dataStream", "looksLike", "string", "", "what the chunks hold, as far as they tell"},
    {"invalid", "count", "number", "", "stretches of invalid data"},
    {"invalid", "bytes", "number", "", "their bytes"},
    {"invalid", "first", "array of number", "", "the file offsets of the first 8"},
    {"written", "bytes", "number", "", "bytes written"},
    {"written", "regions", "array of region", "", "where, in file order"},
    {"region", "offset", "number", "", "file offset"},
    {"region", "length", "number", "", "bytes"},
    {"segment", "offset", "number", "", "the file offset of its list type movi"},
    {"segment", "size", "number", "", "its recorded size"},
    {"index", "present", "bool", "", "an idx1 chunk where readers look for it"},
    {"index", "offset", "number or null", "", "its file offset"},
    {"index", "incomplete", "bool", "", "its size reaches past the end of the file"},
    {"index", "flagged", "bool", "", "the main header's AVIF_HASINDEX is set"},
    {"index", "entries", "number", "", "the entries it holds"},
    {"index", "expected", "number", "", "the entries the repair would write"},
    {"index", "missing", "number", "", "chunks without an entry"},
    {"index", "differ", "number", "", "entries with another id, size or keyframe bit"},
    {"index", "pointNowhere", "number", "", "entries at no chunk"},
    {"index", "notCounted", "notCounted", "", "differences readers do not use"},
    {"notCounted", "offsetsFromFileStart", "bool", "", "offsets count from the start of the file"},
    {"notCounted", "otherFlags", "number", "", "entries whose flags differ in other bits than the keyframe bit"},
    {"notCounted", "audioFlags", "number", "", "audio entries whose keyframe bit differs"},
    {"count", "field", "string", "",
     "dwTotalFrames, stream N dwLength, movi size, RIFF size; stream N and a field (dwScale, dwRate, dwSampleSize, "
     "nAvgBytesPerSec, nBlockAlign, biWidth, biHeight) for a writer's placeholder the repair fills"},
    {"count", "recorded", "number", "", "as the file holds it"},
    {"count", "found", "number", "", "what the repair would write"},
    {"keepSync", "stretches", "array of syncStretch", "", "each stretch of invalid data between two chunks, in file order"},
    {"syncStretch", "offset", "number", "", "file offset where the invalid data begins"},
    {"syncStretch", "bytes", "number", "", "its length, up to the chunk behind it"},
    {"syncStretch", "source", "string", "old index|size field|estimate|none",
     "what told its contents: the old idx1, a wrong size field, an estimate from the chunks around it, nothing"},
    {"syncStretch", "sizeFixes", "array of sizeFix", "", "the size fields mended"},
    {"syncStretch", "streams", "array of syncStream", "", "per stream, what was lost and how it was filled"},
    {"sizeFix", "offset", "number", "", "file offset of the chunk"},
    {"sizeFix", "recorded", "number", "", "the size its field held"},
    {"sizeFix", "actual", "number", "", "its true size"},
    {"syncStream", "stream", "number", "", "the stream number"},
    {"syncStream", "lostChunks", "number", "", "its chunks the stretch destroyed"},
    {"syncStream", "lostBytes", "number", "", "their data bytes"},
    {"syncStream", "recoveredChunks", "number", "", "whole chunks in the stretch, indexed again"},
    {"syncStream", "filledChunks", "number", "", "chunks put in for lost ones: empty frames, silence"},
    {"syncStream", "filledBytes", "number", "", "their data bytes"},
    {"syncStream", "unfilledChunks", "number", "", "lost chunks nothing stands in for (no room)"},
    {"syncStream", "fill", "string or null", "empty video frames|PCM zero bytes|silent MPEG audio frames|silent AC-3 frames|zero bytes",
     "what the chunks put in hold"},
};

#undef QV_FILE_MEMBERS

// "a|b|c" as "a, b, c".
std::string valuesText(std::string_view values) {
    std::string out;
    // Both branches have to be a std::string for the conditional to have one type. "dc|db|wb"
    // becomes "dc, db, wb"; a '|' at either end of a list would leave a stray comma, so the rows
    // have none.
    for (const char c : values) out += c == '|' ? std::string(", ") : std::string(1, c);
    return out;
}

}  // namespace

// Both spans look into the static tables, so they stay valid for the whole run and the caller owns
// nothing.
std::span<const JsonKindDoc> jsonKinds() { return kKinds; }
std::span<const JsonMemberDoc> jsonMembers() { return kMembers; }

bool isSchemaKind(std::string_view kind) {
    // The table holds a const char*, the argument is a string_view, so == compares the characters
    // and not the addresses. Case counts: "headerlost" is not a kind.
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const JsonKindDoc& k) { return k.kind == kind; });
}

// Kind and member must match in the same row, because many names recur: "streams" is known for
// check, headerLost, fix and syncStretch but not for undo. Looking for the name alone would let a
// member slip into an object that is not documented to have it.
bool isSchemaMember(std::string_view kind, std::string_view member) {
    return std::any_of(std::begin(kMembers), std::end(kMembers),
                       [&](const JsonMemberDoc& m) { return m.kind == kind && m.member == member; });
}

// Builds the text afresh from the tables on each call: a heading with the version, then for each
// kind a blank line, its title and its members, two spaces in.
std::string jsonSchemaText() {
    std::string out = "JSON output, schema " + std::to_string(kJsonSchemaVersion) +
                      ": with --json each file gets one object on a line of its own (JSON Lines).\n"
                      "Every object of a file begins with file, error and schema.\n";
    // The whole member table is scanned for each kind. That makes the section order depend on
    // kKinds alone, and rows of one kind would be gathered even if they did not stand together.
    for (const JsonKindDoc& k : kKinds) {
        out += "\n" + std::string(k.kind) + ": " + k.title + "\n";
        for (const JsonMemberDoc& m : kMembers) {
            // Both sides are const char*, so without the string_view this would compare addresses,
            // and equal names stored in different places could count as different.
            if (std::string_view(m.kind) != k.kind) continue;
            out += "  " + std::string(m.member) + " (" + m.type + "): " + m.text;
            // An empty list means any text, so the "one of" part is left out. The row for
            // dataStream.kind prints as "kind (string): the chunk id's kind; one of: dc, db, wb".
            // For an array, such as headerLost.needs, the values are those of its elements.
            if (*m.values) out += "; one of: " + valuesText(m.values);
            out += "\n";
        }
    }
    return out;
}

}  // namespace quorvel::cli
