#pragma once
// A header built from a healthy recording of the same device and settings:
// its main header and stream lists (strh, strf with codec data, vprp, strn)
// and its odml list, with the counts and sizes of the damaged file's chunks.
// Refused, saying why, when the reference does not fit the data.

#include "header/HeaderBuild.h"

namespace quorvel::header {

[[nodiscard]] BuiltHeader headerFromReference(const HeaderModel& reference, const DataSurvey& survey);

}  // namespace quorvel::header
