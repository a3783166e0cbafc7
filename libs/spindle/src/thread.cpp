// Threads and the thread registry.
//
// Every thread that uses the library has an entry in the registry: kthr
// thread 1 (the thread that ran the start-up) for the life of the process,
// each started thread from its start until its function has returned, and
// each other ("registered") thread from its first kthr_ThreadSelf until it
// ends. The registry is kept sorted by (system id, running flag) and is
// touched only under the registry lock; ids come from a counter under its
// own lock and are never reused.
//
// The library's thread count is the registry size plus the starting count.
// Going from one to two runs the multi-thread callbacks (in
// kthr_ThreadCreate); coming back to one runs the single-thread callbacks
// (in the removal of an entry).
//
// Joining. Started threads are joinable system threads. kthr_ThreadJoin
// claims the join under the registry lock and then waits in pthread_join;
// further joiners wait for the first one to finish. A thread whose entry is
// removed without a claim can never be joined (its id is unknown from then
// on), so it detaches itself. Either way the system thread is released
// exactly once and a join always waits on the real end of the thread.
//
// Scheduling. Classes and priorities are kept as data (what the Get codes
// answer) and applied to the operating system best-effort, as a per-thread
// nice value and CPU affinity. Nothing here changes the scheduling of the
// whole process.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "spindle_internal.h"

namespace spindle {
namespace {

struct JoinState {
  pthread_t thread{};
  bool claimed = false;  // under the registry lock
  std::atomic<int32_t> joined{0};
  int result = 0;
};

}  // namespace
}  // namespace spindle

struct _kthr_ThreadStruct {  // NOLINT(bugprone-reserved-identifier): the interface's name
  int32_t id = 0;
  uint32_t systemId = 0;  // the kthr id until a started thread runs
  int32_t cls = 0;        // recorded class: 32, 64, 128, 256; 0 when registered
  int32_t levelIndex = 0;
  double level = 0.0;
  int32_t running = 0;
  // What the system reports for the thread now: the class and thread
  // priority last applied to it (a registered thread counts as normal).
  int32_t sysClass = 32;
  int32_t sysPriority = 0;
  std::shared_ptr<spindle::JoinState> join;  // started threads only
};

namespace spindle {

constinit thread_local int t_selfId __attribute__((tls_model("initial-exec"))) = 0;

namespace {

constinit Kthr_Mutex g_registryLock = nullptr;
constinit Kthr_Mutex g_idLock = nullptr;
int32_t g_idCounter = 0;                        // under g_idLock
std::vector<_kthr_ThreadStruct *> *g_registry;  // under g_registryLock
int g_startingCount = 0;                        // under g_registryLock

uint32_t systemThreadId() { return static_cast<uint32_t>(gettid()); }

int32_t nextId() {
  mutexLock(&g_idLock);
  const int32_t id = ++g_idCounter;
  mutexUnlock(&g_idLock);
  return id;
}

std::vector<_kthr_ThreadStruct *> &registry() {
  if (g_registry == nullptr) g_registry = new std::vector<_kthr_ThreadStruct *>;
  return *g_registry;
}

int threadCount() { return static_cast<int>(registry().size()) + g_startingCount; }

void sortRegistry() {
  std::sort(registry().begin(), registry().end(), [](const _kthr_ThreadStruct *a, const _kthr_ThreadStruct *b) {
    if (a->systemId != b->systemId) return a->systemId < b->systemId;
    return a->running < b->running;
  });
}

// Caller holds the registry lock.
void insertEntry(_kthr_ThreadStruct *e) {
  registry().push_back(e);
  --g_startingCount;
  sortRegistry();
}

// Caller holds the registry lock. A registered thread's entry was inserted
// without adding to the thread count, so its removal gives the count back
// through the starting count and runs no callbacks; without that, every
// registered thread that ended would leave the count one lower and the
// single-thread callbacks would run while threads are still alive.
bool eraseEntry(_kthr_ThreadStruct *e, bool registered = false) {
  auto &reg = registry();
  auto it = std::find(reg.begin(), reg.end(), e);
  if (it == reg.end()) return false;
  reg.erase(it);
  if (registered) {
    ++g_startingCount;
  } else if (threadCount() == 1) {
    runThreadSafeModeCallbacks(false);
  }
  return true;
}

_kthr_ThreadStruct *findById(int id) {
  for (_kthr_ThreadStruct *e : registry())
    if (e->id == id) return e;
  return nullptr;
}

// Ends a registered thread's stay in the registry when the thread ends.
struct ForiegnThreadData {
  _kthr_ThreadStruct *entry = nullptr;
  ~ForiegnThreadData() {
    if (entry == nullptr) return;
    mutexLock(&g_registryLock);
    eraseEntry(entry, true);
    mutexUnlock(&g_registryLock);
    delete entry;
    t_selfId = 0;
  }
};
thread_local ForiegnThreadData t_foreign;

// ---- Priority tables ------------------------------------------------------

constexpr int32_t kClasses[4] = {32, 64, 128, 256};
// Columns: idle, lowest, below normal, normal, above normal, highest,
// time-critical.
constexpr int32_t kLevelIndexes[4][7] = {
    {1, 7, 8, 9, 10, 11, 15}, {1, 2, 3, 4, 5, 6, 15}, {1, 11, 12, 13, 14, 15, 15}, {16, 22, 23, 24, 25, 26, 31}};
constexpr int32_t kPriorities[7] = {-15, -2, -1, 0, 1, 2, 15};
// Best-effort nice values for the seven thread priorities.
constexpr int kNice[7] = {19, 10, 5, 0, -5, -10, -15};

int classRow(int32_t cls) {
  for (int i = 0; i < 4; ++i)
    if (kClasses[i] == cls) return i;
  return -1;
}

int32_t priorityToLevelIndex(int32_t cls, int32_t priority) {
  const int row = classRow(cls);
  if (row < 0) return -1;
  for (int c = 0; c < 7; ++c)
    if (kPriorities[c] == priority) return kLevelIndexes[row][c];
  return -1;
}

int32_t levelIndexToPriority(int32_t cls, int32_t levelIndex) {
  const int row = classRow(cls);
  if (row < 0) return -1;
  for (int c = 0; c < 7; ++c)
    if (kLevelIndexes[row][c] == levelIndex) return kPriorities[c];
  return -1;
}

struct Range {
  int32_t lo, hi, idle, critical;
};

Range classRange(int32_t cls) {
  const int row = classRow(cls);
  if (row < 0) return {0, 0, 0, 0};
  return {kLevelIndexes[row][1], kLevelIndexes[row][5], kLevelIndexes[row][0], kLevelIndexes[row][6]};
}

bool levelIndexValid(int32_t cls, int32_t index) {
  if (classRow(cls) < 0) return false;
  const Range r = classRange(cls);
  return (index >= r.lo && index <= r.hi) || index == r.idle || index == r.critical;
}

double levelOf(int32_t cls, int32_t index) {
  const Range r = classRange(cls);
  if (r.lo == r.hi) return 0.5;
  return static_cast<double>(index - r.lo) / static_cast<double>(r.hi - r.lo);
}

int32_t levelToIndex(int32_t cls, double level) {
  const Range r = classRange(cls);
  if (level < 0.0) {
    if (r.idle < r.lo) return r.idle;
    level = 0.0;
  } else if (level > 1.0) {
    if (r.critical > r.hi) return r.critical;
    level = 1.0;
  }
  return r.lo + static_cast<int32_t>(std::round(level * (r.hi - r.lo)));
}

const char *optionName(int code) {
  switch (code) {
    case 0: return "KTHR_OPTION_PRIORITY_LEVEL";
    case 1: return "KTHR_OPTION_PRIORITY_HIGHEST";
    case 2: return "KTHR_OPTION_PRIORITY_MEDHIGH";
    case 3: return "KTHR_OPTION_PRIORITY_MEDIUM";
    case 4: return "KTHR_OPTION_PRIORITY_MEDLOW";
    case 5: return "KTHR_OPTION_PRIORITY_LOWEST";
    case 8: return "KTHR_OPTION_POLICY";
    case 9: return "KTHR_OPTION_POLICY_STRING";
    case 10: return "KTHR_OPTION_POLICY_DEGRADING";
    case 11: return "KTHR_OPTION_POLICY_LO_DEGRADING";
    case 12: return "KTHR_OPTION_POLICY_FIFO";
    case 13: return "KTHR_OPTION_POLICY_ROUND_ROBIN";
    case 14: return "KTHR_OPTION_POLICY_HI_ROUND_ROBIN";
    case 15: return "KTHR_OPTION_POLICY_LO_ROUND_ROBIN";
    case 16: return "KTHR_OPTION_POLICY_REALTIME_ROUND_ROBIN";
    case 17: return "KTHR_OPTION_CHECK_POLICY_AVAILABILITY";
    case 18: return "KTHR_OPTION_CHECK_POLICY_AVAILABILITY_THREAD_SPECIFIC";
    case 22: return "KTHR_OPTION_GET_NEXT_HIGHER_PRIORITY_LEVEL";
    case 23: return "KTHR_OPTION_GET_NEXT_LOWER_PRIORITY_LEVEL";
    case 24: return "KTHR_OPTION_GET_NUMBER_OF_PROCESSORS";
    case 26: return "KTHR_OPTION_PARTICIPATE_IN_SHARING_GLOBAL_MUTEXES";
    default: return "KTHR_OPTION_UNKNOWN";
  }
}

const char *policyText(int32_t cls) {
  switch (cls) {
    case 32: return "Windows NT/95 Normal Round-Robin Policy";
    case 64: return "Windows NT/95 Idle Round-Robin Policy";
    case 128: return "Windows NT/95 High Round-Robin Policy";
    case 256: return "Windows NT/95 Real-Time Round-Robin Policy";
    default: return "policy unknown";
  }
}

int currentProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// ---- Option lists ---------------------------------------------------------

struct SchedState {
  int32_t cls = 32;
  int32_t levelIndex = 9;
  double level = 0.5;
  bool hasAffinity = false;
  cpu_set_t affinity{};
};

SchedState stateFromSystem(int32_t sysClass, int32_t sysPriority) {
  SchedState st;
  st.cls = sysClass;
  st.levelIndex = priorityToLevelIndex(sysClass, sysPriority);
  st.level = levelOf(sysClass, st.levelIndex);
  return st;
}

// Applies an option list to st; false when any option was refused (the
// rest of the list is still processed).
bool applyOptionList(SchedState &st, va_list ap) {
  static const char *const kFn = "getNewSchedParams";
  bool ok = true;
  bool policyChosen = false;
  bool priorityChosen = false;
  for (int code = va_arg(ap, int); code != 0; code = va_arg(ap, int)) {
    if (code >= 1 && code <= 7) {
      static constexpr double kLevels[8] = {0.0, 1.0, 0.75, 0.5, 0.25, 0.0, 2.0, -1.0};
      if (priorityChosen) {
        warn(kFn, "Option %s is ignored since\nit would override a previous priority change in options list",
             optionName(code));
        ok = false;
        continue;
      }
      const double requested = kLevels[code];
      const int32_t index = levelToIndex(st.cls, requested);
      if (levelIndexValid(st.cls, index)) {
        st.levelIndex = index;
        st.level = requested;
        priorityChosen = true;
      } else {
        warn(kFn, "Priority Level cannot be changed from %lf to %lf\nas requested with option %s:  ignored", st.level,
             requested, optionName(code));
        ok = false;
      }
    } else if (code >= 10 && code <= 16) {
      if (policyChosen) {
        warn(kFn, "Option %s is ignored since\nit would override a previous policy change in options list",
             optionName(code));
        ok = false;
        continue;
      }
      if (code <= 12) {
        warn(kFn, "Policy %d specified with %s\nis unavailable:  ignored", -1, optionName(code));
        ok = false;
        continue;
      }
      static constexpr int32_t kPolicyClass[4] = {32, 128, 64, 256};
      const int32_t cls = kPolicyClass[code - 13];
      if (!levelIndexValid(cls, st.levelIndex)) st.levelIndex = levelToIndex(cls, st.level);
      st.cls = cls;
      policyChosen = true;
    } else if (code == KTHR_OPTION_PROCESSOR_AFFINITY) {
      const int n = va_arg(ap, int);
      const int *processors = va_arg(ap, const int *);
      const int count = processorCount();
      CPU_ZERO(&st.affinity);
      bool any = false;
      for (int i = 0; n > 0 && processors != nullptr && i < n; ++i) {
        const int p = processors[i];
        if (p >= 1 && p <= count && p - 1 < CPU_SETSIZE) {
          CPU_SET(p - 1, &st.affinity);
          any = true;
        }
      }
      if (!any)
        for (int p = 0; p < count && p < CPU_SETSIZE; ++p) CPU_SET(p, &st.affinity);
      st.hasAffinity = true;
    } else if (code == KTHR_OPTION_PARTICIPATE_IN_SHARING_GLOBAL_MUTEXES) {
      // accepted, nothing to do
    } else {
      warn(kFn, "Invalid option specified in option list (%s):  ignored", optionName(code));
      ok = false;
    }
  }
  return ok;
}

// Best-effort application to the operating system; failures (such as
// raising a priority without the privilege) are ignored.
void applyToSystem(uint32_t systemId, int32_t priority, const SchedState &st) {
  for (int c = 0; c < 7; ++c) {
    if (kPriorities[c] == priority) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(systemId), kNice[c]);
      break;
    }
  }
  if (st.hasAffinity) sched_setaffinity(static_cast<pid_t>(systemId), sizeof st.affinity, &st.affinity);
}

// Records class and level in the entry and what the system now reports.
// Caller holds the registry lock.
void recordSchedParams(_kthr_ThreadStruct *e, const SchedState &st) {
  e->cls = st.cls;
  e->levelIndex = st.levelIndex;
  e->level = st.level;
  e->sysClass = st.cls;
  e->sysPriority = levelIndexToPriority(st.cls, st.levelIndex);
}

// ---- Starting threads -----------------------------------------------------

struct StartBlock {
  _kthr_ThreadStruct *entry;
  SchedState sched;
  Kthr_ThreadFunc func;
  void *arg;
  _kthr_LockStruct startLock;
};

void finishThread(_kthr_ThreadStruct *e) {
  kthr_ThreadSpecificDataCallbacksExecute();
  bool detach = false;
  mutexLock(&g_registryLock);
  eraseEntry(e);
  if (!e->join->claimed) {
    e->join->claimed = true;
    detach = true;
  }
  mutexUnlock(&g_registryLock);
  delete e;
  t_selfId = 0;
  if (detach) pthread_detach(pthread_self());
}

void *startRoutine(void *p) {
  auto *sb = static_cast<StartBlock *>(p);
  // Wait until the creator has stored the handle.
  lockAcquire(&sb->startLock);
  lockRelease(&sb->startLock);
  _kthr_ThreadStruct *e = sb->entry;
  const uint32_t tid = systemThreadId();
  mutexLock(&g_registryLock);
  e->systemId = tid;
  e->running = 1;
  recordSchedParams(e, sb->sched);
  const int32_t priority = e->sysPriority;
  sortRegistry();
  mutexUnlock(&g_registryLock);
  applyToSystem(tid, priority, sb->sched);
  t_selfId = e->id;
  const Kthr_ThreadFunc func = sb->func;
  void *const arg = sb->arg;
  delete sb;
  try {
    func(arg);
  } catch (...) {
    finishThread(e);
    throw;
  }
  finishThread(e);
  return nullptr;
}

}  // namespace

void registerStartupThread() {
  auto *e = new _kthr_ThreadStruct;
  mutexLock(&g_registryLock);
  if (threadCount() == 1) runThreadSafeModeCallbacks(true);
  ++g_startingCount;
  e->id = nextId();
  e->systemId = systemThreadId();
  e->running = 1;
  recordSchedParams(e, stateFromSystem(32, 0));
  insertEntry(e);
  mutexUnlock(&g_registryLock);
  t_selfId = e->id;
}

int registerSelf() {
  // Not known yet: register the calling thread. (A thread that is in the
  // registry always has its id cached, so no search is needed.)
  auto *e = new _kthr_ThreadStruct;
  mutexLock(&g_registryLock);
  e->id = nextId();
  e->systemId = systemThreadId();
  e->running = 1;
  insertEntry(e);
  mutexUnlock(&g_registryLock);
  t_foreign.entry = e;
  t_selfId = e->id;
  return e->id;
}

}  // namespace spindle

using namespace spindle;

extern "C" {

int kthr_ThreadSelf(void) {
  ensureStarted();
  return selfId();
}

int kthr_ThreadCreate(Kthr_ThreadFunc func, void *arg, ...) {
  ensureStarted();
  const int self = selfId();
  int32_t sysClass = 32;
  int32_t sysPriority = 0;
  mutexLock(&g_registryLock);
  if (_kthr_ThreadStruct *me = findById(self)) {
    sysClass = me->sysClass;
    sysPriority = me->sysPriority;
  }
  mutexUnlock(&g_registryLock);

  SchedState st = stateFromSystem(sysClass, sysPriority);
  va_list ap;
  va_start(ap, arg);
  const bool ok = applyOptionList(st, ap);
  va_end(ap);
  if (!ok) return 0;

  auto *e = new _kthr_ThreadStruct;
  e->join = std::make_shared<JoinState>();
  auto *sb = new StartBlock{e, st, func, arg, {}};
  lockInit(&sb->startLock);
  lockAcquire(&sb->startLock);

  mutexLock(&g_registryLock);
  if (threadCount() == 1) runThreadSafeModeCallbacks(true);
  ++g_startingCount;
  e->id = nextId();
  e->systemId = static_cast<uint32_t>(e->id);
  e->running = 0;
  insertEntry(e);
  mutexUnlock(&g_registryLock);

  pthread_t thread;
  const int rc = pthread_create(&thread, nullptr, startRoutine, sb);
  if (rc != 0) {
    delete sb;
    warn("kthr_ThreadCreate", "Thread creation failed: %s", strerror(rc));
    mutexLock(&g_registryLock);
    eraseEntry(e);
    mutexUnlock(&g_registryLock);
    delete e;
    return 0;
  }
  const int id = e->id;
  mutexLock(&g_registryLock);
  e->join->thread = thread;
  mutexUnlock(&g_registryLock);
  lockRelease(&sb->startLock);
  return id;
}

int kthr_ThreadJoin(int id) {
  ensureStarted();
  std::shared_ptr<JoinState> js;
  bool mine = false;
  mutexLock(&g_registryLock);
  _kthr_ThreadStruct *e = findById(id);
  if (e == nullptr) {
    mutexUnlock(&g_registryLock);
    return 0;
  }
  js = e->join;
  const bool self = js && e->running != 0 && pthread_equal(js->thread, pthread_self());
  if (js && !self && !js->claimed) {
    js->claimed = true;
    mine = true;
  }
  mutexUnlock(&g_registryLock);
  if (!js || self) return -1;  // no handle to wait on, or a wait for itself
  if (mine) {
    js->result = pthread_join(js->thread, nullptr) == 0 ? 0 : -1;
    js->joined.store(1);
    futexWake(&js->joined, INT32_MAX);
  } else {
    while (js->joined.load() == 0) futexWait(&js->joined, 0, -1);
  }
  return js->result;
}

int kthr_ThreadSchedParamsGet(int id, ...) {
  ensureStarted();
  if (id == 0) id = selfId();
  mutexLock(&g_registryLock);
  const _kthr_ThreadStruct *e = findById(id);
  if (e == nullptr) {
    mutexUnlock(&g_registryLock);
    return 0;
  }
  const int32_t cls = e->cls;
  const int32_t index = e->levelIndex;
  mutexUnlock(&g_registryLock);

  const Range r = classRange(cls);
  va_list ap;
  va_start(ap, id);
  for (int code = va_arg(ap, int); code != 0; code = va_arg(ap, int)) {
    switch (code) {
      case KTHR_OPTION_POLICY: {
        int *out = va_arg(ap, int *);
        *out = cls == 64 ? 15 : cls == 128 ? 14 : cls == 256 ? 16 : 13;
        break;
      }
      case KTHR_OPTION_POLICY_STRING: *va_arg(ap, const char **) = policyText(cls); break;
      case KTHR_OPTION_CHECK_POLICY_AVAILABILITY: {
        const int policy = va_arg(ap, int);
        *va_arg(ap, int *) = policy >= 13 && policy <= 16 ? 1 : 0;
        break;
      }
      case KTHR_OPTION_CHECK_POLICY_AVAILABILITY_THREAD_SPECIFIC:
        (void)va_arg(ap, int);
        *va_arg(ap, int *) = 0;
        break;
      case 19: *va_arg(ap, int *) = 0; break;
      case 20: *va_arg(ap, int *) = 1; break;
      case 21: *va_arg(ap, int *) = 20; break;
      case KTHR_OPTION_GET_NEXT_HIGHER_PRIORITY_LEVEL:
        *va_arg(ap, double *) = levelOf(cls, index >= r.hi ? index - 1 : index + 1);
        break;
      case KTHR_OPTION_GET_NEXT_LOWER_PRIORITY_LEVEL:
        *va_arg(ap, double *) = levelOf(cls, index <= r.lo ? index + 1 : index - 1);
        break;
      case KTHR_OPTION_GET_NUMBER_OF_PROCESSORS: *va_arg(ap, int *) = currentProcessorCount(); break;
      case KTHR_OPTION_PARTICIPATE_IN_SHARING_GLOBAL_MUTEXES: break;  // no out value: accepted as in lists
      default:
        warn("kthr_ThreadSchedParamsGet", "Invalid option specified in option list (%s):  ignored", optionName(code));
        break;
    }
  }
  va_end(ap);
  return 0;
}

int kthr_ThreadSchedParamsSet(int id, ...) {
  ensureStarted();
  if (id == 0) id = selfId();
  mutexLock(&g_registryLock);
  const _kthr_ThreadStruct *e = findById(id);
  if (e == nullptr) {
    mutexUnlock(&g_registryLock);
    return 0;
  }
  SchedState st = stateFromSystem(e->sysClass, e->sysPriority);
  mutexUnlock(&g_registryLock);

  va_list ap;
  va_start(ap, id);
  const bool ok = applyOptionList(st, ap);
  va_end(ap);
  if (!ok) {
    warn("kthr_ThreadSchedParamsSet", "An inconsistency was found with the scheduling parameters");
    return 0;
  }
  // The entry keeps the values recorded at the thread's start; only what
  // the system reports changes.
  mutexLock(&g_registryLock);
  _kthr_ThreadStruct *target = findById(id);
  if (target == nullptr) {
    mutexUnlock(&g_registryLock);
    return 0;
  }
  target->sysClass = st.cls;
  target->sysPriority = levelIndexToPriority(st.cls, st.levelIndex);
  const int32_t priority = target->sysPriority;
  const bool running = target->running != 0;
  const uint32_t tid = target->systemId;
  mutexUnlock(&g_registryLock);
  if (running) applyToSystem(tid, priority, st);
  return 1;
}

void kthr_ThreadSetName(const char *name) {
  if (name == nullptr) return;
  char shortName[16];
  snprintf(shortName, sizeof shortName, "%s", name);
  pthread_setname_np(pthread_self(), shortName);
}

void kthr_ThreadSleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

void kthr_ThreadYield(void) { kthr_ThreadSleep(0); }

}  // extern "C"
