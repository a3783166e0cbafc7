// The preference definition language (.pdf files) and the loader of a
// directory of definitions.
//
// A file is a list of header clauses (title, readonly / hideon / showon
// conditions) and then parameters of the form
//   name ("label") : default "description" [restriction] attributes ;
// A file whose first two tokens are '%' and pdf yields no category. The
// file is read through klex_Parse with the definition grammar's tables
// (grammar/kpmg_pdf.y); its actions collect one parameter at a time in a
// Draft held by the parse's local data and build the record when the
// parameter's ';' is reduced, following the end-of-parameter rules
// (expand, boolean words, enumeration case).
#include "kpmg.h"
#include "kpmg_internal.h"
#include "kpmg_lang.h"

#include "kmsc.h"
#include "kstr.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

using kpmg_lang::TString;
using namespace kpmg_internal;

namespace {

// The search-list node layout {next, path} shared with the file layer.
struct SearchNode {
  SearchNode *next;
  Ktxt_TChar *path;
};

// An architecture list read before a condition or a conditional default;
// entries may be absent (an unset variable).
using ArchList = std::optional<std::vector<std::optional<TString>>>;

// The variable's name depends on the text build. An unset variable stays distinct from one set to
// an empty text, because ArchCheck and AppendUniq compare the two as different values.
std::optional<TString> ArchValue() {
#if BASALT_TEXT_WIDE
  Ktxt_TChar *v = kstr_GetEnv(KTXT_T("TLX_ARCH"));
#else
  Ktxt_TChar *v = kstr_GetEnv(KTXT_T("ARCH"));
#endif
  if (!v) return std::nullopt;
  TString out = v;
  kmsc_HeapFree(v);
  return out;
}

// Tests and uses up the pending list. No list means no condition and holds; a list that exists but
// is empty fails. With entries sun4 and hp and the variable set to hp, the result is true. An
// absent entry matches an unset variable.
bool ArchCheck(ArchList &list) {
  if (!list) return true;
  const std::optional<TString> arch = ArchValue();
  bool holds = false;
  for (const auto &e : *list)
    if (e == arch) holds = true;
  // The list belongs to one clause only; left in place, it would also restrict the next clause,
  // which may carry no condition.
  list.reset();
  return holds;
}

// Creates the list on first use, which alone turns the clause into a conditional one. Two absent
// values compare equal, so an unset variable is entered once.
void AppendUniq(ArchList &list, std::optional<TString> value) {
  if (!list) list.emplace();
  if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(std::move(value));
}

// Collects one parameter's clauses in whatever order the grammar reduces them. FinishParameter
// copies out just the fields that belong to the final type, and then assigns a fresh Draft so that
// nothing carries over.
struct Draft {
  TString name;
  std::optional<TString> label;
  std::optional<TString> description;
  int32_t type = 0;
  TString text;  // string, boolean and enumeration defaults
  double number = 0;
  uint32_t color = 0;
  bool expand = false;
  int32_t maxLength = 0;
  bool hasMaxLength = false, multiline = false;
  // For fileSelection 1 is filename and 2 directory; for fileCheck 1 is newfile and 2 nocheck.
  // Zero means that no such attribute was read.
  int32_t fileSelection = 0, fileCheck = 0;
  std::vector<TString> typeFilters;
  double minimum = 0, maximum = 0;
  bool hasMinimum = false, hasMaximum = false;
  TString trueWord, falseWord;
  // Value and label of the enumeration items, in file order.
  std::vector<std::pair<TString, TString>> items;
};

Ktxt_TChar *Dup(const TString &s) { return kstr_Duplicate(s.c_str()); }

// Prints the report at once instead of storing it, so the parse can go on. The message is used as
// the format and must hold one %s for the name.
void Warn(const char *function, int32_t number, const char *message, const TString &name) {
  const TString fn = kpmg_lang::FromUtf8(function);
  const TString msg = kpmg_lang::FromUtf8(message);
  PrintAndFree(kerr_CreateErrorReport(fn.c_str(), number, 2, nullptr, msg.c_str(), name.c_str()));
}

// Token codes of the definition grammar.
enum {
  kPdfName = 258,
  kPdfNumber = 259,
  kPdfString = 260,
  kPdfFloat = 261,
  kPdfInteger = 262,
  kPdfPdf = 263,
  // The keywords from here on take consecutive codes, up to 282 for kPdfPc. Inserting or moving
  // one shifts those after it, and they would no longer agree with the parser tables.
  kPdfBoolean,
  kPdfDefault,
  kPdfDirectory,
  kPdfEnums,
  kPdfMin,
  kPdfMax,
  kPdfFilename,
  kPdfMaxlength,
  kPdfMultiline,
  kPdfNewfile,
  kPdfNocheck,
  kPdfExpand,
  kPdfTitle,
  kPdfReadonly,
  kPdfTypedef,
  kPdfShowon,
  kPdfHideon,
  kPdfUnix,
  kPdfPc
};

// Spelled in lower case because the scanner lower-cases names before they are looked up.
const Klex_Keyword kPdfKeywords[] = {
    {kPdfPdf, "pdf"},
    {kPdfBoolean, "boolean"},
    {kPdfDefault, "default"},
    {kPdfDirectory, "directory"},
    {kPdfEnums, "enums"},
    {kPdfMin, "min"},
    {kPdfMax, "max"},
    {kPdfFilename, "filename"},
    {kPdfMaxlength, "maxlength"},
    {kPdfMultiline, "multiline"},
    {kPdfNewfile, "newfile"},
    {kPdfNocheck, "nocheck"},
    {kPdfExpand, "expand"},
    {kPdfTitle, "title"},
    {kPdfReadonly, "readonly"},
    {kPdfTypedef, "typedef"},
    {kPdfShowon, "showon"},
    {kPdfHideon, "hideon"},
    {kPdfUnix, "unix"},
    {kPdfPc, "pc"},
};

// Rules of the definition grammar, numbered in its order.
enum PdfRule {
  // KpmgPdfAction switches on these numbers, so a change to the grammar's rule order must be
  // carried over here. Rules missing from the list fall to the default case and change nothing.
  kRuleMarker = 1,
  kRuleCategory = 2,
  kRuleHeaderClauses = 5,
  kRuleTitle = 6,
  kRuleReadonly = 8,
  kRuleHideon = 9,
  kRuleShowon = 10,
  kRuleArchUnix = 13,
  kRuleArchPc = 14,
  kRuleArchString = 15,
  kRuleArchName = 16,
  kRuleNameSeen = 19,
  kRuleParameter = 20,
  kRuleLabel = 22,
  kRuleDefaultString = 23,
  kRuleDefaultExpand = 24,
  kRuleDefaultNumber = 25,
  kRuleDefaultColour = 26,
  kRuleDescription = 27,
  kRuleMaxLength = 33,
  kRuleBoolean = 34,
  kRuleMinOnly = 35,
  kRuleMaxOnly = 36,
  kRuleMin = 38,
  kRuleMax = 39,
  kRuleFloat = 40,
  kRuleMinusFloat = 41,
  kRuleInteger = 42,
  kRuleMinusInteger = 43,
  kRuleRgbTriple = 44,
  kRuleNoAlpha = 45,
  kRuleAlpha = 46,
  kRuleEnumStart = 48,
  kRuleEnumItem = 51,
  kRuleMultiline = 56,
  kRuleFilename = 57,
  kRuleDirectory = 58,
  kRuleNewfile = 61,
  kRuleNocheck = 62,
  kRuleTypedef = 63,
  kRuleIfString = 64,
  kRuleIfExpand = 65,
  kRuleIfNumber = 66,
  kRuleIfColour = 67
};

}  // namespace

// The parse state of one definition text: the finished category, the
// category and the parameter under construction, the architecture list
// read for the next condition or conditional default, and the read-only
// and hidden flags of the parameter being read.
struct Kpmg_LocalData {
  Kpmg_Category **outcome = nullptr;  // where the finish hands the result (the caller's slot)
  // Null until the whole text has been reduced to a category; a marker file or an early accept
  // leaves it null.
  Kpmg_Category *result = nullptr;
  // Owned here while parameters are added, and null once it has moved to result.
  Kpmg_Category *category = nullptr;
  // Address of the link that the next parameter node goes into, which keeps file order without
  // walking the list.
  Kpmg_ParameterNode **tail = nullptr;
  Draft parameter;
  ArchList arch;
  // While the header is read these hold its flags; afterwards they start each parameter from the
  // category's defaults.
  int32_t readOnly = 0, hidden = 0;
};

namespace {

// Takes a name or string token's text off the value stack.
TString TakeText(Klex_Value &v) {
  TString out = v.text ? TString(v.text) : TString();
  kmsc_HeapFree(v.text);
  // Cleared so that the stack slot no longer refers to the freed text.
  v.text = nullptr;
  return out;
}

bool IsStringType(int32_t type) { return type == KPMG_STRING; }

// Builds the parameter read so far, appends it to the category and starts
// the next one; false when memory ran out.
bool FinishParameter(Kpmg_LocalData &ld) {
  Draft &d = ld.parameter;
  auto *p = static_cast<Kpmg_Parameter *>(kmsc_HeapMalloc(sizeof(Kpmg_Parameter)));
  auto *node = static_cast<Kpmg_ParameterNode *>(kmsc_HeapMalloc(sizeof(Kpmg_ParameterNode)));
  if (!p || !node) {
    // One of the two allocations may have succeeded, and nothing is linked yet, so both are
    // released here.
    kmsc_HeapFree(p);
    kmsc_HeapFree(node);
    return false;
  }
  node->parameter = p;
  *ld.tail = node;
  // The node's next link is not written in this function, so the end of the list relies on
  // kmsc_HeapMalloc returning cleared memory.
  ld.tail = &node->next;
  p->type = d.type;
  p->name = Dup(d.name);
  p->label = Dup(d.label ? *d.label : d.name);
  p->description = d.description ? Dup(*d.description) : nullptr;
  // Expansion waits until the parameter ends because a conditional default may still replace both
  // the text and the flag. An expand default of "a" followed by a matching plain default of "b"
  // gives "b", unexpanded.
  if (d.expand) {
    if (d.type == KPMG_STRING) {
      Ktxt_TChar *expanded = kstr_PathExpand(d.text.c_str(), nullptr, 0);
      // If expansion yields nothing, the text stays as written.
      if (expanded) {
        d.text = expanded;
        kmsc_HeapFree(expanded);
      }
      p->string.expand = 1;
    } else {
      Warn("Parsing a parameter", 430, "Expand flag ignored on non-KPMG_STRING type parameter, %s", d.name);
    }
  }
  switch (d.type) {
    case KPMG_STRING:
      // Value and default get separate copies, so that one can be replaced or freed without
      // touching the other.
      p->value.text = Dup(d.text);
      p->defaultValue.text = Dup(d.text);
      p->string.maxLength = d.maxLength;
      p->string.hasMaxLength = d.hasMaxLength;
      p->string.multiline = d.multiline;
      p->string.fileSelection = d.fileSelection;
      p->string.fileCheck = d.fileCheck;
      for (const TString &f : d.typeFilters)
        p->string.typeFilters = kstr_StringListAppend(p->string.typeFilters, f.c_str(), nullptr);
      break;
    case KPMG_NUMBER:
      p->value.number = p->defaultValue.number = d.number;
      p->number.minimum = d.minimum;
      p->number.maximum = d.maximum;
      p->number.hasMinimum = d.hasMinimum;
      p->number.hasMaximum = d.hasMaximum;
      break;
    case KPMG_BOOLEAN: {
      const Ktxt_TChar *t = d.text.c_str();
      int32_t word = 0;
      // The false word is tested first and therefore beats the built-in true words: with "off" as
      // true word and "on" as false word, a default of "ON" gives 0. A text that matches no word
      // also gives 0.
      if (kstr_Eqic(t, d.falseWord.c_str())) word = 0;
      else if (kstr_Eqic(t, d.trueWord.c_str()) || kstr_Eqic(t, KTXT_T("yes")) || kstr_Eqic(t, KTXT_T("on")) ||
               kstr_Eqic(t, KTXT_T("true")))
        word = 1;
      p->value.word = p->defaultValue.word = word;
      p->boolean.trueWord = Dup(d.trueWord);
      p->boolean.falseWord = Dup(d.falseWord);
      break;
    }
    case KPMG_ENUM: {
      // Gives the default the spelling of its item: "RED" becomes "Red" when the item is Red. If
      // several items differ only in case, the last one wins; with no match the text is kept.
      for (const auto &item : d.items)
        if (kstr_Eqic(item.first.c_str(), d.text.c_str())) d.text = item.first;
      p->value.text = Dup(d.text);
      p->defaultValue.text = Dup(d.text);
      // Points at the link to fill next, so the items keep their file order.
      Kpmg_EnumItem **itail = &p->items;
      for (const auto &item : d.items) {
        auto *e = static_cast<Kpmg_EnumItem *>(kmsc_HeapMalloc(sizeof(Kpmg_EnumItem)));
        if (!e) break;
        e->value = Dup(item.first);
        e->label = Dup(item.second);
        *itail = e;
        itail = &e->next;
      }
      break;
    }
    case KPMG_COLOR: p->value.color = p->defaultValue.color = d.color; break;
    default: break;
  }
  p->valueState = KPMG_STATE_DEFAULT;
  p->readOnly = ld.readOnly;
  p->hidden = ld.hidden;
  // Flags set by this parameter's own clauses must not reach the next one, which starts again from
  // the header's settings.
  ld.readOnly = ld.category->readOnlyDefault;
  ld.hidden = ld.category->hiddenDefault;
  d = Draft{};
  return true;
}

// A conditional default whose form does not fit the parameter: a report
// that the parse turns into a syntax error at this point.
int DefaultMismatch(Kerr_ErrorReport **report, const Ktxt_TChar *function, int32_t number, const Ktxt_TChar *message) {
  *report = kerr_CreateErrorReport(function, number, 2, nullptr, KTXT_T("%s"), message);
  return KLEX_ERROR_ALT;
}

// Boolean and enumeration defaults are still plain text at this stage; FinishParameter turns them
// into a word or an item only at the end.
bool FitsStringDefault(int32_t type) { return type == KPMG_STRING || type == KPMG_BOOLEAN || type == KPMG_ENUM; }

}  // namespace

extern "C" {

// Runs before the first action. The user argument is the address of kpmg_Parse's result variable.
// On a null return the action stops the parse with a "No memory" report.
void *kpmg_LocalDataAlloc(void *userArgument) {
  auto *ld = new (std::nothrow) Kpmg_LocalData;
  if (!ld) return nullptr;
  ld->category = static_cast<Kpmg_Category *>(kmsc_HeapMalloc(sizeof(Kpmg_Category)));
  if (!ld->category) {
    delete ld;
    return nullptr;
  }
  ld->tail = &ld->category->parameters;
  ld->outcome = static_cast<Kpmg_Category **>(userArgument);
  return ld;
}

// Runs when the parse finishes, whether it succeeded or not. It hands over the result, possibly
// null, and then frees what is still owned, such as a category left half built by a syntax error.
void kpmg_LocalDataFree(void *data) {
  auto *ld = static_cast<Kpmg_LocalData *>(data);
  if (!ld) return;
  if (ld->outcome) {
    *ld->outcome = ld->result;
    ld->result = nullptr;
  }
  CategoryFree(ld->result);
  CategoryFree(ld->category);
  delete ld;
}

}  // extern "C"

// The grammar's action (named by the generated tables kPdfTables, with
// kpmg_LocalDataAlloc and kpmg_LocalDataFree as init and finish).
int KpmgPdfAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                  Kerr_ErrorReport **report) {
  auto *ld = static_cast<Kpmg_LocalData *>(user);
  if (!ld) {
    *report = kerr_CreateErrorReport(KTXT_T("kpmg_Parse"), 2, 2, nullptr, KTXT_T("No memory"));
    return KLEX_ABORT;
  }
  // top[0] is the value of the rule's last symbol and negative indexes reach back to earlier ones.
  // In the RGB rule the red, green and blue numbers sit at -4, -2 and 0, with other symbols
  // between them.
  Draft &d = ld->parameter;
  switch (rule) {
    // Ends the parse early and successfully: no report is made and the category begun so far is
    // freed by kpmg_LocalDataFree.
    case kRuleMarker: *result = nullptr; return KLEX_ACCEPT;
    case kRuleCategory:
      // The parse accepts at the end of the text, so that anything after
      // the last parameter is a syntax error rather than ignored.
      ld->result = ld->category;
      // Ownership has moved to result; without this kpmg_LocalDataFree would free the same
      // category twice.
      ld->category = nullptr;
      *result = ld->result;
      break;
    case kRuleHeaderClauses:
      // The flags are copied but not cleared, so the first parameter starts from the header's
      // settings as the later ones do.
      ld->category->readOnlyDefault = ld->readOnly;
      ld->category->hiddenDefault = ld->hidden;
      break;
    case kRuleTitle:
      // A repeated title clause replaces the earlier title.
      kmsc_HeapFree(ld->category->title);
      ld->category->title = Dup(TakeText(top[-1]));
      break;
    case kRuleReadonly:
      // A condition that fails leaves the flag as it was, so a parameter cannot undo a read-only
      // setting made in the header.
      if (ArchCheck(ld->arch)) ld->readOnly = 1;
      break;
    case kRuleHideon:
      if (ArchCheck(ld->arch)) ld->hidden = 1;
      break;
    // Unlike hideon this sets the flag either way: "showon" for sun4 hides the parameter when the
    // variable says hp, and shows it on sun4 even if the header hides by default.
    case kRuleShowon: ld->hidden = ArchCheck(ld->arch) ? 0 : 1; break;
    case kRuleArchUnix:
      // Only makes the list exist. If nothing else is added, the list stays empty and the
      // condition fails.
      if (!ld->arch) ld->arch.emplace();
      break;
    // Adds the current value itself, so the check that follows finds a match whatever the variable
    // holds, even when it is unset.
    case kRuleArchPc: AppendUniq(ld->arch, ArchValue()); break;
    case kRuleArchString:
    case kRuleArchName: AppendUniq(ld->arch, TakeText(top[0])); break;
    case kRuleNameSeen:
      // The name stays on the stack until the parameter's own rule.
      d.name = top[0].text ? TString(top[0].text) : TString();
      break;
    case kRuleParameter:
      d.name = TakeText(top[-8]);
      if (!FinishParameter(*ld)) {
        *report = kerr_CreateErrorReport(KTXT_T("kpmg_Parse"), 3, 2, nullptr, KTXT_T("No memory"));
        return KLEX_ABORT;
      }
      break;
    case kRuleLabel: d.label = TakeText(top[-1]); break;
    case kRuleDefaultString:
    case kRuleDefaultExpand:
      // This type is provisional: a later boolean or enumeration clause may change a string into
      // its own type.
      d.type = KPMG_STRING;
      d.text = TakeText(top[0]);
      d.expand = rule == kRuleDefaultExpand;
      break;
    case kRuleDefaultNumber:
      d.type = KPMG_NUMBER;
      d.number = top[0].number;
      break;
    case kRuleDefaultColour:
      d.type = KPMG_COLOR;
      // The alpha rules have already put a number in top[0], 255 when none was written.
      d.color = WithAlpha(static_cast<uint32_t>(top[-1].number), top[0].number);
      break;
    case kRuleDescription: d.description = TakeText(top[0]); break;
    case kRuleMaxLength:
      if (d.type == KPMG_STRING) {
        // A length beyond an int (or not a number) is a syntax error here.
        const double length = top[0].number;
        // The bounds lie one outside the int range because the cast truncates: 2147483647.5 still
        // gives 2147483647. Writing the test in negated form also rejects a NaN, for which both
        // comparisons are false.
        if (!(length > -2147483649.0 && length < 2147483648.0))
          return DefaultMismatch(report, KTXT_T("Parsing a maximum string length restriction clause"), 494,
                                 KTXT_T("Maximum string length out of range"));
        d.hasMaxLength = true;
        d.maxLength = static_cast<int32_t>(length);
      } else {
        Warn("Parsing a maximum string length restriction clause", 494,
             "Maximum length ignored on non-KPMG_STRING type parameter, %s", d.name);
      }
      break;
    case kRuleBoolean: {
      // Both words are taken off the stack before the type check, so they are released on the
      // early return as well.
      TString trueWord = TakeText(top[-1]);
      TString falseWord = TakeText(top[0]);
      if (d.type != KPMG_STRING && d.type != KPMG_BOOLEAN) {
        Warn("Parsing an enum parameter list", 513, "Boolean declaration ignored for non-string type parameter, %s",
             d.name);
        *result = nullptr;
        return KLEX_ACCEPT;  // the file yields no category
      }
      d.type = KPMG_BOOLEAN;
      d.trueWord = std::move(trueWord);
      d.falseWord = std::move(falseWord);
      break;
    }
    case kRuleMinOnly:
      // Leaves the number without an upper bound even if an earlier clause had set one; the
      // maximum-only rule does the reverse.
      if (d.type == KPMG_NUMBER) d.hasMaximum = false;
      break;
    case kRuleMaxOnly:
      if (d.type == KPMG_NUMBER) d.hasMinimum = false;
      break;
    case kRuleMin:
      if (d.type == KPMG_NUMBER) {
        d.hasMinimum = true;
        d.minimum = top[0].number;
      } else {
        Warn("Parsing a minimum value restriction clause", 543,
             "Minimum value restriction ignored on non-KPMG_NUMBER type parameter, %s", d.name);
      }
      break;
    case kRuleMax:
      if (d.type == KPMG_NUMBER) {
        d.hasMaximum = true;
        d.maximum = top[0].number;
      } else {
        Warn("Parsing a maximum value restriction clause", 557,
             "Maximum value restriction ignored on non-KPMG_NUMBER type parameter, %s", d.name);
      }
      break;
    case kRuleFloat:
    // The signed value moves to the left-hand side, so the clauses that use it need not know
    // whether a minus was written.
    case kRuleInteger: lhs->number = top[0].number; break;
    case kRuleMinusFloat:
    case kRuleMinusInteger: lhs->number = -top[0].number; break;
    case kRuleRgbTriple:
      // The packed colour travels as a double, which holds any 32-bit integer exactly. 255, 128, 0
      // packs to 4286578943, with 255 in the lowest byte.
      lhs->number = static_cast<double>(PackRgb(top[-4].number, top[-2].number, top[0].number));
      break;
    case kRuleNoAlpha: lhs->number = 255; break;
    case kRuleAlpha: lhs->number = top[0].number; break;
    case kRuleEnumStart:
      // A string or an earlier enumeration may become an enumeration. For other types the parse
      // ends without a category or an error report, just a printed warning.
      if (d.type != KPMG_STRING && d.type != KPMG_ENUM) {
        Warn("Parsing an enum parameter list", 606, "Enum declaration ignored for non-string type parameter, %s",
             d.name);
        *result = nullptr;
        return KLEX_ACCEPT;  // the file yields no category
      }
      d.type = KPMG_ENUM;
      // A second item list replaces the first instead of extending it.
      d.items.clear();
      break;
    case kRuleEnumItem: {
      TString value = TakeText(top[-1]);
      TString label = TakeText(top[0]);
      d.items.emplace_back(std::move(value), std::move(label));
      break;
    }
    case kRuleMultiline:
      if (IsStringType(d.type)) d.multiline = true;
      else
        Warn("Parsing a multiline attribute clause", 636,
             "multiline attribute ignored on non-KPMG_STRING type parameter, %s", d.name);
      break;
    case kRuleFilename:
    case kRuleDirectory:
      // A later clause overrides an earlier one. On other types the attribute is dropped without a
      // warning, unlike multiline.
      if (IsStringType(d.type)) d.fileSelection = rule == kRuleFilename ? 1 : 2;
      break;
    case kRuleNewfile:
    case kRuleNocheck:
      if (IsStringType(d.type)) d.fileCheck = rule == kRuleNewfile ? 1 : 2;
      break;
    case kRuleTypedef: {
      TString filter = TakeText(top[0]);
      // A repeated filter is dropped, so the list keeps the order of first appearance.
      if (IsStringType(d.type) && std::find(d.typeFilters.begin(), d.typeFilters.end(), filter) == d.typeFilters.end())
        d.typeFilters.push_back(std::move(filter));
      break;
    }
    case kRuleIfString:
    case kRuleIfExpand: {
      // Taken before the type check so that the text is also released when a mismatch is returned.
      TString text = TakeText(top[0]);
      if (!FitsStringDefault(d.type))
        return rule == kRuleIfString
                   ? DefaultMismatch(report, KTXT_T("Parsing conditional string default value"), 681,
                                     KTXT_T("Encountered a string default for a non-string preference."))
                   : DefaultMismatch(report, KTXT_T("Parsing conditional envexpand string default value"), 703,
                                     KTXT_T("Encountered an expanded string default for a non-string preference."));
      // Conditional defaults are applied in file order, so the last one whose condition holds
      // wins. The expand flag is replaced along with the text.
      if (ArchCheck(ld->arch)) {
        d.text = std::move(text);
        d.expand = rule == kRuleIfExpand;
      }
      break;
    }
    case kRuleIfNumber:
      if (d.type != KPMG_NUMBER)
        return DefaultMismatch(report, KTXT_T("Parsing conditional numeric default value"), 719,
                               KTXT_T("Encountered a numeric default for a non-numeric preference."));
      if (ArchCheck(ld->arch)) d.number = top[0].number;
      break;
    case kRuleIfColour:
      if (d.type != KPMG_COLOR)
        return DefaultMismatch(report, KTXT_T("Parsing conditional RGB color default value"), 732,
                               KTXT_T("Encountered an RGB color default for a non-color preference."));
      if (ArchCheck(ld->arch)) d.color = WithAlpha(static_cast<uint32_t>(top[-1].number), top[0].number);
      break;
    default: break;
  }
  return KLEX_CONTINUE;
}

// The extern keyword is needed because a const object at namespace scope is otherwise local to its
// file. The first five codes tell the scanner what to return for integers, floats, names, numbers
// and strings.
extern const Klex_TokenDefs kPdfTokenDefs = {
    kPdfInteger, kPdfFloat,  kPdfName,
    kPdfNumber,  kPdfString, static_cast<int32_t>(sizeof kPdfKeywords / sizeof kPdfKeywords[0]),
    kPdfKeywords};
extern const Klex_ParserTables kPdfTables;

namespace {

// The file a definition source names: rooted or existing as given, else
// the first search-list folder that holds it.
std::string Locate(const Ktxt_TChar *source, const void *searchList) {
  std::string name = basalt_impl::ToOs(source);
  std::error_code ec;
  // An existing path relative to the current folder wins over the search list.
  if (name.empty() || name[0] == '/' || std::filesystem::exists(name, ec)) return name;
  for (auto *n = static_cast<const SearchNode *>(searchList); n; n = n->next) {
    // Folders in the list may contain variables or other forms that need expanding, so this is
    // done before the name is joined on.
    Ktxt_TChar *dir = kstr_PathExpand(n->path, nullptr, 0);
    std::string candidate = basalt_impl::ToOs(dir) + "/" + name;
    kmsc_HeapFree(dir);
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  // Nothing was found, so the name goes back unchanged and the later open failure reports it as
  // the caller wrote it.
  return name;
}

}  // namespace

extern "C" {

// Returns a category that the caller owns, or null. Null alone does not mean failure, since a
// marker file also gives it; only the report tells the two apart.
Kpmg_Category *kpmg_Parse(int sourceKind, const void *source, const struct _kfio_SearchList *searchList,
                          Kerr_ErrorReport **err) {
  ClearSlot(err);
  // A file is opened as a file source along the search list, which also
  // serves its '@' includes; reports name it by the path found.
  TString where;
  if (sourceKind == KLEX_SOURCE_FILE && source) {
    where = kpmg_lang::FromUtf8(Locate(static_cast<const Ktxt_TChar *>(source), searchList));
    // The source now points into where, which is declared outside this block so that it outlives
    // the parse.
    source = where.c_str();
  }
  Kerr_ErrorReport *failure = nullptr;
  Kpmg_Category *result = nullptr;
  // The address of result goes in as the user argument, and kpmg_LocalDataFree fills it when the
  // parse finishes.
  kpmg_lang::Parse(&kPdfTables, &result, sourceKind, source, searchList, false, &failure);
  if (failure) {
    // The finish step hands over its result even when the parse fails, so a category may have to
    // be freed here.
    CategoryFree(result);
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_Parse"), 1, 2, failure, KTXT_T("KPMG: Error return from klex_Parse!"));
    else kerr_DeleteErrorReportEx(&failure);
    return nullptr;
  }
  return result;
}

// Adds the directory's definitions to the end of the caller's list. Only bad arguments reach err;
// a file that fails is printed and skipped, so the others still load.
void kpmg_LoadPDFs(const Ktxt_TChar *directory, Kpmg_Category **list, const struct _kfio_SearchList *searchList,
                   Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("CategoryListCreateFromDirScan");
  Kerr_ErrorReport *scan = nullptr;
  if (!directory || !*directory) {
    scan = kerr_CreateErrorReport(fn, 1504, 2, nullptr, KTXT_T("kfnp_FileNameLengthX failed"));
  } else if (!list) {
    scan = kerr_CreateErrorReport(fn, 1510, 2, nullptr, KTXT_T("Args"));
  }
  if (!scan) {
    Ktxt_TChar *expanded = kstr_PathExpand(directory, nullptr, 0);
    const std::string dir = basalt_impl::ToOs(expanded ? expanded : directory);
    kmsc_HeapFree(expanded);
    std::vector<std::string> files;
    std::error_code ec;
    // With an error code the iterator does not throw, so a directory that cannot be opened simply
    // yields no files.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path &path = it->path();
      if (path.extension() == ".pdf" && it->is_regular_file(ec)) files.push_back(path.filename().string());
    }
    // Directory order is unspecified; sorting fixes the order of the categories, and which file
    // wins when two names differ only in case.
    std::sort(files.begin(), files.end());
    Kpmg_Category **tail = list;
    while (*tail) tail = &(*tail)->next;
    for (const std::string &file : files) {
      // Drops the four characters of ".pdf", so colors.pdf gives colors.
      const TString base = kpmg_lang::FromUtf8(file.substr(0, file.size() - 4));
      bool known = false;
      // Searches the whole list, including categories added earlier in this loop. A match on name
      // or title, ignoring case, skips the file before it is parsed.
      for (Kpmg_Category *c = *list; c; c = c->next)
        if (kstr_Eqic(c->name, base.c_str()) || kstr_Eqic(c->title, base.c_str())) known = true;
      if (known) continue;
      std::string path = dir;
      path += '/';
      path += file;
      const TString full = kpmg_lang::FromUtf8(path);
      Kerr_ErrorReport *parse = nullptr;
      Kpmg_Category *c = kpmg_Parse(0, full.c_str(), searchList, &parse);
      if (parse) {
        PrintAndFree(kerr_CreateErrorReport(fn, 1542, 0, parse, KTXT_T("kpmg_Parse failed")), parse);
        continue;
      }
      if (!c) continue;
      c->name = Dup(base);
      // A definition without a title clause is shown under its file name.
      if (!c->title) c->title = Dup(base);
      if (!c->name || !c->title) {
        PrintAndFree(kerr_CreateErrorReport(fn, 1555, 2, nullptr, KTXT_T("kstr_Duplicate failed")));
        CategoryFree(c);
        continue;
      }
      *tail = c;
      tail = &c->next;
    }
  }
  // The argument error becomes the cause of the report given to the caller, or is deleted when the
  // caller passed no slot.
  if (scan) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_LoadPDFs"), 1703, 2, scan,
                                    KTXT_T("CategoryListCreateFromDirScan failed"));
    else kerr_DeleteErrorReportEx(&scan);
  }
}

}  // extern "C"
