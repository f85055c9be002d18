// quorvel [FILE]: the window that inspects and repairs AVI files. A file
// name given, as a file manager's "open with" does, goes into fname as if
// typed, so it is inspected at once.

#include <csignal>
#include <cstdio>

#include "ui/AppStart.h"
#include "ui/CommandLine.h"
#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

namespace {

int answer(const quorvel::ui::CommandLineAnswer& a) {
    std::fputs(a.out.c_str(), stdout);
    std::fputs(a.err.c_str(), stderr);
    return a.status;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Printed without a display: no window is made for them.
    if (const auto info = quorvel::ui::infoOption(argc, argv)) return answer(*info);
    if (const auto foreign = quorvel::ui::foreignOption(argc, argv)) return answer(*foreign);

    QuorvelApplication application(argc, argv);
    if (const auto unknown = quorvel::ui::unknownOption(argc, argv)) return answer(*unknown);
    QuorvelApplication::setApplicationName(QStringLiteral("quorvel"));
    // Lets the desktop match the window to its entry and icon.
    QuorvelApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    QuorvelApplication::setTitle(QStringLiteral("Quorvel tools"));
    runGuarded([&] {
        createMainWindow(argc, argv)->show();
        QuorvelApplication::exec();
    });
    delete Form1;
    return 0;
}
