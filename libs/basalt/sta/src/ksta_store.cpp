// Statistics in a layer's container file: the record designs and the
// scalar statistics node with its inheritance.
#include "ksta_store.h"
#include "ksta_internal.h"
#include "ktxt_string.h"

#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

using T = Ktxt_TChar;
using ksta_internal::Fail;
using ktxt::TString;

// Types and names do different work. Readers look for nodes by type, while a new node is given
// both. ksta_StatisticsWrite and Replace look for the statistics node by its name, so changing
// either string of a pair affects which existing nodes are found.
const T *const kStatisticsType = KTXT_T("Ksta_Statistics");
const T *const kStatisticsName = KTXT_T("Statistics");
const T *const kExcludedType = KTXT_T("Ksta_ExcludedValues");
const T *const kExcludedName = KTXT_T("Excluded_Values");
const T *const kSkipType = KTXT_T("Ksta_SkipFactors");
const T *const kSkipName = KTXT_T("Skip_Factors");
const T *const kHistogramName = KTXT_T("Histogram");
const T *const kCovarianceType = KTXT_T("Ksta_Covariance");
const T *const kCovarianceName = KTXT_T("Covariance");

// The host records of the excluded values and the skip factors.
struct ExcludedHost {
  // Held by pointer, matching the KMIF_BASEDATA | KMIF_POINTER field in ExcludedValuesDesign. The
  // record and the design must change together.
  Kgda_BaseData *valueBD;
};
struct SkipHost {
  // Field order and width must match SkipFactorsDesign, which declares two KMIF_LONG fields, X
  // first and then Y.
  int32_t skipFactorX;
  int32_t skipFactorY;
};

// Reads the excluded values under node (nullptr when there are none or the
// read fails, with sub set). A failed read leaves what it had read in the
// host record, which is freed here.
Kgda_BaseData *ReadExcluded(Khfa_File *file, const Ktxt_TChar *node, KMIF_DESIGN *design, Kerr_ErrorReport **sub) {
  // Starts as nullptr so that the cleanup below has a defined pointer to look at even when nothing
  // was read. The sub passed in must be empty on entry, because a report already in it would make
  // a good read count as failed.
  ExcludedHost host{nullptr};
  const bool found =
      khfa_ObjectReadIfPresent(file, node, kExcludedType, KHFA_SEEK_CHILD_TYPE, &host, design, sub) != nullptr;
  // The record lives on this stack frame and only the pointer leaves it, so the caller now holds
  // the values.
  if (found && !*sub) return host.valueBD;
  // The free call takes the address of a cursor, not of the record, so it gets a local variable
  // that points at host. This path also runs when no node was found, with valueBD still nullptr.
  void *cursor = &host;
  kmif_ObjectItemsFree(&cursor, design, nullptr);
  return nullptr;
}

// One dictionary shared by the four protected designs below. Each holder stays empty until the
// first call of its own function, and after that the same design is handed out again.
_kmif_Dictionary_P gDictionary{nullptr, nullptr};
_kmif_Design_P gStatistics{nullptr, nullptr};
_kmif_Design_P gCovariance{nullptr, nullptr};
_kmif_Design_P gExcluded{nullptr, nullptr};
_kmif_Design_P gSkip{nullptr, nullptr};

// The process-wide design of a holder, built once; NULL with the report.
KMIF_DESIGN *Built(_kmif_Design_P &holder, Kerr_ErrorReport *sub, const T *source, int32_t number,
                   Kerr_ErrorReport **err) {
  // Success is judged by the holder, not by sub. A report that came along with a usable design is
  // dropped here, so callers see either a design or a report.
  if (holder.design) {
    kerr_DeleteErrorReportEx(&sub);
    return holder.design;
  }
  Fail(err, source, number, sub, KTXT_T("Protected design create failed"));
  return nullptr;
}

// Returns the shared design itself, which this file uses directly for reads and writes. Callers
// outside the file get a copy through Fetch, so they must not be given this pointer.
KMIF_DESIGN *StatisticsDesign(Kerr_ErrorReport **err) {
  if (gStatistics.design) return gStatistics.design;
  Kerr_ErrorReport *sub = nullptr;
  // The field list is made of type and name pairs closed by 0. It describes the record that
  // ksta_StatisticsWrite and ksta_StatisticsRead pass as host data, so the six doubles must stay
  // in step with Ksta_Statistics.
  kmif_DesignCreateProtected(&gDictionary, &gStatistics, kStatisticsType, &sub, KMIF_DOUBLE, KTXT_T("minimum"),
                             KMIF_DOUBLE, KTXT_T("maximum"), KMIF_DOUBLE, KTXT_T("mean"), KMIF_DOUBLE, KTXT_T("median"),
                             KMIF_DOUBLE, KTXT_T("mode"), KMIF_DOUBLE, KTXT_T("stddev"), 0);
  return Built(gStatistics, sub, KTXT_T("Ksta_Statistics_Design"), 7408, err);
}

KMIF_DESIGN *CovarianceDesign(Kerr_ErrorReport **err) {
  if (gCovariance.design) return gCovariance.design;
  Kerr_ErrorReport *sub = nullptr;
  // KMIF_BASEDATA without KMIF_POINTER means that the record is the base data itself. That is why
  // ksta_CovarianceReadByName can read straight into a Kgda_BaseData, while the excluded values
  // need a host struct holding a pointer.
  kmif_DesignCreateProtected(&gDictionary, &gCovariance, KTXT_T("Ksta_Covariance"), &sub, KMIF_BASEDATA,
                             KTXT_T("covariance"), 0);
  return Built(gCovariance, sub, KTXT_T("Ksta_Covariance_Design"), 7412, err);
}

KMIF_DESIGN *ExcludedValuesDesign(Kerr_ErrorReport **err) {
  if (gExcluded.design) return gExcluded.design;
  Kerr_ErrorReport *sub = nullptr;
  // The pointer flag corresponds to the single valueBD pointer in ExcludedHost.
  kmif_DesignCreateProtected(&gDictionary, &gExcluded, KTXT_T("Ksta_ExcludedValues"), &sub,
                             KMIF_BASEDATA | KMIF_POINTER, KTXT_T("valueBD"), 0);
  return Built(gExcluded, sub, KTXT_T("Ksta_ExcludedValues_Design"), 7416, err);
}

KMIF_DESIGN *SkipFactorsDesign(Kerr_ErrorReport **err) {
  if (gSkip.design) return gSkip.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gDictionary, &gSkip, KTXT_T("Ksta_SkipFactors"), &sub, KMIF_LONG, KTXT_T("skipFactorX"),
                             KMIF_LONG, KTXT_T("skipFactorY"), 0);
  return Built(gSkip, sub, KTXT_T("Ksta_SkipFactors_Design"), 7421, err);
}

// A caller's copy of a process-wide design.
KMIF_DESIGN *Fetch(KMIF_DESIGN *(*design)(Kerr_ErrorReport **), Kerr_ErrorReport **err) {
  // Clears the caller's report first, then copies the shared design. When the design cannot be
  // built the result is nullptr and the report from Built is already in err.
  kerr_Init(err);
  KMIF_DESIGN *shared = design(err);
  return shared ? kmif_DesignCopy(shared, err) : nullptr;
}

// The parent of a node path (":" for a top-level node).
TString ParentPath(const TString &path) {
  // "a:b:c" gives "a:b", "a" gives ":" and ":a" gives ":". The result is either shorter than the
  // input or ":", so the loops that climb with this function and stop at ":" come to an end.
  const size_t colon = path.find_last_of(KTXT_T(':'));
  if (colon == TString::npos || colon == 0) return KTXT_T(":");
  return path.substr(0, colon);
}

// The path of the statistics node ksta_StatisticsRead reads (empty when
// there is none); false with a report (numbers: seek, path).
bool StatisticsNodePath(Khfa_File *file, const TString &layer, bool inherit, TString *path, const T *fn,
                        int32_t seekNumber, int32_t pathNumber, Kerr_ErrorReport **err) {
  // An empty path is the sign for "no statistics node", so it is cleared before the first return.
  // Callers must test both the returned bool and the path.
  path->clear();
  Kerr_ErrorReport *sub = nullptr;
  bool found = false;
  // A layer that cannot be found without a report counts as having no statistics, not as a
  // failure.
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, layer.c_str(), &sub)) {
    if (sub) return Fail(err, fn, seekNumber, sub, KTXT_T("EntrySeek failure"));
    return true;
  }
  // A child of the layer itself wins over anything inherited. The seek is relative to the entry
  // that the path seek above made current.
  found = khfa_EntrySeek(file, KHFA_SEEK_CHILD_TYPE, kStatisticsType, &sub) != nullptr;
  if (sub) return Fail(err, fn, seekNumber, sub, KTXT_T("EntrySeek failure"));
  // Climbs only when inherit is set. For layer "a:b" it looks among the siblings of "a:b", then
  // among the siblings of "a", and stops at ":". The path seek is repeated on each round because
  // the sibling seek works from the current entry.
  for (TString p = layer; !found && inherit && p != KTXT_T(":"); p = ParentPath(p)) {
    if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, p.c_str(), &sub)) break;
    found = khfa_EntrySeek(file, KHFA_SEEK_SIBLING_TYPE, kStatisticsType, &sub) != nullptr;
    if (sub) return Fail(err, fn, seekNumber, sub, KTXT_T("EntrySeek failure"));
  }
  if (!found) return true;
  // Relies on the successful seek having left the statistics node as the current entry, so no
  // other seek may come between the two.
  T *current = khfa_CurrentEntryPath(file, &sub);
  if (!current) return Fail(err, fn, pathNumber, sub, KTXT_T("khfa_CurrentEntryPath failed"));
  *path = current;
  // The returned string is heap memory owned by this function, and it is freed once its text is in
  // the TString.
  kmsc_HeapFree(current);
  return true;
}

// The numbers of one of the two replacing writes.
struct ReplaceNumbers {
  // Filled by position, so the order matters. In {946, 955, 963, 974, 982, 998, 1008, 1021} a
  // missing layer reports 946, a failed delete 982 and a failed write 1021. Replace uses the first
  // three itself, and ReplaceUnder uses the other five.
  int32_t layer, statistics, path, seek, remove, design, dictionary, write;
};

// Deletes the child of type under the node at parentPath and, when host is
// given, writes a new first child name of that type from it.
void ReplaceUnder(Khfa_File *file, const TString &parentPath, const T *type, const T *name, const void *host,
                  KMIF_DESIGN *(*designOf)(Kerr_ErrorReport **), const ReplaceNumbers &n, const T *fn,
                  Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, parentPath.c_str(), &sub))
    return (void)Fail(err, fn, n.seek, sub, KTXT_T("EntrySeek failed"));
  // The old child is matched by type, so it is found under whatever name it has. A plain miss
  // leaves sub empty, and only a report ends the call.
  const bool present = khfa_EntrySeek(file, KHFA_SEEK_CHILD_TYPE, type, &sub) != nullptr;
  if (sub) return (void)Fail(err, fn, n.seek, sub, KTXT_T("EntrySeek failed"));
  if (present) {
    // Deletes the current entry, which is the child found by the seek just above.
    khfa_EntryDelete(file, &sub);
    if (sub) return (void)Fail(err, fn, n.remove, sub, KTXT_T("EntryDelete failed"));
  }
  // A null host means "remove only". The writers of excluded values pass it when they are given no
  // values, and this also succeeds when there was no child to remove.
  if (!host) return;
  KMIF_DESIGN *design = designOf(&sub);
  if (!design) return (void)Fail(err, fn, n.design, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  // The file's own dictionary has to know the design before an object of that design is written to
  // the file.
  if (!kmif_AddDesignToDictionary(file->dictionary, design, &sub))
    return (void)Fail(err, fn, n.dictionary, sub, KTXT_T("Trouble adding design to dictionary"));
  // The child was removed above, so this creates a new node in place of rewriting one. It is
  // addressed by path and does not depend on the current entry, which the delete has changed.
  khfa_ObjectWrite(file, parentPath.c_str(), name, type, KHFA_WRITE_FIRST_CHILD, host, design, &sub);
  if (sub) Fail(err, fn, n.write, sub, KTXT_T("Object Write failed"));
}

// The same under the layer's "Statistics" node, which must exist.
void Replace(Khfa_File *file, const T *layerPath, const T *type, const T *name, const void *host,
             KMIF_DESIGN *(*designOf)(Kerr_ErrorReport **), const ReplaceNumbers &n, const T *fn,
             Kerr_ErrorReport **err) {
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  // The tests run left to right, so a null file or path is reported without a seek. The message
  // falls back to an empty string when there is no path to print.
  if (!file || !layerPath || !khfa_EntrySeek(file, KHFA_SEEK_PATH, layerPath, &sub))
    return (void)Fail(err, fn, n.layer, sub, KTXT_T("Cannot find %s"), layerPath ? layerPath : KTXT_T(""));
  // Looks only at the layer's own children. There is no inheritance on writing, so a layer that
  // merely inherits statistics gets a report instead of a change to its ancestor's node.
  if (!khfa_EntrySeek(file, KHFA_SEEK_CHILD_NAME, kStatisticsName, &sub))
    return (void)Fail(err, fn, n.statistics, sub, KTXT_T("EntrySeek failed"));
  T *raw = khfa_CurrentEntryPath(file, &sub);
  if (!raw) return (void)Fail(err, fn, n.path, sub, KTXT_T("khfa_CurrentEntryPath failed"));
  // Copied and freed at once, so the error returns inside ReplaceUnder have nothing of this
  // function's to release.
  const TString statisticsPath = raw;
  kmsc_HeapFree(raw);
  ReplaceUnder(file, statisticsPath, type, name, host, designOf, n, fn, err);
}

// The node path of a table's "Histogram" column in its container file, or
// empty (with a report: numbers of opening and finding) when it has none.
TString HistogramNode(Kdsc_DescriptorTable *table, const T *fn, int32_t openNumber, const T *openMessage,
                      int32_t findNumber, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  KdscColumn column(kdsc_ColumnOpen(table, kHistogramName, &sub));
  // The comma expression files the report and then yields the empty string that callers take as
  // failure.
  if (!column.column) return Fail(err, fn, openNumber, sub, openMessage), TString();
  // Callers use table->file without testing it again once they have a node path, so this check has
  // to stay ahead of the successful return.
  if (!table->file || !table->name)
    return Fail(err, fn, findNumber, nullptr, KTXT_T("Cannot find histogram column")), TString();
  // The column is a node below the table, so a table named "Layer_1:Descriptor_Table" gives
  // "Layer_1:Descriptor_Table:Histogram". The seek that follows confirms that this node exists in
  // the file.
  TString node = TString(table->name) + KTXT_T(":") + kHistogramName;
  if (!khfa_EntrySeek(table->file, KHFA_SEEK_PATH, node.c_str(), &sub))
    return Fail(err, fn, findNumber, sub, KTXT_T("Cannot find histogram column")), TString();
  return node;
}

}  // namespace

extern "C" {

// The unnamed first argument is ignored. The result is a copy made for the caller, or nullptr with
// a report, and the same holds for the three fetch functions that follow.
BASALT_API KMIF_DESIGN *ksta_StatisticsDesignFetch(void *, Kerr_ErrorReport **err) {
  return Fetch(StatisticsDesign, err);
}
BASALT_API KMIF_DESIGN *ksta_CovarianceDesignFetch(void *, Kerr_ErrorReport **err) {
  return Fetch(CovarianceDesign, err);
}
BASALT_API KMIF_DESIGN *ksta_ExcludedValuesDesignFetch(void *, Kerr_ErrorReport **err) {
  return Fetch(ExcludedValuesDesign, err);
}
BASALT_API KMIF_DESIGN *ksta_SkipFactorsDesignFetch(void *, Kerr_ErrorReport **err) {
  return Fetch(SkipFactorsDesign, err);
}

// Writes the layer's own statistics node, rewriting it when a child named "Statistics" exists and
// adding it otherwise. It does not touch excluded values or skip factors, which have their own
// writers and need this node to exist first.
BASALT_API void ksta_StatisticsWrite(Khfa_File *file, const T *layerPath, Ksta_Statistics *statistics,
                                     Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_StatisticsWrite");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = StatisticsDesign(&sub);
  if (!design) return (void)Fail(err, fn, 821, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  if (!file || !layerPath || !statistics)
    return (void)Fail(err, fn, 836, nullptr, KTXT_T("Cannot find %s"), layerPath ? layerPath : KTXT_T(""));
  if (!kmif_AddDesignToDictionary(file->dictionary, design, &sub))
    return (void)Fail(err, fn, 827, sub, KTXT_T("Trouble adding design to dictionary"));
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, layerPath, &sub))
    return (void)Fail(err, fn, 836, sub, KTXT_T("Cannot find %s"), layerPath);
  // A null result has two meanings here, no such child or a failed seek, and sub tells them apart.
  const bool present = khfa_EntrySeek(file, KHFA_SEEK_CHILD_NAME, kStatisticsName, &sub) != nullptr;
  if (sub) return (void)Fail(err, fn, 845, sub, KTXT_T("EntrySeek failed"));
  if (present) {
    T *path = khfa_CurrentEntryPath(file, &sub);
    if (!path) return (void)Fail(err, fn, 860, sub, KTXT_T("khfa_CurrentEntryPath failed"));
    // Name and type are null because the path already points at the existing node. It is rewritten
    // in place, not deleted and added again, as the excluded values and skip factors hang below
    // it.
    khfa_ObjectWrite(file, path, nullptr, nullptr, KHFA_WRITE_REWRITE, statistics, design, &sub);
    // Freed before sub is examined, so that success and failure both release the path.
    kmsc_HeapFree(path);
    if (sub) Fail(err, fn, 873, sub, KTXT_T("Object Write failed"));
    return;
  }
  khfa_ObjectWrite(file, layerPath, kStatisticsName, kStatisticsType, KHFA_WRITE_FIRST_CHILD, statistics, design, &sub);
  if (sub) Fail(err, fn, 888, sub, KTXT_T("Object Write failed"));
}

// A nullptr result without a report means that no statistics were found. Otherwise the result is
// the caller's own record, or a newly created one when statistics is null, which then belongs to
// the caller.
BASALT_API Ksta_Statistics *ksta_StatisticsRead(Khfa_File *file, const T *layerPath, Ksta_Statistics *statistics,
                                                int inherit, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_StatisticsRead");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = StatisticsDesign(&sub);
  if (!design) return Fail(err, fn, 383, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), nullptr;
  if (!file || !layerPath) return Fail(err, fn, 394, nullptr, KTXT_T("khfa_ObjectReadIfPresent failed")), nullptr;
  // Read into a scratch record so a caller's record changes only when found.
  Ksta_Statistics found{};
  bool have =
      khfa_ObjectReadIfPresent(file, layerPath, kStatisticsType, KHFA_SEEK_CHILD_TYPE, &found, design, &sub) != nullptr;
  if (sub) return Fail(err, fn, 394, sub, KTXT_T("khfa_ObjectReadIfPresent failed")), nullptr;
  // With inherit set, layer "a:b" tries the siblings of "a:b" and then those of "a", and the
  // nearest hit ends the loop. StatisticsNodePath and ksta_StatisticsGetTimeStamp follow the same
  // order, and the three must stay alike or they would describe different nodes.
  for (TString p = layerPath; !have && inherit && p != KTXT_T(":"); p = ParentPath(p)) {
    have = khfa_ObjectReadIfPresent(file, p.c_str(), kStatisticsType, KHFA_SEEK_SIBLING_TYPE, &found, design, &sub) !=
           nullptr;
    if (sub) return Fail(err, fn, 414, sub, KTXT_T("khfa_ObjectReadIfPresent failed")), nullptr;
  }
  if (!have) return nullptr;
  // The record is created only after a successful read, so the earlier returns have nothing to
  // free.
  if (!statistics) {
    statistics = ksta_StatisticsCreate(&sub);
    if (!statistics) return Fail(err, fn, 399, sub, KTXT_T("No memory")), nullptr;
  }
  *statistics = found;
  return statistics;
}

// Returns the modification time of the node's entry. The value 0.0 stands both for "no statistics"
// and for a failure, so a caller has to look at err to tell them apart.
BASALT_API double ksta_StatisticsGetTimeStamp(Khfa_File *file, const T *layerPath, int inherit,
                                              Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_StatisticsGetTimeStamp");
  kerr_Init(err);
  if (!file) return Fail(err, fn, 495, nullptr, KTXT_T("EntrySeek failure")), 0.0;
  Kerr_ErrorReport *sub = nullptr;
  TString layer;
  if (layerPath) {
    layer = layerPath;
  } else {
    // Without a path the layer is the file's current entry. Its path is taken now because the
    // seeks below move that entry, and climbing to the ancestors needs the text.
    T *current = khfa_CurrentEntryPath(file, &sub);
    if (!current) return Fail(err, fn, 495, sub, KTXT_T("EntrySeek failure")), 0.0;
    layer = current;
    kmsc_HeapFree(current);
  }
  // The node ksta_StatisticsRead reads: among the layer's children, then
  // (inheriting) among the siblings of the layer and of each ancestor.
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, layer.c_str(), &sub))
    return Fail(err, fn, 495, sub, KTXT_T("EntrySeek failure")), 0.0;
  if (const Khfa_Entry *e = khfa_EntrySeek(file, KHFA_SEEK_CHILD_TYPE, kStatisticsType, &sub)) return e->modTime;
  if (sub) return Fail(err, fn, 503, sub, KTXT_T("EntrySeek failure")), 0.0;
  for (TString p = layer; inherit && p != KTXT_T(":"); p = ParentPath(p)) {
    // A seek that misses without a report ends the search quietly with 0.0, while one with a
    // report is passed on as an error.
    if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, p.c_str(), &sub)) {
      if (sub) return Fail(err, fn, 528, sub, KTXT_T("EntrySeek failure")), 0.0;
      return 0.0;
    }
    if (const Khfa_Entry *e = khfa_EntrySeek(file, KHFA_SEEK_SIBLING_TYPE, kStatisticsType, &sub)) return e->modTime;
    if (sub) return Fail(err, fn, 512, sub, KTXT_T("EntrySeek failure")), 0.0;
  }
  return 0.0;
}

// Finds the statistics node first, inherited or not, and then reads the excluded values below that
// same node. A nullptr without a report means that either the node or its excluded values are
// absent.
BASALT_API Kgda_BaseData *ksta_StatisticsAreValuesExcluded(Khfa_File *file, const T *layerPath, int inherit,
                                                           Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_StatisticsAreValuesExcluded");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = ExcludedValuesDesign(&sub);
  if (!design) return Fail(err, fn, 601, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), nullptr;
  if (!file) return Fail(err, fn, 610, nullptr, KTXT_T("EntrySeek failure")), nullptr;
  TString layer;
  if (layerPath) {
    layer = layerPath;
  } else {
    T *current = khfa_CurrentEntryPath(file, &sub);
    if (!current) return Fail(err, fn, 610, sub, KTXT_T("EntrySeek failure")), nullptr;
    layer = current;
    kmsc_HeapFree(current);
  }
  TString statistics;
  // Both a failure and an empty path return nullptr. In the first case StatisticsNodePath has
  // already filled err, so nothing is added here.
  if (!StatisticsNodePath(file, layer, inherit != 0, &statistics, fn, 618, 627, err) || statistics.empty())
    return nullptr;
  if (!kmif_AddDesignToDictionary(file->dictionary, design, &sub))
    return Fail(err, fn, 643, sub, KTXT_T("EntrySeek failure")), nullptr;
  Kgda_BaseData *values = ReadExcluded(file, statistics.c_str(), design, &sub);
  // ReadExcluded returns nullptr for "none" and for "failed" alike, so sub has to be checked
  // before the result is passed on.
  if (sub) return Fail(err, fn, 679, sub, KTXT_T("khfa_ObjectRead failed")), nullptr;
  return values;
}

// Looks only below the layer's own statistics node and takes no inherit flag. Either output
// pointer may be null when that factor is not wanted.
BASALT_API void ksta_StatisticsGetSkipFactors(Khfa_File *file, const T *layerPath, int *skipFactorX, int *skipFactorY,
                                              Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_StatisticsGetSkipFactors");
  kerr_Init(err);
  // Set before the first possible failure, so the caller sees -1 in both outputs on each error
  // return.
  if (skipFactorX) *skipFactorX = -1;
  if (skipFactorY) *skipFactorY = -1;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = SkipFactorsDesign(&sub);
  if (!design) return (void)Fail(err, fn, 754, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  if (!file || !layerPath) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Could not find statistics information"));
  // Host and design are null, so no record is fetched. The call serves to make the statistics node
  // the current entry, whose path is taken next, and to report when that cannot be done.
  khfa_ObjectRead(file, layerPath, kStatisticsType, KHFA_SEEK_CHILD_TYPE, nullptr, nullptr, &sub);
  if (sub) return (void)Fail(err, fn, 1, sub, KTXT_T("Could not find statistics information"));
  T *raw = khfa_CurrentEntryPath(file, &sub);
  if (!raw) return (void)Fail(err, fn, 1, sub, KTXT_T("Could not find statistics information"));
  const TString statistics = raw;
  kmsc_HeapFree(raw);
  if (!kmif_AddDesignToDictionary(file->dictionary, design, &sub))
    return (void)Fail(err, fn, 2, sub, KTXT_T("Error reported by function khfa_ObjectRead"));
  // The factors are read into a local record and handed over only after the last error check, so a
  // failed read cannot leave one output changed and the other at -1.
  SkipHost host{-1, -1};
  khfa_ObjectRead(file, statistics.c_str(), kSkipType, KHFA_SEEK_CHILD_TYPE, &host, design, &sub);
  if (sub) return (void)Fail(err, fn, 2, sub, KTXT_T("Error reported by function khfa_ObjectRead"));
  if (skipFactorX) *skipFactorX = host.skipFactorX;
  if (skipFactorY) *skipFactorY = host.skipFactorY;
}

// Null excludedValues removes the stored node. Otherwise the old node is replaced. The layer must
// already have its own "Statistics" node.
BASALT_API void ksta_StatisticsWriteExcludedValues(Khfa_File *file, const T *layerPath, Kgda_BaseData *excludedValues,
                                                   Kerr_ErrorReport **err) {
  // Wraps the caller's pointer without copying the values, so they must stay valid until the write
  // returns.
  const ExcludedHost host{excludedValues};
  Replace(file, layerPath, kExcludedType, kExcludedName, excludedValues ? &host : nullptr, ExcludedValuesDesign,
          {946, 955, 963, 974, 982, 998, 1008, 1021}, KTXT_T("ksta_StatisticsWriteExcludedValues"), err);
}

// Host is always given, so this replaces the factors and has no form that only removes them. The
// numbers are stored as passed, with no range check.
BASALT_API void ksta_StatisticsWriteSkipFactors(Khfa_File *file, const T *layerPath, int skipFactorX, int skipFactorY,
                                                Kerr_ErrorReport **err) {
  const SkipHost host{skipFactorX, skipFactorY};
  Replace(file, layerPath, kSkipType, kSkipName, &host, SkipFactorsDesign,
          {1084, 1093, 1101, 1111, 1120, 1128, 1138, 1150}, KTXT_T("ksta_StatisticsWriteSkipFactors"), err);
}

BASALT_API Kgda_BaseData *ksta_HistogramAreValuesExcluded(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_HistogramAreValuesExcluded");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = ExcludedValuesDesign(&sub);
  if (!design) return Fail(err, fn, 1877, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), nullptr;
  // Asked first because a missing column is a normal answer here, nullptr without a report,
  // whereas HistogramNode would report it as an error.
  const bool exists = kdsc_ColumnExist(table, kHistogramName, &sub) == KMSC_TRUE;
  if (sub) return Fail(err, fn, 1887, sub, KTXT_T("kdsc_ColumnExist failed")), nullptr;
  if (!exists) return nullptr;
  const TString node = HistogramNode(table, fn, 1905, KTXT_T("kdsc_ColumnOpen failed"), 1905, err);
  if (node.empty()) return nullptr;
  // HistogramNode returns a path only after finding table->file non-null, so it can be used
  // directly from here on.
  if (!kmif_AddDesignToDictionary(table->file->dictionary, design, &sub))
    return Fail(err, fn, 1915, sub, KTXT_T("Out of memory")), nullptr;
  Kgda_BaseData *values = ReadExcluded(table->file, node.c_str(), design, &sub);
  if (sub) return Fail(err, fn, 1923, sub, KTXT_T("khfa_ObjectRead failed")), nullptr;
  return values;
}

// Unlike the reader above, this treats a missing histogram column as an error. Null excludedValues
// removes the stored node and leaves the column.
BASALT_API void ksta_HistogramWriteExcludedValues(Kdsc_DescriptorTable *table, Kgda_BaseData *excludedValues,
                                                  Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_HistogramWriteExcludedValues");
  kerr_Init(err);
  const TString node = HistogramNode(table, fn, 2150, KTXT_T("Histogram ColumnOpen fail"), 2160, err);
  if (node.empty()) return;
  const ExcludedHost host{excludedValues};
  // Goes to ReplaceUnder directly, since the new node belongs below the column itself and not
  // below a layer's "Statistics" node.
  ReplaceUnder(table->file, node, kExcludedType, kExcludedName, excludedValues ? &host : nullptr, ExcludedValuesDesign,
               {2150, 2160, 2169, 2180, 2189, 2205, 2215, 2228}, fn, err);
}

BASALT_API void ksta_HistogramWriteSkipFactors(Kdsc_DescriptorTable *table, int skipFactorX, int skipFactorY,
                                               Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_HistogramWriteSkipFactors");
  kerr_Init(err);
  const TString node = HistogramNode(table, fn, 2289, KTXT_T("Histogram ColumnOpen fail"), 2299, err);
  if (node.empty()) return;
  const SkipHost host{skipFactorX, skipFactorY};
  // The numbers for opening and finding the column were already given to HistogramNode.
  // ReplaceUnder takes its own from the fourth onwards, so a failed delete reports 2328.
  ReplaceUnder(table->file, node, kSkipType, kSkipName, &host, SkipFactorsDesign,
               {2289, 2299, 2308, 2319, 2328, 2336, 2346, 2358}, fn, err);
}

// With a name, the node at that path is written. With a null name, the covariance beside the
// current entry is written, so the caller must have made the layer current, as
// ksta_CovarianceWrite does. A null covariance deletes the node instead.
BASALT_API void ksta_CovarianceWriteByName(Khfa_File *file, const T *name, Ksta_Covariance *covariance,
                                           Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceWriteByName");
  kerr_Init(err);
  if (!file) return (void)Fail(err, fn, 3010, nullptr, KTXT_T("Args"));
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = CovarianceDesign(&sub);
  if (!design) return (void)Fail(err, fn, 3017, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  if (!kmif_DictionaryAddDesign(file->dictionary, design, &sub))
    return (void)Fail(err, fn, 3025, sub, KTXT_T("kmif_AddDesignToDictionary failed"));
  TString entryPath, leaf;
  bool exists = false;
  if (name) {
    exists = khfa_EntrySeek(file, KHFA_SEEK_PATH, name, &sub) != nullptr;
    if (sub) return (void)Fail(err, fn, 3052, sub, KTXT_T("khfa_EntrySeek failed"));
    entryPath = name;
    const size_t colon = entryPath.find_last_of(KTXT_T(':'));
    // The leaf is the name that a new node gets: "a:b:Cov" gives "Cov", and "Cov" stays "Cov". A
    // name ending in a colon, such as "a:", leaves nothing and is reported.
    leaf = colon == TString::npos ? entryPath : entryPath.substr(colon + 1);
    if (leaf.empty()) return (void)Fail(err, fn, 3059, nullptr, KTXT_T("kfnp_NodePathGet failed"));
  } else {
    exists = khfa_EntrySeek(file, KHFA_SEEK_SIBLING_TYPE, kCovarianceType, &sub) != nullptr;
    if (sub) return (void)Fail(err, fn, 3036, sub, KTXT_T("khfa_EntrySeek failed"));
    // After a hit the current entry is the covariance node, so this is its own path. After a miss
    // the code counts on the layer still being current, and the path then serves only to find the
    // parent below.
    T *current = khfa_CurrentEntryPath(file, &sub);
    if (!current) return (void)Fail(err, fn, 3041, sub, KTXT_T("khfa_CurrentEntryPath failed"));
    entryPath = current;
    kmsc_HeapFree(current);
    leaf = kCovarianceName;
  }
  if (!covariance) {
    // Seeks the entry again so that the delete, which acts on the current entry, hits the intended
    // node. Asking to delete a node that does not exist does nothing.
    if (exists && khfa_EntrySeek(file, KHFA_SEEK_PATH, entryPath.c_str(), &sub)) khfa_EntryDelete(file, &sub);
    if (sub) {
      // A failed delete is printed and not returned, so err stays empty and the caller sees
      // success. If the wrapping report cannot be created, sub is released here in its place.
      Kerr_ErrorReport *note = kerr_CreateErrorReport(fn, 3071, 0, sub, KTXT_T("khfa_EntryDelete failed"));
      if (!note) kerr_DeleteErrorReportEx(&sub);
      PrintAndFree(&note);
    }
    return;
  }
  if (exists) {
    khfa_ObjectWrite(file, entryPath.c_str(), nullptr, nullptr, KHFA_WRITE_REWRITE, covariance, design, &sub);
    if (sub) Fail(err, fn, 3085, sub, KTXT_T("khfa_ObjectWrite failed"));
    return;
  }
  // A new node is the last child of the entry's parent: beside the layer,
  // or at the name's place, where the readers look.
  const TString parent = ParentPath(entryPath);
  // For layer "f:Layer_1" the parent is "f" and the leaf "Covariance", giving "f:Covariance". A
  // top-level layer has the parent ":". Being a sibling of the layer is what lets the seeks by
  // sibling type find it again.
  khfa_ObjectWrite(file, parent.c_str(), leaf.c_str(), kCovarianceType, KHFA_WRITE_LAST_CHILD, covariance, design,
                   &sub);
  if (sub) Fail(err, fn, 3109, sub, KTXT_T("khfa_ObjectWrite failed"));
}

// Makes the layer current and then lets ksta_CovarianceWriteByName work from that position. No
// other seek may be placed between the two calls.
BASALT_API void ksta_CovarianceWrite(Khfa_File *file, const T *layerPath, Ksta_Covariance *covariance,
                                     Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceWrite");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !layerPath) return (void)Fail(err, fn, 2946, nullptr, KTXT_T("khfa_EntrySeek failed"));
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, layerPath, &sub)) {
    // Separates a seek that failed, 2946, from a path that simply is not there, 2949.
    if (sub) return (void)Fail(err, fn, 2946, sub, KTXT_T("khfa_EntrySeek failed"));
    return (void)Fail(err, fn, 2949, nullptr, KTXT_T("Path %s does not exist"), layerPath);
  }
  ksta_CovarianceWriteByName(file, nullptr, covariance, &sub);
  if (sub) Fail(err, fn, 2954, sub, KTXT_T("ksta_CovarianceWriteByName failed"));
}

// Returns nullptr without a report when there is no covariance. With a null covariance argument
// the caller receives the newly read object, otherwise the data is copied into the caller's.
BASALT_API Ksta_Covariance *ksta_CovarianceReadByName(Khfa_File *file, const T *name, Ksta_Covariance *covariance,
                                                      Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceReadByName");
  kerr_Init(err);
  if (!file) return Fail(err, fn, 2663, nullptr, KTXT_T("Args")), nullptr;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = CovarianceDesign(&sub);
  if (!design) return Fail(err, fn, 2667, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), nullptr;
  if (!kmif_DictionaryAddDesign(file->dictionary, design, &sub))
    return Fail(err, fn, 2672, sub, KTXT_T("kmif_AddDesignToDictionary failed")), nullptr;
  auto *read = static_cast<Kgda_BaseData *>(kmsc_HeapMalloc(sizeof(Kgda_BaseData)));
  if (!read) return Fail(err, fn, 2678, nullptr, KTXT_T("No memory")), nullptr;
  // Zeroed because kgda_BaseDataDelete also runs when nothing was read, and it must not meet
  // uninitialised fields.
  std::memset(read, 0, sizeof(*read));
  bool found = false;
  if (name) {
    const TString path = name;
    const size_t colon = path.find_last_of(KTXT_T(':'));
    const TString leaf = colon == TString::npos ? path : path.substr(colon + 1);
    // By name the lookup goes through the parent and matches the leaf among its children, so
    // "a:b:Cov" looks for "Cov" under "a:b". The other branch matches by type.
    found = khfa_ObjectReadIfPresent(file, ParentPath(path).c_str(), leaf.c_str(), KHFA_SEEK_CHILD_NAME, read, design,
                                     &sub) != nullptr;
    if (sub) Fail(err, fn, 2707, sub, KTXT_T("khfa_ObjecReadIfPresent failed"));
  } else {
    // The null path makes the search start at the file's current entry, so the caller has to
    // position the file on the layer first.
    found =
        khfa_ObjectReadIfPresent(file, nullptr, kCovarianceType, KHFA_SEEK_SIBLING_TYPE, read, design, &sub) != nullptr;
    if (sub) Fail(err, fn, 2692, sub, KTXT_T("khfa_ObjecReadIfPresent failed"));
  }
  // Shared exit for "not there" and "failed". The report, if there is one, was filed in the branch
  // above, so only the unused buffer remains to be released.
  if (!found || (err && *err)) {
    kgda_BaseDataDelete(read, nullptr);
    return nullptr;
  }
  if (!covariance) return read;
  Ksta_Covariance *copied = ksta_CovarianceCopy(read, covariance, &sub);
  // The temporary is deleted whether or not the copy worked, and only then is the result checked.
  kgda_BaseDataDelete(read, nullptr);
  if (!copied) return Fail(err, fn, 2723, sub, KTXT_T("ksta_CovarianceCopy failed")), nullptr;
  return copied;
}

// A layer that does not exist gives nullptr without a report, while ksta_CovarianceWrite reports
// the same case as an error.
BASALT_API Ksta_Covariance *ksta_CovarianceRead(Khfa_File *file, const T *layerPath, Ksta_Covariance *covariance,
                                                Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceRead");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !layerPath) return Fail(err, fn, 2595, nullptr, KTXT_T("khfa_EntrySeek failed")), nullptr;
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, layerPath, &sub)) {
    if (sub) return Fail(err, fn, 2595, sub, KTXT_T("khfa_EntrySeek failed")), nullptr;
    return nullptr;
  }
  // The null name makes the read start from the layer that the seek above made current.
  Ksta_Covariance *got = ksta_CovarianceReadByName(file, nullptr, covariance, &sub);
  if (sub) return Fail(err, fn, 2602, sub, KTXT_T("ksta_CovarianceReadByName failed")), nullptr;
  return got;
}

// A null layerPath uses the current entry. Only nodes beside the layer are considered, with no
// climb to ancestors, and 0.0 can mean either no covariance or a failure recorded in err.
BASALT_API double ksta_CovarianceGetTimeStamp(Khfa_File *file, const T *layerPath, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceGetTimeStamp");
  kerr_Init(err);
  if (!file) return Fail(err, fn, 2778, nullptr, KTXT_T("EntrySeek failure")), 0.0;
  Kerr_ErrorReport *sub = nullptr;
  if (layerPath && !khfa_EntrySeek(file, KHFA_SEEK_PATH, layerPath, &sub))
    return Fail(err, fn, 2778, sub, KTXT_T("EntrySeek failure")), 0.0;
  if (const Khfa_Entry *e = khfa_EntrySeek(file, KHFA_SEEK_SIBLING_TYPE, kCovarianceType, &sub)) return e->modTime;
  if (sub) return Fail(err, fn, 2787, sub, KTXT_T("EntrySeek failure")), 0.0;
  return 0.0;
}

namespace {

// The path of the covariance node beside the layer (empty when there is
// none); false with a report.
bool CovarianceNode(Khfa_File *file, const T *layerPath, TString *path, const T *fn, int32_t layerNumber,
                    int32_t seekNumber, int32_t pathNumber, Kerr_ErrorReport **err) {
  // Cleared first because true with an empty path means "no covariance here". The reader below
  // turns that into nullptr, and the two writers turn it into an error.
  path->clear();
  Kerr_ErrorReport *sub = nullptr;
  if (!file) return Fail(err, fn, layerNumber, nullptr, KTXT_T("Cannot find %s"), KTXT_T(""));
  // With a null layerPath no seek is made, and the sibling search starts from whatever entry is
  // current.
  if (layerPath && !khfa_EntrySeek(file, KHFA_SEEK_PATH, layerPath, &sub))
    return Fail(err, fn, layerNumber, sub, KTXT_T("Cannot find %s"), layerPath);
  const bool found = khfa_EntrySeek(file, KHFA_SEEK_SIBLING_TYPE, kCovarianceType, &sub) != nullptr;
  if (sub) return Fail(err, fn, seekNumber, sub, KTXT_T("EntrySeek failed"));
  if (!found) return true;
  T *current = khfa_CurrentEntryPath(file, &sub);
  if (!current) return Fail(err, fn, pathNumber, sub, KTXT_T("khfa_CurrentEntryPath failed"));
  *path = current;
  kmsc_HeapFree(current);
  return true;
}

}  // namespace

// Reads the excluded values stored below the covariance node beside the layer. A missing
// covariance node and a node without excluded values both give nullptr with err left empty.
BASALT_API Kgda_BaseData *ksta_CovarianceAreValuesExcluded(Khfa_File *file, const T *layerPath,
                                                           Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceAreValuesExcluded");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = ExcludedValuesDesign(&sub);
  if (!design) return Fail(err, fn, 2850, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), nullptr;
  TString node;
  if (!CovarianceNode(file, layerPath, &node, fn, 2859, 2868, 2868, err) || node.empty()) return nullptr;
  if (!kmif_AddDesignToDictionary(file->dictionary, design, &sub))
    return Fail(err, fn, 2886, sub, KTXT_T("Out of memory")), nullptr;
  Kgda_BaseData *values = ReadExcluded(file, node.c_str(), design, &sub);
  if (sub) return Fail(err, fn, 2894, sub, KTXT_T("khfa_ObjectRead failed")), nullptr;
  return values;
}

BASALT_API void ksta_CovarianceWriteExcludedValues(Khfa_File *file, const T *layerPath, Kgda_BaseData *excludedValues,
                                                   Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceWriteExcludedValues");
  kerr_Init(err);
  TString node;
  if (!CovarianceNode(file, layerPath, &node, fn, 3172, 3181, 3189, err)) return;
  // CovarianceNode does not report a missing node, so the writer has to do it, since there is
  // nothing to attach the values to.
  if (node.empty()) return (void)Fail(err, fn, 3181, nullptr, KTXT_T("EntrySeek failed"));
  const ExcludedHost host{excludedValues};
  // Null excludedValues passes a null host, which removes the old node and writes nothing. The
  // covariance node itself is kept.
  ReplaceUnder(file, node, kExcludedType, kExcludedName, excludedValues ? &host : nullptr, ExcludedValuesDesign,
               {3172, 3181, 3189, 3200, 3208, 3224, 3234, 3247}, fn, err);
}

// The covariance must have been written first. The factors become a child of its node, and any
// earlier child of the same type is replaced.
BASALT_API void ksta_CovarianceWriteSkipFactors(Khfa_File *file, const T *layerPath, int skipFactorX, int skipFactorY,
                                                Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_CovarianceWriteSkipFactors");
  kerr_Init(err);
  TString node;
  if (!CovarianceNode(file, layerPath, &node, fn, 3304, 3313, 3321, err)) return;
  if (node.empty()) return (void)Fail(err, fn, 3313, nullptr, KTXT_T("EntrySeek failed"));
  const SkipHost host{skipFactorX, skipFactorY};
  ReplaceUnder(file, node, kSkipType, kSkipName, &host, SkipFactorsDesign,
               {3304, 3313, 3321, 3331, 3340, 3348, 3358, 3370}, fn, err);
}

}  // extern "C"
