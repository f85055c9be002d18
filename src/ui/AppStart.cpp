#include "ui/AppStart.h"

#include <QFile>

#include "ui/Unit1.h"

TForm1* createMainWindow(int argc, char** argv) {
    Form1 = new TForm1();
    // QApplication has taken its own options out of argv; one file name may stay.
    if (argc > 1) Form1->fname->setText(QFile::decodeName(argv[1]));
    return Form1;
}
