/*
 * Asks for the formats a lost header's data leaves open. The constructor builds fields only for
 * what is missing and leaves the other pointers null; options() goes by those nulls to decide what
 * to fill in. Each list is filled from a constant table in order, so the chosen index leads back
 * to the table entry. askMissingFormat() runs the dialog modally and turns the way it was closed
 * into one of three answers.
 */
#include "ui/MissingFormatDialog.h"

#include "header/DataOptionText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

QComboBox* choices(QWidget* parent, const QStringList& items, int current) {
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

// The end pointer is one past the last number, as std::end gives it.
QStringList numbers(const unsigned* begin, const unsigned* end) {
    QStringList out;
    for (const unsigned* n = begin; n != end; ++n) out << QString::number(*n);
    return out;
}

}  // namespace

MissingFormatDialog::MissingFormatDialog(bool needFrameRate, bool needPcm, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("The recording's header is lost, and its data does not tell everything a new one needs. "
                       "Give what the camera recorded with:"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    if (needFrameRate) {
        QStringList rates;
        for (const char* text : kFrameRates) rates << QString::fromLatin1(text);
        frameRate = choices(this, rates, 2);  // 25
        form->addRow(QStringLiteral("Frame rate (frames per second):"), frameRate);
    }
    if (needPcm) {
        // The 6 is a position in kPcmRates, not a rate: an entry put in before 48000 would move
        // the default to 44100.
        pcmRate = choices(this, numbers(std::begin(kPcmRates), std::end(kPcmRates)), 6);  // 48000
        pcmChannels = new QSpinBox(this);
        pcmChannels->setRange(1, 8);
        pcmChannels->setValue(2);
        pcmBits = choices(this, numbers(std::begin(kPcmBits), std::end(kPcmBits)), 1);  // 16
        form->addRow(QStringLiteral("PCM audio sample rate (Hz):"), pcmRate);
        form->addRow(QStringLiteral("PCM audio channels:"), pcmChannels);
        form->addRow(QStringLiteral("PCM audio bits per sample:"), pcmBits);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with ActionRole neither accepts nor rejects the dialog by itself, hence its own
    // connection below.
    QPushButton* reference = buttons->addButton(kReferenceButton, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(reference, &QPushButton::clicked, this, [this] {
        // Set before accept(), so that the flag is there when exec() returns; it alone tells this
        // way out from OK.
        reference_ = true;
        accept();
    });
    layout->addWidget(buttons);
}

header::DataOptions MissingFormatDialog::options() const {
    header::DataOptions out;
    // Index 3 hands the parser "29.97", the same text the menu shows.
    if (frameRate) out.fps = header::parseFrameRate(kFrameRates[frameRate->currentIndex()]);
    // pcmRate stands for all three PCM fields, as they are created together.
    if (pcmRate) {
        header::PcmFormat pcm;
        pcm.sampleRate = kPcmRates[pcmRate->currentIndex()];
        pcm.channels = std::uint32_t(pcmChannels->value());
        pcm.bitsPerSample = kPcmBits[pcmBits->currentIndex()];
        out.pcm = pcm;
    }
    return out;
}

MissingFormatAnswer askMissingFormat(QWidget* parent, bool needFrameRate, bool needPcm) {
    MissingFormatDialog dialog(needFrameRate, needPcm, parent);
    MissingFormatAnswer answer;
    // Cancel and closing the window both leave the answer at its default, Choice::Cancel.
    if (dialog.exec() != QDialog::Accepted) return answer;
    answer.choice = dialog.referenceChosen() ? MissingFormatAnswer::Choice::Reference
                                             : MissingFormatAnswer::Choice::Formats;
    answer.options = dialog.options();
    return answer;
}

}  // namespace quorvel::ui
