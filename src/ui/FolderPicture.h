#pragma once
// The 16 x 16 open-folder picture of the browse button, and its greyed copy
// for the disabled state.

#include <QImage>

[[nodiscard]] QImage openFolderPicture();
[[nodiscard]] QImage greyedPicture(const QImage& picture);
