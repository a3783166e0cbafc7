#include "SaveStatus.h"

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

CSaveStatusDialog::CSaveStatusDialog() { setWindowTitle("Saving"); }

CSaveStatusDialog::~CSaveStatusDialog() {
  m_cancel.store(1);
  Join();
}

void CSaveStatusDialog::Join() {
  if (m_worker.joinable()) m_worker.join();
}

bool CSaveStatusDialog::StartWorker(Work work) {
  if (m_busy.load()) return false;
  Join();
  m_cancel.store(0);
  m_progress.store(0);
  m_busy.store(true);
  m_worker = std::thread([this, work = std::move(work)] {
    // The lowest priority the scheduler offers to an ordinary thread.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    work(m_cancel, m_progress);
    m_busy.store(false);
  });
  return true;
}

bool CSaveStatusDialog::CancelAndWait(int ms) {
  m_cancel.store(1);
  QDeadlineTimer deadline(ms);
  while (m_busy.load() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  if (m_busy.load()) return false;
  Join();
  return true;
}
