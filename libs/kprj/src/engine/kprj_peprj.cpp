// PRJ files: one engine coordinate system as the engine's definition text,
// read into native parameters or map projection objects with elevation
// infos, and written from them; files and strings of predefined codes.
// Files are written beside the target and renamed into place, so a failed
// translation or write leaves an existing file as it was.
#include "kprj/kprj_peprj.h"

#include "elevation/kprj_pair_support.h"
#include "kprj/kprj_pebridge.h"
#include "kprj/kprj_pecoordsys.h"
#include "kprj/kprj_pestrings.h"
#include "kprj_report.h"

#include "kawp.h"
#include "kfio.h"
#include "kfio_fs.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <string>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

using kprj_pair::Catching;

namespace {

using ktxt::TString;
// Counted in characters with the terminator: the engine writes definition text into a buffer of
// this size, and kprj_PEPrjStringGet keeps at most kStringSize - 1 = 3071 bytes of a file.
constexpr size_t kStringSize = 3072;

// Engine text of a coordinate system (empty when the engine gives none).
TString SystemText(Kawp_Word system, bool compound = false) {
  // Zero-filled, so a system of 0 skips both calls below and comes out as empty text, which the
  // callers test for instead of a separate status.
  std::vector<Ktxt_TChar> buffer(kStringSize, 0);
  if (system) {
    if (compound) kawp_PE_pe_hvcoordsys_to_string(system, buffer.data());
    else kawp_PE_pe_coordsys_to_string(system, buffer.data());
  }
  // Puts a terminator in the last element whatever the engine wrote, since the TString constructor
  // reads up to the first zero.
  buffer.back() = 0;
  return TString(buffer.data());
}

// Sole owner of one engine handle. The flag compound picks the matching delete call, so it has to
// agree with the kind of handle in w. Copying is disabled because two owners would delete the same
// handle twice. Code that assigns w directly does so only while w is 0; overwriting a live handle
// would leak it.
struct OwnedSystem {
  Kawp_Word w = 0;
  bool compound = false;
  OwnedSystem() = default;
  explicit OwnedSystem(Kawp_Word v, bool hv = false) : w(v), compound(hv) {}
  OwnedSystem(const OwnedSystem &) = delete;
  OwnedSystem &operator=(const OwnedSystem &) = delete;
  ~OwnedSystem() {
    if (!w) return;
    if (compound) kawp_PE_pe_hvcoordsys_del(w);
    else kawp_PE_pe_coordsys_del(w);
  }
};

// Writes text (as UTF-8, no line end) to a temporary file beside path and
// renames it into place. On failure nothing is left beside path and an
// existing file is unchanged; the report names the step that failed.
bool WriteReplacing(const Ktxt_TChar *path, const TString &text, Kerr_ErrorReport **err, const Ktxt_TChar *fn,
                    int32_t openNumber, const Ktxt_TChar *openMessage, int32_t writeNumber,
                    const Ktxt_TChar *writeMessage) {
  // The pattern is built from the whole target path, so the temporary file lies in the same
  // directory and the rename need not cross file systems: "a.prj" gives "a.prj.XXXXXX".
  TString name = TString(path) + KTXT_T(".XXXXXX");
  Ktxt_TChar *temp = kfio_MakeTemp(name.data());
  Slot r;
  _kfio_FdRec *file = temp ? kfio_Open(temp, KTXT_T("w"), r.slot()) : nullptr;
  if (!file) {
    if (temp) kfio_Funlink(temp);
    return Fail(err, fn, openNumber, r.release(), openMessage, path);
  }
  // The length is taken after conversion to UTF-8, because the write is counted in bytes: a
  // character outside ASCII takes two or more of them.
  const std::string bytes = ktxt::narrow(text);
  const int32_t n = static_cast<int32_t>(bytes.size());
  const int32_t written = kfio_WriteSeq(file, bytes.data(), n, r.slot());
  // A short write counts as a failure even when no report came with it; otherwise a truncated
  // definition would be renamed over the target.
  if (written != n || r) {
    kprj_report::CloseQuietly(file);
    kfio_Funlink(temp);
    return Fail(err, fn, writeNumber, r.release(), writeMessage, path);
  }
  // Closing can be the moment buffered data reaches the disk, so its result is checked before the
  // rename.
  if (kfio_Close(file, r.slot()) != 0 || r) {
    kfio_Funlink(temp);
    return Fail(err, fn, writeNumber, r.release(), writeMessage, path);
  }
  // The first step that touches the target itself; every earlier failure has already returned with
  // only the temporary file to remove.
  kfio_FileNameChange(temp, path, 1, r.slot());
  if (r) {
    kfio_Funlink(temp);
    return Fail(err, fn, writeNumber, r.release(), writeMessage, path);
  }
  return true;
}

// The same for a class-based caller: a failure is thrown in the frame.
void WriteReplacingOrThrow(KerrException &frame, const Ktxt_TChar *path, const TString &text, long openNumber,
                           long writeNumber) {
  Slot r;
  if (!WriteReplacing(path, text, r.slot(), KTXT_T("kprj_PEPrjWriteEx"), static_cast<int32_t>(openNumber),
                      KTXT_T("Fail to create projection file %s."), static_cast<int32_t>(writeNumber),
                      KTXT_T("Error writing string to projection file."))) {
    // The report leaves the slot and joins the frame's chain, and Check then throws. A failed open
    // therefore carries openNumber from WriteReplacing and passes through the check for
    // writeNumber as well.
    Kerr_ErrorReport *chain = r.release();
    frame.Absorb(&chain);
    frame.Check(writeNumber);
  }
}

}  // namespace

// Returns the file's text as one line in a new string, which kprj_PEPrjRead releases with
// kmsc_HeapFree. A blank file is not an error: *string stays null and no report is made, so
// callers have to test both the string and the report.
extern "C" void kprj_PEPrjStringGet(const Ktxt_TChar *path, Ktxt_TChar **string, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame(__FILE__, "kprj_PEPrjStringGet");
  Catching(frame, 3916, [&] {
    if (!string) frame.Throw(3838, "Invalid location to return the PRJ String");
    *string = nullptr;
    const int kind = kfio_FileNameExistAsFileOrDir(path, frame);
    frame.Check(3844);
    if (kind != 2) frame.Throw(3847, "PRJ file does not exist");
    _kfio_FdRec *file = kfio_Open(path, KTXT_T("r"), frame);
    frame.Check(3853);
    std::string text;
    text.reserve(kStringSize);
    while (text.size() < kStringSize - 1) {
      // A report from reading a single character is dropped on each pass; a failed read shows only
      // as a negative c, which ends the text like the end of the file.
      Kerr_ErrorReport *ignored = nullptr;
      const int c = kfio_Fgetc(file, &ignored);
      kerr_DeleteErrorReportEx(&ignored);
      // The byte 0xFF also ends the text. It cannot occur in valid UTF-8, and it is what -1
      // becomes when cut to one byte.
      if (c < 0 || kfio_Feof(file) || c == 0xFF) break;
      // Line ends are removed, not turned into blanks, so a definition broken over several lines
      // is joined exactly at the breaks. Zero bytes are skipped because they would end the string
      // early.
      if (c == 13 || c == 10 || c == 0) continue;
      text.push_back(static_cast<char>(c));
    }
    kprj_report::CloseQuietly(file);
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    // The trimming loop above stops at one character, so a file of three blanks arrives here as a
    // single blank and is treated like an empty one.
    if (text.empty() || (text.size() == 1 && text[0] == ' ')) return;
    const TString wide = ktxt::twiden(text);
    *string = kstr_Duplicate(wide.c_str());
  });
  if (err) frame.Assign(err);
  else frame.Clear();
}

// Goes from file text to engine system to map projection, then returns a copy of the native
// parameters that the caller owns. A null result always means failure, but a non-null one can come
// with a report too, when only filling info failed, so callers must look at err in both cases.
extern "C" Kprj_ProParameters *kprj_PEPrjRead(const Ktxt_TChar *path, Kprj_MapInfo *info, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEPrjRead");
  if (err) *err = nullptr;
  if (!info) return Fail(err, fn, 3939, nullptr, KTXT_T("Failed to read PE string from %s"), path), nullptr;
  Slot sub;
  Ktxt_TChar *text = nullptr;
  kprj_PEPrjStringGet(path, &text, sub.slot());
  // Text can be missing without a report, when the file is blank; here that is a failure as well.
  if (sub || !text) {
    kmsc_HeapFree(text);
    return Fail(err, fn, 3939, sub.release(), KTXT_T("Failed to read PE string from %s"),
                path ? path : KTXT_T("(null)")),
           nullptr;
  }
  OwnedSystem system(kawp_PE_pe_coordsys_from_string(text));
  // A file of a system with an ellipsoidal height (a horizontal system
  // followed by its VERTCS) reads as its horizontal system.
  if (!system.w) {
    OwnedSystem compound(kawp_PE_pe_hvcoordsys_from_string(text), true);
    // The horizontal part is cloned because it belongs to the compound system, which is deleted at
    // the end of this block. The clone is a plain system, matching the false compound flag of its
    // new owner.
    if (compound.w) system.w = kawp_PE_pe_coordsys_clone(kawp_PE_pe_hvcoordsys_coordsys(compound.w));
  }
  kmsc_HeapFree(text);
  if (!system.w) return Fail(err, fn, 3946, nullptr, KTXT_T("Fail to convert string to coordsys obj.")), nullptr;
  Kprj_MapProjectionEx *made = nullptr;
  KprjText units;
  Ktxt_TChar *unitsText = nullptr;
  kprj_COORDSYSToMapProjection(system.w, 0, &made, &unitsText, sub.slot());
  units = unitsText;
  // Takes hold of the projection before sub is tested, so the error return below releases whatever
  // was made.
  LegacyHelperTemplate<Kprj_MapProjectionEx> object(made);
  if (sub)
    return Fail(err, fn, 3954, sub.release(), KTXT_T("Error returned from kprj_COORDSYSToMapProjection.")), nullptr;
  if (!object)
    return Fail(err, fn, 3960, nullptr, KTXT_T("Failed to translate PE coordsys to Ostra map projection.")), nullptr;
  const auto *p = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(object, kprj_KindNameNative));
  if (!p) return Fail(err, fn, 3964, nullptr, KTXT_T("KPRJ_PROPARAMETERS_GET failed")), nullptr;
  // p points into object, which is destroyed on return, hence the copy.
  Kprj_ProParameters *copy = kprj_ProParametersCopy(p, nullptr, sub.slot());
  if (!copy) return Fail(err, fn, 3971, sub.release(), KTXT_T("Error returned from kprj_ProParametersCopy.")), nullptr;
  kprj_CharStrCopy(&copy->proName, &info->proName, sub.slot());
  // From here on the parameters are complete, so a failure is reported but the copy is still
  // returned.
  if (sub) {
    Fail(err, fn, 3978, sub.release(), KTXT_T("Error returned from kprj_CharStrCopy."));
    return copy;
  }
  kprj_CharStrCreate(units ? static_cast<const Ktxt_TChar *>(units) : KTXT_T(""), &info->units, sub.slot());
  if (sub) Fail(err, fn, 3985, sub.release(), KTXT_T("Error returned from kprj_CharStrCreate."));
  return copy;
}

// The reverse of kprj_PEPrjRead. The definition text is complete and known not to be empty before
// WriteReplacing is called, so a failed translation never reaches the disk.
extern "C" void kprj_PEPrjWrite(const Ktxt_TChar *path, const Kprj_ProParameters *parameters, const Kprj_MapInfo *info,
                                Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEPrjWrite");
  if (err) *err = nullptr;
  if (!path || !path[0] || !info)
    return (void)Fail(err, fn, 4012, nullptr, KTXT_T("Fail to create projection file %s."),
                      path ? path : KTXT_T("(null)"));
  Slot sub;
  LegacyHelperTemplate<Kprj_MapProjectionEx> object(kprj_ProjectionInit(nullptr, parameters, sub.slot()));
  if (!object) return (void)Fail(err, fn, 4024, sub.release(), KTXT_T("Fail to init mapProjection with parameters."));
  Ktxt_TChar *units = kprj_CharStrToString(&info->units);
  Kawp_Word system = 0, transform = 0;
  // An empty units string is passed as null, so the translation sees a single form of "no units
  // given".
  kprj_MapProjectionToCOORDSYS(object, units && units[0] ? units : nullptr, &system, &transform, sub.slot());
  kmsc_HeapFree(units);
  // Owns the system before sub is tested, so it is released even when the translation reports an
  // error.
  OwnedSystem owned(system);
  // The text is made from the coordinate system alone, so the transformation returned beside it is
  // deleted unused.
  if (transform) kawp_PE_pe_geogtran_del(transform);
  if (sub) return (void)Fail(err, fn, 4032, sub.release(), KTXT_T("Error returned from kprj_MapProjectionToCOORDSYS."));
  if (!system)
    return (void)Fail(err, fn, 4035, nullptr, KTXT_T("Faled to translate ostra map projection to PE coordsys."));
  const TString text = SystemText(system);
  if (text.empty()) return (void)Fail(err, fn, 4042, nullptr, KTXT_T("Empty PE projection string buffer."));
  WriteReplacing(path, text, err, fn, 4012, KTXT_T("Fail to create projection file %s."), 4055,
                 KTXT_T("Error writing string to projection file."));
}

// Returns 1 once the file is in place and 0 for any failure; there is no report parameter to tell
// the causes apart. The code is tried as a geographic system first and as a projected one only if
// that gives nothing.
extern "C" int32_t kprj_CreatePEPrjFromEPSGCode(const Ktxt_TChar *path, int32_t code) {
  KerrException frame(__FILE__, "kprj_CreatePEPrjFromEPSGCode");
  int32_t result = 0;
  Catching(frame, 5595, [&] {
    OwnedSystem system(kawp_PE_pe_factory_geogcs(code));
    if (!system.w) system.w = kawp_PE_pe_factory_projcs(code);
    const TString text = SystemText(system.w);
    if (text.empty()) frame.Throw(5563, "Empty PE projection string buffer.");
    if (!path || !path[0]) frame.Throw(5569, "Invalid path");
    Slot r;
    if (!WriteReplacing(path, text, r.slot(), KTXT_T("kprj_CreatePEPrjFromEPSGCode"), 5569,
                        KTXT_T("Fail to create projection file %s."), 5591,
                        KTXT_T("Error writing string to projection file."))) {
      Kerr_ErrorReport *chain = r.release();
      frame.Absorb(&chain);
      frame.Check(5591);
    }
    // Reached only when nothing above has thrown, so result keeps its 0 on every failure.
    result = 1;
  });
  return result;
}

// False without an error means the string is null or not one the engine reads as a compound
// system; false with an error added to caller means the translation failed. The output arguments
// go straight to the translation, unlike in kprj_PEPrjReadEx, which fills scratch objects first.
bool kprj_MapProjectionElevationInfoFromPEString(const Ktxt_TChar *string,
                                                 LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                                 LegacyHelperTemplate<Kprj_ElevationInfo> &info, KprjText &units,
                                                 KerrException &caller) {
  KerrException frame(__FILE__, "kprj_MapProjectionElevationInfoFromPEString");
  bool result = false;
  OwnedSystem system;
  Catching(frame, 5060, [&] {
    system.w = string ? kawp_PE_pe_hvcoordsys_from_string(string) : 0;
    // Set before the test, so a handle just obtained is deleted by the compound call; with w at 0
    // the flag has no effect.
    system.compound = true;
    if (!system.w) return;
    KerrErrorReport report;
    kprj_HVCOORDSYSToMapProjectionElevationInfo(system.w, projection, info, units, report);
    if (Kerr_ErrorReport *chain = report.get()) {
      frame.Absorb(&chain);
      frame.Check(5057);
    }
    result = true;
  });
  if (Kerr_ErrorReport *chain = frame.Release()) caller.Absorb(&chain);
  return result;
}

// Replaces projection, info and units only after the whole translation has succeeded. Text that is
// blank or that the engine cannot read as a compound system returns with no error and all three
// untouched, so an unchanged projection is the caller's only sign of it.
void kprj_PEPrjReadEx(const Ktxt_TChar *path, LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                      LegacyHelperTemplate<Kprj_ElevationInfo> &info, KprjText &units, KerrException &caller) {
  KerrException frame(__FILE__, "kprj_PEPrjReadEx");
  OwnedSystem system;
  Catching(frame, 5025, [&] {
    Ktxt_TChar *text = nullptr;
    kprj_PEPrjStringGet(path, &text, frame);
    KprjText owned(text);
    frame.Check(4997);
    system.w = text ? kawp_PE_pe_hvcoordsys_from_string(text) : 0;
    system.compound = true;
    if (!system.w) return;
    LegacyHelperTemplate<Kprj_MapProjectionEx> scratchProjection;
    LegacyHelperTemplate<Kprj_ElevationInfo> scratchInfo;
    KprjText scratchUnits;
    KerrErrorReport report;
    kprj_HVCOORDSYSToMapProjectionElevationInfo(system.w, scratchProjection, scratchInfo, scratchUnits, report);
    if (Kerr_ErrorReport *chain = report.get()) {
      frame.Absorb(&chain);
      frame.Check(5018);
    }
    // Nothing before this point writes to the caller's objects, so an error thrown above leaves
    // their old values.
    projection = scratchProjection.Release();
    info = scratchInfo.Release();
    units = scratchUnits;
  });
  if (Kerr_ErrorReport *chain = frame.Release()) caller.Absorb(&chain);
}

void kprj_PEPrjWriteEx(const Ktxt_TChar *path, const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                       const Ktxt_TChar *units, const LegacyHelperTemplate<Kprj_ElevationInfo> &info,
                       KerrException &caller) {
  KerrException frame(__FILE__, "kprj_PEPrjWriteEx");
  // Kept outside the lambda so that the clean-up after it also runs when a step throws, for
  // example when the vertical translation fails after the horizontal one succeeded.
  Kawp_Word horizontal = 0, vertical = 0;
  OwnedSystem compound(0, true);
  Catching(frame, 5364, [&] {
    if (!projection || !units || !path) frame.Throw(5303, "Invalid arguments");
    kprj_MapProjectionToCOORDSYS(projection, units, &horizontal, nullptr, frame);
    frame.Check(5311);
    // The elevation info is optional; without it vertical stays 0 and the compound system is made
    // from the horizontal part alone.
    if (info) {
      kprj_ElevationInfoToVERTCS(info, &vertical, frame);
      frame.Check(5319);
    }
    compound.w = kawp_PE_pe_hvcoordsys_new(horizontal, vertical);
    if (!compound.w) frame.Throw(5328, "Failed to translate KPRJ horizontal and Vertical CS to PE_HVCOORDSYS");
    // The compound system now owns both parts. Clearing the handles keeps the deletes at the end
    // from freeing them a second time; had the creation failed, they would still be set and be
    // deleted there.
    horizontal = vertical = 0;
    const TString text = SystemText(compound.w, true);
    if (text.empty()) frame.Throw(5342, "Empty PE_HVCOORDSYS string buffer.");
    WriteReplacingOrThrow(frame, path, text, 5345, 5362);
  });
  if (horizontal) kawp_PE_pe_coordsys_del(horizontal);
  if (vertical) kawp_PE_pe_vertcs_del(vertical);
  if (Kerr_ErrorReport *chain = frame.Release()) caller.Absorb(&chain);
}

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN
bool CreatePEStringFromEPSGCode(KprjText &text, long code) {
  // Only coordinate systems: a geographic one, else a projected one.
  OwnedSystem system(kawp_PE_pe_factory_geogcs(static_cast<Kawp_Word>(code)));
  // w is still 0 here, so the assignment drops no handle. If this lookup fails too, SystemText
  // gives empty text and the function returns false with the caller's text unchanged.
  if (!system.w) system.w = kawp_PE_pe_factory_projcs(static_cast<Kawp_Word>(code));
  const TString string = SystemText(system.w);
  if (string.empty()) return false;
  text = KprjText(string.c_str());
  return static_cast<const Ktxt_TChar *>(text) != nullptr;
}
KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
