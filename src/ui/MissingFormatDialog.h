#pragma once
// The small dialog for a recording whose header is lost and whose data does
// not tell its frame rate or its PCM audio format: it asks for exactly what
// is missing, with the usual choices, or lets the user choose a healthy
// recording of the same camera and settings instead.

#include <QDialog>

#include "header/HeaderFromData.h"

class QComboBox;
class QSpinBox;

namespace quorvel::ui {

struct MissingFormatAnswer {
    enum class Choice { Cancel, Formats, Reference };
    Choice choice = Choice::Cancel;
    header::DataOptions options;  // Formats: what was given
};

// The frame rates offered, as the menu shows them; the header records each as
// `quorvel-cli fix --fps` reads the same text (29.97 as 30000/1001).
inline constexpr const char* kFrameRates[] = {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
inline constexpr unsigned kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
inline constexpr unsigned kPcmBits[] = {8, 16, 24, 32};

class MissingFormatDialog : public QDialog {
    Q_OBJECT
public:
    MissingFormatDialog(bool needFrameRate, bool needPcm, QWidget* parent);

    // What the fields hold now.
    [[nodiscard]] header::DataOptions options() const;
    [[nodiscard]] bool referenceChosen() const noexcept { return reference_; }

    QComboBox* frameRate = nullptr;  // null when not asked for
    QComboBox* pcmRate = nullptr;
    QSpinBox* pcmChannels = nullptr;
    QComboBox* pcmBits = nullptr;

    static inline const QString kTitle = QStringLiteral("What the recording does not tell");
    static inline const QString kReferenceButton = QStringLiteral("Choose a healthy recording instead...");

private:
    bool reference_ = false;
};

// Shows the dialog modally.
[[nodiscard]] MissingFormatAnswer askMissingFormat(QWidget* parent, bool needFrameRate, bool needPcm);

}  // namespace quorvel::ui
