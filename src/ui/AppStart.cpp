#include "ui/AppStart.h"

#include <QFile>

#include <cstring>

#include "ui/Unit1.h"

TForm1* createMainWindow(int argc, char** argv) {
    Form1 = new TForm1();
    // QApplication has taken its own options out of argv; one file name may
    // stay, behind "--" when it begins with '-'.
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
    if (first < argc) Form1->fname->setText(QFile::decodeName(argv[first]));
    return Form1;
}
