#pragma once
// The application object: its title, and the catching of errors that escape an
// event handler. Such an error shows in a modal error box captioned with the
// title, and the program goes on with the next event; nothing is reset.

#include <QApplication>
#include <QString>

#include <exception>

class QuorvelApplication : public QApplication {
    Q_OBJECT
public:
    QuorvelApplication(int& argc, char** argv);

    // Names the program to the user and captions its error boxes. It is not
    // made the display name: on X11 Qt would append that to every window's
    // caption.
    [[nodiscard]] static QString Title();
    static void setTitle(const QString& title);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error that is being handled (call it from inside a catch block).
    static void showCurrentException();
    // The modal error box with the message and the "." rule.
    static void ShowException(const QString& message);
};

// Runs fn; an error escaping it is shown as the application shows errors that
// escape an event handler.
template <typename Fn>
void runGuarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        QuorvelApplication::showCurrentException();
    }
}
