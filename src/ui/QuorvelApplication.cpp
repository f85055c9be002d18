/*
 * Qt delivers events through notify(), where an exception from a handler is caught, turned into
 * text and shown in a modal box. The title is one string for the whole process, so the static
 * methods need no application object to read it.
 */
#include "ui/QuorvelApplication.h"

#include <QMessageBox>

#include "ui/ErrorText.h"

namespace {

QString& title() {
    static QString value;
    return value;
}

}  // namespace

QuorvelApplication::QuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString QuorvelApplication::Title() { return title(); }

void QuorvelApplication::setTitle(const QString& value) { title() = value; }

bool QuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
        return true;
    }
}

void QuorvelApplication::showCurrentException() {
    QString message;
    try {
        // Throws the current exception again to learn its type; without one being handled, this
        // ends the program.
        throw;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ShowException(message);
}

void QuorvelApplication::ShowException(const QString& message) {
    QMessageBox box(QMessageBox::Critical, Title(), errorBoxText(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
