#pragma once
// Whether a file name is one the window inspects: its last three characters
// (Unicode code points of the UTF-8 text), lower-cased, are "avi".

#include <string_view>

namespace quorvel::inspect {

[[nodiscard]] bool passesNameTest(std::string_view utf8Name) noexcept;

}  // namespace quorvel::inspect
