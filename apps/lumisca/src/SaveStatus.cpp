#include "SaveStatus.h"

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

CSaveStatusDialog::CSaveStatusDialog() { setWindowTitle("Saving"); }

CSaveStatusDialog::~CSaveStatusDialog() {
  if (!m_worker.joinable()) return;
  if (CancelAndWait(kCloseWaitMs) || !m_shared->busy.load())
    m_worker.join();
  else
    m_worker.detach();  // it ends by itself; it only holds the shared state
}

bool CSaveStatusDialog::StartWorker(Work work) {
  if (m_shared->busy.load()) return false;
  if (m_worker.joinable()) m_worker.join();
  m_shared->cancel.store(0);
  m_shared->progress.store(0);
  m_shared->busy.store(true);
  m_worker = std::thread([shared = m_shared, work = std::move(work)] {
    // The lowest priority the scheduler offers to an ordinary thread.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    work(shared->cancel, shared->progress);
    shared->busy.store(false);
  });
  return true;
}

bool CSaveStatusDialog::CancelAndWait(int ms) {
  m_shared->cancel.store(1);
  QDeadlineTimer deadline(ms);
  while (m_shared->busy.load() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  if (m_shared->busy.load()) return false;
  if (m_worker.joinable()) m_worker.join();
  return true;
}
