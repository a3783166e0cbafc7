// The status dialog of the Save As machinery: it owns the one worker thread
// that writes an image and the integers the worker shares with the user
// interface (cancel request, progress, busy flag).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "mfc/dlg.h"

class CSaveStatusDialog : public mfc::CDialog {
public:
  // How long closing the main frame waits for a cancelled save.
  static constexpr int kCloseWaitMs = 10000;
  using Work = std::function<void(const std::atomic<int>& cancel, std::atomic<int>& progress)>;

  CSaveStatusDialog();
  ~CSaveStatusDialog() override;

  bool IsSaveInProgress() const { return m_shared->busy.load(); }
  int Progress() const { return m_shared->progress.load(); }
  // Runs work on the worker thread at the lowest priority; false while a
  // save is still running.
  bool StartWorker(Work work);
  void RequestCancel() { m_shared->cancel.store(1); }
  // Requests cancellation and waits up to ms for the worker to end while the
  // event loop keeps running; true when it ended.
  bool CancelAndWait(int ms);

private:
  // What the worker shares with the dialog; the worker holds it too, so a
  // worker that outlives a bounded wait never touches a freed dialog.
  struct Shared {
    std::atomic<bool> busy{false};
    std::atomic<int> cancel{0};
    std::atomic<int> progress{0};
  };
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  std::thread m_worker;
};
