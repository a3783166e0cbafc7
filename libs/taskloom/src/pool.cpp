// Thread pools.
//
// ThreadPoolBase: "waiting" counts announced units of work not yet taken and
// "running" the threads inside DoWork; both live in one atomic word, so that
// taking a unit (waiting down, running up) is a single step and the pool is
// idle exactly when the word is 0. The thread list is under the schedule
// lock, which is never held while the counters change; its length is
// mirrored in an atomic for the threading policy, which every pool thread
// asks after every unit of work. A pool thread that finds no unit to take
// searches briefly, then sleeps while still listed, and retires only when
// it stays idle for a while (see WorkUntilRetired); announcing work wakes a
// sleeping thread only when none is searching. The last thread to retire
// looks at the waiting count again after it has left the thread list and
// stays when work was announced meanwhile: that work may have seen it still
// listed, so no new thread was started for it.
//
// ThreadPoolEx: a fixed set of threads serving two stacks (priority items
// first, newest first) that adders push onto without a lock; see
// ThreadPoolExImpl.
//
// New threads are started as soon as work comes and fewer than the maximum
// are listed. To keep that from costing a system thread per burst, a
// retired thread lingers for a while as a spare: it is off the
// thread list and runs nothing, and starting a thread hands the spare back
// its place instead of creating one. A spare that is not called back in
// time ends; CallAtExit dismisses the spares at once and waits for them too.
//
// Join and CallAtExit sleep on Spindle conditions that are broadcast when
// the pool becomes idle or loses its last thread.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "future_access.h"
#include "kthr.h"
#include "pool_sync.h"
#include "taskloom/Locks.h"
#include "taskloom/ThreadPool.h"

namespace ostra {
namespace taskloom_ns {

namespace {

constexpr int64_t kIdleRetireNs = 100'000'000;   // 100 ms
constexpr int64_t kSpareLingerNs = 100'000'000;  // 100 ms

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
  std::vector<int> threadIds;                // under scheduleLock
  std::atomic<unsigned int> threadCount{0};  // threadIds.size(), written under scheduleLock
  // waiting in the low half, running in the high half
  alignas(kCacheLine) std::atomic<uint64_t> items{0};
  static constexpr uint64_t kOneRunning = uint64_t{1} << 32;
  static unsigned int WaitingOf(uint64_t v) { return static_cast<unsigned int>(v & 0xFFFFFFFFu); }
  static unsigned int RunningOf(uint64_t v) { return static_cast<unsigned int>(v >> 32); }
  Kthr_Mutex scheduleLock = KTHR_MUTEX_NOT_CREATED;  // "m_ScheduleMutex"
  Mutex poolMutex{"m_PoolMutex"};
  Kthr_Condition idle = KTHR_CONDITION_NOT_CREATED;       // waiting == 0 && running == 0
  Kthr_Condition noThreads = KTHR_CONDITION_NOT_CREATED;  // threadIds and spares empty
  std::vector<Spare *> spares;                            // under scheduleLock
  bool closing = false;                                   // under scheduleLock; set by CallAtExit
  std::atomic<bool> exiting{false};                       // set by CallAtExit: listed threads end
  alignas(kCacheLine) Idlers idlers;

  ThreadPoolBaseImpl() {
    kthr_MutexCreate(&scheduleLock);
    kthr_ConditionCreate(&idle);
    kthr_ConditionCreate(&noThreads);
  }
  ~ThreadPoolBaseImpl() {
    kthr_ConditionDestroy(&noThreads);
    kthr_ConditionDestroy(&idle);
    kthr_MutexDestroy(&scheduleLock);
  }

  static int IsIdle(void *p) { return static_cast<ThreadPoolBaseImpl *>(p)->items.load() == 0; }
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
          // Asked again under the lock: two threads scheduling at once
          // must not both start the last thread the limit allows.
          if (pool->GetThreadingPolicy() != ThreadPoolBase::START_THREAD) continue;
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
        case ThreadPoolBase::KEEP_THREADS: return false;
        case ThreadPoolBase::NO_WORK_WAITING: return mayRetire;
        default: throw std::logic_error("Unknown threading policy.");
      }
    }
  }

  static ThreadPoolBaseImpl &Of(ThreadPoolBase &pool) { return *pool.m_impl; }

  // Sets waiting to 0; answers the word before.
  uint64_t ForgetWaiting() {
    uint64_t v = items.load();
    while (!items.compare_exchange_weak(v, v & ~uint64_t{0xFFFFFFFFu})) {
    }
    return v;
  }

  bool TryClaim() {
    Backoff backoff;
    uint64_t v = items.load(std::memory_order_relaxed);
    while (WaitingOf(v) > 0) {
      if (items.compare_exchange_weak(v, v - 1 + kOneRunning)) return true;
      backoff.Wait();
      v = items.load(std::memory_order_relaxed);
    }
    return false;
  }

  // Ends the unit just done and, when another waits, takes it in the same
  // step (running stays): a busy thread goes on without searching. Answers
  // whether it took one.
  bool FinishAndClaimNext() {
    Backoff backoff;
    uint64_t v = items.load(std::memory_order_relaxed);
    for (;;) {
      if (WaitingOf(v) > 0) {
        if (items.compare_exchange_weak(v, v - 1)) return true;
      } else if (items.compare_exchange_weak(v, v - kOneRunning)) {
        BroadcastIdleIf(v == kOneRunning);
        return false;
      }
      backoff.Wait();
      v = items.load(std::memory_order_relaxed);
    }
  }

  // The pool thread's work loop; returns when the thread is to leave. A
  // thread that finds no work searches for a short while when few others
  // do, then sleeps, still listed, until announced work wakes it (see
  // Idlers) or it has been idle for kIdleRetireNs: only then it retires.
  // So a producer adding items one by one neither wakes nor starts a thread
  // per item, and bursts find their threads still there.
  void WorkUntilRetired() {
    idlers.StartSearching();
    for (;;) {
      bool stop = false;
      auto tryTake = [&] {
        if (exiting.load(std::memory_order_relaxed)) return stop = true;
        return TryClaim();
      };
      const bool claimed = tryTake() || (idlers.MaySpin() && SearchFor(tryTake));
      if (stop) {
        idlers.StopSearching();
        return;
      }
      if (!claimed) {
        if (!idlers.SleepFor([&] { return WaitingOf(items.load()) > 0; }, [&] { return exiting.load(); },
                             kIdleRetireNs))
          return;
        continue;
      }
      idlers.FoundWork([&] { return WaitingOf(items.load()) > 0; });
      bool next;
      do {
        try {
          pool->DoWork();
        } catch (...) {
        }
        next = FinishAndClaimNext();
        // The policy is asked after every unit and may start threads; its
        // "no work waiting" lets this thread retire, which it does once it
        // has found no work for the idle time.
        Schedule(true);
      } while (next);
      idlers.StartSearching();
    }
  }

  static void ThreadMain(void *p) {
    std::unique_ptr<boost::shared_ptr<ThreadPoolBaseImpl>> share(
        static_cast<boost::shared_ptr<ThreadPoolBaseImpl> *>(p));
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
      // the last one to leave stays for such work, and only while the list
      // is still empty: a thread started meanwhile takes that work, and
      // staying beside it could exceed the limit. (Only the impl is used
      // here; the pool object itself may be gone once the list is empty.)
      if (last && WaitingOf(impl.items.load()) > 0) {
        KthrMutex hold(&impl.scheduleLock);
        if (impl.threadIds.empty() && WaitingOf(impl.items.load()) > 0) {
          impl.threadIds.push_back(self);
          impl.threadCount.store(static_cast<unsigned int>(impl.threadIds.size()));
          continue;
        }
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

void ThreadPoolBase::Purge() { m_impl->BroadcastIdleIf(ThreadPoolBaseImpl::RunningOf(m_impl->ForgetWaiting()) == 0); }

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
  if (n > 0) m_impl->idlers.Notify();
  m_impl->Schedule(false);
}

void ThreadPoolBase::CallAtExit() {
  {
    KthrMutex hold(&m_impl->scheduleLock);
    m_impl->closing = true;
    for (Spare *spare : m_impl->spares) spare->Wake(Spare::DISMISSED);
  }
  // Nothing waits now; every listed thread is told to end and woken.
  ThreadPoolBase::Purge();
  m_impl->exiting.store(true);
  m_impl->idlers.WakeAll();
  kthr_ConditionWait(&m_impl->noThreads, ThreadPoolBaseImpl::HasNoThreads, m_impl.get());
}

// ---- ThreadPool --------------------------------------------------------------

// The ThreadPool's queue: slots in fixed-size chunks, each slot numbered
// by its place in the order of adding. Adders fill slots in order under one
// lock and announce each item's unit of work under it right after the item
// is in its slot. A pool thread takes an item only for a unit it has
// claimed: it draws the next number from a ticket counter (one atomic step,
// no lock) and takes the slot of that number, which is filled, since every
// number drawn belongs to an announced item. So items are taken first in,
// first out, takers never wait for each other, and they never read the
// adding end.
//
// A chunk is found through a directory indexed by chunk number (modulo its
// size, which grows when the chunks in use would not fit). Once every slot
// of a chunk is done with (taken, or dropped and its ticket seen), no thread
// touches it again, and the adders reuse it for the next chunk they need.
//
// Clear drops every item not yet taken: it marks their slots dropped and
// draws as many tickets as there were unclaimed units (which it forgets);
// the threads with a claimed unit then draw the other dropped slots, find
// nothing and say so.
class ChunkQueue {
 public:
  ChunkQueue() {
    auto *dir = new Directory(kFirstDirectory);
    m_directories.emplace_back(dir);
    m_directory.store(dir);
    m_tail = NewChunk(0);
  }
  ~ChunkQueue() {
    for (Chunk *c : m_inUse) delete c;
    for (Chunk *c : m_free) delete c;
  }
  ChunkQueue(const ChunkQueue &) = delete;
  ChunkQueue &operator=(const ChunkQueue &) = delete;

  // Queues the item, then calls announce, under the adding lock.
  template <typename Announce>
  void Push(const boost::shared_ptr<FutureBase> &item, Announce &&announce) {
    std::lock_guard<SpinLock> hold(m_tailLock);
    if (m_tailIndex == kChunkSize) {
      m_tail = NewChunk(m_tail->number.load(std::memory_order_relaxed) + 1);
      m_tailIndex = 0;
    }
    Slot &slot = m_tail->slot[m_tailIndex++];
    slot.item = item;
    slot.state.store(kFull, std::memory_order_release);
    ++m_pushed;
    announce();
  }

  // Takes the oldest item not yet taken, for a claimed unit of work.
  // Answers false when Clear dropped the unit's item.
  bool Pop(boost::shared_ptr<FutureBase> &item) {
    const uint64_t ticket = m_ticket.fetch_add(1, std::memory_order_acq_rel);
    Slot *slot = SlotOf(ticket);
    if (slot == nullptr) return false;  // no item for the unit (never expected)
    uint32_t state = kFull;
    if (slot->state.compare_exchange_strong(state, kBusy, std::memory_order_acquire)) {
      item = std::move(slot->item);
      slot->state.store(kTaken, std::memory_order_release);
      return true;
    }
    if (state == kDropped) slot->state.store(kDroppedSeen, std::memory_order_release);
    return false;
  }

  // Drops every item not yet taken into dropped (to be freed by the caller,
  // without locks); forget() sets the waiting units to 0 and answers how
  // many there were.
  template <typename Forget>
  void Clear(std::vector<boost::shared_ptr<FutureBase>> &dropped, Forget &&forget) {
    std::lock_guard<SpinLock> hold(m_tailLock);
    const uint64_t units = forget();  // no unit is claimed or announced from here on
    const uint64_t first = m_ticket.load(std::memory_order_acquire);
    for (uint64_t t = first; t < m_pushed; ++t) {
      Slot *slot = SlotOf(t);
      uint32_t state = kFull;
      if (slot != nullptr && slot->state.compare_exchange_strong(state, kDropped, std::memory_order_acquire))
        dropped.push_back(std::move(slot->item));
    }
    // The forgotten units' tickets: nobody else draws them.
    const uint64_t mine = m_ticket.fetch_add(units, std::memory_order_acq_rel);
    for (uint64_t t = mine; t < mine + units && t < m_pushed; ++t) {
      Slot *slot = SlotOf(t);
      if (slot != nullptr) slot->state.store(kDroppedSeen, std::memory_order_release);
    }
  }

 private:
  static constexpr size_t kChunkSize = 256;
  static constexpr size_t kFirstDirectory = 64;
  enum : uint32_t { kEmpty, kFull, kBusy, kTaken, kDropped, kDroppedSeen };
  // A cache line each: neighbouring slots are taken by different threads
  // at the same time.
  struct alignas(kCacheLine) Slot {
    boost::shared_ptr<FutureBase> item;
    std::atomic<uint32_t> state{kEmpty};
  };
  struct Chunk {
    std::atomic<uint64_t> number{0};
    Slot slot[kChunkSize];
  };
  struct Directory {
    explicit Directory(size_t size) : mask(size - 1), entry(new std::atomic<Chunk *>[size]) {
      for (size_t i = 0; i < size; ++i) entry[i].store(nullptr, std::memory_order_relaxed);
    }
    size_t mask;
    std::unique_ptr<std::atomic<Chunk *>[]> entry;
  };

  Slot *SlotOf(uint64_t ticket) const {
    const uint64_t number = ticket / kChunkSize;
    const Directory *dir = m_directory.load(std::memory_order_acquire);
    Chunk *c = dir->entry[number & dir->mask].load(std::memory_order_acquire);
    if (c == nullptr || c->number.load(std::memory_order_relaxed) != number) return nullptr;
    return &c->slot[ticket % kChunkSize];
  }

  static bool Finished(const Chunk *c) {
    for (size_t i = kChunkSize; i-- > 0;) {
      const uint32_t state = c->slot[i].state.load(std::memory_order_acquire);
      if (state != kTaken && state != kDroppedSeen) return false;
    }
    return true;
  }

  // The chunk of the given number, registered in the directory. Under the
  // adding lock.
  Chunk *NewChunk(uint64_t number) {
    while (m_inUse.size() > 1 && Finished(m_inUse.front())) {
      m_free.push_back(m_inUse.front());
      m_inUse.pop_front();
    }
    Chunk *c;
    if (!m_free.empty()) {
      c = m_free.back();
      m_free.pop_back();
      for (Slot &slot : c->slot) slot.state.store(kEmpty, std::memory_order_relaxed);
    } else {
      c = new Chunk;
    }
    while (m_free.size() > kKeptFree) {
      delete m_free.back();
      m_free.pop_back();
    }
    c->number.store(number, std::memory_order_relaxed);
    Directory *dir = m_directory.load(std::memory_order_relaxed);
    const uint64_t oldest = m_inUse.empty() ? number : m_inUse.front()->number.load(std::memory_order_relaxed);
    if (number - oldest > dir->mask) {
      // The chunks in use would share entries: a directory twice as large
      // (or more) takes them all. The old one stays for takers still
      // reading it; what they look for in it is still there.
      size_t size = dir->mask + 1;
      while (number - oldest >= size) size *= 2;
      auto *bigger = new Directory(size);
      for (Chunk *u : m_inUse)
        bigger->entry[u->number.load(std::memory_order_relaxed) & bigger->mask].store(u, std::memory_order_relaxed);
      m_directories.emplace_back(bigger);
      m_directory.store(bigger, std::memory_order_release);
      dir = bigger;
    }
    dir->entry[number & dir->mask].store(c, std::memory_order_release);
    m_inUse.push_back(c);
    return c;
  }

  // Emptied chunks kept for reuse (a large allocation per chunk would also
  // make the allocator tidy up all its small free blocks each time).
  static constexpr size_t kKeptFree = 64;
  alignas(kCacheLine) std::atomic<uint64_t> m_ticket{0};
  alignas(kCacheLine) std::atomic<Directory *> m_directory{nullptr};
  alignas(kCacheLine) SpinLock m_tailLock;
  // Under m_tailLock:
  Chunk *m_tail = nullptr;
  size_t m_tailIndex = 0;
  uint64_t m_pushed = 0;
  std::deque<Chunk *> m_inUse;  // oldest first
  std::vector<Chunk *> m_free;
  std::vector<std::unique_ptr<Directory>> m_directories;
};

struct ThreadPoolImpl {
  std::atomic<unsigned int> maxThreads{4};
  ChunkQueue queue;
};

ThreadPool::ThreadPool(unsigned int maxThreads) : m_poolImpl(boost::make_shared<ThreadPoolImpl>()) {
  m_poolImpl->maxThreads.store(maxThreads);
}

ThreadPool::~ThreadPool() { CallAtExit(); }

void ThreadPool::SetMaxThreads(unsigned int maxThreads) { m_poolImpl->maxThreads.store(maxThreads); }

// The announced units: each stands for one queued item (an item is queued
// before its unit is announced, and Purge empties the queue and forgets the
// units).
unsigned int ThreadPool::GetWorkItemCount() const { return ThreadPoolBase::GetWorkItemCount(); }

ThreadPoolBase::PolicyAction ThreadPool::GetThreadingPolicy() {
  const unsigned int length = ThreadPoolBase::GetWorkItemCount();
  if (GetThreadCount() < m_poolImpl->maxThreads.load() && length > 0) return START_THREAD;
  if (length == 0) return NO_WORK_WAITING;
  return KEEP_THREADS;
}

void ThreadPool::AddWorkItem(const boost::shared_ptr<FutureBase> &item) {
  if (!item) throw std::invalid_argument("No work item.");
  // Announced once queued, so that whoever takes the unit finds an item.
  ThreadPoolBaseImpl &base = ThreadPoolBaseImpl::Of(*this);
  uint64_t before = 0;
  m_poolImpl->queue.Push(item, [&] { before = base.items.fetch_add(1); });
  // Work already waiting has had its wake-up (see Idlers).
  if (ThreadPoolBaseImpl::WaitingOf(before) == 0) base.idlers.Notify();
  // With the pool at its thread limit, nothing is to be started: the pool
  // threads ask the policy after every unit they finish, so an adder need
  // not ask it again for every item (asking reads the counts that the
  // takers keep changing).
  const unsigned int threads = base.threadCount.load();
  if (threads == 0 || threads < m_poolImpl->maxThreads.load()) base.Schedule(false);
}

void ThreadPool::DoWork() {
  boost::shared_ptr<FutureBase> item;
  if (m_poolImpl->queue.Pop(item)) RunWorkItem(*item);
}

void ThreadPool::Purge() {
  ThreadPoolBaseImpl &base = ThreadPoolBaseImpl::Of(*this);
  std::vector<boost::shared_ptr<FutureBase>> dropped;  // freed after the queue's locks
  uint64_t before = 0;
  m_poolImpl->queue.Clear(dropped, [&] {
    before = base.ForgetWaiting();
    return ThreadPoolBaseImpl::WaitingOf(before);
  });
  base.BroadcastIdleIf(ThreadPoolBaseImpl::RunningOf(before) == 0);
}

// ---- ThreadPoolEx ------------------------------------------------------------

// A ThreadPoolEx work item: a future, or a bare function object when it
// was added as one (nobody can see its future, so none is made: the
// function's exceptions are dropped like a future's).
struct ExWork {
  boost::shared_ptr<FutureBase> item;
  boost::function<void()> function;

  void Run() {
    if (item) {
      RunWorkItem(*item);
    } else if (function) {
      try {
        function();
      } catch (...) {
      }
    }
  }
  void Clear() {
    item.reset();
    function.clear();
  }
};

// A work item's place in a ThreadPoolEx stack. Nodes are never freed while
// the pool lives: they are kept for reuse, so adding a function object
// allocates nothing once the pool has warmed up, and a node read by a thread
// that lost the race for it is still a node.
struct ItemNode {
  ExWork work;
  std::atomic<uint32_t> next{0};  // index of the node below; 0 is none
};

// The pool's nodes, by index (from 1). Block k holds 1024 << k nodes, so
// the blocks of a few thousand nodes number a few, and an index finds its
// node with one bit count. Blocks are added under the adders' lock only;
// a node's index reaches other threads through a stack, after its block.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena &) = delete;
  NodeArena &operator=(const NodeArena &) = delete;
  ~NodeArena() {
    for (auto &b : m_blocks) delete[] b.load();
  }

  ItemNode *At(uint32_t i) const {
    const uint64_t j = uint64_t{i} - 1 + kFirst;
    const int k = static_cast<int>(std::bit_width(j)) - kFirstBits - 1;
    return m_blocks[k].load(std::memory_order_acquire) + (j - (kFirst << k));
  }

  // A fresh node's index, 0 when every index is used. Caller holds the
  // adders' lock.
  uint32_t New() {
    if (m_used == UINT32_MAX) return 0;
    const uint32_t i = ++m_used;
    const uint64_t j = uint64_t{i} - 1 + kFirst;
    const int k = static_cast<int>(std::bit_width(j)) - kFirstBits - 1;
    if (j == (kFirst << k)) m_blocks[k].store(new ItemNode[kFirst << k], std::memory_order_release);
    return i;
  }

 private:
  static constexpr int kFirstBits = 10;
  static constexpr uint64_t kFirst = uint64_t{1} << kFirstBits;
  std::atomic<ItemNode *> m_blocks[33 - kFirstBits] = {};
  uint32_t m_used = 0;  // under the adders' lock
};

// A stack of node indices that any number of threads push onto and pop
// from without a lock. The head word holds the top index in its low half
// and a count of pops in its high half: a popper that read the top and its
// successor succeeds only if no pop happened in between, so a node that
// left and came back on top (nodes are reused) cannot fool it.
class NodeStack {
 public:
  // Pushes the chain first..last, already linked through next.
  void Push(const NodeArena &arena, uint32_t first, uint32_t last) {
    std::atomic<uint32_t> &link = arena.At(last)->next;
    uint64_t h = m_head.load(std::memory_order_relaxed);
    do {
      link.store(static_cast<uint32_t>(h), std::memory_order_relaxed);
    } while (
        !m_head.compare_exchange_weak(h, (h & kTagMask) | first, std::memory_order_release, std::memory_order_relaxed));
  }
  // The top node's index, 0 when empty.
  uint32_t Pop(const NodeArena &arena) {
    Backoff backoff;
    uint64_t h = m_head.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t top = static_cast<uint32_t>(h);
      if (top == 0) return 0;
      const uint32_t below = arena.At(top)->next.load(std::memory_order_relaxed);
      const uint64_t popped = ((h & kTagMask) + kOnePop) | below;
      if (m_head.compare_exchange_weak(h, popped, std::memory_order_acquire, std::memory_order_acquire)) return top;
      backoff.Wait();
      h = m_head.load(std::memory_order_acquire);
    }
  }
  bool Empty() const { return static_cast<uint32_t>(m_head.load()) == 0; }
  // Takes the whole stack: the former top's index (the chain runs on
  // through next).
  uint32_t TakeAll() {
    uint64_t h = m_head.load(std::memory_order_relaxed);
    while (static_cast<uint32_t>(h) != 0 &&
           !m_head.compare_exchange_weak(h, (h & kTagMask) + kOnePop, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
    }
    return static_cast<uint32_t>(h);
  }

 private:
  static constexpr uint64_t kTagMask = ~uint64_t{0xFFFFFFFFu};
  static constexpr uint64_t kOnePop = uint64_t{1} << 32;
  std::atomic<uint64_t> m_head{0};
};

struct ThreadPoolExImpl {
  // Queued items in the low half, items being run in the high half; the
  // pool is idle exactly when the word is 0. A thread claims an item by
  // moving one unit from the low half to the high half in one step, before
  // it touches the stacks, so threads that found nothing never touch them.
  alignas(kCacheLine) std::atomic<uint64_t> items{0};
  static constexpr uint64_t kOneRunning = uint64_t{1} << 32;
  static uint32_t QueuedOf(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFFFFFu); }

  // Items are pushed and popped without a lock, newest first, priority
  // items first. A claimed unit guarantees an item in one of the stacks: an
  // item is pushed before its unit is announced and a unit is claimed before
  // an item is popped. A pool thread keeps the nodes it emptied and hands
  // them back for reuse a batch at a time onto spareNodes; adders take them
  // all at once into their own list (under addLock). Fields that different
  // threads write sit in different cache lines.
  alignas(kCacheLine) NodeStack normal;
  alignas(kCacheLine) NodeStack priority;
  alignas(kCacheLine) NodeStack spareNodes;
  alignas(kCacheLine) SpinLock addLock;
  uint32_t addersNodes = 0;  // under addLock
  NodeArena arena;

  std::vector<int> threadIds;
  std::atomic<int> stop{0};
  alignas(kCacheLine) Idlers idlers;
  Kthr_Condition idle = KTHR_CONDITION_NOT_CREATED;  // nothing queued or running
  std::atomic<int> joiners{0};                       // threads inside Join

  ThreadPoolExImpl() { kthr_ConditionCreate(&idle); }
  ~ThreadPoolExImpl() { kthr_ConditionDestroy(&idle); }

  template <typename Fill>
  void Add(Fill &&fill, bool toPriority) {
    uint32_t i;
    {
      std::lock_guard<SpinLock> hold(addLock);
      if (addersNodes == 0) addersNodes = spareNodes.TakeAll();
      i = addersNodes;
      if (i != 0) {
        addersNodes = arena.At(i)->next.load(std::memory_order_relaxed);
      } else {
        i = arena.New();
        if (i == 0) throw std::length_error("Too many work items queued.");
      }
    }
    fill(arena.At(i)->work);
    (toPriority ? priority : normal).Push(arena, i, i);
    // Work already waiting has had its wake-up (see Idlers).
    if (QueuedOf(items.fetch_add(1)) == 0) idlers.Notify();
  }

  bool TryClaim() {
    Backoff backoff;
    uint64_t v = items.load(std::memory_order_relaxed);
    while (QueuedOf(v) > 0) {
      if (items.compare_exchange_weak(v, v - 1 + kOneRunning)) return true;
      backoff.Wait();
      v = items.load(std::memory_order_relaxed);
    }
    return false;
  }

  // Emptied nodes a pool thread holds until it hands them back.
  struct Spares {
    uint32_t first = 0, last = 0;
    int count = 0;
  };
  static constexpr int kSpareBatch = 32;

  void GiveBack(Spares &spares) {
    if (spares.count == 0) return;
    spareNodes.Push(arena, spares.first, spares.last);
    spares = Spares{};
  }

  // Takes the newest item, priority items first; its node goes to spares.
  bool Pop(ExWork &work, Spares &spares) {
    uint32_t i = priority.Pop(arena);
    if (i == 0) i = normal.Pop(arena);
    if (i == 0) return false;
    ItemNode *n = arena.At(i);
    work.item = std::move(n->work.item);
    work.function.swap(n->work.function);
    n->work.Clear();
    n->next.store(spares.first, std::memory_order_relaxed);
    spares.first = i;
    if (spares.count++ == 0) spares.last = i;
    if (spares.count == kSpareBatch) GiveBack(spares);
    return true;
  }

  // Wakes joiners when the pool has turned idle (see ThreadPoolBaseImpl).
  void BroadcastIdleIf(bool nowIdle) {
    if (nowIdle && joiners.load() > 0) kthr_ConditionBroadcast(&idle, nullptr, nullptr);
  }

  static int IsIdle(void *p) { return static_cast<ThreadPoolExImpl *>(p)->items.load() == 0; }

  static void ThreadMain(void *p) {
    auto &impl = *static_cast<ThreadPoolExImpl *>(p);
    impl.idlers.Join();
    ExWork work;
    Spares spares;
    for (;;) {
      bool stopping = false;
      auto tryTake = [&] {
        if (impl.stop.load(std::memory_order_relaxed) != 0) return stopping = true;
        return impl.TryClaim();
      };
      const bool claimed = tryTake() || (impl.idlers.MaySpin() && SearchFor(tryTake));
      if (stopping) break;
      if (!claimed) {
        impl.GiveBack(spares);
        impl.idlers.Sleep([&] { return QueuedOf(impl.items.load()) > 0; }, [&] { return impl.stop.load() != 0; });
        continue;
      }
      impl.idlers.FoundWork([&] { return QueuedOf(impl.items.load()) > 0; });
      do {
        impl.Pop(work, spares);
        work.Run();
        work.Clear();  // the pool keeps no reference to a finished item
      } while (impl.FinishAndClaimNext());
      impl.idlers.StartSearching();
    }
    impl.GiveBack(spares);
  }

  // Finishes the item just run and, when another is queued, claims it in
  // the same step (the running count stays): a busy thread goes on without
  // searching. Answers whether it claimed one.
  bool FinishAndClaimNext() {
    Backoff backoff;
    uint64_t v = items.load(std::memory_order_relaxed);
    for (;;) {
      if (QueuedOf(v) > 0 && stop.load(std::memory_order_relaxed) == 0) {
        if (items.compare_exchange_weak(v, v - 1)) return true;
      } else if (items.compare_exchange_weak(v, v - kOneRunning)) {
        BroadcastIdleIf(v == kOneRunning);
        return false;
      }
      backoff.Wait();
      v = items.load(std::memory_order_relaxed);
    }
  }
};

ThreadPoolEx::ThreadPoolEx() : ThreadPoolEx(1) {}

ThreadPoolEx::ThreadPoolEx(unsigned int threads) : m_impl(boost::make_shared<ThreadPoolExImpl>()) {
  for (unsigned int i = 0; i < threads; ++i) {
    const int id = kthr_ThreadCreate(ThreadPoolExImpl::ThreadMain, m_impl.get(), 0);
    if (id != 0) m_impl->threadIds.push_back(id);
  }
}

ThreadPoolEx::~ThreadPoolEx() {
  Reset();
  m_impl->stop.store(1);
  m_impl->idlers.WakeAll();
  for (int id : m_impl->threadIds) kthr_ThreadJoin(id);
  m_impl->threadIds.clear();
}

void ThreadPoolEx::AddWorkItem(const boost::shared_ptr<FutureBase> &item, bool priority) {
  m_impl->Add([&](ExWork &work) { work.item = item; }, priority);
}

void ThreadPoolEx::AddWorkItem(const boost::shared_ptr<FutureBase> &item) { AddWorkItem(item, false); }

void ThreadPoolEx::AddWorkItem(const boost::function<void()> &f) {
  m_impl->Add([&](ExWork &work) { work.function = f; }, false);
}

bool ThreadPoolEx::HasWorkItem() { return !m_impl->priority.Empty() || !m_impl->normal.Empty(); }

void ThreadPoolEx::Reset() {
  ThreadPoolExImpl &impl = *m_impl;
  // Claims every queued unit at once; threads that claimed a unit before
  // still find an item for it.
  uint64_t v = impl.items.load();
  while (!impl.items.compare_exchange_weak(v, v & ~uint64_t{0xFFFFFFFFu})) {
  }
  const uint32_t discarded = ThreadPoolExImpl::QueuedOf(v);
  std::vector<ExWork> dropped(discarded);  // freed at the end
  ThreadPoolExImpl::Spares spares;
  for (uint32_t i = 0; i < discarded && impl.Pop(dropped[i], spares); ++i) {
  }
  impl.GiveBack(spares);
  impl.BroadcastIdleIf(discarded > 0 && (v & ~uint64_t{0xFFFFFFFFu}) == 0);
}

void ThreadPoolEx::Join() {
  m_impl->joiners.fetch_add(1);
  kthr_ConditionWait(&m_impl->idle, ThreadPoolExImpl::IsIdle, m_impl.get());
  m_impl->joiners.fetch_sub(1);
}

}  // namespace taskloom_ns
}  // namespace ostra
