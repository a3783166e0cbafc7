/* Progress meters: a long-running operation reports how far it got,
 * renames its task and asks whether the user wants it stopped. The toolkit
 * draws nothing: every meter operation goes to a table of meter functions
 * that the host installs per thread (or that a meter carries itself), or to
 * the built-in defaults, which print "<title>=<percent>;\r" to the meter's
 * output handle.
 *
 * Every kmet_ function takes the report slot last (see kerr.h); the slot is
 * cleared on entry and may be NULL. A NULL meter makes every operation on a
 * meter return at once without a report.
 *
 * Threads: the function table is attached per thread (a copy of the process
 * default taken when the thread first uses meters); a meter used on another
 * thread is introduced to that thread's table (its create function runs)
 * first. A table whose thread-safe flag is 0 is only called inside the
 * process-wide thread-unsafe section. One meter is driven by one thread at
 * a time.
 *
 * Kmet_MeterInfo is the build's record: UTF-16 texts in BasaltU, 8-bit
 * texts in Basalt (Kmet_MeterInfoA). */
#ifndef BASALT_KMET_H
#define BASALT_KMET_H

#include "kerr.h"
#include "ktxt.h"

#include <stdarg.h>
#include <stdint.h>

/* The file layer's handle (kfio.h): meters keep one by address only. */
typedef struct _kfio_FdRec _kfio_FdRec;

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the record and the function types of one text kind. */
#define KMET_DECLARE_KIND(S, C, R)                                                                           \
  typedef struct _Kmet_MeterInfo##S Kmet_MeterInfo##S;                                                       \
  typedef void (*Kmet_CreateFunc##S)(Kmet_MeterInfo##S * meter, void *clientData, R **err);                  \
  typedef void (*Kmet_TaskNameFunc##S)(Kmet_MeterInfo##S * meter, void *clientData, const C *name, R **err); \
  typedef int (*Kmet_CancelFunc##S)(Kmet_MeterInfo##S * meter, void *clientData, R **err);                   \
  typedef void (*Kmet_ProgressFunc##S)(Kmet_MeterInfo##S * meter, void *clientData, double value, R **err);  \
  typedef void (*Kmet_VoidFunc##S)(Kmet_MeterInfo##S * meter, void *clientData, R **err);                    \
  /* The table a host hands to kmet_SetAltMeterFuncs; entries may be NULL. */                                \
  typedef struct Kmet_MeterFuncs##S {                                                                        \
    Kmet_CreateFunc##S create;                                                                               \
    Kmet_TaskNameFunc##S changeTaskName;                                                                     \
    Kmet_CancelFunc##S cancelQuery; /* nonzero: the user asked to cancel */                                  \
    Kmet_ProgressFunc##S progress;                                                                           \
    Kmet_VoidFunc##S sync;        /* bring the display up to date */                                         \
    Kmet_VoidFunc##S deleteMeter; /* the display goes away */                                                \
    Kmet_VoidFunc##S resetCancel;                                                                            \
  } Kmet_MeterFuncs##S;                                                                                      \
  /* A thread's table: the seven entries, set cancel and the thread-safe flag                                \
   * (0: every call runs inside the thread-unsafe section). */                                               \
  typedef struct Kmet_ThreadTable##S {                                                                       \
    Kmet_MeterFuncs##S funcs;                                                                                \
    Kmet_VoidFunc##S setCancel;                                                                              \
    int32_t threadSafe;                                                                                      \
  } Kmet_ThreadTable##S;                                                                                     \
  struct _Kmet_MeterInfo##S {                                                                                \
    double start;                   /* value shown at 0 % */                                                 \
    double end;                     /* value shown at 100 % */                                               \
    int32_t lastPercent;            /* last percentage printed; -1 when none */                              \
    C *taskName;                    /* the meter's own heap copy, may be NULL */                             \
    C *title;                       /* printed before "=" by the default progress */                         \
    _kfio_FdRec *output;            /* for the default functions; not owned */                               \
    int32_t owner;                  /* 0 for a copy: its deletion keeps the display */                       \
    int32_t doneButton;             /* 1: the display shall not wait for "done" */                           \
    Kmet_CreateFunc##S boundCreate; /* with clientData: the table last introduced to */                      \
    void *clientData;               /* second argument of every meter function */                            \
    int32_t ownTableFlag;           /* 1: ownTable is used instead of the thread's */                        \
    Kmet_ThreadTable##S ownTable;   /* set cancel always NULL */                                             \
    int32_t cancel;                 /* 1 after kmet_MeterCancelSet */                                        \
  };

KMET_DECLARE_KIND(U, char16_t, _Kerr_ErrorReportU)
KMET_DECLARE_KIND(A, char, _Kerr_ErrorReportA)
#undef KMET_DECLARE_KIND

#if BASALT_TEXT_WIDE
typedef Kmet_MeterInfoU Kmet_MeterInfo;
typedef Kmet_MeterFuncsU Kmet_MeterFuncs;
typedef Kmet_ThreadTableU Kmet_ThreadTable;
#else
typedef Kmet_MeterInfoA Kmet_MeterInfo;
typedef Kmet_MeterFuncsA Kmet_MeterFuncs;
typedef Kmet_ThreadTableA Kmet_ThreadTable;
#endif

/* ---- Meters ---- */

/* kmet_MeterInfoCreateWithAltFuncs without an own table. */
BASALT_API Kmet_MeterInfo *kmet_MeterInfoCreate(const Ktxt_TChar *taskName, const Ktxt_TChar *title,
                                                _kfio_FdRec *output, Kerr_ErrorReport **err);
/* A new meter (range 0 to 100, texts copied, output borrowed). With a table
 * the meter carries it (set cancel NULL) with clientData and threadSafe;
 * else it is bound to the calling thread's table. The table's create
 * function runs. Returns NULL with a report on failure. Released by
 * kmet_MeterInfoDelete or kmet_MeterInfoDestroy. */
BASALT_API Kmet_MeterInfo *kmet_MeterInfoCreateWithAltFuncs(const Ktxt_TChar *taskName, const Ktxt_TChar *title,
                                                            _kfio_FdRec *output, const Kmet_MeterFuncs *table,
                                                            void *clientData, int32_t threadSafe,
                                                            Kerr_ErrorReport **err);
/* Deletes old (a failure is printed), then returns a new meter on the
 * source's display: same table, range and texts, not an owner, so deleting
 * it keeps the display. NULL for a NULL source. */
BASALT_API Kmet_MeterInfo *kmet_MeterInfoCopy(const Kmet_MeterInfo *source, Kmet_MeterInfo *old,
                                              Kerr_ErrorReport **err);
/* Runs the delete function for an owner, then frees the meter. When the
 * meter's functions cannot be found nothing is freed. */
BASALT_API void kmet_MeterInfoDelete(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);
/* Makes the meter an owner without a done button, then deletes it. */
BASALT_API void kmet_MeterInfoDestroy(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);
BASALT_API void kmet_MeterInfoSet(Kmet_MeterInfo *meter, double start, double end, Kerr_ErrorReport **err);
/* A NULL meter gives 0 and 100; NULL out-pointers fail with "Args". */
BASALT_API void kmet_MeterInfoGet(const Kmet_MeterInfo *meter, double *start, double *end, Kerr_ErrorReport **err);
/* Progress, then sync; nothing when cancelled. */
BASALT_API void kmet_MeterInfoPrint(Kmet_MeterInfo *meter, double value, Kerr_ErrorReport **err);
BASALT_API void kmet_MeterInfoChangeTaskName(Kmet_MeterInfo *meter, const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API void kmet_MeterUpdate(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);
/* 1 once the meter was cancelled (the table is not asked again); else the
 * table's answer. */
BASALT_API int kmet_MeterCancelQuery(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);
BASALT_API void kmet_MeterCancelSet(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);
BASALT_API void kmet_MeterCancelReset(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);

/* ---- The calling thread's table ---- */

/* Installs the table (NULL: the built-in defaults). With NULL client data
 * the table also becomes the process default for threads that first use
 * meters later. */
BASALT_API void kmet_SetAltMeterFuncsExt(const Kmet_MeterFuncs *table, void *clientData, int32_t threadSafe,
                                         Kerr_ErrorReport **err);
/* kmet_SetAltMeterFuncsExt with the thread-safe flag 0. */
BASALT_API void kmet_SetAltMeterFuncs(const Kmet_MeterFuncs *table, void *clientData, Kerr_ErrorReport **err);
BASALT_API void kmet_GetAltMeterFuncs(Kmet_MeterFuncs *table, void **clientData, Kerr_ErrorReport **err);
BASALT_API void kmet_EnableMeterDoneButton(void);
BASALT_API void kmet_DisableMeterDoneButton(void);

/* ---- The built-in defaults ---- */

/* Keeps a copy of name as the meter's task name and prints it to the
 * meter's output; a report on no memory. */
BASALT_API void kmet_defaulttasknamefunc(Kmet_MeterInfo *meter, void *clientData, const Ktxt_TChar *name,
                                         Kerr_ErrorReport **err);
/* Prints the percentage (value scaled into the meter's start..end) to the
 * meter's output when it changed and the thread has not cancelled. */
BASALT_API void kmet_defaultmeterinfofunc(Kmet_MeterInfo *meter, void *clientData, double value,
                                          Kerr_ErrorReport **err);
/* Flushes the meter's output; its report, if any. */
BASALT_API void kmet_defaultsyncfunc(Kmet_MeterInfo *meter, void *clientData, Kerr_ErrorReport **err);
/* The calling thread's cancel flag (1 set); 0 with a report when the
 * thread has no meter data. */
BASALT_API int kmet_defaultcancelfunc(Kmet_MeterInfo *meter, void *clientData, Kerr_ErrorReport **err);
/* Sets (reset: clears) the calling thread's cancel flag; a report when the
 * thread has no meter data. */
BASALT_API void kmet_defaultsetcancelfunc(Kmet_MeterInfo *meter, void *clientData, Kerr_ErrorReport **err);
BASALT_API void kmet_defaultresetcancelfunc(Kmet_MeterInfo *meter, void *clientData, Kerr_ErrorReport **err);

#ifdef __cplusplus
}

#include <memory>
#include <string>

BASALT_NS_BEGIN

/* A host's display as virtual calls; names arrive as UTF-16 in both builds.
 * The toolkit keeps no reference: the object must outlive its meters. */
class BASALT_API KmetMeterFuncs {
 public:
  virtual ~KmetMeterFuncs() = default;
  virtual void Create() = 0;
  virtual void ChangeTaskName(const std::u16string &name) = 0;
  virtual bool Cancel() = 0;
  virtual void Print(double value) = 0;
  virtual void Sync() = 0;
  virtual void Delete() = 0;
  virtual void CancelReset() = 0;
  virtual bool IsThreadSafe() = 0;
};

/* Holder of one meter, destroyed with kmet_MeterInfoDestroy when the holder
 * ends. A meter has one holder at a time: assignment moves the meter. */
class BASALT_API KmetMeterInfo {
 public:
  KmetMeterInfo() = default;
  /* Takes the meter over. */
  explicit KmetMeterInfo(Kmet_MeterInfo *meter) : m_meter(meter) {}
  /* A meter of the thread's table without output; holds NULL on failure. */
  KmetMeterInfo(const Ktxt_TChar *taskName, const Ktxt_TChar *title);
  /* A meter that calls the object; throws KerrException on failure. */
  KmetMeterInfo(const Ktxt_TChar *taskName, const Ktxt_TChar *title, const std::shared_ptr<KmetMeterFuncs> &funcs);
#if BASALT_TEXT_WIDE
  /* A wide meter with the 8-bit meter's texts, range, output, flags and
   * binding; throws KerrException on failure. */
  explicit KmetMeterInfo(const Kmet_MeterInfoA *meter);
#endif
  KmetMeterInfo(const KmetMeterInfo &) = delete;
  KmetMeterInfo(KmetMeterInfo &&other) noexcept : m_meter(other.m_meter) { other.m_meter = nullptr; }
  KmetMeterInfo &operator=(KmetMeterInfo &other) noexcept;
  KmetMeterInfo &operator=(KmetMeterInfo &&other) noexcept;
  virtual ~KmetMeterInfo();

  operator Kmet_MeterInfo *() const { return m_meter; }

 private:
  Kmet_MeterInfo *m_meter = nullptr;
};

BASALT_NS_END
#endif

#endif
