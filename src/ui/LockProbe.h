#pragma once
// Whether another repair or undo (in any process) holds a recording's lock
// now, found without taking a lock of our own.

#include <string>

namespace quorvel::ui {

[[nodiscard]] bool heldByAnotherRun(const std::string& path);

}  // namespace quorvel::ui
