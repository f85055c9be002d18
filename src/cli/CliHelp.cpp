// The help texts of quorvel-cli: one per command and one for all.

#include "cli/CliArguments.h"
#include "cli/JsonSchema.h"

namespace quorvel::cli {

namespace {

// The usage lines stand here and again at the head of each command's branch in helpText, so a
// changed option has to be edited in both places. The text blocks of this file end in a newline,
// which lets a joined "\n" make exactly one blank line between two of them.
constexpr const char* kSynopsis =
    "Usage: quorvel-cli inspect [--json] FILE...\n"
    "       quorvel-cli check [--json] [--keep-sync] [-r] [-j N] [HEADER OPTIONS] FILE|DIR...\n"
    "       quorvel-cli fix [--json] [--no-undo] [--dry-run] [--keep-sync] [--log full] [-r] [-j N] [HEADER OPTIONS]\n"
    "                       FILE|DIR...\n"
    "       quorvel-cli fix [HEADER OPTIONS] --output NEW.avi FILE\n"
    "       quorvel-cli undo [--json] [-r] [-j N] FILE|DIR...\n"
    "       quorvel-cli help [COMMAND|json] | --help | --version\n";

// The description starts in the tenth column in all four command blocks, so that they line up as
// one table when usageText joins them.
constexpr const char* kInspect =
    "inspect  shows whether each FILE is an AVI file and how long its video is.\n";

constexpr const char* kCheck =
    "check    works out what a repair of each FILE would change, and writes nothing\n"
    "         (fix --dry-run does the same). A recording whose header is lost is told\n"
    "         what fix needs to rebuild it.\n";

// The closing stderr line comes from reportRun, or from printError after a failure. With --json a
// successful repair has it in the "result" member instead.
constexpr const char* kFix =
    "fix      rebuilds the index of each FILE in place and corrects its header\n"
    "         counts; a file that is already healthy is left as it is. The\n"
    "         temporary index is made in the current directory (else beside FILE,\n"
    "         else in $TMPDIR). The old bytes go to FILE.undo first (not with\n"
    "         --no-undo); deleting FILE.undo accepts the repair. Each file ends\n"
    "         with one line on stderr that says what was wrong and what was done,\n"
    "         or why not and what to do. Repeats of one \"Found invalid data at\"\n"
    "         line are told once with their count; --log full prints every line.\n";

constexpr const char* kUndo =
    "undo     puts each FILE back as it was before its first repair and removes\n"
    "         FILE.undo.\n";

constexpr const char* kKeepSync =
    "--keep-sync (check, fix) keeps audio and video in sync where invalid data lies\n"
    "between two chunks: what it held (from the old index, a wrong size field, or\n"
    "an estimate) stands in the new index and in its place as empty video frames\n"
    "and silence; a chunk whose size field is wrong keeps its true size.\n";

constexpr const char* kHeaderOptions =
    "A recording whose header is lost (a blank or garbled head in front of its\n"
    "data chunks) gets a new one. HEADER OPTIONS (check, fix):\n"
    "  --reference GOOD.avi   take the header of a healthy recording of the same\n"
    "                         device and settings\n"
    "  --fps RATE             the frame rate (25, 29.97, 30000/1001) where the\n"
    "                         data carries none\n"
    "  --audio pcm:RATE:CHANNELS:BITS   the format of PCM audio\n"
    "  --audio aac:RATE:CHANNELS        AAC-LC audio of that rate and channels\n"
    "  --output NEW.avi       (fix) write the repaired recording to NEW.avi, FILE\n"
    "                         is left as it is; nothing is left at NEW.avi when\n"
    "                         the repair fails\n";

// The name test is hasAviName, which looks at the last three characters and needs no dot, so
// CLIP.AVI and clipavi both count. It is applied to the entries of a folder; a file named on the
// command line is taken whatever its ending.
constexpr const char* kBatch =
    "A DIR stands for the AVI files in it (names ending in avi, any case), in\n"
    "name order; -r (--recursive) takes those of its sub-folders too. With\n"
    "several files each gets a block of its own, and a tally line ends the run.\n"
    "-j N (--jobs N) works on N files side by side; the output stays one whole\n"
    "block per file, in name order.\n"
    "--json prints one JSON object per FILE, each on a line of its own (JSON\n"
    "Lines); 'quorvel-cli help json' shows every member. Use -- before file\n"
    "names that begin with a dash.\n";

// The digits are typed out, so they have to stay equal to the constants in ExitStatus.h, and the
// last sentence has to agree with batchStatus. For files that end with 3, 4 and 1 in that order
// the ranks are 1, 2 and 2: 4 replaces 3, but 1 does not replace 4, because an equal rank keeps
// the earlier status. The run ends with 4.
constexpr const char* kExit =
    "Exit status: 0 success (check: healthy; fix: repaired or already healthy;\n"
    "undo: restored); 1 check: a repair is needed; fix, undo: not done (a read-only\n"
    "file, no temporary index, a failed write, a lost header that needs options,\n"
    "no undo file of a FILE named; stderr says why); inspect: some file has no\n"
    "video; 2 usage error; 3 not an AVI file with video (left untouched), or it\n"
    "cannot be repaired (no movi list); 4 no such file; 5 in use by another\n"
    "repair, undo or check, or still being written by another program; 130\n"
    "interrupted (the file is left as it was). With several files: 130, else the\n"
    "first of 1, 4 and 5, else 3, else 0.\n";

}  // namespace

// The four command blocks follow each other without a gap; the longer sections are set apart by
// blank lines.
std::string usageText() {
    // The chain has to start with a std::string, since two const char pointers cannot be added.
    return std::string(kSynopsis) + "\n" + kInspect + kCheck + kFix + kUndo + "\n" + kKeepSync + "\n" + kHeaderOptions +
           "\n" + kBatch +
           "\n" + kExit;
}

std::string helpText(const std::string& topic) {
    if (topic.empty()) return usageText();
    if (topic == "json") return jsonSchemaText();
    // Begins with a newline because the block before it has already ended its own line. The
    // inspect text takes kExit alone, as its usage line offers neither folders nor jobs.
    const std::string options = std::string("\n") + kBatch + "\n" + kExit;
    if (topic == "inspect") return "Usage: quorvel-cli inspect [--json] FILE...\n\n" + std::string(kInspect) + "\n" + kExit;
    if (topic == "check") {
        return "Usage: quorvel-cli check [--json] [--keep-sync] [-r] [-j N] [HEADER OPTIONS] FILE|DIR...\n\n" +
               std::string(kCheck) + "\n" + kKeepSync + "\n" + kHeaderOptions + options;
    }
    if (topic == "fix") {
        return "Usage: quorvel-cli fix [--json] [--no-undo] [--dry-run] [--keep-sync] [--log full] [-r] [-j N] "
               "[HEADER OPTIONS] FILE|DIR...\n       quorvel-cli fix [HEADER OPTIONS] --output NEW.avi FILE\n\n" +
               std::string(kFix) + "\n" + kKeepSync + "\n" + kHeaderOptions + options;
    }
    if (topic == "undo") return "Usage: quorvel-cli undo [--json] [-r] [-j N] FILE|DIR...\n\n" + std::string(kUndo) + options;
    // Empty text marks an unknown topic. Names are compared exactly, so "Fix" ends here just as
    // "version" does.
    return {};
}

}  // namespace quorvel::cli
