/*
 * Builds the processing window and brings a working thread's output into it. PostStatus and
 * PostProgress queue their values under one mutex and ask for a drain, which runs on the window's
 * thread, takes both queues together and updates the memo and the bar. Start readies the window
 * for an operation, and the caption of its single button decides whether a press cancels or
 * closes.
 */
#include "logger/vaultkeeper/forms/fProcessing.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

TfrmProcessing::TfrmProcessing(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName("frmProcessing");
    setWindowTitle("Processing");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    imgAnimation_ = new QLabel(this);
    imgAnimation_->setObjectName("aniProcessing");
    imgAnimation_->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    top->addWidget(imgAnimation_);
    lblPleaseWait_ = new QLabel("Please Wait Processing Command...", this);
    lblPleaseWait_->setObjectName("lblPleaseWait");
    QFont bold = lblPleaseWait_->font();
    bold.setBold(true);
    lblPleaseWait_->setFont(bold);
    top->addWidget(lblPleaseWait_, 1);
    layout->addLayout(top);

    memoStatus = new QPlainTextEdit(this);
    memoStatus->setObjectName("memoStatus");
    memoStatus->setReadOnly(true);
    // The memo keeps the last 5000 lines and drops the oldest beyond that, so long output cannot
    // grow it without end.
    memoStatus->setMaximumBlockCount(5000);
    layout->addWidget(memoStatus, 1);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 100);
    layout->addWidget(pbProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    resize(520, 360);
}

void TfrmProcessing::Start(const QString& caption, bool cancellable) {
    setWindowTitle(caption);
    ClearStatus();
    SetProgress(0);
    btnCancel->setText("Cancel");
    btnCancel->setEnabled(cancellable);
    show();
    raise();
}

void TfrmProcessing::ClearStatus() { memoStatus->clear(); }

void TfrmProcessing::AddStatus(const QString& line) { memoStatus->appendPlainText(line); }

void TfrmProcessing::PostStatus(const QString& line) {
    std::lock_guard lock(pendingMutex_);
    pendingLines_.append(line);
    PostDrain();
}

void TfrmProcessing::PostProgress(int percent) {
    std::lock_guard lock(pendingMutex_);
    pendingProgress_.push_back(percent);
    PostDrain();
}

// Only one drain waits at a time: whatever is posted before it runs joins the same batch.
void TfrmProcessing::PostDrain() {
    if (drainPosted_) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A drain 20 ms ago leaves 30 ms to wait; before the first drain the timer is invalid
            // and nothing waits.
            const qint64 wait = sinceDrain_.isValid() ? kBatchMs - sinceDrain_.elapsed() : 0;
            if (wait > 0)
                QTimer::singleShot(static_cast<int>(wait), this, [this] { Drain(); });
            else
                Drain();
        },
        Qt::QueuedConnection);
}

void TfrmProcessing::Drain() {
    QStringList lines;
    std::vector<int> progress;
    {
        std::lock_guard lock(pendingMutex_);
        lines.swap(pendingLines_);
        progress.swap(pendingProgress_);
        // Cleared under the same lock as the swap, so a line posted afterwards asks for a new
        // drain instead of being stranded. The widgets are updated after the lock is released,
        // which keeps the poster from waiting on them.
        drainPosted_ = false;
    }
    sinceDrain_.start();
    if (!lines.isEmpty()) memoStatus->appendPlainText(lines.join('\n'));
    for (int p : progress) SetProgress(p);
}

// Does not wait for a drain already scheduled; that one later finds the queues empty or takes what
// came since.
void TfrmProcessing::Flush() { Drain(); }

void TfrmProcessing::SetCloseCaption() {
    btnCancel->setText("Close");
    btnCancel->setEnabled(true);
}

void TfrmProcessing::SetProgress(int percent) {
    if (percent < 0) {
        pbProgress->setRange(0, 0);  // busy
    } else {
        pbProgress->setRange(0, 100);
        pbProgress->setValue(percent);
    }
}

void TfrmProcessing::btnCancelClick() {
    // The caption is the state here, so this text must match the one SetCloseCaption sets.
    if (btnCancel->text() == "Close") {
        hide();
        return;
    }
    // Disabled first, so a second press cannot call OnCancel again for the same operation.
    btnCancel->setEnabled(false);
    AddStatus("Cancelling...");
    if (OnCancel) OnCancel();
}
