// The class layer of the progress meters: the holder KmetMeterInfo and the
// adapter table that forwards a meter's calls to a KmetMeterFuncs object.
//
// Each adapter runs its call in a frame: whatever the object throws becomes
// a report under the adapter's number in the adapter's slot, so a host's
// exception never crosses the meter functions.
#include "KerrException.h"
#include "kmet.h"
#include "kstr.h"

#include <utility>

BASALT_NS_BEGIN

namespace {

std::u16string WideName(const Ktxt_TChar *name) {
  if (!name) return std::u16string();
#if BASALT_TEXT_WIDE
  return ktxt::DefaultWideToUTF16LE(name);
#else
  return ktxt::widen(std::string(name));
#endif
}

template <class F>
void Guarded(const char *name, long number, Kerr_ErrorReport **err, F &&call) {
  if (err) *err = nullptr;
  KerrException frame("kmet", name);
  try {
    call();
  } catch (...) {
    KerrBoundaryCatch(frame, number);
  }
  if (err) *err = frame.Release();
  else frame.Clear();
}

KmetMeterFuncs *Object(void *clientData) { return static_cast<KmetMeterFuncs *>(clientData); }

void MeterCreate(Kmet_MeterInfo *, void *data, Kerr_ErrorReport **err) {
  Guarded("meterCreate", 1841, err, [&] { Object(data)->Create(); });
}
void MeterChangeTaskName(Kmet_MeterInfo *, void *data, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  Guarded("meterChangeTaskName", 1860, err, [&] { Object(data)->ChangeTaskName(WideName(name)); });
}
int MeterCancel(Kmet_MeterInfo *, void *data, Kerr_ErrorReport **err) {
  bool answer = false;
  Guarded("meterCancel", 1874, err, [&] { answer = Object(data)->Cancel(); });
  return (err && *err) ? 0 : (answer ? 1 : 0);
}
void MeterPrint(Kmet_MeterInfo *, void *data, double value, Kerr_ErrorReport **err) {
  Guarded("meterPrint", 1888, err, [&] { Object(data)->Print(value); });
}
void MeterSync(Kmet_MeterInfo *, void *data, Kerr_ErrorReport **err) {
  Guarded("meterSync", 1900, err, [&] { Object(data)->Sync(); });
}
void MeterDelete(Kmet_MeterInfo *, void *data, Kerr_ErrorReport **err) {
  Guarded("meterDelete", 1912, err, [&] { Object(data)->Delete(); });
}
void MeterCancelReset(Kmet_MeterInfo *, void *data, Kerr_ErrorReport **err) {
  Guarded("meterCancelReset", 1924, err, [&] { Object(data)->CancelReset(); });
}

const Kmet_MeterFuncs kAdapterTable = {MeterCreate, MeterChangeTaskName, MeterCancel,     MeterPrint,
                                       MeterSync,   MeterDelete,         MeterCancelReset};

// Destroys a held meter for the destructor and the assignments, which
// throw nothing. A report of the destroy reaches no caller and is freed
// (it used to be wrapped first, in a report that was freed at once; the
// wrap's text formatting was the one thing here that could throw, so it is
// gone). The meter's own delete function, and a report slot that prints
// its failure, are the host's code: an exception thrown there is dropped
// here, as the meter's report is.
void DestroyHeld(Kmet_MeterInfo *meter) noexcept {
  if (!meter) return;
  Kerr_ErrorReport *inner = nullptr;
  try {
    kmet_MeterInfoDestroy(meter, &inner);
  } catch (...) {  // nothing may leave a destructor or an assignment
  }
  kerr_DeleteErrorReportEx(&inner);
}

}  // namespace

KmetMeterInfo::KmetMeterInfo(const Ktxt_TChar *taskName, const Ktxt_TChar *title) {
  Kerr_ErrorReport *err = nullptr;
  m_meter = kmet_MeterInfoCreateWithAltFuncs(taskName, title, nullptr, nullptr, nullptr, 0, &err);
  kerr_DeleteErrorReportEx(&err);
}

KmetMeterInfo::KmetMeterInfo(const Ktxt_TChar *taskName, const Ktxt_TChar *title,
                             const std::shared_ptr<KmetMeterFuncs> &funcs) {
  KerrException frame("kmet_class.cpp", "KmetMeterInfo::KmetMeterInfo");
  m_meter = kmet_MeterInfoCreateWithAltFuncs(taskName, title, nullptr, &kAdapterTable, funcs.get(),
                                             funcs && funcs->IsThreadSafe() ? 1 : 0, frame);
  frame.Check(1945);
}

#if BASALT_TEXT_WIDE
KmetMeterInfo::KmetMeterInfo(const Kmet_MeterInfoA *meter) {
  if (!meter) return;
  KtxtTextU taskName(ktxt_Text_Ascii2Unicode(nullptr, meter->taskName, 0));
  KtxtTextU title(ktxt_Text_Ascii2Unicode(nullptr, meter->title, 0));
  KerrException frame("kmet_class.cpp", "KmetMeterInfo::KmetMeterInfo");
  m_meter = kmet_MeterInfoCreateWithAltFuncs(taskName, title, nullptr, nullptr, nullptr, 0, frame);
  frame.Check(1821);
  m_meter->start = meter->start;
  m_meter->end = meter->end;
  m_meter->lastPercent = meter->lastPercent;
  m_meter->output = meter->output;
  m_meter->owner = meter->owner;
  m_meter->doneButton = meter->doneButton;
  // The 8-bit binding is carried over as it is; it never matches a wide
  // thread table, so the meter is introduced to one on first use.
  m_meter->boundCreate = reinterpret_cast<Kmet_CreateFuncU>(meter->boundCreate);
  m_meter->clientData = meter->clientData;
}
#endif

KmetMeterInfo &KmetMeterInfo::operator=(KmetMeterInfo &other) noexcept {
  if (this != &other) {
    DestroyHeld(m_meter);
    m_meter = std::exchange(other.m_meter, nullptr);
  }
  return *this;
}

KmetMeterInfo &KmetMeterInfo::operator=(KmetMeterInfo &&other) noexcept { return *this = other; }

KmetMeterInfo::~KmetMeterInfo() { DestroyHeld(m_meter); }

BASALT_NS_END
