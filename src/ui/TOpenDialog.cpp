/*
 * Asks for files to open through a replaceable chooser and remembers the last choice. Execute
 * passes the chooser the first file of that choice, so the dialog starts from it. By default the
 * chooser runs the modal Qt dialog, where a cancel and an empty selection both come back as
 * nullopt.
 */
#include "ui/TOpenDialog.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QStringList>

TOpenDialog::TOpenDialog(QWidget* parent)
    : QObject(parent), owner_(parent), chooser_([this](QWidget* owner, const QString& filter, const QString& last) {
          // Reads title_ when called, not when constructed, so Execute must set it first.
          return chooseWithFileDialog(owner, filter, last, title_);
      }) {}

void TOpenDialog::setChooser(Chooser chooser) {
    // Wraps a single-file chooser as a list of one; a cancel stays nullopt.
    chooser_ = [one = std::move(chooser)](QWidget* owner, const QString& filter, const QString& last) {
        const std::optional<QString> file = one(owner, filter, last);
        return file ? std::optional<QStringList>(QStringList{*file}) : std::nullopt;
    };
}

bool TOpenDialog::Execute(const QString& title) {
    title_ = title;
    const std::optional<QStringList> chosen = chooser_(owner_, kFilter, fileName_);
    title_.clear();
    if (!chosen || chosen->isEmpty()) return false;
    // Reached only with a non-empty choice, so a cancel keeps the previous names.
    fileNames_ = *chosen;
    fileName_ = chosen->first();
    return true;
}

std::optional<QStringList> chooseWithFileDialog(QWidget* parent, const QString& filter, const QString& lastFile,
                                            const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // The filter shows by its name alone, "AVI video file".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!lastFile.isEmpty()) dialog.selectFile(lastFile);
    // Several files at once, where the dialog is Qt's own; a name typed need
    // still not exist.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        const QString name = view->objectName();
        if (name == QLatin1String("listView") || name == QLatin1String("treeView")) {
            // AnyFile alone allows one selection, so this must follow setFileMode.
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files;
}
