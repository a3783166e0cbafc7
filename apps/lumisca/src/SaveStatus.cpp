/*
 * Runs a save on a low-priority worker thread and shows its course in a modeless window. StartSave
 * hands the request to StartWorker, whose thread calls the writer with a DialogSink; the sink
 * sends progress, messages and completion back as queued calls. Cancelling only raises a shared
 * flag that the writer picks up through the sink. Start, cancel and teardown belong to the
 * user-interface thread, while the shared flags outlive whichever side ends first.
 */
#include "SaveStatus.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "SaveAs.h"
#include "logic.h"
#include "mfc/app.h"

namespace {

// Sends what the writer reports to the user-interface thread. The dialog
// pointer is only read there.
class DialogSink : public SaveSink {
 public:
  // The worker receives the cancel flag as const, yet TakeCancel has to reset it. The cast is
  // valid because the flag inside Shared is not itself const.
  DialogSink(QPointer<CSaveStatusDialog> dialog, const std::atomic<int>& cancel, std::atomic<int>& progress,
             std::atomic<int>& requestProgress, std::function<void(int)> onProgress)
      : m_dialog(std::move(dialog)),
        m_cancel(const_cast<std::atomic<int>&>(cancel)),
        m_progress(progress),
        m_requestProgress(requestProgress),
        m_onProgress(std::move(onProgress)) {}
  // Reading consumes the request: after one true the next call gives false until cancel is
  // requested again, so the caller must act on the first true.
  bool TakeCancel() override { return m_cancel.exchange(0) != 0; }
  void Progress(int percentage) override {
    // Runs before anything is stored or posted, so a hook that blocks here holds back both
    // counters and the dialog.
    if (m_onProgress) m_onProgress(percentage);
    m_progress.store(percentage);
    m_requestProgress.store(percentage);
    Post(CSaveStatusDialog::kProgress, percentage);
  }
  // Queued, so the worker goes on writing without waiting for the user to close the box.
  void Message(const QString& text, unsigned type, const QString& caption) override {
    QMetaObject::invokeMethod(
        qApp, [text, type, caption] { mfc::AfxMessageBox(text, type, caption); }, Qt::QueuedConnection);
  }
  void Post(int kind, int value) {
    // The target is qApp, not the dialog, so the worker need not touch a dialog that may be gone.
    // The pointer is tested on the thread that deletes the dialog, so it cannot vanish between
    // test and call.
    QMetaObject::invokeMethod(
        qApp,
        [dialog = m_dialog, kind, value] {
          if (dialog) dialog->OnProgressMessage(kind, value);
        },
        Qt::QueuedConnection);
  }

 private:
  QPointer<CSaveStatusDialog> m_dialog;
  std::atomic<int>& m_cancel;
  std::atomic<int>& m_progress;
  std::atomic<int>& m_requestProgress;
  std::function<void(int)> m_onProgress;
};

}  // namespace

CSaveStatusDialog::CSaveStatusDialog()
    : m_progressBar(new QProgressBar(this)),
      m_outputFile(new QLineEdit(this)),
      m_timeLeft(new QLabel("Unknown", this)),
      m_statusText(new QLineEdit(this)) {
  setWindowTitle("Save As Status...");
  setModal(false);
  m_progressBar->setRange(0, 100);
  m_outputFile->setReadOnly(true);
  m_statusText->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_statusText);
  layout->addWidget(m_outputFile);
  layout->addWidget(m_progressBar);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Time left:", this));
  row->addWidget(m_timeLeft, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  layout->addWidget(buttons);
  m_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
}

CSaveStatusDialog::~CSaveStatusDialog() {
  if (!m_thread) return;
  // The thread is a child of the dialog, and destroying a running QThread aborts the program; one
  // that misses the deadline is therefore detached. The pointer is tested again because
  // CancelAndWait runs event handlers.
  if (!CancelAndWait(kCloseWaitMs) && m_thread) {
    // It ends by itself and then deletes itself; it only holds the shared state.
    m_thread->setParent(nullptr);
    return;
  }
  if (m_thread) {
    m_thread->wait();
    delete m_thread.data();
  }
}

// Call from the user-interface thread only: testing and setting busy are separate steps.
bool CSaveStatusDialog::StartWorker(Work work) {
  if (m_shared->busy.load()) return false;
  if (m_thread) {
    // Busy is cleared from inside the thread, so the previous one may still be returning; it must
    // be joined before deletion.
    m_thread->wait();
    delete m_thread.data();
  }
  // Drops a cancel left over from the last run, such as one made after the writer's final check,
  // which would stop the new save at once.
  m_shared->cancel.store(0);
  m_shared->progress.store(0);
  // Busy before the thread exists: a second save is refused from here on.
  m_shared->busy.store(true);
  QThread* thread = QThread::create([shared = m_shared, work = std::move(work)] {
    // The lowest priority of an ordinary thread.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    work(shared->cancel, shared->progress);
    shared->busy.store(false);
  });
  // The thread object belongs to the user-interface thread, so this runs there. While the dialog
  // is its parent, deletion is left to the dialog.
  QObject::connect(thread, &QThread::finished, thread, [thread] {
    if (!thread->parent()) thread->deleteLater();
  });
  thread->setParent(this);
  m_thread = thread;
  // Linux ignores this priority under ordinary scheduling, so there the nice value set inside the
  // thread does the work.
  thread->start(QThread::LowestPriority);
  return true;
}

// Without a running worker it returns true at once. Handlers can run inside the loop, so callers
// must not assume that state is unchanged afterwards.
bool CSaveStatusDialog::CancelAndWait(int ms) {
  m_shared->cancel.store(1);
  QDeadlineTimer deadline(ms);
  while (m_shared->busy.load() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  if (m_shared->busy.load()) return false;
  if (m_thread) m_thread->wait();
  return true;
}

bool CSaveStatusDialog::StartSave(std::unique_ptr<SaveAsInfo> info) {
  if (!info || IsSaveInProgress()) return false;
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  // Kept once, before any percentage is put in front of the title.
  if (m_initialTitle.isEmpty()) m_initialTitle = windowTitle();
  setWindowTitle(m_initialTitle);
  QString format = info->translator && info->translator->format_name
                       ? QString::fromUtf8(info->translator->format_name).toUpper()
                       : QString("RASTER DATASET");
  m_statusText->setText(QString("Creating %1 image file.").arg(format));
  m_outputFile->setText(info->Path());
  m_timeLeft->setText("Unknown");
  m_startTime = m_clock();
  show();

  QPointer<CSaveStatusDialog> self(this);
  // The request moves into a shared_ptr because std::function needs a copyable closure, which a
  // unique_ptr would prevent.
  return StartWorker([self, request = std::shared_ptr<SaveAsInfo>(std::move(info)), onProgress = m_onWorkerProgress](
                         const std::atomic<int>& cancel, std::atomic<int>& progress) mutable {
    {
      // The sink refers to the request's progress counter, so the inner block ends the sink before
      // the request is freed.
      DialogSink sink(self, cancel, progress, request->progress, onProgress);
      saveas::WriteSaveAs(*request, sink);
      sink.Post(kFinished, 0);
    }
    // The worker frees its request (and the algorithm copy) before it
    // reports that it is no longer busy.
    request.reset();
  });
}

void CSaveStatusDialog::OnProgressMessage(int kind, int value) {
  if (kind == kFinished) {
    hide();
    return;
  }
  if (kind != kProgress) return;
  m_progressBar->setValue(value);
  if (value > 1) {
    const qint64 elapsed = m_clock() - m_startTime;
    const double d = static_cast<double>(value);
    // Assumes a steady rate: 30 s for 25 percent gives 30 / 25 * 75 = 90 s left. Skipping values
    // up to 1 also avoids dividing by zero.
    const auto left = static_cast<qint64>(std::trunc(static_cast<double>(elapsed) / d * (100.0 - d)));
    m_timeLeft->setText(lumisca::TimeSpanText(left));
  }
  setWindowTitle(QString("%1% %2").arg(value).arg(m_initialTitle));
}

// The save keeps running while the question is open. After OK the window hides at once, but a new
// save is refused until the worker has really ended.
void CSaveStatusDialog::OnCancel() {
  if (mfc::AfxMessageBox("Select OK to abort, or Cancel to continue.", mfc::MB_OKCANCEL, "Lumisca Viewer SAVE AS...") !=
      mfc::IDOK)
    return;
  RequestCancel();
  hide();
}
