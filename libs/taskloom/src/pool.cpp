// Thread pools.
//
// ThreadPoolBase: "waiting" counts announced units of work not yet taken and
// "running" the threads inside DoWork; both live in one atomic word, so that
// taking a unit (waiting down, running up) is a single step and the pool is
// idle exactly when the word is 0. The thread list is under the schedule
// lock, which is never held while the counters change; its length is
// mirrored in an atomic for the threading policy, which every pool thread
// asks after every unit of work. The work semaphore carries one unit per announced unit of work
// (and per thread to be stopped). The last thread to retire looks at the
// waiting count again after it has left the thread list and stays when work
// was announced meanwhile: that work may have seen it still listed, so no
// new thread was started for it.
//
// ThreadPoolEx: one lock guards both queues, the running list and the
// thread list; items are served newest first, the priority queue before the
// normal one.
//
// A ThreadPool's threads retire as soon as they find no work, and new ones
// are started as soon as work comes. To keep that from costing a system
// thread per burst, a retired thread lingers for a short while as a spare:
// it is off the thread list and runs nothing, and starting a thread hands
// the spare back its place instead of creating one. A spare that is not
// called back in time ends; CallAtExit dismisses the spares at once and
// waits for them too.
//
// Join and CallAtExit sleep on Spindle conditions that are broadcast when
// the pool becomes idle or loses its last thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/enable_shared_from_this.hpp>
#include <cerrno>
#include <ctime>
#include <boost/make_shared.hpp>
#include <deque>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "future_access.h"
#include "kthr.h"
#include "taskloom/Locks.h"
#include "taskloom/ThreadPool.h"

namespace ostra {
namespace taskloom_ns {

namespace {

constexpr int64_t kSpareLingerNs = 10'000'000;  // 10 ms

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A retired pool thread waiting to be called back; lives on its stack.
struct Spare {
  enum : int { PARKED = 0, CALLED_BACK = 1, DISMISSED = 2 };
  std::atomic<int> state{PARKED};
  int id = 0;

  void Wake(int to) {
    state.store(to);
    syscall(SYS_futex, &state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  // Sleeps until woken or until the deadline; answers the state.
  int WaitUntil(int64_t deadlineNs) {
    for (;;) {
      const int now = state.load();
      if (now != PARKED) return now;
      const int64_t remaining = deadlineNs - MonotonicNs();
      if (remaining <= 0) return PARKED;
      timespec rel{static_cast<time_t>(remaining / 1'000'000'000), static_cast<long>(remaining % 1'000'000'000)};
      syscall(SYS_futex, &state, FUTEX_WAIT_PRIVATE, PARKED, &rel, nullptr, 0);
    }
  }
};

}  // namespace

struct ThreadPoolBaseImpl : boost::enable_shared_from_this<ThreadPoolBaseImpl> {
  ThreadPoolBase *pool = nullptr;
  std::vector<int> threadIds;              // under scheduleLock
  std::atomic<unsigned int> threadCount{0};  // threadIds.size(), written under scheduleLock
  // waiting in the low half, running in the high half
  std::atomic<uint64_t> items{0};
  static constexpr uint64_t kOneRunning = uint64_t{1} << 32;
  static unsigned int WaitingOf(uint64_t v) { return static_cast<unsigned int>(v & 0xFFFFFFFFu); }
  static unsigned int RunningOf(uint64_t v) { return static_cast<unsigned int>(v >> 32); }
  Kthr_Semaphore work = KTHR_SEMAPHORE_NOT_CREATED;
  Kthr_Mutex scheduleLock = KTHR_MUTEX_NOT_CREATED;  // "m_ScheduleMutex"
  Mutex poolMutex{"m_PoolMutex"};
  Kthr_Condition idle = KTHR_CONDITION_NOT_CREATED;       // waiting == 0 && running == 0
  Kthr_Condition noThreads = KTHR_CONDITION_NOT_CREATED;  // threadIds and spares empty
  std::vector<Spare *> spares;  // under scheduleLock
  bool closing = false;         // under scheduleLock; set by CallAtExit

  ThreadPoolBaseImpl() {
    kthr_SemaphoreCreate(&work, 0);
    kthr_MutexCreate(&scheduleLock);
    kthr_ConditionCreate(&idle);
    kthr_ConditionCreate(&noThreads);
  }
  ~ThreadPoolBaseImpl() {
    kthr_ConditionDestroy(&noThreads);
    kthr_ConditionDestroy(&idle);
    kthr_MutexDestroy(&scheduleLock);
    kthr_SemaphoreDestroy(&work);
  }

  static int IsIdle(void *p) {
    return static_cast<ThreadPoolBaseImpl *>(p)->items.load() == 0;
  }
  static int HasNoThreads(void *p) {
    auto *impl = static_cast<ThreadPoolBaseImpl *>(p);
    KthrMutex hold(&impl->scheduleLock);
    return impl->threadIds.empty() && impl->spares.empty();
  }
  // Threads inside Join. A pool that turns idle wakes the condition only
  // when someone joins: the joiner counts itself before it tests the state
  // and the pool changes the state before it reads the count, so either the
  // joiner sees the idle state or the pool sees the joiner.
  std::atomic<int> joiners{0};
  void BroadcastIdleIf(bool nowIdle) {
    if (nowIdle && joiners.load() > 0) kthr_ConditionBroadcast(&idle, nullptr, nullptr);
  }

  // Asks the policy and starts threads while it says so. Returns true when
  // the calling pool thread should retire (only when mayRetire).
  bool Schedule(bool mayRetire) {
    for (;;) {
      const ThreadPoolBase::PolicyAction action = pool->GetThreadingPolicy();
      switch (action) {
        case ThreadPoolBase::START_THREAD: {
          KthrMutex hold(&scheduleLock);
          if (!spares.empty() && !closing) {
            Spare *spare = spares.back();
            spares.pop_back();
            threadIds.push_back(spare->id);
            threadCount.store(static_cast<unsigned int>(threadIds.size()));
            spare->Wake(Spare::CALLED_BACK);  // the spare cannot end while the lock is held
            continue;
          }
          auto *share = new boost::shared_ptr<ThreadPoolBaseImpl>(shared_from_this());
          const int id = kthr_ThreadCreate(ThreadMain, share, 0);
          if (id == 0) {  // reported by Spindle; the present threads carry on
            delete share;
            return false;
          }
          threadIds.push_back(id);
          threadCount.store(static_cast<unsigned int>(threadIds.size()));
          continue;
        }
        case ThreadPoolBase::KEEP_THREADS:
          return false;
        case ThreadPoolBase::NO_WORK_WAITING:
          return mayRetire;
        default:
          throw std::logic_error("Unknown threading policy.");
      }
    }
  }

  // The pool thread's work loop; returns when the thread is to leave.
  void WorkUntilRetired() {
    for (;;) {
      kthr_SemaphoreAcquire(&work);
      uint64_t v = items.load();
      do {
        if (WaitingOf(v) == 0) return;
      } while (!items.compare_exchange_weak(v, v - 1 + kOneRunning));
      try {
        pool->DoWork();
      } catch (...) {
      }
      BroadcastIdleIf(items.fetch_sub(kOneRunning) == kOneRunning);
      if (Schedule(true)) return;
    }
  }

  static void ThreadMain(void *p) {
    std::unique_ptr<boost::shared_ptr<ThreadPoolBaseImpl>> share(static_cast<boost::shared_ptr<ThreadPoolBaseImpl> *>(p));
    ThreadPoolBaseImpl &impl = **share;
    const int self = kthr_ThreadSelf();
    Spare spare;
    spare.id = self;
    for (;;) {
      try {
        impl.WorkUntilRetired();
      } catch (...) {
      }
      bool last;
      {
        KthrMutex hold(&impl.scheduleLock);
        auto &ids = impl.threadIds;
        ids.erase(std::remove(ids.begin(), ids.end(), self), ids.end());
        impl.threadCount.store(static_cast<unsigned int>(ids.size()));
        last = ids.empty();
      }
      // Work announced while this thread was leaving may have seen it still
      // listed and started no thread for it. Any other listed thread will
      // come back for work (or make this same check when it leaves), so only
      // the last one to leave stays for such work. (Only the counters are
      // read here; the pool object itself may be gone once the list is
      // empty.)
      bool stay = false;
      if (last) stay = WaitingOf(impl.items.load()) > 0;
      if (stay) {
        KthrMutex hold(&impl.scheduleLock);
        impl.threadIds.push_back(self);
        impl.threadCount.store(static_cast<unsigned int>(impl.threadIds.size()));
        continue;
      }
      if (impl.Park(spare)) continue;
      bool none;
      {
        KthrMutex hold(&impl.scheduleLock);
        none = impl.threadIds.empty() && impl.spares.empty();
      }
      if (none) kthr_ConditionBroadcast(&impl.noThreads, nullptr, nullptr);
      return;
    }
  }

  // Lingers as a spare; true when called back onto the thread list.
  bool Park(Spare &spare) {
    {
      KthrMutex hold(&scheduleLock);
      if (closing) return false;
      spare.state.store(Spare::PARKED);
      spares.push_back(&spare);
    }
    spare.WaitUntil(MonotonicNs() + kSpareLingerNs);
    KthrMutex hold(&scheduleLock);
    if (spare.state.load() == Spare::CALLED_BACK) return true;  // already listed again
    spares.erase(std::remove(spares.begin(), spares.end(), &spare), spares.end());
    return false;
  }
};

ThreadPoolBase::ThreadPoolBase() : m_impl(boost::make_shared<ThreadPoolBaseImpl>()) { m_impl->pool = this; }

ThreadPoolBase::~ThreadPoolBase() = default;

unsigned int ThreadPoolBase::GetCPUCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

unsigned int ThreadPoolBase::GetThreadCount() const { return m_impl->threadCount.load(); }

unsigned int ThreadPoolBase::GetWorkItemCount() const { return ThreadPoolBaseImpl::WaitingOf(m_impl->items.load()); }

unsigned int ThreadPoolBase::GetItemCount() {
  const uint64_t v = m_impl->items.load();
  return ThreadPoolBaseImpl::WaitingOf(v) + ThreadPoolBaseImpl::RunningOf(v);
}

void ThreadPoolBase::Join() {
  m_impl->joiners.fetch_add(1);
  kthr_ConditionWait(&m_impl->idle, ThreadPoolBaseImpl::IsIdle, m_impl.get());
  m_impl->joiners.fetch_sub(1);
}

boost::shared_ptr<void> ThreadPoolBase::GetMutex() { return m_impl->poolMutex.GetLock(); }

ThreadPoolBase::PolicyAction ThreadPoolBase::GetThreadingPolicy() {
  const unsigned int waiting = ThreadPoolBaseImpl::WaitingOf(m_impl->items.load());
  if (waiting > 0 && GetThreadCount() < GetCPUCount()) return START_THREAD;
  if (waiting == 0) return NO_WORK_WAITING;
  return KEEP_THREADS;
}

void ThreadPoolBase::Purge() {
  uint64_t v = m_impl->items.load();
  while (!m_impl->items.compare_exchange_weak(v, v & ~uint64_t{0xFFFFFFFFu})) {
  }
  m_impl->BroadcastIdleIf(ThreadPoolBaseImpl::RunningOf(v) == 0);
}

void ThreadPoolBase::MoreWorkAdded(int n) {
  if (n > 0) {
    m_impl->items.fetch_add(static_cast<uint64_t>(n));
  } else if (n < 0) {  // taking announced units back; waiting does not go below 0
    uint64_t v = m_impl->items.load();
    uint64_t w;
    do {
      const unsigned int waiting = ThreadPoolBaseImpl::WaitingOf(v);
      w = v - std::min<uint64_t>(waiting, static_cast<uint64_t>(-static_cast<int64_t>(n)));
    } while (!m_impl->items.compare_exchange_weak(v, w));
    m_impl->BroadcastIdleIf(w == 0);
  }
  m_impl->Schedule(false);
  for (int i = 0; i < n; ++i) kthr_SemaphoreRelease(&m_impl->work);
}

void ThreadPoolBase::CallAtExit() {
  {
    KthrMutex hold(&m_impl->scheduleLock);
    m_impl->closing = true;
    for (Spare *spare : m_impl->spares) spare->Wake(Spare::DISMISSED);
  }
  ThreadPoolBase::Purge();
  const unsigned int threads = GetThreadCount();
  for (unsigned int i = 0; i < threads; ++i) kthr_SemaphoreRelease(&m_impl->work);
  kthr_ConditionWait(&m_impl->noThreads, ThreadPoolBaseImpl::HasNoThreads, m_impl.get());
}

// ---- ThreadPool --------------------------------------------------------------

struct ThreadPoolImpl {
  Kthr_Mutex lock = KTHR_MUTEX_NOT_CREATED;
  std::atomic<unsigned int> maxThreads{4};
  std::deque<boost::shared_ptr<FutureBase>> queue;  // under lock
  // The queue's length, readable by the policy without the lock (the lock
  // is held while AddWorkItem asks the policy).
  std::atomic<size_t> length{0};

  ThreadPoolImpl() { kthr_MutexCreate(&lock); }
  ~ThreadPoolImpl() { kthr_MutexDestroy(&lock); }
};

ThreadPool::ThreadPool(unsigned int maxThreads) : m_poolImpl(boost::make_shared<ThreadPoolImpl>()) {
  m_poolImpl->maxThreads.store(maxThreads);
}

ThreadPool::~ThreadPool() { CallAtExit(); }

void ThreadPool::SetMaxThreads(unsigned int maxThreads) {
  ThreadPoolImpl &impl = *m_poolImpl;
  KthrMutex hold(&impl.lock);
  impl.maxThreads.exchange(maxThreads);
}

unsigned int ThreadPool::GetWorkItemCount() const { return static_cast<unsigned int>(m_poolImpl->length.load()); }

ThreadPoolBase::PolicyAction ThreadPool::GetThreadingPolicy() {
  const size_t length = m_poolImpl->length.load();
  if (GetThreadCount() < m_poolImpl->maxThreads.load() && length > 0) return START_THREAD;
  if (length == 0) return NO_WORK_WAITING;
  return KEEP_THREADS;
}

void ThreadPool::AddWorkItem(const boost::shared_ptr<FutureBase> &item) {
  KthrMutex hold(&m_poolImpl->lock);
  m_poolImpl->queue.push_back(item);
  m_poolImpl->length.store(m_poolImpl->queue.size());
  MoreWorkAdded(1);
}

void ThreadPool::DoWork() {
  boost::shared_ptr<FutureBase> item;
  {
    KthrMutex hold(&m_poolImpl->lock);
    if (!m_poolImpl->queue.empty()) {
      item = m_poolImpl->queue.front();
      m_poolImpl->queue.pop_front();
      m_poolImpl->length.store(m_poolImpl->queue.size());
    }
  }
  if (item) RunWorkItem(*item);
}

void ThreadPool::Purge() {
  KthrMutex hold(&m_poolImpl->lock);
  m_poolImpl->queue.clear();
  m_poolImpl->length.store(0);
  ThreadPoolBase::Purge();
}

// ---- ThreadPoolEx ------------------------------------------------------------

struct ThreadPoolExImpl {
  Kthr_Mutex lock = KTHR_MUTEX_NOT_CREATED;
  unsigned int threadCount = 0;
  std::deque<boost::shared_ptr<FutureBase>> normal;    // under lock
  size_t running = 0;  // items being run now, under lock (each thread holds its own item)
  std::deque<boost::shared_ptr<FutureBase>> priority;  // under lock
  std::vector<int> threadIds;
  std::atomic<int> stop{0};
  Kthr_Semaphore work = KTHR_SEMAPHORE_NOT_CREATED;  // a unit per queued item
  Kthr_Condition idle = KTHR_CONDITION_NOT_CREATED;  // nothing queued or running
  bool everAdded = false;                            // under lock
  std::atomic<int> joiners{0};                       // threads inside Join

  void Add(boost::shared_ptr<FutureBase> &&item, bool priority) {
    {
      KthrMutex hold(&lock);
      everAdded = true;
      (priority ? this->priority : normal).push_back(std::move(item));
    }
    kthr_SemaphoreRelease(&work);
  }

  // Wakes joiners when the pool has turned idle (see ThreadPoolBaseImpl).
  void BroadcastIdleIf(bool nowIdle) {
    if (nowIdle && joiners.load() > 0) kthr_ConditionBroadcast(&idle, nullptr, nullptr);
  }

  ThreadPoolExImpl() {
    kthr_MutexCreate(&lock);
    kthr_SemaphoreCreate(&work, 0);
    kthr_ConditionCreate(&idle);
  }
  ~ThreadPoolExImpl() {
    kthr_ConditionDestroy(&idle);
    kthr_SemaphoreDestroy(&work);
    kthr_MutexDestroy(&lock);
  }

  bool IdleLocked() const { return normal.empty() && priority.empty() && running == 0; }

  static int IsIdle(void *p) {
    auto *impl = static_cast<ThreadPoolExImpl *>(p);
    KthrMutex hold(&impl->lock);
    return !impl->everAdded || impl->IdleLocked();
  }

  // Takes the next queued item and counts it as running. Caller holds the
  // lock and has taken the item's unit of the work semaphore.
  bool TakeNextLocked(boost::shared_ptr<FutureBase> &item) {
    auto &from = !priority.empty() ? priority : normal;
    if (from.empty()) return false;
    item = std::move(from.back());
    from.pop_back();
    ++running;
    return true;
  }

  static void ThreadMain(void *p) {
    auto &impl = *static_cast<ThreadPoolExImpl *>(p);
    boost::shared_ptr<FutureBase> item;
    while (impl.stop.load() == 0) {
      if (!item) {
        kthr_SemaphoreAcquire(&impl.work);
        if (impl.stop.load() != 0) break;
        KthrMutex hold(&impl.lock);
        if (!impl.TakeNextLocked(item)) continue;
      }
      RunWorkItem(*item);
      // The finished item is freed after the lock is given back.
      const boost::shared_ptr<FutureBase> done = std::move(item);
      bool nowIdle;
      {
        // Finishing an item and taking the next one share one hold of the
        // lock when a unit is ready at once.
        KthrMutex hold(&impl.lock);
        --impl.running;
        if (impl.stop.load() == 0 && kthr_SemaphoreTryAcquire(&impl.work) && !impl.TakeNextLocked(item)) {
          // Not an item's unit: it may be one that stops a thread, so it is
          // handed back for a thread waiting in the loop's acquire.
          item.reset();
          kthr_SemaphoreRelease(&impl.work);
        }
        nowIdle = impl.IdleLocked();
      }
      impl.BroadcastIdleIf(nowIdle);
    }
  }
};

ThreadPoolEx::ThreadPoolEx() : ThreadPoolEx(1) {}

ThreadPoolEx::ThreadPoolEx(unsigned int threads) : m_impl(boost::make_shared<ThreadPoolExImpl>()) {
  KthrMutex hold(&m_impl->lock);
  m_impl->threadCount = threads;
  for (unsigned int i = 0; i < threads; ++i) {
    const int id = kthr_ThreadCreate(ThreadPoolExImpl::ThreadMain, m_impl.get(), 0);
    if (id != 0) m_impl->threadIds.push_back(id);
  }
}

ThreadPoolEx::~ThreadPoolEx() {
  Reset();
  m_impl->stop.store(1);
  const std::vector<int> ids = m_impl->threadIds;
  for (size_t i = 0; i < ids.size(); ++i) kthr_SemaphoreRelease(&m_impl->work);
  for (int id : ids) kthr_ThreadJoin(id);
  m_impl->threadIds.clear();
}

void ThreadPoolEx::AddWorkItem(const boost::shared_ptr<FutureBase> &item, bool priority) {
  m_impl->Add(boost::shared_ptr<FutureBase>(item), priority);
}

void ThreadPoolEx::AddWorkItem(const boost::shared_ptr<FutureBase> &item) { AddWorkItem(item, false); }

void ThreadPoolEx::AddWorkItem(const boost::function<void()> &f) {
  m_impl->Add(boost::make_shared<FutureVoid>(f), false);
}

bool ThreadPoolEx::HasWorkItem() {
  KthrMutex hold(&m_impl->lock);
  return !m_impl->priority.empty() || !m_impl->normal.empty();
}

void ThreadPoolEx::Reset() {
  bool nowIdle;
  {
    KthrMutex hold(&m_impl->lock);
    // Each discarded item takes back the unit it added, when no thread has
    // taken that unit yet (such a thread then finds the queues empty).
    const size_t discarded = m_impl->priority.size() + m_impl->normal.size();
    for (size_t i = 0; i < discarded; ++i) kthr_SemaphoreTryAcquire(&m_impl->work);
    m_impl->priority.clear();
    m_impl->normal.clear();
    nowIdle = m_impl->IdleLocked();
  }
  m_impl->BroadcastIdleIf(nowIdle);
}

void ThreadPoolEx::Join() {
  m_impl->joiners.fetch_add(1);
  kthr_ConditionWait(&m_impl->idle, ThreadPoolExImpl::IsIdle, m_impl.get());
  m_impl->joiners.fetch_sub(1);
}

}  // namespace taskloom_ns
}  // namespace ostra
