// quorvel [FILE]: the window that inspects and repairs AVI files. A file
// name given, as a file manager's "open with" does, goes into fname as if
// typed, so it is inspected at once.

#include <csignal>

#include "ui/AppStart.h"
#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    QuorvelApplication application(argc, argv);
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
