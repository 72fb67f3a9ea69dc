#pragma once
// The wizard's processing window: what runs (its caption), the server's output lines, a progress
// bar (per table in a backup or restore, busy in validation and repair) and Cancel, which only a
// validation honours.

#include <QDialog>
#include <functional>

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

    // Called when Cancel is pressed while an operation runs.
    std::function<void()> OnCancel;

    QPlainTextEdit* memoStatus = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void btnCancelClick();
    QLabel* lblPleaseWait_ = nullptr;
    QLabel* imgAnimation_ = nullptr;
};
