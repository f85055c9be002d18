#include "ui/TOpenDialog.h"

#include <QFileDialog>
#include <QStringList>

TOpenDialog::TOpenDialog(QWidget* parent)
    : QObject(parent), owner_(parent), chooser_([this](QWidget* owner, const QString& filter, const QString& last) {
          return chooseWithFileDialog(owner, filter, last, title_);
      }) {}

bool TOpenDialog::Execute(const QString& title) {
    title_ = title;
    const std::optional<QString> chosen = chooser_(owner_, kFilter, fileName_);
    title_.clear();
    if (!chosen) return false;
    fileName_ = *chosen;
    return true;
}

std::optional<QString> chooseWithFileDialog(QWidget* parent, const QString& filter, const QString& lastFile,
                                            const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // The filter shows by its name alone, "AVI video file".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!lastFile.isEmpty()) dialog.selectFile(lastFile);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}
