/*
 * Builds a mutex with a hold count, a settable event and a worker thread base on the standard
 * library. Spawn runs the derived Work on a new thread, and Stop raises a flag that Work has to
 * poll, so a Work blocked on an event needs that event set as well.
 */
#include "tvq/Sync.h"

#include <chrono>

namespace TVQ {

CMutex::~CMutex() = default;

void CMutex::Lock() {
  m_mutex.lock();
  m_depth.fetch_add(1, std::memory_order_relaxed);
}

bool CMutex::TryLock() {
  if (!m_mutex.try_lock()) return false;
  m_depth.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void CMutex::UnLock() {
  m_depth.fetch_sub(1, std::memory_order_relaxed);
  m_mutex.unlock();
}

bool CMutex::IsLocked() const { return m_depth.load(std::memory_order_relaxed) > 0; }

void CEvent::Set() {
  {
    std::lock_guard lock(m_mutex);
    m_set = true;
  }
  if (m_manual) m_cond.notify_all();
  else m_cond.notify_one();
}

void CEvent::Reset() {
  std::lock_guard lock(m_mutex);
  m_set = false;
}

bool CEvent::Wait(int64_t timeoutMs) {
  std::unique_lock lock(m_mutex);
  if (timeoutMs < 0) {
    m_cond.wait(lock, [this] { return m_set; });
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_set; })) {
    return false;
  }
  // Consumed under the same lock that saw it set, so one Set releases one waiter.
  if (!m_manual) m_set = false;
  return true;
}

CThread::~CThread() {
  // A derived class must stop its thread in its own destructor (Work is
  // pure virtual by now); this only keeps std::thread from terminating.
  if (m_thread.joinable()) {
    m_stop.store(true, std::memory_order_release);
    if (AreThread()) m_thread.detach();
    else m_thread.join();
  }
}

bool CThread::Spawn() {
  // A finished thread stays joinable until joined, so spawning again needs Stop(true) first.
  if (m_thread.joinable()) return false;
  m_stop.store(false, std::memory_order_release);
  // Raised before the thread exists; raised later, it could overwrite the false of a Work that
  // returned at once.
  m_running.store(true, std::memory_order_release);
  try {
    m_thread = std::thread([this] {
      Work();
      m_running.store(false, std::memory_order_release);
    });
  } catch (...) {
    m_running.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

void CThread::Stop(bool wait) {
  m_stop.store(true, std::memory_order_release);
  if (wait && m_thread.joinable() && !AreThread()) m_thread.join();
}

bool CThread::AreThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

}  // namespace TVQ
