// The MIF designs of the projection records (see kprj_designs.h).
//
// Item lists are a stored format: names, codes and order never change. A
// design that names another one ("o") needs that design in the dictionary
// it is built in, so the Define functions and the protected fetchers put
// the named designs there first when they are missing.
//
// The protected dictionary is g_protected. Until the first start-up its
// dictionary is made on first use by kmif_DesignCreateProtected; each
// start-up swaps in the library's new dictionary. Swapped-out dictionaries
// are kept (protected designs built in them stay the shared designs).
#include "kprj/kprj_designs.h"
#include "kprj_report.h"

#include <kthr.h>

#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Codes for the variable-length item lists below. In each list an item is a code followed by its
// field name, plus whatever that code needs: enum names for KMIF_ENUM, a design name for kPo, a
// design pointer for KMIF_NESTED. kPc and kPC differ only in case, signed against unsigned
// characters, so a slip changes the stored format without a compile error.
constexpr int32_t kPc = KMIF_CHAR | KMIF_COUNTED_POINTER;
constexpr int32_t kPd = KMIF_DOUBLE | KMIF_COUNTED_POINTER;
constexpr int32_t kPC = KMIF_UCHAR | KMIF_COUNTED_POINTER;
constexpr int32_t kPo = KMIF_NESTED_BY_NAME | KMIF_POINTER;
// Closes the names of a KMIF_ENUM item, while the plain 0 closes the whole list. It is a typed
// null because a bare 0 passed through variable arguments is an int, not a pointer, and the two
// can differ in size.
const Ktxt_TChar *const kEnd = nullptr;

// Dictionary and mutex travel together: code here that reads or replaces the dictionary pointer
// directly holds this mutex, and the library calls get the address of the whole holder.
_kmif_Dictionary_P g_protected = {nullptr, nullptr};
// One holder for each shared design. Its fetcher hands it to kmif_DesignCreateProtected to be
// filled, and Fetched reads it back under the holder's own mutex. A start-up does not reset these
// holders when it swaps the dictionary.
_kmif_Design_P g_string = {nullptr, nullptr};
_kmif_Design_P g_mifObject = {nullptr, nullptr};
_kmif_Design_P g_projectionObject830 = {nullptr, nullptr};
_kmif_Design_P g_earthModel830 = {nullptr, nullptr};
_kmif_Design_P g_mapProjection830 = {nullptr, nullptr};
_kmif_Design_P g_mapProjection842 = {nullptr, nullptr};
_kmif_Design_P g_peCoordSys = {nullptr, nullptr};
_kmif_Design_P g_coordinateSystem = {nullptr, nullptr};
_kmif_Design_P g_elevationInfo = {nullptr, nullptr};

// Dictionaries the protected holder no longer holds; they stay alive.
std::vector<KMIF_DICTIONARY *> &Retired() {
  // The vector is allocated and never deleted, so no destructor runs at exit while designs from
  // old dictionaries may still be in use. Adding to it is not synchronised here; the one caller
  // does so while holding g_protected.mutex.
  static auto *retired = new std::vector<KMIF_DICTIONARY *>;
  return *retired;
}

using DefineFunction = KMIF_DESIGN *(*)(KMIF_DICTIONARY *, Kerr_ErrorReport **);

// Defines the design into dictionary unless it holds one of that name.
bool EnsureDefined(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, DefineFunction define, Kerr_ErrorReport **err) {
  // The match is by name alone: a design already stored under this name counts as present whatever
  // its fields, and err is left untouched.
  if (kmif_DictionarySearchByName(dictionary, name, nullptr)) return true;
  return define(dictionary, err) != nullptr;
}

// The same in the protected dictionary (made when there is none yet).
bool EnsureProtectedDefined(const Ktxt_TChar *name, DefineFunction define, Kerr_ErrorReport **err) {
  // The lock covers both the lookup and the definition, so two threads cannot both find the name
  // missing and define it twice. The define function runs with the lock held and must therefore
  // work only on the dictionary it is given, as the spheroid and datum ones do, and not come back
  // to g_protected.
  KthrMutex lock(&g_protected.mutex);
  if (!g_protected.dictionary) g_protected.dictionary = kmif_DictionaryCreate(err);
  // The dictionary is still null here when its creation failed, which gives false with the cause
  // in err.
  return g_protected.dictionary && EnsureDefined(g_protected.dictionary, name, define, err);
}

// A protected design that another protected design names must sit in the
// protected dictionary, which a start-up may have swapped since it was made.
bool EnsureProtectedHolds(const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  // A null design means its fetcher failed and has already filled err, so the add is skipped and
  // that first cause is kept.
  if (!design) return false;
  kmif_Dictionary_PAddDesign(&g_protected, design, err);
  // Success is judged by the error slot, not by a return value. Callers must pass a real slot that
  // is empty beforehand; with a null err a failed add would pass as success.
  return !err || !*err;
}

// Last step of each protected fetcher. The holder decides the outcome, not the steps before it: if
// preparing a named design fails but an earlier call already filled the holder, that design is
// returned and the caller's err stays null. Only an empty holder is reported, under the fetcher's
// own number and with the inner error from sub.
KMIF_DESIGN *Fetched(_kmif_Design_P &holder, const Ktxt_TChar *fetcher, int32_t number, Slot &sub,
                     Kerr_ErrorReport **err) {
  KMIF_DESIGN *design = nullptr;
  {
    // The inner block releases the holder's mutex before an error report is built.
    KthrMutex lock(&holder.mutex);
    design = holder.design;
  }
  if (!design) Fail(err, fetcher, number, sub.release(), KTXT_T("Protected design create failed"));
  return design;
}

// Shared failure exit of the plain Define functions. It reports number 1 with the inner error and
// returns null, so callers can return its result directly.
KMIF_DESIGN *DefineFailed(const Ktxt_TChar *function, Slot &sub, Kerr_ErrorReport **err) {
  Fail(err, function, 1, sub.release(), KTXT_T("Error returned from kmif_DefineObject"));
  return nullptr;
}

}  // namespace

// ---- Defined designs ----

extern "C" KMIF_DESIGN *kprj_DatumDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // Reading the list shows the pattern: kPc takes one name, datumname; KMIF_ENUM takes the field
  // name type and then four value names up to kEnd; kPd takes params; kPc takes gridname; 0 ends
  // it. Leaving out kEnd would make the following code be read as another enum name.
  KMIF_DESIGN *d = kmif_DesignCreate(dictionary, KTXT_T("Kprj_Datum"), sub.slot(), kPc, KTXT_T("datumname"), KMIF_ENUM,
                                     KTXT_T("type"), KTXT_T("KPRJ_DATUM_PARAMETRIC"), KTXT_T("KPRJ_DATUM_GRID"),
                                     KTXT_T("KPRJ_DATUM_REGRESSION"), KTXT_T("KPRJ_DATUM_SURFACE"), kEnd, kPd,
                                     KTXT_T("params"), kPc, KTXT_T("gridname"), 0);
  return d ? d : DefineFailed(KTXT_T("kprj_DatumDesignDefine"), sub, err);
}

extern "C" KMIF_DESIGN *kprj_SpheroidDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  KMIF_DESIGN *d = kmif_DesignCreate(dictionary, KTXT_T("Kprj_Spheroid"), sub.slot(), kPc, KTXT_T("sphereName"),
                                     KMIF_DOUBLE, KTXT_T("a"), KMIF_DOUBLE, KTXT_T("b"), KMIF_DOUBLE,
                                     KTXT_T("eSquared"), KMIF_DOUBLE, KTXT_T("radius"), 0);
  return d ? d : DefineFailed(KTXT_T("kprj_SpheroidDesignDefine"), sub, err);
}

extern "C" KMIF_DESIGN *kprj_ProParametersDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersDesignDefine");
  Slot sub;
  // proSpheroid names Kprj_Spheroid, so that design has to be in the dictionary before the create
  // call looks for it. With a null dictionary there is nothing to search or fill, and the step is
  // skipped.
  if (dictionary && !EnsureDefined(dictionary, KTXT_T("Kprj_Spheroid"), kprj_SpheroidDesignDefine, sub.slot()))
    return DefineFailed(fn, sub, err);
  KMIF_DESIGN *d = kmif_DesignCreate(
      dictionary, KTXT_T("Kprj_ProParameters"), sub.slot(), KMIF_ENUM, KTXT_T("proType"), KTXT_T("KPRJ_INTERNAL"),
      KTXT_T("KPRJ_EXTERNAL"), kEnd, KMIF_LONG, KTXT_T("proNumber"), kPc, KTXT_T("proExeName"), kPc, KTXT_T("proName"),
      KMIF_LONG, KTXT_T("proZone"), kPd, KTXT_T("proParams"), kPo, KTXT_T("proSpheroid"), KTXT_T("Kprj_Spheroid"), 0);
  return d ? d : DefineFailed(fn, sub, err);
}

extern "C" KMIF_DESIGN *kprj_CoordinateDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  KMIF_DESIGN *d = kmif_DesignCreate(dictionary, KTXT_T("Kprj_Coordinate"), sub.slot(), KMIF_DOUBLE, KTXT_T("x"),
                                     KMIF_DOUBLE, KTXT_T("y"), 0);
  return d ? d : DefineFailed(KTXT_T("kprj_CoordinateDesignDefine"), sub, err);
}

extern "C" KMIF_DESIGN *kprj_SizeDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  KMIF_DESIGN *d = kmif_DesignCreate(dictionary, KTXT_T("Kprj_Size"), sub.slot(), KMIF_DOUBLE, KTXT_T("width"),
                                     KMIF_DOUBLE, KTXT_T("height"), 0);
  return d ? d : DefineFailed(KTXT_T("kprj_SizeDesignDefine"), sub, err);
}

extern "C" KMIF_DESIGN *kprj_MapInfoDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoDesignDefine");
  Slot sub;
  // Both corner fields share Kprj_Coordinate and pixelSize uses Kprj_Size, so two designs cover
  // three nested fields. The second is not tried when the first fails, which keeps the first error
  // in sub.
  if (dictionary && (!EnsureDefined(dictionary, KTXT_T("Kprj_Coordinate"), kprj_CoordinateDesignDefine, sub.slot()) ||
                     !EnsureDefined(dictionary, KTXT_T("Kprj_Size"), kprj_SizeDesignDefine, sub.slot())))
    return DefineFailed(fn, sub, err);
  KMIF_DESIGN *d = kmif_DesignCreate(dictionary, KTXT_T("Kprj_MapInfo"), sub.slot(), kPc, KTXT_T("proName"), kPo,
                                     KTXT_T("upperLeftCenter"), KTXT_T("Kprj_Coordinate"), kPo,
                                     KTXT_T("lowerRightCenter"), KTXT_T("Kprj_Coordinate"), kPo, KTXT_T("pixelSize"),
                                     KTXT_T("Kprj_Size"), kPc, KTXT_T("units"), 0);
  return d ? d : DefineFailed(fn, sub, err);
}

// Unlike the other Define functions, this one builds no item list of its own. It fetches the
// shared design and works on a copy, so the field list exists once, in Kprj_ElevationInfo_Design,
// and the caller gets a design separate from the shared one. The fetch takes g_protected.mutex, so
// this must not be called with that mutex held.
extern "C" KMIF_DESIGN *kprj_ElevationInfoDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_ElevationInfoDesignDefine");
  Slot sub;
  KMIF_DESIGN *shared = Kprj_ElevationInfo_Design(sub.slot());
  if (!shared) {
    Fail(err, fn, 13163, sub.release(), KTXT_T("Failed to fetch Kprj_ElevationInfo design"));
    return nullptr;
  }
  KMIF_DESIGN *copy = kmif_DesignCopy(shared, sub.slot());
  if (!copy) {
    Fail(err, fn, 13169, sub.release(), KTXT_T("kmif_DesignCopy failed: Failed to copy Kprj_ElevationInfo design"));
    return nullptr;
  }
  // With a null dictionary the copy is returned without being added anywhere.
  if (dictionary && !kmif_AddDesignToDictionary(dictionary, copy, sub.slot())) {
    // The add failed, so nothing else refers to the copy and it is destroyed here. The shared
    // design it came from is not touched.
    kmif_DesignDestroy(copy);
    Fail(err, fn, 13178, sub.release(),
         KTXT_T("kmif_AddDesignToDictionary failed: Failed to add Kprj_ElevationInfo design to dictionary"));
    return nullptr;
  }
  return copy;
}

// ---- Protected designs ----

KMIF_DESIGN *kprj_design::Kmif_String_Design() {
  Slot sub;
  kmif_DesignCreateProtected(&g_protected, &g_string, KTXT_T("Kmif_String"), sub.slot(), kPc, KTXT_T("string"), 0);
  return Fetched(g_string, KTXT_T("Kmif_String_Design"), 20670, sub, nullptr);
}

// KMIF_NESTED takes the design pointer itself rather than a name, so Kmif_String must be fetched
// first, but no name has to be found in the protected dictionary.
KMIF_DESIGN *kprj_design::Kmif_MIFObject_Design() {
  KMIF_DESIGN *string = Kmif_String_Design();
  if (!string) return nullptr;
  Slot sub;
  kmif_DesignCreateProtected(&g_protected, &g_mifObject, KTXT_T("Kmif_MIFObject"), sub.slot(), KMIF_NESTED,
                             KTXT_T("type"), string, kPc, KTXT_T("MIFDictionary"), kPC, KTXT_T("MIFObject"), 0);
  return Fetched(g_mifObject, KTXT_T("Kmif_MIFObject_Design"), 20677, sub, nullptr);
}

extern "C" KMIF_DESIGN *Kprj_ProjectionObject830_Design(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  kmif_DesignCreateProtected(&g_protected, &g_projectionObject830, KTXT_T("Kprj_ProjectionObject830"), sub.slot(),
                             KMIF_ENUM, KTXT_T("proType"), KTXT_T("KPRJ_INTERNAL"), KTXT_T("KPRJ_EXTERNAL"), kEnd,
                             KMIF_LONG, KTXT_T("proNumber"), kPc, KTXT_T("proExeName"), kPc, KTXT_T("proName"),
                             KMIF_LONG, KTXT_T("proZone"), kPd, KTXT_T("proParams"), 0);
  return Fetched(g_projectionObject830, KTXT_T("Kprj_ProjectionObject830_Design"), 20736, sub, err);
}

extern "C" KMIF_DESIGN *Kprj_EarthModel830_Design(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // The spheroid and datum are plain designs without holders, so they are looked up by name in the
  // current protected dictionary and defined there if missing. After a start-up both are already
  // present and the two calls only search.
  if (EnsureProtectedDefined(KTXT_T("Kprj_Spheroid"), kprj_SpheroidDesignDefine, sub.slot()) &&
      EnsureProtectedDefined(KTXT_T("Kprj_Datum"), kprj_DatumDesignDefine, sub.slot()))
    kmif_DesignCreateProtected(&g_protected, &g_earthModel830, KTXT_T("Kprj_EarthModel830"), sub.slot(), kPo,
                               KTXT_T("proSpheroid"), KTXT_T("Kprj_Spheroid"), kPo, KTXT_T("datum"),
                               KTXT_T("Kprj_Datum"), 0);
  return Fetched(g_earthModel830, KTXT_T("Kprj_EarthModel830_Design"), 20743, sub, err);
}

extern "C" KMIF_DESIGN *Kprj_MapProjection830_Design(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // The two named designs have holders of their own, and fetching them is not enough. Suppose
  // Kprj_ProjectionObject830 was made before a start-up: the fetcher returns it from its holder,
  // yet the new dictionary may not hold it and the name lookup would miss. EnsureProtectedHolds
  // adds it to the current dictionary first.
  if (EnsureProtectedHolds(Kprj_ProjectionObject830_Design(sub.slot()), sub.slot()) &&
      EnsureProtectedHolds(Kprj_EarthModel830_Design(sub.slot()), sub.slot()))
    kmif_DesignCreateProtected(&g_protected, &g_mapProjection830, KTXT_T("Kprj_MapProjection830"), sub.slot(), kPo,
                               KTXT_T("projectionObject"), KTXT_T("Kprj_ProjectionObject830"), kPo,
                               KTXT_T("earthModel"), KTXT_T("Kprj_EarthModel830"), 0);
  return Fetched(g_mapProjection830, KTXT_T("Kprj_MapProjection830_Design"), 20684, sub, err);
}

extern "C" KMIF_DESIGN *Kprj_MapProjection842_Design(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // These fetchers take no error slot, so if one fails, creation is skipped and the failure
  // reported below carries no inner cause.
  KMIF_DESIGN *string = kprj_design::Kmif_String_Design();
  KMIF_DESIGN *mifObject = kprj_design::Kmif_MIFObject_Design();
  if (string && mifObject)
    kmif_DesignCreateProtected(&g_protected, &g_mapProjection842, KTXT_T("Kprj_MapProjection842"), sub.slot(),
                               KMIF_NESTED, KTXT_T("projection"), mifObject, KMIF_NESTED, KTXT_T("title"), string, 0);
  return Fetched(g_mapProjection842, KTXT_T("Kprj_MapProjection842_Design"), 20719, sub, err);
}

extern "C" KMIF_DESIGN *PE_COORDSYS_Design(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  if (KMIF_DESIGN *string = kprj_design::Kmif_String_Design())
    kmif_DesignCreateProtected(&g_protected, &g_peCoordSys, KTXT_T("PE_COORDSYS"), sub.slot(), KMIF_NESTED,
                               KTXT_T("coordSys"), string, 0);
  return Fetched(g_peCoordSys, KTXT_T("PE_COORDSYS_Design"), 20724, sub, err);
}

extern "C" KMIF_DESIGN *Kprj_ElevationInfo_Design(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // Only Kprj_Datum is named by this design, so the spheroid is not needed here.
  if (EnsureProtectedDefined(KTXT_T("Kprj_Datum"), kprj_DatumDesignDefine, sub.slot()))
    kmif_DesignCreateProtected(&g_protected, &g_elevationInfo, KTXT_T("Kprj_ElevationInfo"), sub.slot(), kPo,
                               KTXT_T("verticalDatum"), KTXT_T("Kprj_Datum"), kPc, KTXT_T("elevationUnit"), KMIF_ENUM,
                               KTXT_T("elevationType"), KTXT_T("KPRJ_ELEVATION_TYPE_HEIGHT"),
                               KTXT_T("KPRJ_ELEVATION_TYPE_DEPTH"), KTXT_T("KPRJ_ELEVATION_TYPE_UNKNOWN"), kEnd, 0);
  return Fetched(g_elevationInfo, KTXT_T("Kprj_ElevationInfo_Design"), 20761, sub, err);
}

// Top of the chain of names: it needs Kprj_MapProjection830, which needs the projection object and
// the earth model, which needs spheroid and datum; the vertical part needs Kprj_ElevationInfo and
// again the datum. Each fetcher prepares its own level, so only the two direct names are handled
// here. There is no err parameter, so callers learn of failure from the null result.
extern "C" KMIF_DESIGN *Kprj_CoordinateSystem_Design(void) {
  Slot sub;
  if (EnsureProtectedHolds(Kprj_MapProjection830_Design(sub.slot()), sub.slot()) &&
      EnsureProtectedHolds(Kprj_ElevationInfo_Design(sub.slot()), sub.slot()))
    kmif_DesignCreateProtected(&g_protected, &g_coordinateSystem, KTXT_T("Kprj_CoordinateSystem"), sub.slot(), kPo,
                               KTXT_T("projectionObject"), KTXT_T("Kprj_MapProjection830"), kPc,
                               KTXT_T("horizontalUnits"), kPo, KTXT_T("verticalCSObject"), KTXT_T("Kprj_ElevationInfo"),
                               0);
  return Fetched(g_coordinateSystem, KTXT_T("Kprj_CoordinateSystem_Design"), 20751, sub, nullptr);
}

// ---- The library's dictionary ----

extern "C" KMIF_DICTIONARY *kprj_InitDictionaryCreate(Kprj_InitData *init, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_InitDictionaryCreate");
  Slot sub;
  KMIF_DICTIONARY *dictionary = kmif_DictionaryCreate(sub.slot());
  if (!dictionary) {
    Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kmif_NewDictionary"));
    return nullptr;
  }
  // Before the switch the dictionary is ours alone: a failure frees it.
  auto failEarly = [&](int32_t number, const Ktxt_TChar *message) -> KMIF_DICTIONARY * {
    kmif_DictionaryDestroy(dictionary);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  KMIF_DESIGN *datum = kprj_DatumDesignDefine(dictionary, sub.slot());
  if (!datum) return failEarly(2, KTXT_T("Error returned from kprj_DatumDesignDefine"));
  // The spheroid comes before the projection parameters on purpose. In the other order
  // kprj_ProParametersDesignDefine would find it missing and define it itself, and this call would
  // then define the same name a second time.
  if (!kprj_SpheroidDesignDefine(dictionary, sub.slot()))
    return failEarly(3, KTXT_T("Error returned from kprj_SpheroidDesignDefine"));
  KMIF_DESIGN *proParameters = kprj_ProParametersDesignDefine(dictionary, sub.slot());
  if (!proParameters) return failEarly(4, KTXT_T("Error returned from kprj_ProParametersDesignDefine"));
  // Filled only after the last step that can destroy the dictionary, so init never receives
  // pointers into a freed one.
  if (init) {
    init->datumDesign = datum;
    init->proParametersDesign = proParameters;
  }

  // From here on the dictionary is the protected dictionary and may hold
  // shared designs: it is never freed, also when a later step fails.
  kthr_ThreadUnsafeCodeEnter();
  {
    // The block ends the lock before the thread-unsafe section is left and before the fetchers
    // below, which take the same mutex. Retiring the old dictionary and installing the new one
    // under one lock means that no thread sees a state in between.
    KthrMutex lock(&g_protected.mutex);
    if (g_protected.dictionary) Retired().push_back(g_protected.dictionary);
    g_protected.dictionary = dictionary;
  }
  kthr_ThreadUnsafeCodeExit();
  auto failLate = [&](int32_t number, const Ktxt_TChar *message) -> KMIF_DICTIONARY * {
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };

  // Must follow the switch: when the shared elevation design does not exist yet, its fetcher
  // builds it in the protected dictionary, which is now this one and already holds Kprj_Datum.
  KMIF_DESIGN *elevationInfo = kprj_ElevationInfoDesignDefine(dictionary, sub.slot());
  if (!elevationInfo) return failLate(2, KTXT_T("Error returned from kprj_ElevationInfoDesignDefine"));
  if (init) init->elevationInfoDesign = elevationInfo;

  // A fetcher with the error numbers for its two ways to fail, so that the loop can report each
  // design separately.
  struct Shared {
    KMIF_DESIGN *(*fetch)(Kerr_ErrorReport **);
    int32_t fetchFailed, addFailed;
  };
  // Named designs come before the design that names them: Kprj_MapProjection830 follows the
  // projection object and the earth model.
  const Shared shared[] = {{Kprj_ProjectionObject830_Design, 12816, 12824},
                           {Kprj_EarthModel830_Design, 12829, 12837},
                           {Kprj_MapProjection830_Design, 12842, 12850},
                           {Kprj_MapProjection842_Design, 12855, 12863}};
  // On a later start-up the fetchers return designs made in an earlier dictionary, so each is
  // added here explicitly to make its name known in the new one.
  for (const Shared &s : shared) {
    KMIF_DESIGN *design = s.fetch(sub.slot());
    if (!design) {
      Fail(err, fn, s.fetchFailed, sub.release(), KTXT_T("KMIF_DESIGN_FETCH failed"));
      // A failure in this loop still returns the dictionary, with err set and the remaining steps
      // not done, so mapInfoDesign in init is not filled. A non-null result alone therefore does
      // not mean success; callers have to look at err too.
      return dictionary;
    }
    if (!kmif_DictionaryAddDesign(dictionary, design, sub.slot())) {
      Fail(err, fn, s.addFailed, sub.release(), KTXT_T("kmif_DictionaryAddDesign failed"));
      return dictionary;
    }
  }

  // Coordinate and size precede the map info design for the same reason as the spheroid above:
  // kprj_MapInfoDesignDefine then finds both names and does not define them itself.
  if (!kprj_CoordinateDesignDefine(dictionary, sub.slot()))
    return failLate(5, KTXT_T("Error returned from kprj_CoordinateDesignDefine"));
  if (!kprj_SizeDesignDefine(dictionary, sub.slot()))
    return failLate(6, KTXT_T("Error returned from kprj_SizeDesignDefine"));
  KMIF_DESIGN *mapInfo = kprj_MapInfoDesignDefine(dictionary, sub.slot());
  if (!mapInfo) return failLate(7, KTXT_T("Error returned from kprj_MapInfoDesignDefine"));
  if (init) init->mapInfoDesign = mapInfo;
  return dictionary;
}
