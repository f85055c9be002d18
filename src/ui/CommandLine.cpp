#include "ui/CommandLine.h"

#include <string_view>

#include "base/Version.h"

namespace quorvel::ui {

namespace {

bool isOption(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

}  // namespace

std::string usageText() {
    return "usage: quorvel [FILE.avi]\n"
           "The window that checks and repairs AVI recordings: type or browse to a file,\n"
           "or drop files or a folder on it. For scripts and batch work: quorvel-cli --help.\n"
           "\n"
           "  -h, --help     show this text and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "The toolkit's own options (such as -platform offscreen) are taken as well.\n";
}

std::optional<CommandLineAnswer> infoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") return CommandLineAnswer{0, usageText(), {}};
        if (a == "--version") return CommandLineAnswer{0, std::string("quorvel ") + kProgramVersion + "\n", {}};
    }
    return std::nullopt;
}

std::optional<CommandLineAnswer> unknownOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (isOption(a)) {
            return CommandLineAnswer{2, {}, "quorvel: unknown option '" + std::string(a) + "' (see quorvel --help)\n"};
        }
    }
    return std::nullopt;
}

}  // namespace quorvel::ui
