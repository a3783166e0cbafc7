// The status dialog of the Save As machinery: a modeless window that runs
// one worker thread at a time, shows its progress and the time left, and
// lets the user stop it. It owns the integers the worker shares with the
// user interface (cancel request, progress, busy flag); the dialog object
// lives for the whole program run and is shown again for each save.
//
// The worker never touches a widget: progress, completion and messages come
// back to the user-interface thread as queued calls that check, there, that
// the dialog still exists.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "mfc/dlg.h"

struct SaveAsInfo;

class CSaveStatusDialog : public mfc::CDialog {
 public:
  // How long closing the main frame waits for a cancelled save.
  static constexpr int kCloseWaitMs = 10000;
  // The progress message: kind 0 = progress (value = percentage), 1 = finished.
  enum : int { kProgress = 0, kFinished = 1 };
  using Work = std::function<void(const std::atomic<int>& cancel, std::atomic<int>& progress)>;

  CSaveStatusDialog();
  ~CSaveStatusDialog() override;

  bool IsSaveInProgress() const { return m_shared->busy.load(); }
  int Progress() const { return m_shared->progress.load(); }
  // Runs work on the worker thread at the lowest priority; false while a
  // save is still running. The busy flag is set before the thread starts.
  bool StartWorker(Work work);
  void RequestCancel() { m_shared->cancel.store(1); }
  // Requests cancellation and waits up to ms for the worker to end while the
  // event loop keeps running; true when it ended.
  bool CancelAndWait(int ms);

  // Takes a prepared request, shows the window and starts writing it; false
  // (the request dropped) while another save runs.
  bool StartSave(std::unique_ptr<SaveAsInfo> info);
  // The progress message of the worker (user-interface thread).
  void OnProgressMessage(int kind, int value);
  // Cancel button or Escape: asks, then stops the write and closes.
  void OnCancel() override;
  // Escape and the window's close button cancel as the Cancel button does.
  void reject() override { OnCancel(); }
  // Seconds since the epoch; a seam so that tests can fix the clock.
  std::function<qint64()> m_clock;
  // Called on the worker thread with each progress percentage of a save,
  // before the dialog hears of it; taken when the save starts. A seam so
  // that tests can hold the worker at a known point of the write.
  std::function<void(int percentage)> m_onWorkerProgress;

  QProgressBar* m_progressBar;
  QLineEdit* m_outputFile;
  QLabel* m_timeLeft;
  QLineEdit* m_statusText;
  qint64 m_startTime = 0;
  QString m_initialTitle;

 private:
  // What the worker shares with the dialog; the worker holds it too, so a
  // worker that outlives a bounded wait never touches a freed dialog.
  struct Shared {
    std::atomic<bool> busy{false};
    std::atomic<int> cancel{0};
    std::atomic<int> progress{0};
  };
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  QPointer<QThread> m_thread;
};
