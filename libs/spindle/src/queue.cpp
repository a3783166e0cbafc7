// Request queues: a few worker threads running queued requests in an order
// set by named priority classes.
//
// One queue mutex guards every field and list; six conditions carry the
// waits (idle, busy, work, full, not-full, progress). Condition tests lock
// the queue mutex themselves; the two waits of Add and Stop use tests that
// return holding it, so the caller continues under the lock it waited for.
//
// Requests of a class form a doubly linked list from head to tail; workers
// take at the tail (the serving end), normal adds go in at the head. Levels
// group the classes of one priority, highest first; within a level the
// classes are served round-robin.
//
// Lifetime: Stop ends the workers and then, once every worker has been
// joined, frees the queue itself. No worker touches the queue after it has
// said it is ending, so nothing uses the queue after it is freed.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "spindle_internal.h"

namespace {

struct Level;

struct Request {
  Request *towardTail = nullptr;
  Request *towardHead = nullptr;
  Kthr_RequestFunc func = nullptr;
  void *data = nullptr;
};

struct ClassRecord {
  Level *level = nullptr;
  std::string name;
  Request *head = nullptr;
  Request *tail = nullptr;
};

struct Level {
  std::vector<ClassRecord *> classes;
  size_t lastServed = 0;
  double priority = 0.0;
};

}  // namespace

struct _kthr_RequestQueueStruct {
  int workerCount = 0;
  int liveWorkers = 0;
  std::vector<int> workerIds;
  std::vector<ClassRecord *> classes;  // declaration order
  std::vector<Level *> levels;         // highest priority first
  Kthr_Mutex mutex = KTHR_MUTEX_NOT_CREATED;
  Kthr_Condition idle = KTHR_CONDITION_NOT_CREATED;
  Kthr_Condition busy = KTHR_CONDITION_NOT_CREATED;
  Kthr_Condition work = KTHR_CONDITION_NOT_CREATED;
  Kthr_Condition full = KTHR_CONDITION_NOT_CREATED;
  Kthr_Condition notFull = KTHR_CONDITION_NOT_CREATED;
  Kthr_Condition progress = KTHR_CONDITION_NOT_CREATED;
  int completed = 0;
  int completedSeen = 0;
  int running = 0;
  int pending = 0;
  int maximum = 0;
  int fullFlag = 0;
  int suspended = 0;
  int stopping = 0;
};

namespace {

using Queue = _kthr_RequestQueueStruct;

bool isIdle(const Queue *q) { return q->pending == 0 && q->running == 0; }
bool isFull(const Queue *q) { return q->maximum > 0 && q->pending + q->running >= q->maximum; }

void lock(Queue *q) { kthr_MutexLock(&q->mutex); }
void unlock(Queue *q) { kthr_MutexUnlock(&q->mutex); }

// Unlinks r from its class list.
void unlinkRequest(ClassRecord *c, Request *r) {
  if (r->towardHead != nullptr) r->towardHead->towardTail = r->towardTail;
  else c->head = r->towardTail;
  if (r->towardTail != nullptr) r->towardTail->towardHead = r->towardHead;
  else c->tail = r->towardHead;
  r->towardHead = r->towardTail = nullptr;
}

void pushTail(ClassRecord *c, Request *r) {
  r->towardTail = nullptr;
  r->towardHead = c->tail;
  if (c->tail != nullptr) c->tail->towardTail = r;
  else c->head = r;
  c->tail = r;
}

void pushHead(ClassRecord *c, Request *r) {
  r->towardHead = nullptr;
  r->towardTail = c->head;
  if (c->head != nullptr) c->head->towardHead = r;
  else c->tail = r;
  c->head = r;
}

bool anyRequest(const Queue *q) {
  for (auto it = q->classes.rbegin(); it != q->classes.rend(); ++it)
    if ((*it)->tail != nullptr) return true;
  return false;
}

// ---- Condition tests (each takes the queue mutex itself) -----------------

int testWork(void *p) {
  auto *q = static_cast<Queue *>(p);
  lock(q);
  const bool ready = q->stopping != 0 || (q->suspended == 0 && anyRequest(q));
  unlock(q);
  return ready;
}

// Returns holding the queue mutex when the test holds.
int testFullFlagClearKeepLock(void *p) {
  auto *q = static_cast<Queue *>(p);
  lock(q);
  if (q->fullFlag == 0) return 1;
  unlock(q);
  return 0;
}

int testNothingRunningKeepLock(void *p) {
  auto *q = static_cast<Queue *>(p);
  lock(q);
  if (q->running == 0) return 1;
  unlock(q);
  return 0;
}

template <bool (*Pred)(Queue *)>
int locked(void *p) {
  auto *q = static_cast<Queue *>(p);
  lock(q);
  const bool r = Pred(q);
  unlock(q);
  return r;
}

bool predIdle(Queue *q) { return isIdle(q); }
bool predBusy(Queue *q) { return !isIdle(q); }
bool predProgress(Queue *q) {
  if (q->completed == q->completedSeen) return false;
  q->completedSeen = q->completed;
  return true;
}
bool predNothingRunning(Queue *q) { return q->running == 0; }
bool predNotFull(Queue *q) { return !isFull(q); }
bool predFull(Queue *q) { return isFull(q); }

struct StatusWait {
  Kthr_Condition *cond;
  Kthr_ConditionTestFunc test;
};

// The condition and test of the lowest known bit; cond null when none.
StatusWait statusWait(Queue *q, int flags) {
  if (flags & KTHR_QUEUE_IDLE) return {&q->idle, locked<predIdle>};
  if (flags & KTHR_QUEUE_BUSY) return {&q->busy, locked<predBusy>};
  if (flags & KTHR_QUEUE_PROGRESS) return {&q->progress, locked<predProgress>};
  if (flags & KTHR_QUEUE_NOTHING_RUNNING) return {&q->progress, locked<predNothingRunning>};
  if (flags & KTHR_QUEUE_NOT_FULL) return {&q->notFull, locked<predNotFull>};
  if (flags & KTHR_QUEUE_FULL) return {&q->full, locked<predFull>};
  return {nullptr, nullptr};
}

// Picks the next request: levels from the highest priority down, classes of
// a level round-robin from the one after the class served last. Caller
// holds the mutex.
Request *takeNext(Queue *q) {
  for (Level *level : q->levels) {
    const size_t n = level->classes.size();
    for (size_t k = 1; k <= n; ++k) {
      const size_t idx = (level->lastServed + k) % n;
      ClassRecord *c = level->classes[idx];
      if (c->tail == nullptr) continue;
      level->lastServed = idx;
      Request *r = c->tail;
      unlinkRequest(c, r);
      return r;
    }
  }
  return nullptr;
}

void workerMain(void *p) {
  auto *q = static_cast<Queue *>(p);
  for (;;) {
    kthr_ConditionWait(&q->work, testWork, q);
    lock(q);
    if (q->stopping) {
      unlock(q);
      break;
    }
    if (q->suspended) {
      unlock(q);
      continue;
    }
    Request *r = takeNext(q);
    if (r == nullptr) {
      unlock(q);
      continue;
    }
    ++q->running;
    --q->pending;
    unlock(q);

    r->func(r->data);
    delete r;

    lock(q);
    --q->running;
    ++q->completed;
    const bool notFull = !isFull(q);
    if (notFull) q->fullFlag = 0;
    const bool idle = isIdle(q);
    unlock(q);
    if (notFull) kthr_ConditionBroadcast(&q->notFull, nullptr, nullptr);
    if (idle) kthr_ConditionBroadcast(&q->idle, nullptr, nullptr);
    kthr_ConditionBroadcast(&q->progress, nullptr, nullptr);
  }
  lock(q);
  --q->liveWorkers;
  unlock(q);
}

void freeQueue(Queue *q) {
  for (ClassRecord *c : q->classes) {
    while (Request *r = c->tail) {
      unlinkRequest(c, r);
      delete r;
    }
    delete c;
  }
  for (Level *level : q->levels) delete level;
  kthr_MutexDestroy(&q->mutex);
  kthr_ConditionDestroy(&q->idle);
  kthr_ConditionDestroy(&q->busy);
  kthr_ConditionDestroy(&q->work);
  kthr_ConditionDestroy(&q->full);
  kthr_ConditionDestroy(&q->notFull);
  kthr_ConditionDestroy(&q->progress);
  delete q;
}

}  // namespace

extern "C" {

_kthr_RequestQueueStruct *kthr_RequestQueueStart(int workerCount, int maximum) {
  auto *q = new Queue;
  q->maximum = maximum;
  kthr_MutexCreate(&q->mutex);
  for (Kthr_Condition *c : {&q->idle, &q->busy, &q->work, &q->full, &q->notFull, &q->progress}) kthr_ConditionCreate(c);
  kthr_RequestQueueAddPriorityClass(q, 0.0, "default");
  lock(q);
  for (int i = 0; i < workerCount; ++i) {
    const int id = kthr_ThreadCreate(workerMain, q, 0);
    if (id == 0) continue;  // the failure has been reported
    q->workerIds.push_back(id);
    ++q->workerCount;
    ++q->liveWorkers;
  }
  unlock(q);
  return q;
}

void kthr_RequestQueueAddPriorityClass(_kthr_RequestQueueStruct *q, double priority, const char *className) {
  if (q == nullptr || className == nullptr) return;
  lock(q);
  Level *level = nullptr;
  for (Level *l : q->levels)
    if (l->priority == priority) level = l;
  if (level == nullptr) {
    level = new Level;
    level->priority = priority;
    q->levels.push_back(level);
    std::stable_sort(q->levels.begin(), q->levels.end(),
                     [](const Level *a, const Level *b) { return a->priority > b->priority; });
  }
  auto *c = new ClassRecord;
  c->level = level;
  c->name = className;
  level->classes.push_back(c);
  q->classes.push_back(c);
  unlock(q);
}

void kthr_RequestQueueAddRequestWithPriorityClass(_kthr_RequestQueueStruct *q, const char *className,
                                                  Kthr_RequestFunc func, void *data, int serveNext) {
  if (q == nullptr) return;
  lock(q);
  if (q->fullFlag) {
    unlock(q);
    kthr_ConditionWait(&q->notFull, testFullFlagClearKeepLock, q);  // returns holding the mutex
  }
  ClassRecord *c = nullptr;
  for (ClassRecord *candidate : q->classes) {
    if (className != nullptr && candidate->name == className) {
      c = candidate;
      break;
    }
  }
  if (c == nullptr) {
    unlock(q);
    spindle::warn("kthr_RequestQueueAddRequestWithPriorityClass", "Unknown priority class \"%s\": request not queued",
                  className ? className : "(null)");
    return;
  }
  const bool wasIdle = isIdle(q);
  auto *r = new Request;
  r->func = func;
  r->data = data;
  if (serveNext) pushTail(c, r);
  else pushHead(c, r);
  ++q->pending;
  const bool nowFull = isFull(q);
  if (nowFull) q->fullFlag = 1;
  unlock(q);
  kthr_ConditionSignal(&q->work, nullptr, nullptr);
  if (nowFull) kthr_ConditionBroadcast(&q->full, nullptr, nullptr);
  if (wasIdle) kthr_ConditionBroadcast(&q->busy, nullptr, nullptr);
}

void kthr_RequestQueueAddRequest(_kthr_RequestQueueStruct *q, Kthr_RequestFunc func, void *data, int serveNext) {
  kthr_RequestQueueAddRequestWithPriorityClass(q, "default", func, data, serveNext);
}

int kthr_RequestQueueCheckStatus(_kthr_RequestQueueStruct *q, int flags) {
  if (q == nullptr) return 0;
  lock(q);
  int result = 1;
  if (((flags & KTHR_QUEUE_IDLE) && !isIdle(q)) || ((flags & KTHR_QUEUE_BUSY) && isIdle(q))) {
    result = 0;
  } else {
    if (flags & KTHR_QUEUE_PROGRESS) {
      if (q->completed == q->completedSeen) result = 0;
      else q->completedSeen = q->completed;
    }
    if (result && (flags & KTHR_QUEUE_NOTHING_RUNNING)) {
      q->completedSeen = q->completed;
      if (q->running > 0) result = 0;
    }
    if (result && (((flags & KTHR_QUEUE_NOT_FULL) && isFull(q)) || ((flags & KTHR_QUEUE_FULL) && !isFull(q))))
      result = 0;
  }
  unlock(q);
  return result;
}

void kthr_RequestQueueWaitForStatus(_kthr_RequestQueueStruct *q, int flags) {
  if (q == nullptr) return;
  const StatusWait w = statusWait(q, flags);
  if (w.cond != nullptr) kthr_ConditionWait(w.cond, w.test, q);
}

int kthr_RequestQueueTimedWaitForStatus(_kthr_RequestQueueStruct *q, int flags, uint32_t timeoutMs) {
  if (q == nullptr) return 0;
  const StatusWait w = statusWait(q, flags);
  if (w.cond == nullptr) return 0;
  return kthr_ConditionTimedWait(w.cond, w.test, q, timeoutMs);
}

void kthr_RequestQueueTestAndPurgePendingRequests(_kthr_RequestQueueStruct *q, Kthr_RequestTestFunc test,
                                                  void *userData) {
  if (q == nullptr) return;
  lock(q);
  const bool wasIdle = isIdle(q);
  const bool wasFull = isFull(q);
  for (ClassRecord *c : q->classes) {
    Request *r = c->tail;
    while (r != nullptr) {
      Request *next = r->towardHead;
      if (test == nullptr || test(userData, r->data)) {
        unlinkRequest(c, r);
        delete r;
        --q->pending;
      }
      r = next;
    }
  }
  const bool nowFull = isFull(q);
  if (!nowFull) q->fullFlag = 0;
  const bool nowIdle = isIdle(q);
  unlock(q);
  if (!wasIdle && nowIdle) kthr_ConditionBroadcast(&q->idle, nullptr, nullptr);
  if (wasFull && !nowFull) kthr_ConditionBroadcast(&q->notFull, nullptr, nullptr);
}

void kthr_RequestQueueTestAndMovePendingRequests(_kthr_RequestQueueStruct *q, Kthr_RequestTestFunc test, void *userData,
                                                 int serveNext) {
  if (q == nullptr) return;
  lock(q);
  for (ClassRecord *c : q->classes) {
    std::vector<Request *> selected;  // in serving order
    Request *r = c->tail;
    while (r != nullptr) {
      Request *next = r->towardHead;
      if (test == nullptr || test(userData, r->data)) {
        unlinkRequest(c, r);
        selected.push_back(r);
      }
      r = next;
    }
    if (serveNext) {
      // Served first, in the order they had.
      for (auto it = selected.rbegin(); it != selected.rend(); ++it) pushTail(c, *it);
    } else {
      for (Request *s : selected) pushHead(c, s);
    }
  }
  unlock(q);
}

void kthr_RequestQueueSuspend(_kthr_RequestQueueStruct *q) {
  if (q == nullptr) return;
  lock(q);
  q->suspended = 1;
  unlock(q);
  kthr_ConditionWait(&q->progress, locked<predNothingRunning>, q);
}

void kthr_RequestQueueResume(_kthr_RequestQueueStruct *q) {
  if (q == nullptr) return;
  lock(q);
  q->suspended = 0;
  const bool pending = q->pending > 0;
  unlock(q);
  if (pending) kthr_ConditionBroadcast(&q->work, nullptr, nullptr);
}

int kthr_RequestQueueCountRequests(_kthr_RequestQueueStruct *q) {
  if (q == nullptr) return 0;
  lock(q);
  const int n = q->pending;
  unlock(q);
  return n;
}

void kthr_RequestQueueStop(_kthr_RequestQueueStruct *q, int flags) {
  if (q == nullptr) return;
  lock(q);
  if (q->stopping) {
    unlock(q);
    return;
  }
  q->fullFlag = 1;
  // With a status to wait for, a suspended queue is resumed: a wait for idle
  // would otherwise never end. With none, no worker takes another request
  // from here on, so what is pending now is dropped, never started in the
  // moment between a resume and the suspension below.
  const bool waits = statusWait(q, flags).cond != nullptr;
  const bool wasSuspended = q->suspended != 0;
  q->suspended = waits ? 0 : 1;
  unlock(q);
  if (waits && wasSuspended) kthr_ConditionBroadcast(&q->work, nullptr, nullptr);

  kthr_RequestQueueWaitForStatus(q, flags);
  // From here on no worker takes a new request, so what is still pending
  // once the running requests are done is freed without running.
  lock(q);
  q->suspended = 1;
  unlock(q);
  kthr_ConditionWait(&q->progress, testNothingRunningKeepLock, q);  // returns holding the mutex
  q->stopping = 1;
  const std::vector<int> ids = q->workerIds;
  unlock(q);

  kthr_ConditionBroadcast(&q->work, nullptr, nullptr);
  for (int id : ids) kthr_ThreadJoin(id);
  freeQueue(q);
}

}  // extern "C"
