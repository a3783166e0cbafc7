/* kthr.h: the Spindle thread library.
 *
 * A flat function interface for the whole toolkit stack: mutex cells,
 * recursive mutexes and the process-wide thread-unsafe section, threads and
 * the thread registry, thread-local keys, predicate conditions, counting
 * semaphores and request queues; plus the scoped guards KthrMutex,
 * KthrRecursiveMutex and KthrMTUnsafeCode, which are compiled into each
 * library that uses them.
 *
 * Cells. Every mutex, recursive mutex, condition and semaphore is held by
 * its user as a pointer-sized cell whose address is passed to each call:
 *   0       no object yet: the first use makes one (mutexes, recursive
 *           mutexes and conditions made this way live for the process);
 *           a zero-initialised static cell is therefore a ready lock;
 *   1       not created: the owner calls the matching Create function
 *           first; Destroy writes 1 back so the cell can be created again;
 *   other   the address of the object, in use.
 *
 * Start-up. The library starts itself on the first call that needs it; the
 * thread that makes that call becomes kthr thread 1. kthr thread ids are
 * small positive integers handed out in order and never reused; 0 is never
 * a valid id.
 *
 * Locks are process-local. Plain mutexes have no owner: any thread may
 * unlock a mutex that another thread locked, and a blocked locker proceeds.
 * They do not nest; the recursive mutexes do.
 *
 * Warnings (rejected scheduling options, failed thread starts, requests for
 * unknown classes) are written to standard error as
 * "WARNING in <function>:  <message>"; the functions then return their
 * failure value.
 */
#ifndef LUMISCA_KTHR_H
#define LUMISCA_KTHR_H

#include <stdint.h>

#include "spindle_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Cells and opaque records ------------------------------------------ */

typedef struct _kthr_MutexStruct _kthr_MutexStruct;
typedef struct _kthr_RecursiveMutexStruct _kthr_RecursiveMutexStruct;
typedef struct _kthr_ConditionStruct _kthr_ConditionStruct;
typedef struct _kthr_SemaphoreStruct _kthr_SemaphoreStruct;
typedef struct _kthr_KeyStruct _kthr_KeyStruct;
typedef struct _kthr_RequestQueueStruct _kthr_RequestQueueStruct;

/* Cell types: pointer-sized, holding 0, 1 or the object's address. */
typedef _kthr_MutexStruct *Kthr_Mutex;
typedef _kthr_RecursiveMutexStruct *Kthr_RecursiveMutex;
typedef _kthr_ConditionStruct *Kthr_Condition;
typedef _kthr_SemaphoreStruct *Kthr_Semaphore;

/* The "not created" cell values, for records that create their objects. */
#define KTHR_MUTEX_NOT_CREATED ((Kthr_Mutex)(intptr_t)1)
#define KTHR_RECURSIVE_MUTEX_NOT_CREATED ((Kthr_RecursiveMutex)(intptr_t)1)
#define KTHR_CONDITION_NOT_CREATED ((Kthr_Condition)(intptr_t)1)
#define KTHR_SEMAPHORE_NOT_CREATED ((Kthr_Semaphore)(intptr_t)1)

/* A thread-local key: the address of a heap cell holding the system's
 * storage index. */
typedef _kthr_KeyStruct *Kthr_Key;

/* ---- Mutexes ----------------------------------------------------------- */

/* Creates the mutex of a cell that holds 1. Returns 1 when created, 0 (and
 * changes nothing) when the cell holds anything else. */
SPINDLE_API int kthr_MutexCreate(Kthr_Mutex *cell);

/* Frees a mutex made by kthr_MutexCreate and writes 1 into the cell. A
 * lazily made mutex, a 0-cell and a 1-cell are left alone. The mutex must
 * not be held or waited for. */
SPINDLE_API void kthr_MutexDestroy(Kthr_Mutex *cell);

/* Locks (spinning briefly, then sleeping). A 0-cell gets its mutex first; a
 * 1-cell is not a mutex and the call does nothing. Not recursive. */
SPINDLE_API void kthr_MutexLock(Kthr_Mutex *cell);

/* One attempt, never waits: 1 when the caller now holds the mutex, 0 when
 * it was held (also by the caller) or the cell holds 1. */
SPINDLE_API int kthr_MutexTryLock(Kthr_Mutex *cell);

/* Releases the mutex; any thread may release it and a free mutex stays
 * free. A 0-cell gets a (free) mutex; a 1-cell is left alone. */
SPINDLE_API void kthr_MutexUnlock(Kthr_Mutex *cell);

/* Always 1: this is the thread-safe build of the library. */
SPINDLE_API int kthr_ThreadSafetyModeQuery(void);

/* ---- Recursive mutexes and the thread-unsafe section ------------------- */

/* Creates the recursive mutex of a cell that holds 1: 1 when created, 0
 * otherwise. */
SPINDLE_API int kthr_RecursiveMutexCreate(Kthr_RecursiveMutex *cell);
/* Frees a recursive mutex made by kthr_RecursiveMutexCreate and writes 1
 * into the cell; lazily made ones, 0-cells and 1-cells are left alone. */
SPINDLE_API void kthr_RecursiveMutexDestroy(Kthr_RecursiveMutex *cell);
/* Locks; the owner may lock again (one more level). */
SPINDLE_API void kthr_RecursiveMutexLock(Kthr_RecursiveMutex *cell);
/* 1 when the caller now holds it (newly or one level more), 0 when another
 * thread owns it. Never waits for the other owner. */
SPINDLE_API int kthr_RecursiveMutexTryLock(Kthr_RecursiveMutex *cell);
/* Gives up one level; a caller that is not the owner changes nothing. */
SPINDLE_API void kthr_RecursiveMutexUnlock(Kthr_RecursiveMutex *cell);
/* 1 when the calling thread owns the mutex, else 0. */
SPINDLE_API int kthr_RecursiveMutexIsLockedByThisThread(Kthr_RecursiveMutex *cell);
/* The level count as it stands, read without a lock; diagnostics only. */
SPINDLE_API int kthr_RecursiveMutexIsLockedDebugOnly(Kthr_RecursiveMutex *cell);

/* Enters the process-wide thread-unsafe section (nests on one thread). All
 * code that is not reentrant runs inside it. Code that holds it must not
 * wait for another thread that needs it. */
SPINDLE_API void kthr_ThreadUnsafeCodeEnter(void);
/* Leaves one level; a thread that holds no level leaves nothing. */
SPINDLE_API void kthr_ThreadUnsafeCodeExit(void);
/* 1 when the calling thread is inside the thread-unsafe section. */
SPINDLE_API int kthr_GlobalRecursiveMutexIsLocked(void);

typedef void (*Kthr_ThreadSafeModeCallback)(void);
/* Registers a pair of callbacks: the first runs when the library's thread
 * count goes from one to two, the second when it comes back to one. They
 * run on the thread that starts or ends the thread, with the registry lock
 * held: they must not start or end threads or call kthr_Thread functions. */
SPINDLE_API void kthr_RegisterThreadSafeModeCallbacks(Kthr_ThreadSafeModeCallback multiThread,
                                                      Kthr_ThreadSafeModeCallback singleThread);

/* ---- Threads ----------------------------------------------------------- */

/* Scheduling option codes. An option list is a sequence of codes, each
 * followed by its arguments, ended by 0. Code 0 also names a level option
 * that therefore can never be given. */
enum {
  KTHR_OPTION_PRIORITY_LEVEL = 0,
  KTHR_OPTION_PRIORITY_HIGHEST = 1,
  KTHR_OPTION_PRIORITY_MEDHIGH = 2,
  KTHR_OPTION_PRIORITY_MEDIUM = 3,
  KTHR_OPTION_PRIORITY_MEDLOW = 4,
  KTHR_OPTION_PRIORITY_LOWEST = 5,
  KTHR_OPTION_PRIORITY_TIME_CRITICAL = 6,
  KTHR_OPTION_PRIORITY_IDLE = 7,
  KTHR_OPTION_POLICY = 8,        /* Get: int *policy code */
  KTHR_OPTION_POLICY_STRING = 9, /* Get: const char **policy text */
  KTHR_OPTION_POLICY_DEGRADING = 10,
  KTHR_OPTION_POLICY_LO_DEGRADING = 11,
  KTHR_OPTION_POLICY_FIFO = 12,
  KTHR_OPTION_POLICY_ROUND_ROBIN = 13,
  KTHR_OPTION_POLICY_HI_ROUND_ROBIN = 14,
  KTHR_OPTION_POLICY_LO_ROUND_ROBIN = 15,
  KTHR_OPTION_POLICY_REALTIME_ROUND_ROBIN = 16,
  KTHR_OPTION_CHECK_POLICY_AVAILABILITY = 17,                 /* Get: int policy, int *answer */
  KTHR_OPTION_CHECK_POLICY_AVAILABILITY_THREAD_SPECIFIC = 18, /* Get: int policy, int *answer */
  KTHR_OPTION_GET_NEXT_HIGHER_PRIORITY_LEVEL = 22,            /* Get: double *level */
  KTHR_OPTION_GET_NEXT_LOWER_PRIORITY_LEVEL = 23,             /* Get: double *level */
  KTHR_OPTION_GET_NUMBER_OF_PROCESSORS = 24,                  /* Get: int *count */
  KTHR_OPTION_PROCESSOR_AFFINITY = 25,                        /* lists: int n, const int *processors (from 1) */
  KTHR_OPTION_PARTICIPATE_IN_SHARING_GLOBAL_MUTEXES = 26
};

typedef void (*Kthr_ThreadFunc)(void *arg);

/* Starts a thread running func(arg), with the scheduling options that
 * follow (a list ended by 0). Returns the new thread's kthr id, or 0 when
 * an option was rejected or the thread could not be started (a warning is
 * written). The caller does not wait for the thread to run. Affinity
 * options apply to the new thread. */
SPINDLE_API int kthr_ThreadCreate(Kthr_ThreadFunc func, void *arg, ...);

/* Waits without time-out until the thread has ended. Returns 0 once it has
 * ended and for an id that is not (or no longer) known; -1 when no wait is
 * possible (the caller itself, or a thread the library did not start). */
SPINDLE_API int kthr_ThreadJoin(int id);

/* The calling thread's kthr id; a thread not yet known is registered and
 * keeps its id until it ends. */
SPINDLE_API int kthr_ThreadSelf(void);

/* Answers the Get codes of the list (id 0 = the calling thread). Always
 * returns 0; does nothing for an unknown id. */
SPINDLE_API int kthr_ThreadSchedParamsGet(int id, ...);

/* Applies the list's policy and priority to the thread (id 0 = the calling
 * thread): 1 when applied, 0 otherwise. Priorities are applied to the
 * operating system on a best-effort basis; the process's own scheduling is
 * never changed. */
SPINDLE_API int kthr_ThreadSchedParamsSet(int id, ...);

/* Names the calling thread for debuggers and system tools (the system keeps
 * the first 15 bytes). */
SPINDLE_API void kthr_ThreadSetName(const char *name);
SPINDLE_API void kthr_ThreadSleep(uint32_t milliseconds);
SPINDLE_API void kthr_ThreadYield(void);

/* ---- Thread-local keys ------------------------------------------------- */

/* The storage index stored when no index is left. */
#define KTHR_KEY_OUT_OF_INDEXES 0xFFFFFFFFu

typedef void (*Kthr_KeyCallback)(void *value);

/* Makes a key, stores it in *key and returns its storage index
 * (KTHR_KEY_OUT_OF_INDEXES when none is left; the key is then unusable). */
SPINDLE_API uint32_t kthr_KeyCreate(Kthr_Key *key);
/* As kthr_KeyCreate, and registers callback: it receives a kthr thread's
 * non-null value when that thread's function returns. */
SPINDLE_API uint32_t kthr_KeyCreateWithCallback(Kthr_Key *key, Kthr_KeyCallback callback);
/* Sets the calling thread's value: nonzero on success. */
SPINDLE_API int kthr_KeySetSpecificValue(Kthr_Key key, void *value);
/* The calling thread's value, null when never set. */
SPINDLE_API void *kthr_KeyGetSpecificValue(Kthr_Key key);
/* When the key has a callback: runs it on the calling thread's non-null
 * value (after clearing the value), then unregisters the callback. */
SPINDLE_API void kthr_KeyDeleteCallback(Kthr_Key key);
/* kthr_KeyDeleteCallback, then frees the storage index and the key. */
SPINDLE_API void kthr_KeyDestroy(Kthr_Key key);
/* Runs every registered key callback, in registration order, on the calling
 * thread's non-null values, clearing each value first. */
SPINDLE_API void kthr_ThreadSpecificDataCallbacksExecute(void);

/* ---- Conditions and semaphores ----------------------------------------- */

/* A test returns nonzero when the awaited state holds; a setter changes the
 * data. Both run under the condition's own lock and must not call the same
 * condition. */
typedef int (*Kthr_ConditionTestFunc)(void *data);
typedef void (*Kthr_ConditionSetFunc)(void *data);

SPINDLE_API int kthr_ConditionCreate(Kthr_Condition *cell);
/* Frees a condition made by kthr_ConditionCreate and writes 1 into the
 * cell; a lazily made condition, 0-cells and 1-cells are left alone. */
SPINDLE_API void kthr_ConditionDestroy(Kthr_Condition *cell);
/* Returns once test(data) holds; a null test returns at once. */
SPINDLE_API void kthr_ConditionWait(Kthr_Condition *cell, Kthr_ConditionTestFunc test, void *data);
/* 1 when test(data) held (or test is null), 0 when the time-out (ms,
 * measured on a monotonic clock) ran out first. */
SPINDLE_API int kthr_ConditionTimedWait(Kthr_Condition *cell, Kthr_ConditionTestFunc test, void *data,
                                        uint32_t timeoutMs);
/* test(data) once under the condition's lock; 1 for a null test. */
SPINDLE_API int kthr_ConditionTestNoWait(Kthr_Condition *cell, Kthr_ConditionTestFunc test, void *data);
/* Runs setter(data) (may be null) under the lock, then lets one waiter
 * re-test. */
SPINDLE_API void kthr_ConditionSignal(Kthr_Condition *cell, Kthr_ConditionSetFunc setter, void *data);
/* Runs setter(data) under the lock, lets every waiter re-test and returns
 * when all of them have done so. */
SPINDLE_API void kthr_ConditionBroadcast(Kthr_Condition *cell, Kthr_ConditionSetFunc setter, void *data);
/* The standard pair over an int: the test returns it, the setter sets it
 * to 1. */
SPINDLE_API int kthr_ConditionBooleanTestFunc(void *intPointer);
SPINDLE_API void kthr_ConditionBooleanSetFunc(void *intPointer);

/* Creates a semaphore with initialCount units (0..2147483647) in a cell
 * that holds 1: 1 when created, else 0. */
SPINDLE_API int kthr_SemaphoreCreate(Kthr_Semaphore *cell, int32_t initialCount);
/* Frees the semaphore (also a lazily made one) and writes 1 into the cell;
 * 0-cells and 1-cells are left alone. */
SPINDLE_API void kthr_SemaphoreDestroy(Kthr_Semaphore *cell);
/* Waits without time-out for a unit and takes it. A 0-cell gets a
 * semaphore with 0 units first. */
SPINDLE_API void kthr_SemaphoreAcquire(Kthr_Semaphore *cell);
/* Takes a unit when one is available: 1; else 0 at once. */
SPINDLE_API int kthr_SemaphoreTryAcquire(Kthr_Semaphore *cell);
/* Adds one unit (up to 2147483647). */
SPINDLE_API void kthr_SemaphoreRelease(Kthr_Semaphore *cell);

/* ---- Request queues ---------------------------------------------------- */

/* Status bits of a request queue; when several are given to a wait, the
 * lowest set bit decides. */
enum {
  KTHR_QUEUE_IDLE = 1,            /* nothing pending, nothing running */
  KTHR_QUEUE_BUSY = 2,            /* something pending or running */
  KTHR_QUEUE_PROGRESS = 4,        /* a request finished since progress was last seen */
  KTHR_QUEUE_NOTHING_RUNNING = 8, /* no request running now */
  KTHR_QUEUE_NOT_FULL = 16,
  KTHR_QUEUE_FULL = 32
};

typedef void (*Kthr_RequestFunc)(void *data);
/* Selects requests for purge and move: nonzero selects. */
typedef int (*Kthr_RequestTestFunc)(void *userData, void *requestData);

/* Starts a queue with workerCount worker threads; maximum bounds pending +
 * running requests (0 or less: no bound). The class "default" has priority
 * 0.0. Returns the queue; it lives until kthr_RequestQueueStop. */
SPINDLE_API _kthr_RequestQueueStruct *kthr_RequestQueueStart(int workerCount, int maximum);
/* Declares a class; classes of higher priority are served first, classes of
 * equal priority take turns. */
SPINDLE_API void kthr_RequestQueueAddPriorityClass(_kthr_RequestQueueStruct *queue, double priority,
                                                   const char *className);
/* Queues func(data) in the named class; serveNext nonzero puts it before
 * every request waiting in its class. Waits while the queue is full. A
 * request for an unknown class is not queued and a warning is written. */
SPINDLE_API void kthr_RequestQueueAddRequestWithPriorityClass(_kthr_RequestQueueStruct *queue, const char *className,
                                                              Kthr_RequestFunc func, void *data, int serveNext);
SPINDLE_API void kthr_RequestQueueAddRequest(_kthr_RequestQueueStruct *queue, Kthr_RequestFunc func, void *data,
                                             int serveNext);
/* 1 when every given status holds, else 0; never waits. */
SPINDLE_API int kthr_RequestQueueCheckStatus(_kthr_RequestQueueStruct *queue, int statusFlags);
/* Waits until the status of the lowest given bit holds. */
SPINDLE_API void kthr_RequestQueueWaitForStatus(_kthr_RequestQueueStruct *queue, int statusFlags);
/* As above with a time-out: 1 when the status held, 0 on time-out or when
 * no known bit is given. */
SPINDLE_API int kthr_RequestQueueTimedWaitForStatus(_kthr_RequestQueueStruct *queue, int statusFlags,
                                                    uint32_t timeoutMs);
/* Removes every pending request that test(userData, requestData) selects
 * (all of them for a null test) without running it. */
SPINDLE_API void kthr_RequestQueueTestAndPurgePendingRequests(_kthr_RequestQueueStruct *queue,
                                                              Kthr_RequestTestFunc test, void *userData);
/* Moves the selected pending requests of each class, keeping their order,
 * to the serving end (serveNext nonzero) or the far end of their class. */
SPINDLE_API void kthr_RequestQueueTestAndMovePendingRequests(_kthr_RequestQueueStruct *queue, Kthr_RequestTestFunc test,
                                                             void *userData, int serveNext);
/* Stops taking requests; returns once no request is running. */
SPINDLE_API void kthr_RequestQueueSuspend(_kthr_RequestQueueStruct *queue);
SPINDLE_API void kthr_RequestQueueResume(_kthr_RequestQueueStruct *queue);
/* The number of pending requests. */
SPINDLE_API int kthr_RequestQueueCountRequests(_kthr_RequestQueueStruct *queue);
/* Stops the queue: waits for the status given (e.g. KTHR_QUEUE_IDLE to run
 * every pending request first, 0 for nothing), waits for running requests,
 * ends the workers, frees requests still pending without running them and
 * frees the queue. A suspended queue is resumed first. The queue must not
 * be used once Stop has been called, and Stop must not be called from one
 * of its workers. */
SPINDLE_API void kthr_RequestQueueStop(_kthr_RequestQueueStruct *queue, int statusFlags);

#ifdef __cplusplus
} /* extern "C" */

/* Scoped lock over a mutex cell. Made from a non-null cell address it locks
 * at once; it unlocks a lock it still holds when it dies. It never creates
 * the mutex: a 0-cell is made by the first lock, a 1-cell must have been
 * created by its owner. */
class KthrMutex {
 public:
  explicit KthrMutex(Kthr_Mutex *cell) : m_cell(cell) {
    if (m_cell != nullptr) {
      kthr_MutexLock(m_cell);
      m_locked = true;
    }
  }
  KthrMutex(const KthrMutex &) = delete;
  KthrMutex &operator=(const KthrMutex &) = delete;

  virtual ~KthrMutex() {
    if (m_owns) {
      Unlock();
      kthr_MutexDestroy(m_cell);
    }
    if (m_unlockAtEnd && m_locked) {
      kthr_MutexUnlock(m_cell);
      m_locked = false;
    }
  }

  /* Releases before the end of the scope; the guard then does not unlock
   * again. */
  void Unlock() {
    if (m_locked) {
      kthr_MutexUnlock(m_cell);
      m_locked = false;
    }
  }

 protected:
  Kthr_Mutex *m_cell = nullptr;
  bool m_owns = false;
  bool m_locked = false;
  bool m_unlockAtEnd = true;
};

/* The same over a recursive-mutex cell: holds exactly one level. */
class KthrRecursiveMutex {
 public:
  explicit KthrRecursiveMutex(Kthr_RecursiveMutex *cell) : m_cell(cell) {
    if (m_cell != nullptr) {
      kthr_RecursiveMutexLock(m_cell);
      m_locked = true;
    }
  }
  KthrRecursiveMutex(const KthrRecursiveMutex &) = delete;
  KthrRecursiveMutex &operator=(const KthrRecursiveMutex &) = delete;

  virtual ~KthrRecursiveMutex() {
    if (m_owns) {
      Unlock();
      kthr_RecursiveMutexDestroy(m_cell);
    }
    if (m_unlockAtEnd && m_locked) {
      kthr_RecursiveMutexUnlock(m_cell);
      m_locked = false;
    }
  }

  void Unlock() {
    if (m_locked) {
      kthr_RecursiveMutexUnlock(m_cell);
      m_locked = false;
    }
  }

 protected:
  Kthr_RecursiveMutex *m_cell = nullptr;
  bool m_owns = false;
  bool m_locked = false;
  bool m_unlockAtEnd = true;
};

/* Scoped stay in the thread-unsafe section; guards nest on one thread. */
class KthrMTUnsafeCode {
 public:
  KthrMTUnsafeCode() { kthr_ThreadUnsafeCodeEnter(); }
  KthrMTUnsafeCode(const KthrMTUnsafeCode &) = delete;
  KthrMTUnsafeCode &operator=(const KthrMTUnsafeCode &) = delete;
  virtual ~KthrMTUnsafeCode() { kthr_ThreadUnsafeCodeExit(); }
};

#endif /* __cplusplus */

#endif /* LUMISCA_KTHR_H */
