#pragma once
// The main window: the file name with its browse button, the panel that shows
// the format and the video length, the "Fixed" and "Stop" commands, the
// progress gauge and the log. It runs the inspection when the name changes and
// the rebuild on "Fixed", and keeps the three fields that outlive a command.
// Once a repair has left an undo file, the log's context menu offers to take
// the repair back.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/TEncartaGauge.h"
#include "ui/TFlatButton.h"
#include "ui/TFlatEdit.h"
#include "ui/TFlatMemo.h"
#include "ui/TFlatSpeedButton.h"
#include "ui/TLabel.h"
#include "ui/TOpenDialog.h"
#include "ui/TPanel.h"
#include "ui/LostHeaderRepair.h"

namespace quorvel::inspect {
struct InspectionResult;
}
namespace quorvel::rebuild {
struct RebuildOptions;
}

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

    void viewClick(QObject* Sender);
    void fnameChange(QObject* Sender);
    void rebuildClick(QObject* Sender);
    void stopbuttonClick(QObject* Sender);
    // "Undo the repair" in the log's context menu: puts the named file back as
    // it was before its repair; the outcome, or why it was refused, goes to the log.
    void undoRepairClick(QObject* Sender);

    static constexpr const char* kUndoEntry = "Undo the repair";
    // "Repair keeping audio and video in sync" in the log's context menu,
    // offered with "Fixed": the same repair with the streams kept in sync
    // across the stretches of invalid data.
    void keepSyncRepairClick(QObject* Sender);
    static constexpr const char* kKeepSyncEntry = "Repair keeping audio and video in sync";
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

private:
    void setUpFrame();
    void createControls();
    void wireEvents();
    void applyInspection(const quorvel::inspect::InspectionResult& result);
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

    bool rebuildRunning_ = false;
    bool keepSyncRequested_ = false;  // the next rebuildClick keeps the streams in sync
    bool inspectionPending_ = false;  // fname changed during a rebuild
    bool closePending_ = false;       // the window was closed during a rebuild
    std::optional<quorvel::ui::LostHeaderFinding> lostHeader_;  // of the last inspection
};

// The one window of the program, created at start.
extern TForm1* Form1;
