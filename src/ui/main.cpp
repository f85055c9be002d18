// quorvel: the window that inspects and repairs AVI files.

#include <csignal>

#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    QuorvelApplication application(argc, argv);
    QuorvelApplication::setApplicationName(QStringLiteral("quorvel"));
    QuorvelApplication::setTitle(QStringLiteral("Quorvel tools"));
    runGuarded([] {
        Form1 = new TForm1();
        Form1->show();
        QuorvelApplication::exec();
    });
    delete Form1;
    return 0;
}
