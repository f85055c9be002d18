/*
 * Puts the class name into each %1 of one template, so the rules apply to that class and its
 * subclasses.
 */
#include "ui/FlatFrameStyle.h"

QString flatFrameStyleSheet(const char* className) {
    return QStringLiteral("%1 { border: 1px solid rgb(160, 150, 131); padding: 1px; background: palette(base); }"
                          " %1:hover, %1:focus { background: white; }")
        .arg(QLatin1String(className));
}
