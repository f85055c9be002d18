/*
 * Execute hands the last name to a replaceable chooser and stores its answer for FileName.
 */
#include "ui/TOpenDialog.h"

#include <QFileDialog>
#include <QStringList>

TOpenDialog::TOpenDialog(QWidget* parent) : QObject(parent), owner_(parent), chooser_(chooseWithFileDialog) {}

bool TOpenDialog::Execute() {
    const std::optional<QString> chosen = chooser_(owner_, kFilter, fileName_);
    // A cancel leaves fileName_ as it was, so the earlier choice is offered again.
    if (!chosen) return false;
    fileName_ = *chosen;
    return true;
}

std::optional<QString> chooseWithFileDialog(QWidget* parent, const QString& filter, const QString& lastFile) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets a name through that does not exist; ExistingFile would refuse it.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // The filter shows by its name alone, "AVI video file".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Empty before the first choice, when there is nothing to preselect.
    if (!lastFile.isEmpty()) dialog.selectFile(lastFile);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}
