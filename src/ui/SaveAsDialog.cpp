#include "ui/SaveAsDialog.h"

#include <QFileDialog>

namespace quorvel::ui {

std::optional<QString> chooseSaveAs(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("AVI video file (*.avi)"));
    dialog.setDefaultSuffix(QStringLiteral("avi"));
    // The copy is made only where no file is: an existing one is refused, not replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace quorvel::ui
