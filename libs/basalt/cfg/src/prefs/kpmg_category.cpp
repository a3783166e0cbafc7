// Category lists of the preference manager: find, match, filter, copy,
// remove and free; the value rules (put, copy out, default test, reset);
// get and put by name; callback lists; preference records.
//
// Value slots: a put at level 4 or 5 writes the pending slot, any other
// level the main slot. The effective value is the pending one while its
// state is not 0; every read goes through it. Warnings and errors of a put
// leave the parameter and both states untouched.
#include "kpmg.h"
#include "kpmg_internal.h"

#include "kmsc.h"
#include "kstr.h"

#include <unistd.h>
#include <cerrno>
#include <cmath>

namespace kpmg_internal {

// Holds the value and list logic for categories, which are linked lists of parameters. By-name
// calls go through FindFor, which searches the categories and then the parameters of the match,
// and then act on the parameter found. ParameterValuePut converts and checks a new value before it
// changes anything, while reads go through Effective to pick the slot in force. Copies are deep
// and all-or-nothing: partly built objects are linked up early so that the normal free functions
// can release them. This relies on kmsc_HeapMalloc returning zeroed memory, since unset pointers
// and list ends are not written.
int32_t ProcessId() { return static_cast<int32_t>(getpid()); }

// Truncates toward zero like a cast, but a value outside 32 bits (read from a
// file) saturates and NaN gives 0 instead of being undefined.
int32_t TruncateToInt32(double v) {
  // NaN must be caught first: it fails both range tests below and would otherwise reach the cast.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Channels are on a 0 to 255 scale and alpha is set to 255. The values 255, 51 and 0 give
// 0xFF3300FF. Bytes are joined without masking, so channels need to be in range.
uint32_t PackRgb(double r, double g, double b) {
  const uint32_t ri = static_cast<uint32_t>(TruncateToInt32(r));
  const uint32_t gi = static_cast<uint32_t>(TruncateToInt32(g));
  const uint32_t bi = static_cast<uint32_t>(TruncateToInt32(b));
  return ((ri * 256u | gi) * 256u | bi) * 256u | 255u;
}

// Replaces only the lowest byte: 0xFF3300FF with alpha 128 becomes 0xFF330080. Alpha is masked, so
// it cannot disturb the colour bytes.
uint32_t WithAlpha(uint32_t packed, double alpha) {
  return (packed & 0xFFFFFF00u) | (static_cast<uint32_t>(TruncateToInt32(alpha)) & 0xFFu);
}

namespace {

bool IsText(int32_t type) { return type == KPMG_STRING || type == KPMG_ENUM; }

// Only text types own memory, so the type passed must be the one the value was stored under. The
// pointer is cleared to make a second call harmless.
void FreeValue(int32_t type, Kpmg_Value *v) {
  if (IsText(type)) {
    kmsc_HeapFree(v->text);
    v->text = nullptr;
  }
}

// A copy of a value of the type; false when a present text cannot be copied.
bool CopyValue(int32_t type, const Kpmg_Value &from, Kpmg_Value *to) {
  *to = Kpmg_Value{};
  if (IsText(type)) {
    if (!from.text) return true;
    to->text = kstr_Duplicate(from.text);
    return to->text != nullptr;
  }
  if (type == KPMG_NUMBER) to->number = from.number;
  else to->word = from.word;
  return true;
}

// Two nulls are equal, but null and an empty text are not. A put from one to the other therefore
// counts as a change.
bool TextEqual(const Ktxt_TChar *a, const Ktxt_TChar *b) {
  if (!a || !b) return a == b;
  return ktxt_Text_strcmp(a, b) == 0;
}

// Returns a reference into the parameter, not a copy, so it must not be used after the slot it
// points to has been freed or replaced.
const Kpmg_Value &Effective(const Kpmg_Parameter *p) { return p->pendingState != 0 ? p->pending : p->value; }

// On failure *ok becomes false and the part copied so far is still returned, so the caller has to
// free it. *ok is never set to true here, which lets ParameterCopy gather several results in one
// flag.
Kpmg_EnumItem *ItemsCopy(const Kpmg_EnumItem *items, bool *ok) {
  Kpmg_EnumItem *first = nullptr, **tail = &first;
  for (; items; items = items->next) {
    auto *item = static_cast<Kpmg_EnumItem *>(kmsc_HeapMalloc(sizeof(Kpmg_EnumItem)));
    if (!item) {
      *ok = false;
      break;
    }
    item->value = kstr_Duplicate(items->value);
    item->label = kstr_Duplicate(items->label);
    *tail = item;
    tail = &item->next;
    // Tested after the item has been linked, so a half-filled last item is released together with
    // the list.
    if ((items->value && !item->value) || (items->label && !item->label)) {
      *ok = false;
      break;
    }
  }
  return first;
}

void ItemsFree(Kpmg_EnumItem *items) {
  while (items) {
    Kpmg_EnumItem *next = items->next;
    kmsc_HeapFree(items->value);
    kmsc_HeapFree(items->label);
    kmsc_HeapFree(items);
    items = next;
  }
}

const Ktxt_TChar *OrNull(const Ktxt_TChar *t) { return t ? t : KTXT_T("<Null>"); }

}  // namespace

// Also serves as the clean-up for a half-built ParameterCopy, so null fields have to be acceptable
// throughout.
void ParameterFree(Kpmg_Parameter *p) {
  if (!p) return;
  kmsc_HeapFree(p->name);
  kmsc_HeapFree(p->label);
  kmsc_HeapFree(p->description);
  // With an unknown type there is no telling whether the slots hold owned text, so the values and
  // type details are left alone. The names, callbacks and the parameter itself are still released.
  if (p->type > KPMG_COLOR) {
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("ParameterFree"), 664, 2, nullptr,
                                        KTXT_T("Unknown parameter type (%ld)"), p->type));
  } else {
    FreeValue(p->type, &p->value);
    FreeValue(p->type, &p->pending);
    FreeValue(p->type, &p->defaultValue);
    // The string, boolean and enum details are freed whatever the type is, so those a type does
    // not use must be null.
    kstr_StringListDelete(p->string.typeFilters, nullptr);
    kmsc_HeapFree(p->boolean.trueWord);
    kmsc_HeapFree(p->boolean.falseWord);
    ItemsFree(p->items);
  }
  for (Kpmg_CallbackNode *n = p->callbacks; n;) {
    Kpmg_CallbackNode *next = n->next;
    kmsc_HeapFree(n);
    n = next;
  }
  kmsc_HeapFree(p);
}

// Returns a deep copy, or null if any allocation failed. Both slots and their states are copied,
// so a pending change stays pending in the copy. Callbacks are not copied.
Kpmg_Parameter *ParameterCopy(const Kpmg_Parameter *src) {
  auto *p = static_cast<Kpmg_Parameter *>(kmsc_HeapMalloc(sizeof(Kpmg_Parameter)));
  if (!p) return nullptr;
  bool ok = true;
  // An unknown type becomes 0, which owns no text, so that the copy can be freed without the
  // unknown-type report.
  p->type = src->type <= KPMG_COLOR ? src->type : 0;
  auto dup = [&ok](const Ktxt_TChar *t) {
    Ktxt_TChar *d = kstr_Duplicate(t);
    if (t && !d) ok = false;
    return d;
  };
  p->name = dup(src->name);
  p->label = dup(src->label);
  p->description = dup(src->description);
  // CopyValue stands before ok so that it runs even after an earlier failure. It resets its target
  // first, which leaves every slot fit for ParameterFree.
  ok = CopyValue(p->type, src->value, &p->value) && ok;
  ok = CopyValue(p->type, src->pending, &p->pending) && ok;
  ok = CopyValue(p->type, src->defaultValue, &p->defaultValue) && ok;
  p->valueState = src->valueState;
  p->pendingState = src->pendingState;
  p->readOnly = src->readOnly;
  p->hidden = src->hidden;
  switch (p->type) {
    case KPMG_STRING:
      p->string.maxLength = src->string.maxLength;
      p->string.hasMaxLength = src->string.hasMaxLength;
      p->string.expand = src->string.expand;
      p->string.multiline = src->string.multiline;
      break;
    case KPMG_NUMBER: p->number = src->number; break;
    case KPMG_BOOLEAN:
      p->boolean.trueWord = dup(src->boolean.trueWord);
      p->boolean.falseWord = dup(src->boolean.falseWord);
      break;
    case KPMG_ENUM: p->items = ItemsCopy(src->items, &ok); break;
    default: break;
  }
  if (!ok) {
    ParameterFree(p);
    return nullptr;
  }
  return p;
}

// Does not look at next or at origin links held by other categories. Callers must unlink the
// category first.
void CategoryFree(Kpmg_Category *c) {
  if (!c) return;
  kmsc_HeapFree(c->name);
  kmsc_HeapFree(c->title);
  for (Kpmg_ParameterNode *n = c->parameters; n;) {
    Kpmg_ParameterNode *next = n->next;
    ParameterFree(n->parameter);
    kmsc_HeapFree(n);
    n = next;
  }
  kmsc_HeapFree(c);
}

// Appends at the end, so the list keeps the order of registration. Duplicates are not checked:
// adding the same function twice gives two entries.
bool CallbackListInsert(Kpmg_CallbackNode **list, int32_t id, Kpmg_CallbackFunction function, void *data) {
  if (!list) {
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("CallbackListInsert"), 394, 2, nullptr, KTXT_T("Args")));
    return false;
  }
  auto *node = static_cast<Kpmg_CallbackNode *>(kmsc_HeapMalloc(sizeof(Kpmg_CallbackNode)));
  if (!node) {
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("CallbackListInsert"), 397, 2, nullptr, KTXT_T("kmsc_New failed")));
    return false;
  }
  node->id = id;
  node->function = function;
  node->data = data;
  while (*list) list = &(*list)->next;
  *list = node;
  return true;
}

// Works in three steps: convert and check the input into newValue, swap it into the target slot if
// it differs, then update the states. Each rejection returns before the second step. The given
// text is copied, so the caller keeps ownership of it.
void ParameterValuePut(Kpmg_Parameter *p, int32_t kind, Kpmg_Value *given, int32_t level, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const bool pendingTarget = level == 4 || level == 5;
  Kpmg_Value *target = pendingTarget ? &p->pending : &p->value;
  // Used only in messages, to name the value that stays in force after a rejection. It may refer
  // to the slot that is freed further down.
  const Kpmg_Value &inUse = Effective(p);
  const Ktxt_TChar *fn = KTXT_T("ParameterValuePut");
  bool changed = false;
  Kpmg_Value newValue{};
  switch (p->type) {
    case KPMG_STRING: {
      if (kind != KPMG_STRING) {
        if (err) *err = kerr_CreateErrorReport(fn, 965, 2, nullptr, KTXT_T("Parameter type mismatch"));
        return;
      }
      const Ktxt_TChar *text = given->text;
      // The limit is inclusive: with a maximum of 8, a text of 8 passes and one of 9 is refused
      // with severity 1.
      if (p->string.hasMaxLength && text && ktxt_Text_strlen(text) > static_cast<size_t>(p->string.maxLength)) {
        if (err)
          *err = kerr_CreateErrorReport(
              fn, 976, 1, nullptr, KTXT_T("String '%s' exceeds maximum length of %d for preference %s; using '%s'"),
              text, p->string.maxLength, p->name, inUse.text ? inUse.text : KTXT_T(""));
        return;
      }
      // Compared with the slot being written, not with the effective value. A null text is allowed
      // and empties the slot.
      changed = !TextEqual(target->text, text);
      if (changed && text) {
        newValue.text = kstr_Duplicate(text);
        if (!newValue.text) {
          if (err) *err = kerr_CreateErrorReport(fn, 982, 2, nullptr, KTXT_T("kstr_Duplicate failed"));
          return;
        }
      }
      break;
    }
    case KPMG_NUMBER: {
      double number;
      if (kind == KPMG_STRING) {
        // strtod leaves errno alone on success, so an old error code would make a valid "0" look
        // like a failed conversion.
        errno = 0;
        number = given->text ? ktxt_Text_strtod(given->text, nullptr) : 0.0;
        if (number == 0.0 && (errno != 0 || !given->text)) {
          if (err)
            *err = kerr_CreateErrorReport(fn, 1015, 2, nullptr,
                                          KTXT_T("Parameter conversion from string to number failed"));
          return;
        }
      } else if (kind == KPMG_NUMBER) {
        number = given->number;
      } else {
        if (err) *err = kerr_CreateErrorReport(fn, 1021, 2, nullptr, KTXT_T("Parameter type mismatch"));
        return;
      }
      // Both bounds are inclusive and nothing is clamped. With a range of 1 to 10, the value 10 is
      // stored, while 10.5 is refused and the old value stays.
      if (p->number.hasMinimum && number < p->number.minimum) {
        if (err)
          *err = kerr_CreateErrorReport(fn, 1032, 1, nullptr,
                                        KTXT_T("Value %lf is less than minimum value %lf for preference %s; using %lf"),
                                        number, p->number.minimum, p->name, inUse.number);
        return;
      }
      if (p->number.hasMaximum && number > p->number.maximum) {
        if (err)
          *err = kerr_CreateErrorReport(
              fn, 1042, 1, nullptr, KTXT_T("Value %lf is greater than maximum value %lf for preference %s; using %lf"),
              number, p->number.maximum, p->name, inUse.number);
        return;
      }
      changed = target->number != number;
      newValue.number = number;
      break;
    }
    case KPMG_BOOLEAN: {
      int32_t word;
      if (kind == KPMG_STRING) {
        const Ktxt_TChar *text = given->text;
        // True is tried before false, so a text that matches both gives 1. A text that matches
        // neither is refused instead of being taken as false.
        if (text && (kstr_Eqic(text, p->boolean.trueWord) || kstr_StringToBoolean(text))) {
          word = 1;
        } else if (text && kstr_Eqic(text, p->boolean.falseWord)) {
          word = 0;
        } else {
          if (err)
            *err = kerr_CreateErrorReport(fn, 1068, 1, nullptr,
                                          KTXT_T("Value '%s' is invalid for preference %s; using '%s'"),
                                          text ? text : KTXT_T(""), p->name,
                                          inUse.word ? OrNull(p->boolean.trueWord) : OrNull(p->boolean.falseWord));
          return;
        }
      } else if (kind == KPMG_BOOLEAN) {
        word = given->word;
      } else if (kind == KPMG_NUMBER) {
        // Any non-zero number is true. A plain cast would turn 0.5 into 0.
        word = given->number != 0.0 ? 1 : 0;
      } else {
        if (err) *err = kerr_CreateErrorReport(fn, 1084, 2, nullptr, KTXT_T("Parameter type mismatch"));
        return;
      }
      changed = target->word != word;
      newValue.word = word;
      break;
    }
    case KPMG_ENUM: {
      if (kind != KPMG_STRING && kind != KPMG_ENUM) {
        if (err) *err = kerr_CreateErrorReport(fn, 1101, 2, nullptr, KTXT_T("Parameter type mismatch"));
        return;
      }
      const Ktxt_TChar *text = given->text;
      bool known = false;
      // A null text never enters the loop and is refused as unknown. On a match the caller's
      // spelling is stored, not the one in the item list.
      for (const Kpmg_EnumItem *i = p->items; i && text; i = i->next)
        if (kstr_Eqic(i->value, text)) known = true;
      if (!known) {
        if (err)
          *err = kerr_CreateErrorReport(fn, 1118, 1, nullptr,
                                        KTXT_T("Value '%s' is invalid for preference %s; using '%s'"),
                                        text ? text : KTXT_T(""), p->name, target->text ? target->text : KTXT_T(""));
        return;
      }
      changed = !TextEqual(target->text, text);
      if (changed) {
        newValue.text = kstr_Duplicate(text);
        if (!newValue.text) {
          if (err) *err = kerr_CreateErrorReport(fn, 1129, 2, nullptr, KTXT_T("kstr_Duplicate failed"));
          return;
        }
      }
      break;
    }
    case KPMG_COLOR: {
      uint32_t color;
      if (kind == KPMG_NUMBER) {
        const double n = given->number;
        // Written as a negated range test so that NaN is refused as well. The number is the packed
        // colour: 4278190335 is 0xFF0000FF.
        if (!(n >= 0.0 && n <= 4294967295.0)) {
          if (err) *err = kerr_CreateErrorReport(fn, 993, 2, nullptr, KTXT_T("Invalid color specified: %lf"), n);
          return;
        }
        color = static_cast<uint32_t>(n);
      } else if (kind == KPMG_COLOR) {
        color = given->color;
      } else {
        if (err) *err = kerr_CreateErrorReport(fn, 1000, 2, nullptr, KTXT_T("Parameter type mismatch"));
        return;
      }
      changed = target->color != color;
      newValue.color = color;
      break;
    }
    default:
      if (err)
        *err =
            kerr_CreateErrorReport(fn, 1139, 2, nullptr, KTXT_T("Unable to set value for parameter type %ld"), p->type);
      return;
  }
  // The new text was duplicated before the old one is freed here, so the input may point into one
  // of this parameter's own slots.
  if (changed) {
    FreeValue(p->type, target);
    *target = newValue;
  }
  // Recorded even if the value did not change, because the state is what makes Effective choose
  // the pending slot.
  if (pendingTarget) {
    p->pendingState = level;
  } else {
    // A main put drops any pending value, which would otherwise hide the new one. With "a" in the
    // main slot and "b" pending, putting "c" at level 3 leaves "c" in the main slot, nothing
    // pending and valueState 3.
    if (p->pendingState != 0) {
      FreeValue(p->type, &p->pending);
      p->pending = Kpmg_Value{};
    }
    p->pendingState = 0;
    // Putting the value a default-state parameter already has keeps it marked as default.
    // Otherwise the level becomes the new state.
    if (!(p->valueState == KPMG_STATE_DEFAULT && !changed)) p->valueState = level;
  }
}

}  // namespace kpmg_internal

using namespace kpmg_internal;

extern "C" {

// All names are tried before any title. If the first category has the title "B" and the second has
// the name "B", a search for "B" returns the second.
Kpmg_Category *kpmg_MatchCategory(Kpmg_Category *list, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!name) return nullptr;
  for (Kpmg_Category *c = list; c; c = c->next)
    if (kstr_Eqic(c->name, name)) return c;
  for (Kpmg_Category *c = list; c; c = c->next)
    if (kstr_Eqic(c->title, name)) return c;
  return nullptr;
}

// Returns the parameter inside the list, not a copy, so the pointer is valid only until its
// category is freed. Only the first matching category is searched.
Kpmg_Parameter *kpmg_CategoryListFindParameterInCategory(Kpmg_Category *list, const Ktxt_TChar *category,
                                                         const Ktxt_TChar *parameter) {
  Kpmg_Category *c = kpmg_MatchCategory(list, category, nullptr);
  if (!c || !parameter) return nullptr;
  for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next)
    if (n->parameter && kstr_Eqic(n->parameter->name, parameter)) return n->parameter;
  return nullptr;
}

// Returns the address of the null pointer that ends the list, so that storing a category through
// it appends. For an empty list that is first itself.
Kpmg_Category **kpmg_ListTail(Kpmg_Category **first) {
  if (!first) return nullptr;
  while (*first) first = &(*first)->next;
  return first;
}

void kpmg_FreeCategoryList(Kpmg_Category **list, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!list) return;
  // The head is taken and the caller's pointer cleared before anything is freed, so the caller is
  // not left with a dangling list.
  Kpmg_Category *c = *list;
  *list = nullptr;
  while (c) {
    Kpmg_Category *next = c->next;
    CategoryFree(c);
    c = next;
  }
}

// Matches names only, unlike kpmg_MatchCategory, and removes just the first match. A name that is
// not found is no error.
void kpmg_RemoveCategory(const Ktxt_TChar *name, Kpmg_Category **list, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!list || !name) return;
  for (Kpmg_Category **at = list; *at; at = &(*at)->next) {
    if (kstr_Eqic((*at)->name, name)) {
      Kpmg_Category *gone = *at;
      *at = gone->next;
      CategoryFree(gone);
      return;
    }
  }
}

// lists is an array of list heads ended by a null entry. The source may come from any of them, the
// first match winning, but the copy always goes into lists[0] and replaces a category there that
// already has the new name.
Kpmg_Category *kpmg_CopyCategory(Kpmg_Category ***lists, const Ktxt_TChar *source, const Ktxt_TChar *newName,
                                 Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!lists || !lists[0] || !source || !newName) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("kpmg_CopyCategory"), 1960, 2, nullptr, KTXT_T("Args"));
    return nullptr;
  }
  Kpmg_Category *from = nullptr;
  for (int i = 0; lists[i] && !from; ++i) from = kpmg_MatchCategory(*lists[i], source, nullptr);
  if (!from) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_CopyCategory"), 1967, 2, nullptr, KTXT_T("Nonexistent category %s"),
                                    source);
    return nullptr;
  }
  // The source may be the category that the new one replaces: copy first,
  // then remove the old one, so that a device copied onto itself survives.
  auto *copy = static_cast<Kpmg_Category *>(kmsc_HeapMalloc(sizeof(Kpmg_Category)));
  bool ok = copy != nullptr;
  if (ok) {
    copy->name = kstr_Duplicate(newName);
    // Remembers which category the copy was made from. The replacement step below must fix this
    // link if that category is about to be freed.
    copy->origin = from;
    ok = copy->name != nullptr;
    Kpmg_ParameterNode **tail = &copy->parameters;
    for (Kpmg_ParameterNode *n = from->parameters; n && ok; n = n->next) {
      auto *node = static_cast<Kpmg_ParameterNode *>(kmsc_HeapMalloc(sizeof(Kpmg_ParameterNode)));
      if (!node) {
        ok = false;
        break;
      }
      *tail = node;
      // The node is linked in before its parameter is copied, so CategoryFree can release it on
      // failure; ParameterFree accepts the null parameter.
      tail = &node->next;
      node->parameter = ParameterCopy(n->parameter);
      if (!node->parameter) ok = false;
    }
  }
  if (!ok) {
    // Nothing in the lists has been touched yet, so a failed copy leaves them as they were.
    // CategoryFree accepts a null copy.
    CategoryFree(copy);
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_CopyCategory"), 1978, 2, nullptr, KTXT_T("Trouble copying %s to %s"),
                                    source, newName);
    return nullptr;
  }
  Kpmg_Category **first = lists[0];
  for (Kpmg_Category **at = first; *at; at = &(*at)->next) {
    if (kstr_Eqic((*at)->name, newName)) {
      // Before the old category is freed, every link to it moves on to its own origin. If "x" came
      // from "t" and is copied onto itself, the new "x" has origin "t", and so do categories that
      // were copied from the old "x".
      Kpmg_Category *gone = *at;
      if (gone == from) {
        // Replacing the source itself: the copy keeps the source's origin.
        copy->origin = from->origin;
      }
      *at = gone->next;
      // Categories copied from the removed one lose their origin link.
      for (int i = 0; lists[i]; ++i)
        for (Kpmg_Category *c = *lists[i]; c; c = c->next)
          if (c->origin == gone) c->origin = gone->origin;
      if (copy->origin == gone) copy->origin = gone->origin;
      CategoryFree(gone);
      break;
    }
  }
  // The end is looked up only after the removal, because the freed category may have been the last
  // in the list.
  Kpmg_Category **tail = first;
  while (*tail) tail = &(*tail)->next;
  *tail = copy;
  return copy;
}

// Builds a separate list of deep copies, which the caller releases with kpmg_FreeCategoryList. A
// category is included with just its matching parameters. If none match but its title does, all
// its parameters are included. Null with an empty err means that nothing matched or an argument
// was null.
Kpmg_Category *kpmg_FilterCategoryList(Kpmg_Category **list, const Ktxt_TChar *text, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Category *result = nullptr, **tail = &result;
  if (!list || !text) return nullptr;
  for (Kpmg_Category *c = *list; c; c = c->next) {
    Kpmg_ParameterNode *collected = nullptr, **ctail = &collected;
    bool failed = false;
    for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next) {
      Kpmg_Parameter *p = n->parameter;
      if (!p || p->hidden) continue;
      if (!(p->label && kstr_SubStringic(p->label, text)) && !(p->name && kstr_SubStringic(p->name, text))) continue;
      auto *node = static_cast<Kpmg_ParameterNode *>(kmsc_HeapMalloc(sizeof(Kpmg_ParameterNode)));
      if (!node || !(node->parameter = ParameterCopy(p))) {
        kmsc_HeapFree(node);
        failed = true;
        break;
      }
      *ctail = node;
      ctail = &node->next;
    }
    const bool titleMatches = c->title && kstr_SubStringic(c->title, text);
    // A failed copy must not be skipped as a non-match, so it goes on to the common clean-up
    // below.
    if (!failed && !collected && !titleMatches) continue;
    auto *copy = static_cast<Kpmg_Category *>(kmsc_HeapMalloc(sizeof(Kpmg_Category)));
    // The copy carries the source's title as its name, so lookups by name in the filtered list use
    // the title text.
    if (copy) copy->name = kstr_Duplicate(c->title);
    if (!failed && copy && !collected) {
      for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next) {
        auto *node = static_cast<Kpmg_ParameterNode *>(kmsc_HeapMalloc(sizeof(Kpmg_ParameterNode)));
        if (!node || !(node->parameter = ParameterCopy(n->parameter))) {
          kmsc_HeapFree(node);
          failed = true;
          break;
        }
        *ctail = node;
        ctail = &node->next;
      }
    }
    // Attached before the failure test, so that CategoryFree releases the collected parameters
    // along with the copy.
    if (copy) copy->parameters = collected;
    if (failed || !copy || (c->title && !copy->name)) {
      if (copy) CategoryFree(copy);
      else {
        // Without a category to own them, the collected nodes have to be released one by one.
        Kpmg_Category tmp{};
        tmp.parameters = collected;
        for (Kpmg_ParameterNode *n = tmp.parameters; n;) {
          Kpmg_ParameterNode *next = n->next;
          ParameterFree(n->parameter);
          kmsc_HeapFree(n);
          n = next;
        }
      }
      // The results of earlier categories are dropped too, so the caller gets either the full list
      // or null.
      kpmg_FreeCategoryList(&result, nullptr);
      if (err) *err = kerr_CreateErrorReport(KTXT_T("kpmg_FilterCategoryList"), 1, 2, nullptr, KTXT_T("No memory"));
      return nullptr;
    }
    *tail = copy;
    tail = &copy->next;
  }
  return result;
}

// Returns the type on success and 0 on failure, which includes a string or enum whose effective
// text is null. A returned text is a new copy that the caller must free.
int32_t kpmg_ParameterValueCopy(const Kpmg_Parameter *p, Kpmg_Value *out) {
  if (!p || !out) return 0;
  const Kpmg_Value &v = Effective(p);
  switch (p->type) {
    case KPMG_STRING:
    case KPMG_ENUM:
      if (!v.text) return 0;
      out->text = kstr_Duplicate(v.text);
      return out->text ? p->type : 0;
    case KPMG_NUMBER: out->number = v.number; return p->type;
    case KPMG_BOOLEAN:
    // Colours are copied through word as well, which relies on word and color sharing storage in
    // Kpmg_Value.
    case KPMG_COLOR: out->word = v.word; return p->type;
    default: return 0;
  }
}

// Judges the effective value: a pending value equal to the default gives 1 even when the main
// value differs.
int32_t kpmg_ParameterValueIsDefault(const Kpmg_Parameter *p) {
  if (!p) return 0;
  const Kpmg_Value &v = Effective(p);
  switch (p->type) {
    case KPMG_STRING:
    case KPMG_ENUM: return TextEqual(v.text, p->defaultValue.text) ? 1 : 0;
    case KPMG_NUMBER: return v.number == p->defaultValue.number ? 1 : 0;
    default: return v.word == p->defaultValue.word ? 1 : 0;
  }
}

// Writes the default into the pending slot and leaves the main value alone. The pending state
// makes reads return the default at once, while a later put to the main slot discards it.
void kpmg_ParameterValueReset(Kpmg_Parameter *p) {
  if (!p) return;
  if (IsText(p->type)) {
    kmsc_HeapFree(p->pending.text);
    p->pending.text = kstr_Duplicate(p->defaultValue.text);
  } else {
    p->pending = p->defaultValue;
  }
  p->pendingState = KPMG_STATE_PENDING_COMMIT;
}

// Looks for state 5 in either slot. A put at level 5 leaves that number in pendingState and so
// counts as unsaved; a put at level 4 does not.
int32_t kpmg_PreferenceChangesUnsaved(Kpmg_Category *list) {
  for (Kpmg_Category *c = list; c; c = c->next)
    for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next)
      if (n->parameter && (n->parameter->valueState == 5 || n->parameter->pendingState == 5)) return 1;
  return 0;
}

// Copes with a null record, so the public functions need not test it themselves. They return as
// soon as it gives null, with the report already in err.
static Kpmg_Parameter *FindFor(Kpmg_Category *list, const Kpmg_Preference *r, const Ktxt_TChar *fn, int32_t number,
                               Kerr_ErrorReport **err) {
  Kpmg_Parameter *p = r ? kpmg_CategoryListFindParameterInCategory(list, r->category, r->parameter) : nullptr;
  if (!p && err)
    *err =
        kerr_CreateErrorReport(fn, number, 2, nullptr, KTXT_T("CategoryListFindParameterInCategory failed for %s.%s"),
                               r ? OrNull(r->category) : KTXT_T("<Null>"), r ? OrNull(r->parameter) : KTXT_T("<Null>"));
  return p;
}

// On success the record receives its own copy of the value, and the caller must free a text in it.
// The previous value in the record is overwritten without being freed. On failure the record is
// unchanged.
void kpmg_GetPreference(Kpmg_Category *list, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Parameter *p = FindFor(list, r, KTXT_T("kpmg_GetPreference"), 1834, err);
  if (!p) return;
  Kpmg_Value v{};
  const int32_t type = kpmg_ParameterValueCopy(p, &v);
  if (type == 0) {
    if (err)
      *err =
          kerr_CreateErrorReport(KTXT_T("kpmg_GetPreference"), 1838, 2, nullptr, KTXT_T("ParameterValueCopy failed"));
    return;
  }
  r->value = v;
  r->type = type;
  // Reports the state of the slot the value was read from.
  r->level = p->pendingState != 0 ? p->pendingState : p->valueState;
}

void kpmg_PutPreference(Kpmg_Category *list, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Parameter *p = FindFor(list, r, KTXT_T("kpmg_PutPreference"), 1868, err);
  if (!p) return;
  Kerr_ErrorReport *inner = nullptr;
  // A record without a level is treated as level 3, a write to the main slot.
  ParameterValuePut(p, r->type, &r->value, r->level == 0 ? 3 : r->level, &inner);
  if (inner) {
    // The detailed report becomes the cause of an outer one of severity 2, even if it was only a
    // warning of severity 1. Without a slot to take it, it is deleted here.
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_PutPreference"), 1877, 2, inner,
                                    KTXT_T("ParameterValuePut failed for %s"), OrNull(r->category));
    else kerr_DeleteErrorReportEx(&inner);
  }
}

// The returned report is the same object as *err, so it must be freed only once. With a null err
// the report is deleted and null is returned, which looks the same as success.
Kerr_ErrorReport *kpmg_AddCallback(Kpmg_Category *list, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *local = nullptr;
  Kpmg_Parameter *p = FindFor(list, r, KTXT_T("kpmg_AddCallback"), 1749, &local);
  if (p && !CallbackListInsert(&p->callbacks, r->processId, r->callback, r->callbackData))
    local = kerr_CreateErrorReport(KTXT_T("kpmg_AddCallback"), 1756, 2, nullptr, KTXT_T("CallbackListInsert failed"));
  if (err) *err = local;
  else kerr_DeleteErrorReportEx(&local);
  return err ? *err : nullptr;
}

void kpmg_RemoveCallback(Kpmg_Category *list, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Parameter *p = FindFor(list, r, KTXT_T("kpmg_RemoveCallback"), 1796, err);
  if (!p) return;
  // Walks by the address of each link, so the first entry needs no special case. After a removal
  // at stays put, since it already leads to the next entry; this also catches duplicates that
  // stand side by side.
  for (Kpmg_CallbackNode **at = &p->callbacks; *at;) {
    Kpmg_CallbackNode *n = *at;
    // Process id, function and data must all match. No match at all is not an error.
    if (n->id == r->processId && n->function == r->callback && n->data == r->callbackData) {
      *at = n->next;
      kmsc_HeapFree(n);
    } else {
      at = &n->next;
    }
  }
}

// Returns the parameter's own list, not a copy. The caller must not free it, and
// kpmg_RemoveCallback may free nodes the caller still holds.
Kpmg_CallbackNode *kpmg_GetCallbackList(Kpmg_Category *list, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Parameter *p = FindFor(list, r, KTXT_T("kpmg_GetCallbackList"), 1910, err);
  return p ? p->callbacks : nullptr;
}

// Returns a record that owns all its strings, to be freed with kpmg_PreferenceFree. The callback
// data pointer is shared with the source, not copied. A type outside the known range gives null,
// because the value could not be copied correctly.
Kpmg_Preference *kpmg_PreferenceDup(const Kpmg_Preference *r) {
  if (!r || r->type < 0 || r->type > KPMG_COLOR) return nullptr;
  auto *d = static_cast<Kpmg_Preference *>(kmsc_HeapMalloc(sizeof(Kpmg_Preference)));
  if (!d) return nullptr;
  bool ok = true;
  auto dup = [&ok](const Ktxt_TChar *t) {
    Ktxt_TChar *c = kstr_Duplicate(t);
    if (t && !c) ok = false;
    return c;
  };
  d->text = dup(r->text);
  d->category = dup(r->category);
  d->parameter = dup(r->parameter);
  d->type = r->type;
  if (IsText(r->type)) d->value.text = dup(r->value.text);
  else if (r->type == KPMG_NUMBER) d->value.number = r->value.number;
  else if (r->type != 0) d->value.word = r->value.word;
  d->callback = r->callback;
  d->callbackData = r->callbackData;
  d->processId = r->processId;
  d->level = r->level;
  // The type was set before the value was copied, so kpmg_PreferenceFree knows whether there is a
  // value text to release.
  if (!ok) {
    kpmg_PreferenceFree(d);
    return nullptr;
  }
  return d;
}

// Meant for heap records such as those from kpmg_PreferenceDup. It frees the strings and the
// record itself, so a record on the stack or with borrowed strings must not be passed.
void kpmg_PreferenceFree(Kpmg_Preference *r) {
  if (!r) return;
  kmsc_HeapFree(r->text);
  kmsc_HeapFree(r->category);
  kmsc_HeapFree(r->parameter);
  if (IsText(r->type)) kmsc_HeapFree(r->value.text);
  kmsc_HeapFree(r);
}

}  // extern "C"
