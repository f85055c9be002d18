// quorvel-make-icons DIR SIZE...: writes the window's icon into DIR as the
// hicolor theme lays it out, one PNG for each SIZE.

#include <QDir>
#include <QGuiApplication>
#include <QString>

#include <cstdio>

#include "ui/WindowIcon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quorvel-make-icons DIR SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "quorvel-make-icons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir) ||
            !windowIconImage(size).save(dir + QStringLiteral("/org.quorvel.Quorvel.png"), "PNG")) {
            std::fprintf(stderr, "quorvel-make-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
