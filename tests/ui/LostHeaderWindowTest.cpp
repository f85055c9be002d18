// The window and a recording whose header is lost (zeros from the start of
// the file to its first chunk): the inspection says what it found and offers
// "Fixed", which rebuilds the header from the data where that is enough and
// otherwise asks for a reference recording with the open dialog. Clips made
// by ffmpeg. With QUORVEL_SCREENSHOT_DIR set, the window's pictures are kept
// there.

#include <QtTest>

#include <filesystem>
#include <memory>

#include "rebuild/state/LogLines.h"
#include "support/Ffmpeg.h"
#include "support/MediaReaders.h"
#include "support/TempDir.h"
#include "ui/Unit1.h"

using namespace quorvel::test;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Zeros over everything in front of the first chunk behind "movi".
void loseHeader(const std::string& path) {
    Bytes b = readFile(path);
    const RiffLayout layout = readRiffLayout(b);
    std::fill(b.begin(), b.begin() + long(layout.moviStart + 4), std::uint8_t(0));
    writeFile(path, b);
}

std::string probeVideo(const std::string& path) {
    return commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate"
                         " -of csv=p=0 " + shellQuote(path));
}

void keepPicture(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("QUORVEL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QVERIFY(w.grab().save(QString::fromLocal8Bit(dir) + "/" + name));
}

}  // namespace

class LostHeaderWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<TForm1> form_;
    int dialogsShown_ = 0;
    std::optional<QString> dialogAnswer_;

    QString path(const char* name) const { return q(dir_->file(name)); }

    // Loses the recording's header and names it in the window, which must
    // offer "Fixed" for it; returns the damaged bytes.
    Bytes offerWithHeaderLost(const std::string& rec, const char* length) {
        loseHeader(rec);
        TForm1& f = *form_;
        f.fname->setText(q(rec));
        [&] {
            QCOMPARE(f.Label2->caption(), QStringLiteral("Header lost"));
            QCOMPARE(f.Label4->caption(), QString::fromLatin1(length));
            QVERIFY(f.rebuild->isEnabled());
        }();
        return readFile(rec);
    }

private slots:
    void init() {
        if (!haveFfmpeg()) QSKIP("ffmpeg is not installed");
        dir_ = std::make_unique<TempDir>();
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        dialogsShown_ = 0;
        dialogAnswer_.reset();
        form_->OpenDialog1->setChooser([this](QWidget*, const QString&, const QString&) {
            ++dialogsShown_;
            return dialogAnswer_;
        });
        // Where the data lacks only formats, the window asks for them first;
        // these tests choose a reference recording instead.
        form_->missingFormatDialog = [](bool, bool) {
            return quorvel::ui::MissingFormatAnswer{quorvel::ui::MissingFormatAnswer::Choice::Reference, {}};
        };
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        form_.reset();
        dir_.reset();
    }

    // H.264 carries its frame size and rate: no reference is needed.
    void fromTheDataAlone() {
        const std::string rec = dir_->file("rec.avi");
        QVERIFY(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                           "-c:v libx264 -pix_fmt yuv420p " + shellQuote(rec)) == 0);
        const std::string before = probeVideo(rec);
        const Bytes damaged = offerWithHeaderLost(rec, "0:0:2");
        TForm1& f = *form_;
        const QStringList found = f.FlatMemo1->lines();
        QVERIFY(found.first().startsWith("Header: lost; data chunks from offset "));
        QVERIFY(found.filter("Stream 0: video ##dc, 50 chunks").size() == 1);
        QCOMPARE(found.last(), QStringLiteral("Fixed rebuilds the header from the data"));
        keepPicture(f, "lost-header-found.png");

        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(dialogsShown_, 0);
        QCOMPARE(f.FlatMemo1->lines().at(f.FlatMemo1->lineCount() - 2), q(quorvel::rebuild::kLineFixed));
        // Inspected again: an AVI file now.
        QCOMPARE(f.Label2->caption(), QStringLiteral("AVI File"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:2"));
        keepPicture(f, "lost-header-fixed.png");
        QCOMPARE(probeVideo(rec), before);
        QCOMPARE(ffprobePackets(rec, 0), 50);

        QCOMPARE(runCommand(std::string(QUORVEL_CLI_PATH) + " undo " + shellQuote(rec) + " >/dev/null"), 0);
        QVERIFY(readFile(rec) == damaged);
    }

    // MJPEG and PCM carry no frame rate and no audio format: "Fixed" asks for
    // a reference; cancelled, and one that does not fit, leave the file as it is.
    void withAReferenceRecording() {
        const std::string rec = dir_->file("rec.avi");
        const std::string ref = dir_->file("ref.avi");
        const std::string other = dir_->file("other.avi");
        ClipSettings clip;
        QVERIFY(makeClip(rec, clip));
        clip.seconds = 1;
        QVERIFY(makeClip(ref, clip));
        clip.videoCodec = "mpeg4";
        QVERIFY(makeClip(other, clip));
        const std::string before = probeVideo(rec);
        const Bytes damaged = offerWithHeaderLost(rec, "0:0:0");
        TForm1& f = *form_;
        QVERIFY(f.FlatMemo1->lines().last().endsWith("Fixed asks for a recording of the same camera and settings"));
        keepPicture(f, "lost-header-needs-reference.png");

        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(dialogsShown_, 1);
        QCOMPARE(f.FlatMemo1->lines().last(), QStringLiteral("No recording chosen: the file is unchanged"));
        QVERIFY(readFile(rec) == damaged);
        QVERIFY(f.rebuild->isEnabled());

        dialogAnswer_ = q(other);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QVERIFY(f.FlatMemo1->lines().last().startsWith("The header cannot be rebuilt: "));
        QVERIFY(readFile(rec) == damaged);

        dialogAnswer_ = q(ref);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(dialogsShown_, 3);
        QCOMPARE(f.FlatMemo1->lines().at(f.FlatMemo1->lineCount() - 2), q(quorvel::rebuild::kLineFixed));
        QCOMPARE(f.Label2->caption(), QStringLiteral("AVI File"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:2"));
        QCOMPARE(probeVideo(rec), before);
        QCOMPARE(ffmpegDecodeErrors(rec), std::string());
    }

    // An audio-only recording has its header: the window offers no repair of a lost one.
    void anAudioOnlyFileIsNoLostHeader() {
        const std::string rec = dir_->file("sound.avi");
        QVERIFY(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=2 -c:a libmp3lame " + shellQuote(rec)) == 0);
        const Bytes before = readFile(rec);
        TForm1& f = *form_;
        f.fname->setText(q(rec));
        QCOMPARE(f.Label2->caption(), QStringLiteral("Unknow"));
        QVERIFY(!f.rebuild->isEnabled());
        QVERIFY(f.FlatMemo1->lines().filter("lost").isEmpty());
        QVERIFY(readFile(rec) == before);
    }

    // Bytes that hold no data chunks stay what they are to the window.
    void noAviAtAll() {
        Bytes noise(8192);
        std::uint32_t x = 12345;
        for (std::uint8_t& b : noise) b = std::uint8_t((x = x * 1103515245 + 12345) >> 16);
        writeFile(dir_->file("noise.avi"), noise);
        TForm1& f = *form_;
        f.fname->setText(path("noise.avi"));
        QCOMPARE(f.Label2->caption(), QStringLiteral("Unknow"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:0"));
        QVERIFY(!f.rebuild->isEnabled());
        QVERIFY(f.FlatMemo1->lines().isEmpty());
    }
};

QTEST_MAIN(LostHeaderWindowTest)
#include "LostHeaderWindowTest.moc"
