// Configuration files and change lists: installing and applying changes,
// rebuilding a class's devices level by level, reading .cfg texts, and
// consolidating and writing a level's list.
//
// A class's device database is a product of its change lists: it is
// thrown away and rebuilt from levels 0..current in order. A change is
// born new (a put) or stored (read from a file); consolidation moves the
// saved device's new changes to consolidated and cancels what they make
// pointless (type none); writing drops cancelled changes and, once the new
// file is renamed into place, marks the written ones stored.
//
// File form, one statement per line:
//   "device" : "template" ;        create
//   "device" : ;                   delete
//   "device".parameter : value ;   set (a quoted text or a number)
#include "kcfg.h"
#include "kcfg_internal.h"
#include "kpmg_internal.h"
#include "kpmg_lang.h"
#include "kprf_internal.h"

#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <new>

using namespace kcfg_internal;
using kpmg_internal::ClearSlot;

namespace {

// A create keeps its template in first and its device in second; the other types keep the device
// in first. Code that filters by device has to go through this function or repeat the same choice.
const Ktxt_TChar *DeviceOf(const Kcfg_Change &c) { return c.type == KCFG_CHANGE_CREATE ? c.second : c.first; }

// Two null names count as equal and a null never equals a text, so the compare below is reached
// only with two real texts.
bool Same(const Ktxt_TChar *a, const Ktxt_TChar *b) {
  if (!a || !b) return a == b;
  return ktxt_Text_strcmp(a, b) == 0;
}

// The entry stays in the vector as type none, so positions and running loops over the list remain
// valid; WriteChangeList erases it later. FreeChange has to run before the type is reset, because
// it reads the type to decide whether a value text must be freed.
void MakeSuperfluousOne(Kcfg_Change &c) {
  FreeChange(&c);
  c.type = KCFG_CHANGE_NONE;
}

// The change types are used as bits, so a set of them can be passed as one mask and tested with a
// single and.
constexpr int32_t kAllTypes = KCFG_CHANGE_CREATE | KCFG_CHANGE_DELETE | KCFG_CHANGE_UNDELETE | KCFG_CHANGE_SET;

// Cancels, among the first count entries, the device's changes whose type is in mask, whatever
// their state, so stored changes go too. A caller at position p passes p to spare its own change
// and p + 1 to cancel that one as well. A null parameter matches each set of the device.
void MakeSuperfluous(const Ktxt_TChar *device, Kcfg_ChangeList *list, const Ktxt_TChar *parameter, size_t count,
                     int32_t mask) {
  for (size_t i = 0; i < count && i < list->changes.size(); ++i) {
    Kcfg_Change &c = list->changes[i];
    if (!(c.type & mask) || c.type == KCFG_CHANGE_NONE) continue;
    bool match = false;
    if (c.type == KCFG_CHANGE_CREATE) match = Same(c.second, device);
    else if (c.type == KCFG_CHANGE_SET) match = Same(c.first, device) && (!parameter || Same(c.second, parameter));
    else match = Same(c.first, device);
    if (match) MakeSuperfluousOne(c);
  }
}

// Walks from the newest change to the oldest, so a later change cancels earlier ones before they
// are reached. With new entries create D, set D.x 1, set D.x 2, the last set is consolidated first
// and cancels the middle one, which is then skipped; the create is consolidated last and both it
// and the last set survive. A null device takes in all devices.
void ConsolidateChangeList(Kcfg_ChangeList *list, const Ktxt_TChar *device) {
  for (size_t p = list->changes.size(); p-- > 0;) {
    Kcfg_Change &c = list->changes[p];
    if (c.state != KCFG_STATE_NEW || c.type == KCFG_CHANGE_NONE) continue;
    const Ktxt_TChar *dev = DeviceOf(c);
    if (device && !Same(dev, device)) continue;
    c.state = KCFG_STATE_CONSOLIDATED;
    // Copies: cancelling frees the change's own names.
    const TString devName = dev ? TString(dev) : TString();
    const Ktxt_TChar *d = dev ? devName.c_str() : nullptr;
    switch (c.type) {
      case KCFG_CHANGE_CREATE: MakeSuperfluous(d, list, nullptr, p, kAllTypes); break;
      // If this list also creates the device, the create, the sets between and the delete itself
      // all go (count p + 1), so nothing about the device is left to write. Otherwise the delete
      // must stay, as the device does not come from this list, and only earlier deletes and
      // undeletes are dropped. A create already cancelled has type none and is not counted.
      case KCFG_CHANGE_DELETE: {
        bool created = false;
        for (size_t i = 0; i < p && !created; ++i)
          created = list->changes[i].type == KCFG_CHANGE_CREATE && Same(list->changes[i].second, d);
        if (created) MakeSuperfluous(d, list, nullptr, p + 1, kAllTypes);
        else MakeSuperfluous(d, list, nullptr, p, KCFG_CHANGE_DELETE | KCFG_CHANGE_UNDELETE);
        break;
      }
      // The count p + 1 takes the undelete itself along with the deletes before it: once those are
      // gone there is nothing left to take back.
      case KCFG_CHANGE_UNDELETE:
        MakeSuperfluous(d, list, nullptr, p + 1, KCFG_CHANGE_DELETE | KCFG_CHANGE_UNDELETE);
        break;
      case KCFG_CHANGE_SET: {
        // A missing parameter becomes an empty text here, so the pointer passed on is not null; a
        // null would make MakeSuperfluous cancel all earlier sets of the device instead of those
        // for one parameter.
        const TString param = c.second ? TString(c.second) : TString();
        MakeSuperfluous(d, list, nullptr, p, KCFG_CHANGE_DELETE | KCFG_CHANGE_UNDELETE);
        MakeSuperfluous(d, list, param.c_str(), p, KCFG_CHANGE_SET);
        break;
      }
      default: MakeSuperfluousOne(c); break;
    }
  }
}

// Appends the list's statements to text. Stored and consolidated changes
// are written; with onlyDevice set, only that device's.
bool WriteChangeList(std::string *text, Kcfg_ChangeList *list, const Ktxt_TChar *onlyDevice) {
  // Erasing moves the entries that follow, so pointers to changes of this list, such as those
  // kcfg_InstallChange returns, must not be used after this call.
  auto &changes = list->changes;
  changes.erase(
      std::remove_if(changes.begin(), changes.end(), [](const Kcfg_Change &c) { return c.type == KCFG_CHANGE_NONE; }),
      changes.end());
  bool any = false;
  for (const Kcfg_Change &c : changes) {
    // New changes are those ConsolidateChangeList did not pick, for instance other devices'
    // changes when a single device is saved. They stay in the list for a later save.
    if (c.state == KCFG_STATE_NEW || c.type == KCFG_CHANGE_UNDELETE) continue;
    if (onlyDevice && !Same(DeviceOf(c), onlyDevice)) continue;
    switch (c.type) {
      // The statement names the device before the template, the reverse of the order in which the
      // change holds them.
      case KCFG_CHANGE_CREATE: *text += kpmg_lang::Quote(c.second) + " : " + kpmg_lang::Quote(c.first) + " ;\n"; break;
      case KCFG_CHANGE_DELETE: *text += kpmg_lang::Quote(c.first) + " : ;\n"; break;
      case KCFG_CHANGE_SET:
        // The parameter is the one name written without quotes, so it has to be valid as a bare
        // word. A bad one costs only its own statement; the rest of the list is still written.
        if (!kpmg_lang::IsValidName(c.second)) {
          PrintAndFree(Make(KTXT_T("WriteChangeList"), 1, 1, nullptr,
                            KTXT_T("%s is no valid parameter name; not saved"), c.second ? c.second : KTXT_T("")));
          continue;
        }
        *text += kpmg_lang::Quote(c.first) + "." + basalt_impl::ToOs(c.second) + " : " +
                 (c.valueKind == 1 ? kpmg_lang::Quote(c.value.text) : kpmg_lang::FormatFixed(c.value.number)) + " ;\n";
        break;
      default: continue;
    }
    any = true;
  }
  return any;
}

// To be called only after the file has been written. Until then the changes stay consolidated, and
// WriteChangeList writes consolidated changes again on the next try.
void MarkStored(Kcfg_ChangeList *list, const Ktxt_TChar *device) {
  for (Kcfg_Change &c : list->changes)
    if (c.state == KCFG_STATE_CONSOLIDATED && (!device || Same(DeviceOf(c), device))) c.state = KCFG_STATE_STORED;
}

// A change that fails is reported and the rest still run. kcfg_ApplyChange may cancel the entry it
// is given, but it neither adds nor removes entries, so the loop stays valid.
void ApplyChangeList(Kcfg_DeviceClass *c, Kcfg_ChangeList *list) {
  for (Kcfg_Change &change : list->changes) {
    if (change.type == KCFG_CHANGE_NONE) continue;
    Kerr_ErrorReport *r = nullptr;
    kcfg_ApplyChange(c, &change, &r);
    PrintAndFree(r);
  }
}

// The flag is the one a delete sets in kcfg_ApplyChange. Walking by the address of the link rather
// than by node lets the head of the list be removed in the same way as any later device.
void RemoveDeleteDevices(Kcfg_DeviceClass *c) {
  for (Kpmg_Category **at = &c->devices; *at;) {
    if ((*at)->flags != 0) {
      Kpmg_Category *gone = *at;
      *at = gone->next;
      // The device is cut off from its followers first, since the call below frees a whole list
      // and would take the remaining devices with it.
      gone->next = nullptr;
      kpmg_FreeCategoryList(&gone, nullptr);
    } else {
      at = &(*at)->next;
    }
  }
}

// ---- Reading a configuration text (grammar/kcfg_config.y) ----

// Token codes of the configuration grammar.
enum { kCfgName = 258, kCfgString = 259, kCfgFloat = 260, kCfgInteger = 261, kCfgNumber = 262 };

// Rules of the configuration grammar, numbered in its order.
enum CfgRule {
  // These numbers must agree with the rule numbers in kCfgTables. Rules missing from the enum need
  // no action and fall to the default case of KcfgConfigAction.
  kCfgInputUnit = 1,
  kCfgStatementEnd = 3,
  kCfgStatementError = 8,
  kCfgCreate = 9,
  kCfgDelete = 10,
  kCfgSet = 11,
  kCfgDeviceName = 12,
  kCfgDeviceString = 13,
  kCfgTemplateName = 14,
  kCfgTemplateString = 15,
  kCfgParameter = 16,
  kCfgValueString = 17,
  kCfgValueNumber = 18,
  kCfgFloat_ = 19,
  kCfgMinusFloat = 20,
  kCfgInteger_ = 21,
  kCfgMinusInteger = 22
};

// The reading state of one configuration text: the class being read, the
// pending value and the names of the statement being read (held here, not
// on the parser's stack, so that a statement cut short by a syntax error
// leaves nothing behind). A statement is installed when its ';' is read:
// one cut short by the end of the text or a syntax error is not.
struct Kcfg_LocalData {
  // Borrowed, not owned: kcfg_LocalDataFree leaves the class alone.
  Kcfg_DeviceClass *deviceClass = nullptr;
  int32_t statement = 0;  // the change type of the statement read, 0 none
  union {
    Ktxt_TChar *text;
    double number;
  } value{};
  // Tells which member of the union is in use. DropPendingText frees by it, so it must change
  // together with the value.
  int32_t valueIsText = 0;
  // This and the next two names are owned heap texts, replaced through Take and released at the
  // end of the statement or by kcfg_LocalDataFree.
  Ktxt_TChar *device = nullptr;
  Ktxt_TChar *templateName = nullptr;
  Ktxt_TChar *parameter = nullptr;
};

// Takes over text without copying it and frees what the slot held before, so text must be a heap
// text that nobody else frees and must not be the slot's present one. A null text just empties the
// slot.
void Take(Ktxt_TChar **slot, Ktxt_TChar *text) {
  kmsc_HeapFree(*slot);
  *slot = text;
}

// Leaves the union as a null text with the flag cleared, so a second call frees nothing. It has to
// run before a new value is stored, or a pending text would be lost.
void DropPendingText(Kcfg_LocalData *d) {
  if (d->valueIsText) kmsc_HeapFree(d->value.text);
  d->value.text = nullptr;
  d->valueIsText = 0;
}

// Changes read from a text enter as stored: ConsolidateChangeList passes over them as starting
// points, yet WriteChangeList writes them out again. A refused change is printed and the reading
// goes on.
void Install(Kcfg_LocalData *d, int32_t type, const Ktxt_TChar *first, const Ktxt_TChar *second, int32_t isText,
             const void *value) {
  Kerr_ErrorReport *r = nullptr;
  kcfg_InstallChange(d->deviceClass, type, KCFG_STATE_STORED, first, second, isText, value, &r);
  PrintAndFree(r);
}

// Installs the statement just ended by its ';' (none for an empty one) and
// forgets its names and value.
void InstallStatement(Kcfg_LocalData *d) {
  switch (d->statement) {
    case KCFG_CHANGE_CREATE: Install(d, KCFG_CHANGE_CREATE, d->templateName, d->device, 0, nullptr); break;
    // A delete passes its device as second, because that is the argument kcfg_InstallChange reads
    // for deletes and undeletes.
    case KCFG_CHANGE_DELETE: Install(d, KCFG_CHANGE_DELETE, nullptr, d->device, 0, nullptr); break;
    case KCFG_CHANGE_SET: {
      const Ktxt_TChar *text = d->value.text;
      const double number = d->value.number;
      // The value travels by address: a pointer to the text pointer, or a pointer to the double.
      // kcfg_InstallChange duplicates the text, so the pending one can be dropped right after.
      Install(d, KCFG_CHANGE_SET, d->device, d->parameter, d->valueIsText,
              d->valueIsText ? static_cast<const void *>(&text) : static_cast<const void *>(&number));
      break;
    }
    default: break;
  }
  // Clearing the type makes a following lone ';' install nothing, instead of repeating the
  // previous statement.
  d->statement = 0;
  DropPendingText(d);
  Take(&d->device, nullptr);
  Take(&d->templateName, nullptr);
  Take(&d->parameter, nullptr);
}

}  // namespace

// The grammar's init and finish functions and its action (named by the
// generated tables kCfgTables).
void *kcfg_LocalDataAlloc(void *deviceClass) {
  // Returns null when memory runs out, which KcfgConfigAction answers by aborting the parse.
  auto *d = new (std::nothrow) Kcfg_LocalData;
  if (d) d->deviceClass = static_cast<Kcfg_DeviceClass *>(deviceClass);
  return d;
}

// Also releases the names and value of a statement that never reached its ';'.
void kcfg_LocalDataFree(void *data) {
  auto *d = static_cast<Kcfg_LocalData *>(data);
  if (!d) return;
  DropPendingText(d);
  kmsc_HeapFree(d->device);
  kmsc_HeapFree(d->templateName);
  kmsc_HeapFree(d->parameter);
  delete d;
}

// Names and values are only collected as their rules complete; the change is installed by the rule
// for the end of a statement. Texts taken from top[0] pass into the reading state, which frees
// them from then on.
int KcfgConfigAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **,
                     Kerr_ErrorReport **) {
  auto *d = static_cast<Kcfg_LocalData *>(user);
  if (!d) return KLEX_ABORT;
  switch (rule) {
    case kCfgInputUnit:
      // The parse accepts at the end of the text: anything after the last
      // statement is a syntax error rather than ignored.
      break;
    case kCfgStatementError:  // a syntax error ends the reading; its report stays
      // Statements ended before the error are already installed and stay so. The broken one is
      // still pending and is released with the reading state.
      return KLEX_ACCEPT;
    case kCfgCreate: d->statement = KCFG_CHANGE_CREATE; break;
    case kCfgDelete: d->statement = KCFG_CHANGE_DELETE; break;
    case kCfgSet: d->statement = KCFG_CHANGE_SET; break;
    case kCfgStatementEnd: InstallStatement(d); break;
    case kCfgDeviceName:
    case kCfgDeviceString: Take(&d->device, top[0].text); break;
    case kCfgTemplateName:
    case kCfgTemplateString: Take(&d->templateName, top[0].text); break;
    case kCfgParameter: Take(&d->parameter, top[0].text); break;
    case kCfgValueString:
      DropPendingText(d);
      d->value.text = top[0].text;
      d->valueIsText = 1;
      break;
    case kCfgValueNumber:
      DropPendingText(d);
      // Numbers are kept in single precision.
      d->value.number = static_cast<double>(static_cast<float>(top[0].number));
      break;
    case kCfgFloat_:
    // Hands the number up unchanged; the minus rules below negate it. Rounding is left to the rule
    // for a number value, so both signs get the same treatment.
    case kCfgInteger_: lhs->number = top[0].number; break;
    case kCfgMinusFloat:
    case kCfgMinusInteger: lhs->number = -top[0].number; break;
    default: break;
  }
  return KLEX_CONTINUE;
}

// The extern is needed here: a const object at namespace scope would otherwise be visible in this
// source file only.
extern const Klex_TokenDefs kCfgTokenDefs = {kCfgInteger, kCfgFloat, kCfgName, kCfgNumber, kCfgString, 0, nullptr};
extern const Klex_ParserTables kCfgTables;

namespace {}  // namespace

namespace kcfg_internal {

// Frees what the change owns but not the change itself. The value is a union, so its text may be
// freed only for a set of kind 1; with a number the same bytes are no pointer.
void FreeChange(Kcfg_Change *c) {
  kmsc_HeapFree(c->first);
  kmsc_HeapFree(c->second);
  if (c->type == KCFG_CHANGE_SET && c->valueKind == 1) kmsc_HeapFree(c->value.text);
  c->first = c->second = nullptr;
  c->value.text = nullptr;
}

// Splits base at its first dot into class and database type; without a dot the type is the empty
// name, which must then be among the known names. On success the class's level is set, and that
// level receives the changes installed next. On failure the level is left as it was.
bool SetClassDB(const TString &base, size_t dirIndex, Kcfg_DeviceClass **found, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Database &db = Db();
  const size_t dot = base.find(static_cast<Ktxt_TChar>('.'));
  const TString database = dot == TString::npos ? TString() : base.substr(dot + 1);
  size_t nameIndex = db.names.size();
  for (size_t i = 0; i < db.names.size(); ++i)
    if (db.names[i] == database) {
      nameIndex = i;
      break;
    }
  if (nameIndex == db.names.size()) {
    Give(err, Make(KTXT_T("SetClassDB"), 1, 2, nullptr,
                   KTXT_T("%s does not represent a valid device class-databasetype"), base.c_str()));
    return false;
  }
  const TString cls = dot == TString::npos ? base : base.substr(0, dot);
  Kcfg_DeviceClass *c = FindClass(cls.c_str());
  if (!c) {
    Give(err, Make(KTXT_T("SetClassDB"), 2, 2, nullptr,
                   KTXT_T("Could not locate device class %s in configuration database"), cls.c_str()));
    return false;
  }
  // Levels count through all names of one directory before the next directory starts. With 3
  // names, name 1 in directory 2 gives 1 + 2 * 3 = 7. CategoryWrite undoes this, so the two must
  // change together.
  c->level = static_cast<int32_t>(nameIndex + dirIndex * db.names.size());
  if (found) *found = c;
  return true;
}

// Only fills the change lists of the directory's levels; devices appear when the databases are
// rebuilt. A class's level is left at that of the last file read for it.
void LoadConfigFiles(size_t dirIndex) {
  Database &db = Db();
  const std::string dir = ExpandedDirectory(db.directories[dirIndex]);
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code a missing or unreadable directory ends the loop instead of throwing, and
  // simply adds no further files.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".cfg" && it->is_regular_file(ec)) files.push_back(it->path().filename().string());
  // Directory iteration has no fixed order; sorting makes the files load in the same order on each
  // run.
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) {
    // The 4 is the length of ".cfg", which the extension test above has guaranteed.
    const TString base = kpmg_lang::FromUtf8(file.substr(0, file.size() - 4));
    Kcfg_DeviceClass *c = nullptr;
    Kerr_ErrorReport *set = nullptr;
    if (!SetClassDB(base, dirIndex, &c, &set)) {
      PrintAndFree(Make(KTXT_T("LoadConfigFiles"), 1, 1, set, KTXT_T("Ignoring %s"), base.c_str()), set);
      continue;
    }
    std::string filePath = dir;
    filePath += '/';
    filePath += file;
    const TString path = kpmg_lang::FromUtf8(filePath);
    Kerr_ErrorReport *parse = nullptr;
    kcfg_PrfParse(0, path.c_str(), c, &parse);
    PrintAndFree(parse);
  }
}

// Frees the class's devices and replays its lists, so pointers to its old devices are dead
// afterwards. Templates are kept, as the create changes copy from them.
void RebuildDatabases(Kcfg_DeviceClass *c, int32_t level, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!c) {
    Give(err, Make(KTXT_T("RebuildDatabases"), 1, 2, nullptr, KTXT_T("Bad parms")));
    return;
  }
  kpmg_FreeCategoryList(&c->devices, nullptr);
  if (!c->changeLists) {
    Give(err, Make(KTXT_T("RebuildDatabases"), 2, 2, nullptr, KTXT_T("Where did the change list go?")));
    return;
  }
  for (int32_t i = 0; i <= level && i < LevelCount(); ++i) {
    // Devices flagged by one level are removed before the next level is applied. Those flagged by
    // the last level stay in the list, so an undelete can still bring them back.
    RemoveDeleteDevices(c);
    if (c->changeLists[i]) ApplyChangeList(c, c->changeLists[i]);
  }
  c->level = level;
}

// Stops at the first class that fails; the classes before it are already rebuilt at the new level
// and are not put back.
void RebuildAllDatabases(int32_t level, Kerr_ErrorReport **err) {
  ClearSlot(err);
  for (Kcfg_DeviceClass *c : Db().classes) {
    Kerr_ErrorReport *r = nullptr;
    RebuildDatabases(c, level, &r);
    if (r) {
      Give(err, Make(KTXT_T("RebuildAllDatabases"), 1, 2, r, KTXT_T("Rebuild fail")));
      return;
    }
  }
}

bool CategoryWrite(const Ktxt_TChar *fileName, const Ktxt_TChar *directory, Kcfg_DeviceClass *c,
                   const Ktxt_TChar *device, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("CategoryWrite");
  Database &db = Db();
  if (!c) {
    Give(err, Make(fn, 1, 2, nullptr, KTXT_T("Bad parms")));
    return false;
  }
  // An empty name list has to be refused here, because the level is divided by the number of names
  // below.
  if (db.directories.empty() || db.names.empty() || c->level < 0) {
    Give(err, Make(fn, 2, 2, nullptr, KTXT_T("Missing DBD list")));
    return false;
  }
  const size_t n = db.names.size();
  // Level 7 with 3 names gives directory 7 / 3 = 2 and name 7 % 3 = 1, the reverse of the sum in
  // SetClassDB.
  const size_t dirIndex = static_cast<size_t>(c->level) / n;
  const size_t nameIndex = static_cast<size_t>(c->level) % n;
  const TString folderText = directory ? TString(directory) : db.directories[dirIndex];
  TString leaf;
  if (fileName) {
    leaf = fileName;
  } else {
    // Device D of class C with database type u gives "D.C.u.cfg"; without a device and with an
    // empty type it is "C.cfg".
    if (device) leaf = TString(device) + KTXT_T(".");
    leaf += c->name;
    if (!db.names[nameIndex].empty()) leaf += KTXT_T(".") + db.names[nameIndex];
    leaf += KTXT_T(".cfg");
  }
  const std::string folder = ExpandedDirectory(folderText);
  const std::string target = folder + "/" + basalt_impl::ToOs(leaf.c_str());
  const TString targetText = kpmg_lang::FromUtf8(target);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // This test decides, not the error code of the call above, so a folder that already exists is
  // fine.
  if (!std::filesystem::is_directory(folder, ec)) {
    const TString f = kpmg_lang::FromUtf8(folder);
    Give(err, Make(fn, 3, 2, nullptr, KTXT_T("Couldn't make dir %s"), f.c_str()));
    return false;
  }
  // A device's own file holds only its statements; the class's file keeps
  // every device's statements even when only one device is consolidated.
  const Ktxt_TChar *onlyDevice = fileName ? nullptr : device;
  std::string text;
  // Records that a list existed, not that it produced text. When all changes of a list were
  // cancelled the file is still rewritten, now empty, so the old statements do not come back on
  // the next load.
  bool written = false;
  // With a directory given, the file gathers the changes of levels 0 up to the current one in
  // order, so later levels still override earlier ones when it is read. Otherwise it holds the
  // current level alone.
  const int32_t from = directory ? 0 : c->level;
  std::vector<Kcfg_ChangeList *> lists;
  for (int32_t level = from; level <= c->level; ++level) {
    Kcfg_ChangeList *list = c->changeLists[level];
    if (!list) continue;
    // Must come before the writing, which skips changes that are still new.
    ConsolidateChangeList(list, device);
    WriteChangeList(&text, list, onlyDevice);
    lists.push_back(list);
    written = true;
  }
  // No list at any of the levels counts as success, and a file already there is left untouched.
  if (!written) {
    kerr_MessageLog(-1, KTXT_T("No configuration changes were made for database %s; file not saved"),
                    targetText.c_str());
    return true;
  }
  std::string error;
  if (!kprf_internal::WriteFileReplacing(target, text, &error)) {
    const TString e = kpmg_lang::FromUtf8(error);
    Give(err, Make(fn, 4, 2, nullptr, KTXT_T("Couldn't open %s for writing: %s"), targetText.c_str(), e.c_str()));
    return false;
  }
  // Reached only once the file is in place; after a failed write the changes remain consolidated
  // and go out with the next save.
  for (Kcfg_ChangeList *list : lists) MarkStored(list, device);
  kerr_MessageLog(0, KTXT_T("Saved configuration changes for database %s"), targetText.c_str());
  return true;
}

// Because it passes a file name, CategoryWrite writes all devices of the class and uses device
// only to choose which new changes are consolidated. The database argument shapes the file name
// alone; the levels written follow from the class's current level and directory.
void DefaultWriteCategory(const Ktxt_TChar *className, const Ktxt_TChar *device, const Ktxt_TChar *directory,
                          const Ktxt_TChar *database, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kcfg_DeviceClass *c = FindClass(className);
  if (!c) {
    Give(err, Make(KTXT_T("DefaultWriteCategory"), 1, 2, nullptr, KTXT_T("Bad parms")));
    return;
  }
  TString file = className;
  file += KTXT_T(".");
  if (database && *database) file += TString(database) + KTXT_T(".");
  file += KTXT_T("cfg");
  Kerr_ErrorReport *inner = nullptr;
  if (!CategoryWrite(file.c_str(), directory, c, device, &inner))
    Give(err, Make(KTXT_T("DefaultWriteCategory"), 2, 2, inner, nullptr));
}

// A change that installs but fails to apply still has its entry in the list, though
// kcfg_ApplyChange may have turned it into type none.
void DefaultInstallChangeImmediate(Kcfg_DeviceClass *c, int32_t type, int32_t state, const Ktxt_TChar *first,
                                   const Ktxt_TChar *second, int32_t valueIsText, const void *value,
                                   Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *install = nullptr;
  Kcfg_Change *change = kcfg_InstallChange(c, type, state, first, second, valueIsText, value, &install);
  if (!change) {
    kerr_DeleteErrorReportEx(&install);
    // Applying a null change produces the error the caller gets, in place of the installation
    // report deleted above.
    kcfg_ApplyChange(c, nullptr, err);
    return;
  }
  kcfg_ApplyChange(c, change, err);
}

}  // namespace kcfg_internal

extern "C" {

// Appends to the list of the class's current level and leaves the devices alone; kcfg_ApplyChange
// does that part. Names and text are duplicated, so the caller keeps its own. The returned pointer
// leads into a vector and is good only until the next change is added to that list or the list is
// written.
Kcfg_Change *kcfg_InstallChange(Kcfg_DeviceClass *c, int32_t type, int32_t state, const Ktxt_TChar *first,
                                const Ktxt_TChar *second, int32_t valueIsText, const void *value,
                                Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_InstallChange");
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(fn, 1, 2, init, KTXT_T("Could not install change, init failed.")));
    return nullptr;
  }
  if (!c || c->level < 0 || c->level >= LevelCount() || !c->changeLists) {
    Give(err, Make(fn, 2, 2, nullptr, KTXT_T("Bad parms")));
    return nullptr;
  }
  // A reference to the class's own slot, so a list created here on first use is stored in the
  // class at once.
  Kcfg_ChangeList *&list = c->changeLists[c->level];
  if (!list) list = new (std::nothrow) Kcfg_ChangeList;
  if (!list) {
    Give(err, Make(fn, 3, 2, nullptr, KTXT_T("Cannot create change list")));
    return nullptr;
  }
  Kcfg_Change change{};
  change.type = type;
  change.state = state;
  switch (type) {
    case KCFG_CHANGE_CREATE:
      change.first = kstr_Duplicate(first);
      change.second = kstr_Duplicate(second);
      break;
    case KCFG_CHANGE_DELETE:
    // The device arrives in second but is stored in first, where DeviceOf looks for it.
    case KCFG_CHANGE_UNDELETE: change.first = kstr_Duplicate(second); break;
    case KCFG_CHANGE_SET:
      change.first = kstr_Duplicate(first);
      change.second = kstr_Duplicate(second);
      if (valueIsText) {
        change.valueKind = 1;
        // For a text, value is the address of a text pointer, not the text itself. A null value
        // gives a null text here and 0.0 for a number.
        change.value.text = value ? kstr_Duplicate(*static_cast<const Ktxt_TChar *const *>(value)) : nullptr;
      } else {
        change.valueKind = 2;
        change.value.number = value ? *static_cast<const double *>(value) : 0.0;
      }
      break;
    default:
      Give(err, Make(fn, 4, 2, nullptr, KTXT_T("Unrecognized change type %d...change unapplied"), type));
      return nullptr;
  }
  list->changes.push_back(change);
  return &list->changes.back();
}

// Works on the live devices and templates, not on the list. Several failures turn the change into
// type none, which keeps it from being applied again or saved.
void kcfg_ApplyChange(Kcfg_DeviceClass *c, Kcfg_Change *change, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_ApplyChange");
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(fn, 1, 2, init, KTXT_T("Could not apply change, init failed.")));
    return;
  }
  if (!c || !change) {
    Give(err, Make(fn, 2, 2, nullptr, KTXT_T("Bad parms")));
    return;
  }
  switch (change->type) {
    case KCFG_CHANGE_NONE: return;
    case KCFG_CHANGE_CREATE: {
      const Ktxt_TChar *tpl = change->first, *dev = change->second;
      // A set looks for its name among the templates first, so a device sharing a template's name
      // could not be reached by sets. The create is therefore refused and cancelled.
      if (!tpl || Same(tpl, dev) || kpmg_MatchCategory(c->templates, dev, nullptr)) {
        Give(err, Make(fn, 3, 2, nullptr,
                       KTXT_T("%s:  A device name cannot match a template name from the same device class!"),
                       dev ? dev : KTXT_T("")));
        MakeSuperfluousOne(*change);
        return;
      }
      // The devices are offered along with the templates, and the null marks the end of the array.
      Kpmg_Category **lists[] = {&c->devices, &c->templates, nullptr};
      if (!kpmg_CopyCategory(lists, tpl, dev, err)) MakeSuperfluousOne(*change);
      return;
    }
    case KCFG_CHANGE_DELETE:
    case KCFG_CHANGE_UNDELETE: {
      Kerr_ErrorReport *lookup = nullptr;
      Kpmg_Category *d = kpmg_MatchCategory(c->devices, change->first, &lookup);
      if (lookup) {
        Give(err, lookup);
        MakeSuperfluousOne(*change);
        return;
      }
      // A delete only flags the device, which lets an undelete clear the flag again. The device is
      // really removed by RemoveDeleteDevices, when a rebuild moves on to the next level.
      if (d) d->flags = change->type == KCFG_CHANGE_DELETE ? 1 : 0;
      return;
    }
    case KCFG_CHANGE_SET: {
      // A reference to the head of the chosen list, so the put below works on the class's own
      // list. A name that matches no template is taken to be a device.
      Kpmg_Category *&db = kpmg_MatchCategory(c->templates, change->first, nullptr) ? c->templates : c->devices;
      Kpmg_Preference r{};
      // The record borrows the change's texts; they remain owned by the change and must not be
      // freed through it.
      r.category = change->first;
      r.parameter = change->second;
      r.type = change->valueKind == 1 ? KPMG_STRING : KPMG_NUMBER;
      if (change->valueKind == 1) r.value.text = change->value.text;
      else r.value.number = change->value.number;
      Kerr_ErrorReport *put = nullptr;
      kpmg_PutPreference(db, &r, &put);
      if (put) {
        // A failed put cancels the change only if the category has that parameter. If it cannot be
        // found, the change is kept in the list and just the report is passed on.
        if (kpmg_CategoryListFindParameterInCategory(db, change->first, change->second)) MakeSuperfluousOne(*change);
        Give(err, put);
      }
      return;
    }
    default:
      Give(err, Make(fn, 4, 2, nullptr, KTXT_T("Unrecognized change type %d...change unapplied"), change->type));
      MakeSuperfluousOne(*change);
      return;
  }
}

// Saves the current level, then rebuilds the class, so pointers to its devices are dead after a
// successful write. If the write fails, the devices are left as they are.
Kerr_ErrorReport *kcfg_SaveChangeList(Kcfg_DeviceClass *c, const Ktxt_TChar *device, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_SaveChangeList");
  Kerr_ErrorReport *report = nullptr, *inner = nullptr;
  if (!LazyInit(&inner)) {
    report = Make(fn, 1, 2, inner, nullptr);
  } else if (!CategoryWrite(nullptr, nullptr, c, device, &inner)) {
    report = Make(fn, 2, 2, inner, nullptr);
  } else {
    RebuildDatabases(c, c->level, &inner);
    if (inner) report = Make(fn, 3, 2, inner, KTXT_T("Rebuild database fail"));
  }
  Give(err, report);
  // The result is the report held in err, so with a null err the function returns null even when
  // saving failed.
  return err ? *err : nullptr;
}

// The statements go to the class's current level, which has to be set beforehand, as
// LoadConfigFiles does through SetClassDB. Those installed before an error are kept.
void kcfg_PrfParse(int sourceKind, const void *source, Kcfg_DeviceClass *c, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *failure = nullptr;
  kpmg_lang::Parse(&kCfgTables, c, sourceKind, source, nullptr, true, &failure);
  if (failure) Give(err, Make(KTXT_T("kcfg_PrfParse"), 1, 2, failure, KTXT_T("KCFG:  Error return from klex_Parse!")));
}

}  // extern "C"
