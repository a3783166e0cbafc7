// Progress meters.
//
// Binding. A meter is bound either to its own table (ownTableFlag) or to a
// thread table, identified by the pair (create entry, client data) stored in
// the meter. Every operation first resolves the meter's functions
// (GetMeterFuncs): a meter whose pair differs from the calling thread's
// table is introduced to it (its create entry runs) and rebound, so a meter
// that moves between threads always talks to the display of the thread
// driving it.
//
// Thread state. Each thread's table, client data, done-button and cancel
// flags live in one heap block made from the process default on the
// thread's first use and freed when the thread ends.
#include "kmet.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "kcore_hooks.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <kthr.h>

#include <cmath>
#include <mutex>
#include <new>

namespace {

using ktxt::TString;

const Ktxt_TChar *const kNoThreadData = KTXT_T("Thread specific data not found");
const Ktxt_TChar *const kNoFuncs = KTXT_T("Could not find meter functions.");

// A new severity-2 report (severity given otherwise); NULL message allowed.
Kerr_ErrorReport *Report(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message,
                         int32_t severity = 2) {
  // The message goes through "%s" so that a percent sign in it is printed as text and cannot ask
  // for an argument that was not passed.
  if (message) return kerr_CreateErrorReport(function, number, severity, cause, KTXT_T("%s"), message);
  return kerr_CreateErrorReport(function, number, severity, cause, nullptr);
}

using basalt_impl::Clear;
using basalt_impl::Give;

// Scoped stay in the thread-unsafe section for tables that are not
// thread-safe.
class Section {
 public:
  // A flag of 0 means not thread-safe and enters the section; a nonzero value makes the whole
  // object do nothing.
  explicit Section(int32_t threadSafe) : m_enter(threadSafe == 0) {
    if (m_enter) kthr_ThreadUnsafeCodeEnter();
  }
  ~Section() {
    if (m_enter) kthr_ThreadUnsafeCodeExit();
  }
  // A copy would run the exit a second time for a single enter, so copying is ruled out.
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

 private:
  bool m_enter;
};

// Per-thread state. Table and client data together form the pair a meter is compared with;
// doneButton is copied into meters as they are made, while cancel is read afresh by
// kmet_defaultcancelfunc.
struct StaticData {
  Kmet_ThreadTable table;
  void *clientData;
  int32_t doneButton;
  int32_t cancel;
};

// There is no create and no delete entry here, so a meter that moves to a thread with this table
// is rebound without a call. The table also has a setCancel entry, which a host's Kmet_MeterFuncs
// cannot supply.
constexpr Kmet_ThreadTable kBuiltInTable = {
    {nullptr, kmet_defaulttasknamefunc, kmet_defaultcancelfunc, kmet_defaultmeterinfofunc, kmet_defaultsyncfunc,
     nullptr, kmet_defaultresetcancelfunc},
    kmet_defaultsetcancelfunc,
    1};

// Guards the two defaults below, which ThreadData copies and kmet_SetAltMeterFuncsExt replaces.
// Both must change under one lock, or a new thread could pair one table with another's client
// data.
std::mutex g_defaultMutex;
Kmet_ThreadTable g_defaultTable = kBuiltInTable;
void *g_defaultClientData = nullptr;

// The destructor runs at thread end and releases the block, so no pointer into it may be handed to
// another thread. GetMeterFuncs therefore copies the table out.
struct ThreadSlot {
  StaticData *data = nullptr;
  ~ThreadSlot() { kmsc_HeapFree(data); }
};
thread_local ThreadSlot t_slot;

// The calling thread's state, made from the process default on first use;
// NULL when it cannot be allocated.
StaticData *ThreadData() {
  // The default is copied once per thread. A thread that already has its block does not notice
  // later changes of the default.
  if (!t_slot.data) {
    auto *data = static_cast<StaticData *>(kmsc_HeapMalloc(sizeof(StaticData)));
    if (!data) return nullptr;
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    data->table = g_defaultTable;
    data->clientData = g_defaultClientData;
    t_slot.data = data;
  }
  return t_slot.data;
}

// Resolves the meter's table (see the top of the file).
bool GetMeterFuncs(Kmet_MeterInfo *meter, Kmet_ThreadTable *out, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *inner = nullptr;
  StaticData *data = nullptr;
  if (!meter) {
    // The two failures get an inner report with the precise cause, which is wrapped below under
    // number 1802, so the caller receives a chain of two.
    inner = Report(KTXT_T("GetMeterFuncs"), 1787, nullptr, KTXT_T("MeterInfo is NULL."));
  } else if (meter->ownTableFlag == 1) {
    *out = meter->ownTable;
    return true;
  } else if (!(data = ThreadData())) {
    inner = Report(KTXT_T("GetMeterFuncs"), 1798, nullptr, kNoThreadData);
  }
  if (inner) {
    Give(err, Report(KTXT_T("GetMeterFuncs"), 1802, inner, nullptr));
    return false;
  }
  // Both halves of the pair count: the same create entry with other client data is another
  // display. With the built-in table create is null, so for two threads using it only the client
  // data can differ.
  if (meter->boundCreate != data->table.funcs.create || meter->clientData != data->clientData) {
    if (data->table.funcs.create) {
      Kerr_ErrorReport *ignored = nullptr;
      {
        Section section(data->table.threadSafe);
        // During this call the meter still carries its old pair; the new client data is passed as
        // the argument. The pair is stored afterwards, even if create reported a failure, so the
        // introduction is not repeated on the next operation.
        data->table.funcs.create(meter, data->clientData, &ignored);
      }
      kerr_DeleteErrorReportEx(&ignored);  // an introduction that fails is not the caller's failure
    }
    meter->boundCreate = data->table.funcs.create;
    meter->clientData = data->clientData;
  }
  *out = data->table;
  // The caller works on its own copy of the table, so a function that installs another table
  // during the call does not change the entries the caller goes on to use.
  return true;
}

// The failure of GetMeterFuncs as the caller's report.
void NoFuncs(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause) {
  // The cause passes into the new report, so callers must not delete it afterwards.
  Give(err, Report(function, number, cause, kNoFuncs));
}

// Allocates and fills a record (creation steps without the create call).
Kmet_MeterInfo *MeterStructureCreate(const Ktxt_TChar *taskName, const Ktxt_TChar *title, _kfio_FdRec *output,
                                     const Kmet_ThreadTable *ownTable, void *clientData, Kerr_ErrorReport **err) {
  Clear(err);
  // Thread data is needed even for a meter with its own table, because the done-button setting
  // comes from there.
  StaticData *data = ThreadData();
  if (!data) {
    Give(err, Report(KTXT_T("MeterStructureCreate"), 1605, nullptr, kNoThreadData));
    return nullptr;
  }
  auto *meter = static_cast<Kmet_MeterInfo *>(kmsc_HeapMalloc(sizeof(Kmet_MeterInfo)));
  if (!meter) {
    Give(err, Report(KTXT_T("MeterStructureCreate"), 1611, nullptr, KTXT_T("kmsc_New failed")));
    return nullptr;
  }
  meter->start = 0.0;
  meter->end = 100.0;
  // -1 stands for nothing shown yet. With a range from 0 to 100 the first print of 0 then differs
  // from it and is written out.
  meter->lastPercent = -1;
  meter->output = output;
  meter->owner = 1;
  meter->doneButton = data->doneButton;
  meter->taskName = kstr_Duplicate(taskName);
  meter->title = kstr_Duplicate(title);
  // A null name is allowed and stays null. Only a null copy of a name that was given means the
  // allocation failed, and then both strings and the record are released together.
  if ((taskName && !meter->taskName) || (title && !meter->title)) {
    kmsc_HeapFree(meter->taskName);
    kmsc_HeapFree(meter->title);
    kmsc_HeapFree(meter);
    Give(err, Report(KTXT_T("MeterStructureCreate"), 1625, nullptr, KTXT_T("kstr_Duplicate failed")));
    return nullptr;
  }
  if (ownTable) {
    meter->boundCreate = nullptr;
    meter->clientData = clientData;
    meter->ownTableFlag = 1;
    meter->ownTable = *ownTable;
    // Cancelling such a meter is recorded in its own cancel field only, since there is no entry to
    // forward it to.
    meter->ownTable.setCancel = nullptr;
  } else {
    // The meter starts out bound to the calling thread's table, so the GetMeterFuncs call that
    // follows in creation finds a matching pair and does not introduce it. Creation runs the
    // create entry itself, because there a failure must reach the caller.
    meter->boundCreate = data->table.funcs.create;
    meter->clientData = data->clientData;
  }
  return meter;
}

// Releases storage only. The display's delete entry is not called here; kmet_MeterInfoDelete does
// that first where it is due.
void FreeMeter(Kmet_MeterInfo *meter) {
  kmsc_HeapFree(meter->taskName);
  kmsc_HeapFree(meter->title);
  kmsc_HeapFree(meter);
}

}  // namespace

extern "C" {

Kmet_MeterInfo *kmet_MeterInfoCreate(const Ktxt_TChar *taskName, const Ktxt_TChar *title, _kfio_FdRec *output,
                                     Kerr_ErrorReport **err) {
  return kmet_MeterInfoCreateWithAltFuncs(taskName, title, output, nullptr, nullptr, 0, err);
}

// Builds the record, resolves its table, then runs create. With a null table the meter uses the
// thread's table, and the clientData and threadSafe arguments have no effect.
Kmet_MeterInfo *kmet_MeterInfoCreateWithAltFuncs(const Ktxt_TChar *taskName, const Ktxt_TChar *title,
                                                 _kfio_FdRec *output, const Kmet_MeterFuncs *table, void *clientData,
                                                 int32_t threadSafe, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *const self = KTXT_T("kmet_MeterInfoCreate");
  // Zeroed first, so setCancel is null whatever the host's table holds.
  Kmet_ThreadTable own{};
  if (table) {
    own.funcs = *table;
    own.threadSafe = threadSafe;
  }
  Kerr_ErrorReport *inner = nullptr;
  Kmet_MeterInfo *meter = MeterStructureCreate(taskName, title, output, table ? &own : nullptr, clientData, &inner);
  if (!meter) {
    Give(err, Report(self, 1198, inner, nullptr));
    return nullptr;
  }
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    FreeMeter(meter);
    NoFuncs(err, self, 1201, inner);
    return nullptr;
  }
  if (funcs.funcs.create) {
    {
      Section section(funcs.threadSafe);
      // The meter's own client data is passed: the host's for an own table, the thread's
      // otherwise.
      funcs.funcs.create(meter, meter->clientData, &inner);
    }
    if (inner) {
      FreeMeter(meter);  // no display came into being: the delete function is not called
      Give(err, Report(self, 1213, inner, nullptr));
      return nullptr;
    }
  }
  return meter;
}

// Deletes old first, then copies source. The two must be different meters, since old is freed
// before source is read. A null source makes this a plain delete that returns null without a
// report.
Kmet_MeterInfo *kmet_MeterInfoCopy(const Kmet_MeterInfo *source, Kmet_MeterInfo *old, Kerr_ErrorReport **err) {
  Clear(err);
  if (old) {
    Kerr_ErrorReport *inner = nullptr;
    kmet_MeterInfoDelete(old, &inner);
    if (inner) {
      // A failed delete of old is printed and does not stop the copy. The printed report holds a
      // duplicate, because it is freed by PrintAndFree while inner is deleted separately.
      Kerr_ErrorReport *printed =
          Report(KTXT_T("kmet_MeterInfoCopy"), 663, kerr_ErrorReportDuplicate(inner), nullptr, 0);
      PrintAndFree(&printed);
      kerr_DeleteErrorReportEx(&inner);
    }
  }
  if (!source) return nullptr;
  Kerr_ErrorReport *inner = nullptr;
  // A source with its own table hands on that table and its client data. Otherwise the copy is
  // bound to the calling thread's table, which may differ from the one the source is bound to.
  Kmet_MeterInfo *copy =
      MeterStructureCreate(source->taskName, source->title, source->output,
                           source->ownTableFlag == 1 ? &source->ownTable : nullptr, source->clientData, &inner);
  if (!copy) {
    Give(err, Report(KTXT_T("kmet_MeterInfoCopy"), 684, inner, nullptr));
    return nullptr;
  }
  if (source->ownTableFlag == 1) copy->ownTable.threadSafe = source->ownTable.threadSafe;
  copy->start = source->start;
  copy->end = source->end;
  copy->lastPercent = source->lastPercent;
  copy->doneButton = source->doneButton;
  // The copy shares the source's display: create was not run for it, and with owner 0
  // kmet_MeterInfoDelete skips the delete entry, so the display outlives the copy.
  copy->owner = 0;
  return copy;
}

// Resolving the functions comes first, so a meter deleted on another thread is introduced to that
// thread's table before its delete entry sees it. If resolving fails, the meter is not freed and
// err is set.
void kmet_MeterInfoDelete(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, KTXT_T("kmet_MeterInfoDelete"), 1121, inner);
    return;
  }
  // A failure of the delete entry is printed and not returned; the record is freed either way and
  // must not be used again.
  if (funcs.funcs.deleteMeter && meter->owner) {
    {
      Section section(funcs.threadSafe);
      funcs.funcs.deleteMeter(meter, meter->clientData, &inner);
    }
    if (inner) {
      Kerr_ErrorReport *printed =
          Report(KTXT_T("kmet_MeterInfoDelete"), 1132, kerr_ErrorReportDuplicate(inner), nullptr, 0);
      PrintAndFree(&printed);
      kerr_DeleteErrorReportEx(&inner);
    }
  }
  FreeMeter(meter);
}

// Setting owner makes the delete entry run even for a copy, so the display is taken down along
// with the record.
void kmet_MeterInfoDestroy(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  meter->owner = 1;
  meter->doneButton = 1;
  kmet_MeterInfoDelete(meter, err);
}

void kmet_MeterInfoSet(Kmet_MeterInfo *meter, double start, double end, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  meter->start = start;
  meter->end = end;
  // Forgets the last percent, so the next print is written even if it rounds to the same number
  // under the new range.
  meter->lastPercent = -1;
}

void kmet_MeterInfoGet(const Kmet_MeterInfo *meter, double *start, double *end, Kerr_ErrorReport **err) {
  Clear(err);
  // Both outputs are required. A null meter is no error: it yields 0 and 100, the range a new
  // meter starts with.
  if (!start || !end) {
    Give(err, Report(KTXT_T("kmet_MeterInfoGet"), 1258, nullptr, KTXT_T("Args")));
    return;
  }
  *start = meter ? meter->start : 0.0;
  *end = meter ? meter->end : 100.0;
}

// The meter's own flag is asked first and answers without a call. After that the table's query
// decides, and a table without one leaves the answer to the meter's flag.
int kmet_MeterCancelQuery(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return 0;
  if (meter->cancel == 1) return 1;
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, KTXT_T("kmet_MeterCancelQuery"), 896, inner);
    return 0;
  }
  if (!funcs.funcs.cancelQuery) return meter->cancel;
  int answer;
  {
    Section section(funcs.threadSafe);
    answer = funcs.funcs.cancelQuery(meter, meter->clientData, &inner);
  }
  // The answer is returned along with the report, so a caller that cares about failure must look
  // at err and not at the result alone.
  if (inner) Give(err, Report(KTXT_T("kmet_MeterCancelQuery"), 916, inner, nullptr));
  return answer;
}

void kmet_MeterInfoPrint(Kmet_MeterInfo *meter, double value, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  const Ktxt_TChar *const self = KTXT_T("kmet_MeterInfoPrint");
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, self, 746, inner);
    return;
  }
  Kerr_ErrorReport *queryFailure = nullptr;
  // The query comes before the Section below, as it opens and closes one of its own. A cancelled
  // meter makes the print return quietly, with no report.
  const int cancelled = kmet_MeterCancelQuery(meter, &queryFailure);
  kerr_DeleteErrorReportEx(&queryFailure);  // a failed query counts as not cancelled
  if (cancelled || !funcs.funcs.progress) return;
  // One stay covers both progress and sync, so no other user of the section can come between the
  // drawing and its flush.
  Section section(funcs.threadSafe);
  funcs.funcs.progress(meter, meter->clientData, value, &inner);
  if (inner) {
    Give(err, Report(self, 761, inner, nullptr));
    return;
  }
  if (funcs.funcs.sync) {
    funcs.funcs.sync(meter, meter->clientData, &inner);
    if (inner) Give(err, Report(self, 773, inner, nullptr));
  }
}

void kmet_MeterInfoChangeTaskName(Kmet_MeterInfo *meter, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  const Ktxt_TChar *const self = KTXT_T("kmet_MeterInfoChangeTaskName");
  KtxtTextT<Ktxt_TChar> copy(kstr_Duplicate(name));
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, self, 819, inner);
    return;
  }
  Kerr_ErrorReport *queryFailure = nullptr;
  const int cancelled = kmet_MeterCancelQuery(meter, &queryFailure);
  kerr_DeleteErrorReportEx(&queryFailure);
  // As in kmet_MeterInfoPrint, a cancelled meter ignores the request and reports nothing.
  if (cancelled || !funcs.funcs.changeTaskName) return;
  Section section(funcs.threadSafe);
  funcs.funcs.changeTaskName(meter, meter->clientData, copy.GetData(), &inner);
  if (inner) {
    Give(err, Report(self, 834, inner, nullptr));
    return;
  }
  if (!funcs.funcs.sync) return;  // the field is then the task-name function's business
  funcs.funcs.sync(meter, meter->clientData, &inner);
  if (inner) {
    Give(err, Report(self, 846, inner, nullptr));
    return;
  }
  Ktxt_TChar *fresh = kstr_Duplicate(name);
  // Without memory the old name stays in the meter and no error is reported, since the display has
  // already taken the new one.
  if (name && !fresh) return;
  kmsc_HeapFree(meter->taskName);
  meter->taskName = fresh;
}

// Runs the sync entry alone. Unlike printing it does not ask for cancellation, so a cancelled
// meter can still be refreshed.
void kmet_MeterUpdate(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, KTXT_T("kmet_MeterUpdate"), 610, inner);
    return;
  }
  if (!funcs.funcs.sync) return;
  Section section(funcs.threadSafe);
  funcs.funcs.sync(meter, meter->clientData, &inner);
  if (inner) Give(err, Report(KTXT_T("kmet_MeterUpdate"), 619, inner, nullptr));
}

void kmet_MeterCancelSet(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, KTXT_T("kmet_MeterCancelSet"), 997, inner);
    return;
  }
  // Set before the table is called, so kmet_MeterCancelQuery answers 1 from now on even if the
  // table has no setCancel or that call fails. The built-in setCancel also raises the thread's
  // flag, which other meters using kmet_defaultcancelfunc on this thread then see.
  meter->cancel = 1;
  if (!funcs.setCancel) return;
  Section section(funcs.threadSafe);
  funcs.setCancel(meter, meter->clientData, &inner);
  if (inner) Give(err, Report(KTXT_T("kmet_MeterCancelSet"), 1016, inner, nullptr));
}

void kmet_MeterCancelReset(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  Clear(err);
  if (!meter) return;
  Kerr_ErrorReport *inner = nullptr;
  Kmet_ThreadTable funcs{};
  if (!GetMeterFuncs(meter, &funcs, &inner)) {
    NoFuncs(err, KTXT_T("kmet_MeterCancelReset"), 961, inner);
    return;
  }
  // Clears the meter's flag first and then lets the table clear its own. Both matter: with the
  // built-in table a thread flag left at 1 would still make the query answer 1.
  meter->cancel = 0;
  if (!funcs.funcs.resetCancel) return;
  Section section(funcs.threadSafe);
  funcs.funcs.resetCancel(meter, meter->clientData, &inner);
  if (inner) Give(err, Report(KTXT_T("kmet_MeterCancelReset"), 980, inner, nullptr));
}

void kmet_SetAltMeterFuncsExt(const Kmet_MeterFuncs *table, void *clientData, int32_t threadSafe,
                              Kerr_ErrorReport **err) {
  Clear(err);
  StaticData *data = ThreadData();
  if (!data) {
    Give(err, Report(KTXT_T("kmet_SetAltMeterFuncsExt"), 1362, nullptr, kNoThreadData));
    return;
  }
  if (table) {
    data->table.funcs = *table;
    // Cleared because the host's table has no such entry; the one left from the former table would
    // otherwise act on the wrong display.
    data->table.setCancel = nullptr;
  } else {
    data->table = kBuiltInTable;
  }
  // Overrides the built-in table's own value too: a null table with threadSafe 0 runs the built-in
  // functions inside the section.
  data->table.threadSafe = threadSafe;
  data->clientData = clientData;
  data->doneButton = 0;
  data->cancel = 0;
  // Only a table without client data becomes the process default, and it reaches threads that have
  // not yet used a meter. With client data the change stays on the calling thread.
  if (!clientData) {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_defaultTable = data->table;
    g_defaultClientData = nullptr;
  }
}

void kmet_SetAltMeterFuncs(const Kmet_MeterFuncs *table, void *clientData, Kerr_ErrorReport **err) {
  // Passes 0, so calls to this table are serialized by Section.
  kmet_SetAltMeterFuncsExt(table, clientData, 0, err);
}

// Either output may be null. The setCancel entry and the thread-safe flag are not returned, so
// installing the built-in functions again from this table loses setCancel; a null table to
// kmet_SetAltMeterFuncsExt keeps it.
void kmet_GetAltMeterFuncs(Kmet_MeterFuncs *table, void **clientData, Kerr_ErrorReport **err) {
  Clear(err);
  StaticData *data = ThreadData();
  if (!data) {
    Give(err, Report(KTXT_T("kmet_GetAltMeterFuncs"), 1465, nullptr, kNoThreadData));
    return;
  }
  if (table) *table = data->table.funcs;
  if (clientData) *clientData = data->clientData;
}

// The public callers have no report slot, so a failure is printed here.
static void SetDoneButton(int32_t flag, const Ktxt_TChar *function, int32_t number) {
  StaticData *data = ThreadData();
  if (!data) {
    Kerr_ErrorReport *r = Report(function, number, nullptr, kNoThreadData);
    PrintAndFree(&r);
    return;
  }
  data->doneButton = flag;
}

// The flag means disabled: 0 enables the button and 1 disables it. Meters take the value when they
// are created, so existing ones keep theirs.
void kmet_EnableMeterDoneButton(void) { SetDoneButton(0, KTXT_T("kmet_EnableMeterDoneButton"), 1514); }
void kmet_DisableMeterDoneButton(void) { SetDoneButton(1, KTXT_T("kmet_DisableMeterDoneButton"), 1560); }

void kmet_defaulttasknamefunc(Kmet_MeterInfo *meter, void *, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  Clear(err);
  Ktxt_TChar *copy = kstr_Duplicate(name);
  // Checked before the old name is freed, so running out of memory leaves the meter as it was.
  if (name && !copy) {
    Give(err, Report(KTXT_T("kmet_defaulttasknamefunc"), 364, nullptr, nullptr));
    return;
  }
  kmsc_HeapFree(meter->taskName);
  meter->taskName = copy;
  if (meter->output) basalt_impl::HandlePrintf(meter->output, KTXT_T("%s\n"), name ? name : KTXT_T("<NULL>"));
}

// Answers for the thread, not for the meter; kmet_MeterCancelQuery has looked at the meter's own
// flag before it gets here.
int kmet_defaultcancelfunc(Kmet_MeterInfo *, void *, Kerr_ErrorReport **err) {
  Clear(err);
  StaticData *data = ThreadData();
  if (!data) {
    Give(err, Report(KTXT_T("kmet_defaultcancelfunc"), 414, nullptr, kNoThreadData));
    return 0;
  }
  return data->cancel;
}

void kmet_defaultmeterinfofunc(Kmet_MeterInfo *meter, void *clientData, double value, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *inner = nullptr;
  const int cancelled = kmet_defaultcancelfunc(meter, clientData, &inner);
  if (inner) {
    Give(err, Report(KTXT_T("kmet_defaultmeterinfofunc"), 512, inner, nullptr));
    return;
  }
  if (cancelled == 1) return;
  // value is a percentage of the meter's range. With start 20 and end 60, a value of 50 gives 20 +
  // 40 * 0.5 = 40, so a nested task can fill part of a larger scale.
  const double shown = meter->start + (meter->end - meter->start) * (value * 0.01);
  const int32_t percent = static_cast<int32_t>(std::lround(shown));  // half away from zero
  // Many small steps that round to one number cause one write. The number is remembered even when
  // there is no output.
  if (percent == meter->lastPercent) return;
  meter->lastPercent = percent;
  if (meter->output)
    basalt_impl::HandlePrintf(meter->output, KTXT_T("%s=%ld;\r"), meter->title ? meter->title : KTXT_T("(none)"),
                              percent);
}

void kmet_defaultsyncfunc(Kmet_MeterInfo *meter, void *, Kerr_ErrorReport **err) {
  Clear(err);
  if (meter->output) basalt_impl::HandleFlush(meter->output, err);
}

static void SetThreadCancel(int32_t flag, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport **err) {
  Clear(err);
  StaticData *data = ThreadData();
  if (!data) {
    Give(err, Report(function, number, nullptr, kNoThreadData));
    return;
  }
  data->cancel = flag;
}

// The flag belongs to the thread and stays up until kmet_defaultresetcancelfunc or
// kmet_SetAltMeterFuncsExt clears it.
void kmet_defaultsetcancelfunc(Kmet_MeterInfo *, void *, Kerr_ErrorReport **err) {
  SetThreadCancel(1, KTXT_T("kmet_defaultsetcancelfunc"), 428, err);
}

void kmet_defaultresetcancelfunc(Kmet_MeterInfo *, void *, Kerr_ErrorReport **err) {
  SetThreadCancel(0, KTXT_T("kmet_defaultresetcancelfunc"), 468, err);
}

}  // extern "C"
