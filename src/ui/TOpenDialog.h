#pragma once
// The file-open dialog of the window: one filter, shown as "AVI video file"
// and listing only "*.avi" names; it remembers the file last chosen and offers
// it the next time. It does not insist that the chosen file exist. Several
// files may be chosen at once (FileNames); FileName is the first.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class TOpenDialog : public QObject {
    Q_OBJECT
public:
    // Asks the user for a file: the full path chosen, or nothing when cancelled.
    // Tests put their own in place of the modal dialog.
    using Chooser = std::function<std::optional<QString>(QWidget* parent, const QString& filter,
                                                         const QString& lastFile)>;
    // The same for one or more files.
    using FilesChooser = std::function<std::optional<QStringList>(QWidget* parent, const QString& filter,
                                                                  const QString& lastFile)>;

    static inline const QString kFilter = QStringLiteral("AVI video file (*.avi)");

    explicit TOpenDialog(QWidget* parent);

    // Shows the dialog modally; false when the user cancelled it. A title
    // names what to choose where the window asks for something else than
    // the file to repair; the design's dialog has none.
    bool Execute(const QString& title = {});
    // The title of the dialog being shown.
    [[nodiscard]] QString Title() const { return title_; }
    [[nodiscard]] QString FileName() const { return fileName_; }
    [[nodiscard]] QStringList FileNames() const { return fileNames_; }

    void setChooser(Chooser chooser);
    void setChooser(FilesChooser chooser) { chooser_ = std::move(chooser); }

private:
    QWidget* owner_;
    QString fileName_;
    QStringList fileNames_;
    QString title_;
    FilesChooser chooser_;
};

// The modal file dialog itself.
[[nodiscard]] std::optional<QStringList> chooseWithFileDialog(QWidget* parent, const QString& filter,
                                                          const QString& lastFile, const QString& title = {});
