#pragma once
// The save dialog for "Save as...": a new AVI file's full path, or nothing
// when cancelled.

#include <QString>

#include <optional>

class QWidget;

namespace quorvel::ui {

[[nodiscard]] std::optional<QString> chooseSaveAs(QWidget* parent, const QString& title);

}  // namespace quorvel::ui
