#pragma once
// The main window: the file name with its browse button, the panel that shows
// the format and the video length, the "Fixed" and "Stop" commands, the
// progress gauge and the log. It runs the inspection when the name changes and
// the rebuild on "Fixed", and keeps the three fields that outlive a command.
// Once a repair has left an undo file, the log's context menu offers to take
// the repair back.
//
// Beyond the design, in its free space: the panel's lower half shows the
// check's verdict on the named file; right of "Stop", "Undo" takes the last
// repair back and "Save as..." writes the repaired recording to a new file;
// several files or a folder dropped on the window are repaired one after
// another; Return in the edit runs "Fixed", Escape stops a run.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/TEncartaGauge.h"
#include "ui/TFlatButton.h"
#include "ui/TFlatEdit.h"
#include "ui/TFlatMemo.h"
#include "ui/TFlatSpeedButton.h"
#include "ui/TLabel.h"
#include "ui/TOpenDialog.h"
#include "ui/TPanel.h"
#include "ui/LostHeaderRepair.h"
#include "ui/MissingFormatDialog.h"

namespace quorvel::inspect {
struct InspectionResult;
}
namespace quorvel::rebuild {
struct RebuildOptions;
struct RebuildReport;
struct CheckReport;
enum class RebuildOutcome;
}
namespace quorvel::header {
struct HeaderSource;
}
namespace quorvel::ui {
class VerdictCheck;
}

class QLabel;
class QTimer;

class QMenu;
class QMimeData;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The components of the window, in the design's order.
    TFlatEdit* fname;
    TFlatSpeedButton* view;
    TFlatButton* rebuild;
    TPanel* Panel1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TFlatMemo* FlatMemo1;
    TEncartaGauge* jd;
    TFlatButton* stopbutton;
    TOpenDialog* OpenDialog1;
    // Beyond the design.
    QLabel* verdictLabel;        // the check's verdict, in the panel's lower half
    TFlatButton* undobutton;     // "Undo", right of "Stop"
    TFlatButton* saveasbutton;   // "Save as...", right of "Undo"

    void viewClick(QObject* Sender);
    void fnameChange(QObject* Sender);
    void rebuildClick(QObject* Sender);
    void stopbuttonClick(QObject* Sender);
    // "Undo the repair" in the log's context menu: puts the named file back as
    // it was before its repair; the outcome, or why it was refused, goes to the log.
    void undoRepairClick(QObject* Sender);

    // "Undo": the same as the log's menu entry.
    void undobuttonClick(QObject* Sender);
    // "Save as...": the repair written to a new file chosen in a save dialog,
    // the named file left as it is (as `quorvel-cli fix --output`).
    void saveasbuttonClick(QObject* Sender);
    // Repairs the files one after another: per file its log lines and its
    // summary, healthy files left alone, a tally at the end; "Stop" ends the
    // batch after the current file is left as it was.
    void repairFiles(const std::vector<std::string>& files);

    static constexpr const char* kUndoEntry = "Undo the repair";
    // "Repair keeping audio and video in sync" in the log's context menu,
    // offered with "Fixed": the same repair with the streams kept in sync
    // across the stretches of invalid data.
    void keepSyncRepairClick(QObject* Sender);
    static constexpr const char* kKeepSyncEntry = "Repair keeping audio and video in sync";
    static inline const QString kReferenceTitle =
        QStringLiteral("Choose a healthy recording of the same camera and settings");
    static inline const QString kSaveAsTitle = QStringLiteral("Save the repaired recording as...");

    // The dialogs beyond the design; tests put their own in place.
    std::function<std::optional<QString>()> saveAsDialog;
    std::function<quorvel::ui::MissingFormatAnswer(bool needFrameRate, bool needPcm)> missingFormatDialog;

    // Whether the check behind the verdict line is still running.
    [[nodiscard]] bool verdictPending() const;
    // The Undo button's state worked out again: after a run elsewhere, say.
    void refreshUndoButton();
    // Whether the log's menu offers kUndoEntry: the named file has an undo
    // file and no repair runs.
    [[nodiscard]] bool undoOffered() const;

    bool stopRequested = false;
    std::int32_t videoScale = 0;
    std::int32_t videoRate = 0;

    // The text of fname as a file-system name.
    [[nodiscard]] std::string namedFile() const;

    // Whether a rebuild is under way (its handler has not returned yet).
    [[nodiscard]] bool rebuildRunning() const noexcept { return rebuildRunning_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // A single local file dropped on the window goes into fname as if typed.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUpFrame();
    void createControls();
    void wireEvents();
    void createAdditions();
    void wireAdditions();
    void placeOnScreen();
    void applyInspection(const quorvel::inspect::InspectionResult& result);
    void startVerdict(const std::string& path);
    void showVerdict(const std::string& path, const quorvel::rebuild::CheckReport& report);
    // The header source for a lost header: the data alone, formats the user
    // gives, or a reference recording; false (with its log line) when cancelled.
    [[nodiscard]] bool askHeaderSource(quorvel::header::HeaderSource& source);
    // One run on `target` through the window's operations.
    quorvel::rebuild::RebuildOutcome runOn(const std::string& target, const quorvel::rebuild::RebuildOptions& options,
                                           quorvel::rebuild::RebuildReport& report);
    // The plain-words line after "Fixed OK" for `target`.
    void addSummary(const std::string& target, const quorvel::rebuild::RebuildReport& report,
                    const std::string& lengthBefore, bool headerRebuilt);
    // What the window says after a run that did not end with "Fixed OK".
    void explainFailure(quorvel::rebuild::RebuildOutcome outcome, const quorvel::rebuild::RebuildReport& report);
    // A copy with the repair in it at `target` (which must not exist).
    [[nodiscard]] bool writeCopy(const std::string& source, const std::string& target);
    // One file of a batch; see repairFiles.
    enum class BatchStep { Repaired, Healthy, NotRepaired, Skipped, Stopped };
    BatchStep repairInBatch(const std::string& file);
    [[nodiscard]] bool undoUsable(const std::string& path) const;
    // The window's entries in the log's context menu, after its standard ones.
    void addLogMenuEntries(QMenu& menu);
    void addUndoEntry(QMenu& menu);
    void addKeepSyncEntry(QMenu& menu);
    // A file that is no AVI to the inspection but holds data chunks: a
    // recording whose header is lost. Says what was found and offers "Fixed".
    void offerLostHeader(const std::string& path);
    // The new header for "Fixed" on such a recording, from the data or from a
    // reference recording the open dialog asks for; false (with its log
    // line) when there is none.
    [[nodiscard]] bool prepareLostHeader(quorvel::rebuild::RebuildOptions& options);
    // What a rebuild's end owes: the inspection and the close deferred during it.
    void afterRebuild();
    // The local file a drop carries, or an empty text when it carries anything else.
    [[nodiscard]] static QString droppedFile(const QMimeData* data);
    // The files of a drop of several files or of folders (a folder's AVI
    // files, by name); empty for a single file or anything else.
    [[nodiscard]] static std::vector<std::string> droppedBatch(const QMimeData* data);

    bool rebuildRunning_ = false;
    bool keepSyncRequested_ = false;  // the next rebuildClick keeps the streams in sync
    bool inspectionPending_ = false;  // fname changed during a rebuild
    bool closePending_ = false;       // the window was closed during a rebuild
    std::optional<quorvel::ui::LostHeaderFinding> lostHeader_;  // of the last inspection
    quorvel::ui::VerdictCheck* verdictCheck_ = nullptr;
    std::string checkedPath_;                    // the file of the last verdict shown
    std::optional<std::uint64_t> framesRecorded_;  // its dwTotalFrames, as the check read it
    QTimer* lockWatch_ = nullptr;                // looks for runs elsewhere now and then
    bool lockedElsewhere_ = false;
    bool undoUsable_ = false;                    // of the named file, as last found
    bool placed_ = false;                        // moved inside the screen once shown
    bool placedFramed_ = false;                  // and once more when first active, its frame known
};

// The one window of the program, created at start.
extern TForm1* Form1;
