#pragma once
// The wizard's processing window: what runs (its caption), the server's output lines, a progress
// bar (per table in a backup or restore, busy in validation and repair) and Cancel, which only a
// validation honours.

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmProcessing : public QDialog {
public:
    explicit TfrmProcessing(QWidget* parent = nullptr);

    // Shows the window for an operation: caption, empty memo, bar at 0, button "Cancel".
    void Start(const QString& caption, bool cancellable);
    void ClearStatus();
    void AddStatus(const QString& line);
    void SetCloseCaption();
    // 0..100, or -1 while the end is unknown (a busy bar).
    void SetProgress(int percent);

    // From the working thread: a line of output and a progress value. They reach the window in
    // batches, at most one every kBatchMs, so a backup's thousands of lines cost a few dozen
    // repaints instead of one each, and the work never waits for the window.
    void PostStatus(const QString& line);
    void PostProgress(int percent);
    // On the window's thread, when the work has ended: shows whatever still waits.
    void Flush();
    static constexpr int kBatchMs = 50;

    // Called when Cancel is pressed while an operation runs.
    std::function<void()> OnCancel;

    QPlainTextEdit* memoStatus = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void btnCancelClick();
    void PostDrain();  // with pendingMutex_ held
    void Drain();

    std::mutex pendingMutex_;
    QStringList pendingLines_;
    std::vector<int> pendingProgress_;
    bool drainPosted_ = false;
    QElapsedTimer sinceDrain_;
    QLabel* lblPleaseWait_ = nullptr;
    QLabel* imgAnimation_ = nullptr;
};
