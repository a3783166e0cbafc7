// The preference definition language (.pdf files) and the loader of a
// directory of definitions.
//
// A file is a list of header clauses (title, readonly / hideon / showon
// conditions) and then parameters of the form
//   name ("label") : default "description" [restriction] attributes ;
// A file whose first two tokens are '%' and pdf yields no category. The
// reader collects one parameter at a time in a Draft and builds the record
// when the parameter's ';' is reached, following the end-of-parameter rules
// (expand, boolean words, enumeration case).
#include "kpmg.h"
#include "kpmg_internal.h"
#include "kpmg_lang.h"

#include "kmsc.h"
#include "kstr.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

using kpmg_lang::IsChar;
using kpmg_lang::IsNumber;
using kpmg_lang::Tok;
using kpmg_lang::Token;
using kpmg_lang::TString;
using namespace kpmg_internal;

namespace {

// The search-list node layout {next, path} shared with the file layer.
struct SearchNode {
  SearchNode *next;
  Ktxt_TChar *path;
};

enum Kw {
  kNone, kPdf, kBoolean, kDefault, kDirectory, kEnums, kMin, kMax, kFilename, kMaxlength, kMultiline, kNewfile,
  kNocheck, kExpand, kTitle, kReadonly, kTypedef, kShowon, kHideon, kUnix, kPc
};

// Maps a name token to its keyword, or to kNone for any other token, so callers can test a
// lookahead without checking its kind. The whole word must match: "min" is kMin, while "minimum"
// is a plain name.
Kw Keyword(const Token &t) {
  if (t.kind != Tok::Name) return kNone;
  static const struct {
    const char *word;
    Kw kw;
  } kWords[] = {{"pdf", kPdf},           {"boolean", kBoolean},   {"default", kDefault}, {"directory", kDirectory},
                {"enums", kEnums},       {"min", kMin},           {"max", kMax},         {"filename", kFilename},
                {"maxlength", kMaxlength}, {"multiline", kMultiline}, {"newfile", kNewfile}, {"nocheck", kNocheck},
                {"expand", kExpand},     {"title", kTitle},       {"readonly", kReadonly}, {"typedef", kTypedef},
                {"showon", kShowon},     {"hideon", kHideon},     {"unix", kUnix},       {"pc", kPc}};
  for (const auto &w : kWords) {
    const char *p = w.word;
    size_t i = 0;
    while (p[i] && i < t.text.size() && static_cast<char32_t>(t.text[i]) == static_cast<char32_t>(p[i])) ++i;
    if (!p[i] && i == t.text.size()) return w.kw;
  }
  return kNone;
}

bool IsPlainName(const Token &t) { return t.kind == Tok::Name && Keyword(t) == kNone; }

struct ParseFailure {
  Kerr_ErrorReport *report;  // null: the file yields no category without a report
};

// An architecture list read before a condition or a conditional default;
// entries may be absent (an unset variable).
using ArchList = std::optional<std::vector<std::optional<TString>>>;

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

// An absent list means no condition and holds. A present list holds when an entry equals the
// current architecture; an unset variable equals an absent entry, which is what pc adds in that
// case. A present but empty list matches nothing. The test consumes the list.
bool ArchCheck(ArchList &list) {
  if (!list) return true;
  const std::optional<TString> arch = ArchValue();
  bool holds = false;
  for (const auto &e : *list)
    if (e == arch) holds = true;
  list.reset();
  return holds;
}

void AppendUniq(ArchList &list, std::optional<TString> value) {
  if (!list) list.emplace();
  if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(std::move(value));
}

// Values gathered for one parameter while its clauses are read. The form of the default sets the
// type first, a restriction may turn a string into a boolean or enumeration, and later attributes
// check the type before they store. Finish uses the fields that belong to the final type.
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
  // Both are 0 when not given; filename sets fileSelection to 1 and directory to 2, newfile sets
  // fileCheck to 1 and nocheck to 2.
  int32_t fileSelection = 0, fileCheck = 0;
  std::vector<TString> typeFilters;
  double minimum = 0, maximum = 0;
  bool hasMinimum = false, hasMaximum = false;
  TString trueWord, falseWord;
  std::vector<std::pair<TString, TString>> items;
};

Ktxt_TChar *Dup(const TString &s) { return kstr_Duplicate(s.c_str()); }

// Prints a warning; parsing goes on unless the caller throws. The message serves as the format, so
// it needs exactly one %s, which name fills.
void Warn(const char *function, int32_t number, const char *message, const TString &name) {
  const TString fn = kpmg_lang::FromUtf8(function);
  const TString msg = kpmg_lang::FromUtf8(message);
  PrintAndFree(kerr_CreateErrorReport(fn.c_str(), number, 2, nullptr, msg.c_str(), name.c_str()));
}

// Recursive-descent reader with one token of lookahead: Run reads the headers and then parameters
// until the input ends. The clause loops stop at the first token they do not know and leave it for
// their caller. Errors leave by exception, and the destructor then disposes of the partial
// category.
class PdfReader {
 public:
  explicit PdfReader(kpmg_lang::Lexer &lex) : lex_(lex) {}

  // The category, or null for a marker file; throws ParseFailure.
  Kpmg_Category *Run() {
    if (IsChar(lex_.Peek(), '%')) {
      lex_.Next();
      if (Keyword(lex_.Peek()) == kPdf) return nullptr;
      Fail(lex_.Peek());
    }
    category_ = static_cast<Kpmg_Category *>(kmsc_HeapMalloc(sizeof(Kpmg_Category)));
    if (!category_) throw ParseFailure{kerr_CreateErrorReport(KTXT_T("kpmg_Parse"), 2, 2, nullptr, KTXT_T("No memory"))};
    // tail_ is the link that the next parameter fills, so appending keeps file order without
    // walking the list.
    tail_ = &category_->parameters;
    Headers();
    while (lex_.Peek().kind != Tok::End) Parameter();
    // Ownership passes to the caller; clearing the member keeps the destructor from freeing the
    // result.
    Kpmg_Category *done = category_;
    category_ = nullptr;
    return done;
  }

  ~PdfReader() { CategoryFree(category_); }

 private:
  [[noreturn]] void Fail(const Token &at) { throw ParseFailure{lex_.SyntaxError(at, "syntax error")}; }
  Token Expect(Tok kind) {
    Token t = lex_.Next();
    if (t.kind != kind) Fail(t);
    return t;
  }
  void ExpectChar(char c) {
    Token t = lex_.Next();
    if (!IsChar(t, c)) Fail(t);
  }

  void Headers() {
    for (;;) {
      const Kw kw = Keyword(lex_.Peek());
      if (kw == kTitle) {
        lex_.Next();
        Token s = Expect(Tok::String);
        ExpectChar(';');
        kmsc_HeapFree(category_->title);
        category_->title = Dup(s.text);
      } else if (kw == kReadonly || kw == kHideon || kw == kShowon) {
        Condition();
        ExpectChar(';');
      } else {
        return;
      }
      // The state after the headers becomes the default that Finish restores after each parameter.
      category_->readOnlyDefault = readOnly_;
      category_->hiddenDefault = hidden_;
    }
  }

  // Reads architectures up to the first token that cannot be one, such as ';' or another keyword.
  // No words at all give an absent list, which holds, so a bare readonly applies everywhere. The
  // word unix adds no entry but makes the list present.
  ArchList Archs() {
    ArchList list;
    for (;;) {
      const Token &t = lex_.Peek();
      const Kw kw = Keyword(t);
      if (kw == kUnix) {
        lex_.Next();
        if (!list) list.emplace();
      } else if (kw == kPc) {
        lex_.Next();
        AppendUniq(list, ArchValue());
      } else if (IsPlainName(t)) {
        AppendUniq(list, lex_.Next().text);
      } else if (t.kind == Tok::String && !defaultValueFollows_) {
        AppendUniq(list, lex_.Next().text);
      } else {
        return list;
      }
    }
  }

  // Updates the current read-only and hidden flags, for the whole file or for one parameter
  // depending on the caller. readonly and hideon can only set their flag, whereas showon writes it
  // either way: hideon followed by a showon that holds ends up visible, and a showon that does not
  // hold hides.
  void Condition() {
    const Kw kw = Keyword(lex_.Next());
    ArchList list = Archs();
    const bool holds = ArchCheck(list);
    if (kw == kReadonly) {
      if (holds) readOnly_ = 1;
    } else if (kw == kHideon) {
      if (holds) hidden_ = 1;
    } else {
      hidden_ = holds ? 0 : 1;
    }
  }

  double Number() {
    bool minus = false;
    if (IsChar(lex_.Peek(), '-')) {
      lex_.Next();
      minus = true;
    }
    Token t = lex_.Next();
    if (!IsNumber(t)) Fail(t);
    return minus ? -t.number : t.number;
  }

  bool NumberAhead() { return IsNumber(lex_.Peek()) || IsChar(lex_.Peek(), '-'); }

  // number [, number, number [, number]]: a plain number, or a colour.
  bool NumberOrColor(double *number, uint32_t *color) {
    *number = Number();
    // The first comma decides: 12 stays a plain number, while 255, 128, 0 is a colour with alpha
    // 255, and a fourth number replaces that alpha. Two numbers alone are a syntax error, because
    // a second comma is then required.
    if (!IsChar(lex_.Peek(), ',')) return false;
    lex_.Next();
    const double g = Number();
    ExpectChar(',');
    const double b = Number();
    double alpha = 255;
    if (IsChar(lex_.Peek(), ',')) {
      lex_.Next();
      alpha = Number();
    }
    *color = WithAlpha(PackRgb(*number, g, b), alpha);
    return true;
  }

  void Parameter() {
    Token name = lex_.Next();
    if (!IsPlainName(name)) Fail(name);
    Draft d;
    d.name = name.text;
    if (IsChar(lex_.Peek(), '(')) {
      lex_.Next();
      d.label = Expect(Tok::String).text;
      ExpectChar(')');
    }
    ExpectChar(':');
    // Default value.
    if (Keyword(lex_.Peek()) == kExpand) {
      lex_.Next();
      d.type = KPMG_STRING;
      d.text = Expect(Tok::String).text;
      d.expand = true;
    } else if (lex_.Peek().kind == Tok::String) {
      d.type = KPMG_STRING;
      d.text = lex_.Next().text;
    } else if (NumberAhead()) {
      double n;
      uint32_t c;
      if (NumberOrColor(&n, &c)) {
        d.type = KPMG_COLOR;
        d.color = c;
      } else {
        d.type = KPMG_NUMBER;
        d.number = n;
      }
    } else {
      Fail(lex_.Peek());
    }
    d.description = Expect(Tok::String).text;
    // The order matters: the restriction settles the final type, and the conditional defaults
    // among the attributes are checked against it.
    Restriction(d);
    Attributes(d);
    ExpectChar(';');
    Finish(d);
  }

  void Restriction(Draft &d) {
    const Kw kw = Keyword(lex_.Peek());
    if (kw == kBoolean) {
      lex_.Next();
      TString t = Expect(Tok::String).text;
      TString f = Expect(Tok::String).text;
      if (d.type != KPMG_STRING && d.type != KPMG_BOOLEAN) {
        Warn("Parsing an enum parameter list", 513, "Boolean declaration ignored for non-string type parameter, %s",
             d.name);
        // No report travels with this failure: the warning is already printed and the whole
        // category is dropped, so kpmg_Parse returns null without an error.
        throw ParseFailure{nullptr};
      }
      d.type = KPMG_BOOLEAN;
      d.trueWord = t;
      d.falseWord = f;
    } else if (kw == kMaxlength) {
      lex_.Next();
      // The number is read before the type test, so a clause that is ignored still leaves the
      // parser in step with the text.
      const double n = Number();
      if (d.type == KPMG_STRING) {
        d.hasMaxLength = true;
        d.maxLength = static_cast<int32_t>(n);
      } else {
        Warn("Parsing a maximum string length restriction clause", 494,
             "Maximum length ignored on non-KPMG_STRING type parameter, %s", d.name);
      }
    } else if (kw == kMin || kw == kMax) {
      // min may be followed by max but not the reverse: a min after max is left unread and then
      // fails where Parameter expects ';'.
      bool sawMin = false, sawMax = false;
      if (kw == kMin) {
        lex_.Next();
        const double n = Number();
        sawMin = true;
        if (d.type == KPMG_NUMBER) {
          d.hasMinimum = true;
          d.minimum = n;
        } else {
          Warn("Parsing a minimum value restriction clause", 543,
               "Minimum value restriction ignored on non-KPMG_NUMBER type parameter, %s", d.name);
        }
      }
      if (Keyword(lex_.Peek()) == kMax) {
        lex_.Next();
        const double n = Number();
        sawMax = true;
        if (d.type == KPMG_NUMBER) {
          d.hasMaximum = true;
          d.maximum = n;
        } else {
          Warn("Parsing a maximum value restriction clause", 557,
               "Maximum value restriction ignored on non-KPMG_NUMBER type parameter, %s", d.name);
        }
      }
      if (d.type == KPMG_NUMBER && sawMin && !sawMax) d.hasMaximum = false;
      if (d.type == KPMG_NUMBER && sawMax && !sawMin) d.hasMinimum = false;
    } else if (kw == kEnums) {
      lex_.Next();
      ExpectChar('{');
      if (d.type != KPMG_STRING && d.type != KPMG_ENUM) {
        Warn("Parsing an enum parameter list", 606, "Enum declaration ignored for non-string type parameter, %s",
             d.name);
        throw ParseFailure{nullptr};
      }
      d.type = KPMG_ENUM;
      d.items.clear();
      do {
        TString value = Expect(Tok::String).text;
        TString label = Expect(Tok::String).text;
        d.items.emplace_back(std::move(value), std::move(label));
      } while (lex_.Peek().kind == Tok::String);
      ExpectChar('}');
    }
  }

  // Reads an optional architecture list and a value, and stores the value if the list holds. A
  // later clause that holds overwrites an earlier one, so the last match wins.
  void ConditionalDefault(Draft &d) {
    lex_.Next();  // default
    // A string directly before the value's end is the value, not an
    // architecture: the value is followed by ';' or the next attribute.
    defaultValueFollows_ = false;
    ArchList list;
    for (;;) {
      const Token &t = lex_.Peek();
      const Kw kw = Keyword(t);
      if (kw == kUnix) {
        lex_.Next();
        if (!list) list.emplace();
      } else if (kw == kPc) {
        lex_.Next();
        AppendUniq(list, ArchValue());
      } else if (IsPlainName(t)) {
        AppendUniq(list, lex_.Next().text);
      } else if (t.kind == Tok::String) {
        // A string may be an architecture or the value, and the token after it decides. In default
        // "a" "b"; the first string is followed by another string and joins the list, while the
        // second is followed by ';' and is the value.
        Token s = lex_.Next();
        const Token &after = lex_.Peek();
        const Kw akw = Keyword(after);
        // Another architecture or the start of a value shows that the string was an architecture.
        // An attribute keyword such as readonly is neither, so a string before it is taken as the
        // value.
        const bool archFollows = akw == kUnix || akw == kPc || akw == kExpand || IsPlainName(after) ||
                                 after.kind == Tok::String || IsNumber(after) || IsChar(after, '-');
        if (archFollows) {
          AppendUniq(list, s.text);
          continue;
        }
        // The string form of the value.
        if (d.type != KPMG_STRING && d.type != KPMG_BOOLEAN && d.type != KPMG_ENUM)
          throw ParseFailure{kerr_CreateErrorReport(KTXT_T("Parsing conditional string default value"), 681, 2, nullptr,
                                                    KTXT_T("Encountered a string default for a non-string preference."))};
        // The type was checked first, so a wrong kind of value fails even where the architectures
        // do not match. A plain string also drops an expand flag set earlier.
        if (ArchCheck(list)) {
          d.text = s.text;
          d.expand = false;
        }
        return;
      } else if (kw == kExpand) {
        lex_.Next();
        Token s = Expect(Tok::String);
        if (d.type != KPMG_STRING && d.type != KPMG_BOOLEAN && d.type != KPMG_ENUM)
          throw ParseFailure{kerr_CreateErrorReport(
              KTXT_T("Parsing conditional envexpand string default value"), 703, 2, nullptr,
              KTXT_T("Encountered an expanded string default for a non-string preference."))};
        if (ArchCheck(list)) {
          d.text = s.text;
          d.expand = true;
        }
        return;
      } else if (NumberAhead()) {
        double n;
        uint32_t c;
        if (NumberOrColor(&n, &c)) {
          if (d.type != KPMG_COLOR)
            throw ParseFailure{kerr_CreateErrorReport(KTXT_T("Parsing conditional RGB color default value"), 732, 2,
                                                      nullptr,
                                                      KTXT_T("Encountered an RGB color default for a non-color preference."))};
          if (ArchCheck(list)) d.color = c;
        } else {
          if (d.type != KPMG_NUMBER)
            throw ParseFailure{kerr_CreateErrorReport(KTXT_T("Parsing conditional numeric default value"), 719, 2,
                                                      nullptr,
                                                      KTXT_T("Encountered a numeric default for a non-numeric preference."))};
          if (ArchCheck(list)) d.number = n;
        }
        return;
      } else {
        Fail(t);
      }
    }
  }

  // Takes the option words after filename or directory. They are consumed for every type but
  // stored for strings alone; of newfile and nocheck the last one wins, and a repeated type filter
  // is kept once.
  void FileOptions(Draft &d) {
    for (;;) {
      const Kw kw = Keyword(lex_.Peek());
      if (kw == kNewfile || kw == kNocheck) {
        lex_.Next();
        if (d.type == KPMG_STRING) d.fileCheck = kw == kNewfile ? 1 : 2;
      } else if (kw == kTypedef) {
        lex_.Next();
        TString s = Expect(Tok::String).text;
        if (d.type == KPMG_STRING && std::find(d.typeFilters.begin(), d.typeFilters.end(), s) == d.typeFilters.end())
          d.typeFilters.push_back(s);
      } else {
        return;
      }
    }
  }

  // Accepts attributes in any order; a token it does not know ends the loop and must then be the
  // ';' that Parameter expects.
  void Attributes(Draft &d) {
    for (;;) {
      const Kw kw = Keyword(lex_.Peek());
      switch (kw) {
        case kReadonly:
        case kHideon:
        case kShowon:
          Condition();
          break;
        case kDefault:
          ConditionalDefault(d);
          break;
        case kMultiline:
          lex_.Next();
          if (d.type == KPMG_STRING) d.multiline = true;
          else
            Warn("Parsing a multiline attribute clause", 636,
                 "multiline attribute ignored on non-KPMG_STRING type parameter, %s", d.name);
          break;
        case kFilename:
        case kDirectory:
          lex_.Next();
          if (d.type == KPMG_STRING) d.fileSelection = kw == kFilename ? 1 : 2;
          FileOptions(d);
          break;
        default:
          return;
      }
    }
  }

  void Finish(Draft &d) {
    auto *p = static_cast<Kpmg_Parameter *>(kmsc_HeapMalloc(sizeof(Kpmg_Parameter)));
    auto *node = static_cast<Kpmg_ParameterNode *>(kmsc_HeapMalloc(sizeof(Kpmg_ParameterNode)));
    if (!p || !node) {
      kmsc_HeapFree(p);
      kmsc_HeapFree(node);
      throw ParseFailure{kerr_CreateErrorReport(KTXT_T("kpmg_Parse"), 3, 2, nullptr, KTXT_T("No memory"))};
    }
    // The node is linked before its fields are filled, so from here the category holds it and it
    // goes with the rest if a later step throws. Nothing here sets node->next: the end of the list
    // relies on the block starting zeroed.
    node->parameter = p;
    *tail_ = node;
    tail_ = &node->next;
    p->type = d.type;
    p->name = Dup(d.name);
    p->label = Dup(d.label ? *d.label : d.name);
    p->description = d.description ? Dup(*d.description) : nullptr;
    // The expanded text becomes both the value and the default; if expansion gives null, the text
    // stays as written. A boolean or enumeration keeps its text unexpanded and gets a warning.
    if (d.expand) {
      if (d.type == KPMG_STRING) {
        Ktxt_TChar *expanded = kstr_PathExpand(d.text.c_str(), nullptr, 0);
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
        // Value and default get separate copies, so changing or freeing one leaves the other
        // intact.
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
        // The false word is tested first and so beats the built-in yes, on and true: if the true
        // word is "off" and the false word "on", a default of "on" gives 0. Text that matches
        // nothing also gives 0.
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
        // Gives the default the spelling of the listed value: with "Red" in the list, a default of
        // "red" becomes "Red". A default that matches no item is kept as written.
        for (const auto &item : d.items)
          if (kstr_Eqic(item.first.c_str(), d.text.c_str())) d.text = item.first;
        p->value.text = Dup(d.text);
        p->defaultValue.text = Dup(d.text);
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
      case KPMG_COLOR:
        p->value.color = p->defaultValue.color = d.color;
        break;
      default:
        break;
    }
    p->valueState = KPMG_STATE_DEFAULT;
    p->readOnly = readOnly_;
    p->hidden = hidden_;
    // Back to the file's defaults: a readonly or showon among one parameter's attributes must not
    // carry over to the next parameter.
    readOnly_ = category_->readOnlyDefault;
    hidden_ = category_->hiddenDefault;
  }

  kpmg_lang::Lexer &lex_;
  Kpmg_Category *category_ = nullptr;
  Kpmg_ParameterNode **tail_ = nullptr;
  int32_t readOnly_ = 0, hidden_ = 0;
  bool defaultValueFollows_ = false;
};

// The file a definition source names: rooted or existing as given, else
// the first search-list folder that holds it.
std::string Locate(const Ktxt_TChar *source, const void *searchList) {
  const std::string name = basalt_impl::ToOs(source);
  std::error_code ec;
  if (name.empty() || name[0] == '/' || std::filesystem::exists(name, ec)) return name;
  for (auto *n = static_cast<const SearchNode *>(searchList); n; n = n->next) {
    Ktxt_TChar *dir = kstr_PathExpand(n->path, nullptr, 0);
    std::string candidate = basalt_impl::ToOs(dir) + "/" + name;
    kmsc_HeapFree(dir);
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  // Returned as given, so the report of a failed open shows the name that was asked for.
  return name;
}

}  // namespace

extern "C" {

// Reads one definition from a file (kind 0) or from text in memory (kind 3); other kinds, or kind
// 3 with a null source, are reported. A null result has two meanings: with a report the parse
// failed, without one the source was a marker file or was dropped after a warning. The caller owns
// the category, whose name is not set here.
Kpmg_Category *kpmg_Parse(int sourceKind, const void *source, const struct _kfio_SearchList *searchList,
                          Kerr_ErrorReport **err) {
  ClearSlot(err);
  TString text;
  Kerr_ErrorReport *failure = nullptr;
  std::string where;
  if (sourceKind == 0) {
    where = Locate(static_cast<const Ktxt_TChar *>(source), searchList);
    // The read shows whether the file can be opened; its text is not used further for this kind,
    // since the lexer opens the file itself.
    if (!source || !kpmg_lang::ReadFile(where, &text)) {
      const TString w = kpmg_lang::FromUtf8(where);
      failure = kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1100, 2, nullptr, KTXT_T("Could not open %s"), w.c_str());
    }
  } else if (sourceKind == 3 && source) {
    text = static_cast<const Ktxt_TChar *>(source);
  } else {
    failure = kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1101, 2, nullptr, KTXT_T("Unsupported source kind %d"),
                                     sourceKind);
  }
  Kpmg_Category *result = nullptr;
  if (!failure) {
    // A file is read by name so that its '@' includes are found along the
    // search list.
    const TString file = kpmg_lang::FromUtf8(where);
    std::unique_ptr<kpmg_lang::Lexer> lex = sourceKind == 0
                                                ? std::make_unique<kpmg_lang::Lexer>(file.c_str(), searchList)
                                                : std::make_unique<kpmg_lang::Lexer>(std::move(text));
    lex->SetSource(where);
    try {
      // The reader lives inside the try block, so when it throws, its destructor has dealt with
      // the partial category before the handler runs.
      PdfReader reader(*lex);
      result = reader.Run();
    } catch (const ParseFailure &f) {
      // This stays null for a failure already printed as a warning, and the function then returns
      // null without an error.
      failure = f.report;
    }
  }
  if (failure) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_Parse"), 1, 2, failure, KTXT_T("KPMG: Error return from klex_Parse!"));
    else
      kerr_DeleteErrorReportEx(&failure);
    return nullptr;
  }
  return result;
}

// Appends the directory's definitions to the list. Bad arguments are what reaches err; a file that
// fails to parse is printed and skipped so that the others still load. Categories already in the
// list are kept, and each new one takes its name from its file name.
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
    // A directory that cannot be opened sets ec, which ends the loop at once and leaves the list
    // unchanged.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path &path = it->path();
      // The extension test is case-sensitive, so COLORS.PDF is passed over. A file called just
      // .pdf has no extension by the filesystem library's rules, so each name kept has at least
      // one character before the four that are cut off below.
      if (path.extension() == ".pdf" && it->is_regular_file(ec)) files.push_back(path.filename().string());
    }
    // Directory order is unspecified; sorting makes the list order, and the choice between
    // clashing names, repeatable.
    std::sort(files.begin(), files.end());
    Kpmg_Category **tail = list;
    while (*tail) tail = &(*tail)->next;
    for (const std::string &file : files) {
      const TString base = kpmg_lang::FromUtf8(file.substr(0, file.size() - 4));
      // A category already listed under this name or title wins, including one added earlier in
      // this loop: if a.pdf has the title "b", then b.pdf is skipped without being parsed.
      bool known = false;
      for (Kpmg_Category *c = *list; c; c = c->next)
        if (kstr_Eqic(c->name, base.c_str()) || kstr_Eqic(c->title, base.c_str())) known = true;
      if (known) continue;
      const TString full = kpmg_lang::FromUtf8(dir + "/" + file);
      Kerr_ErrorReport *parse = nullptr;
      Kpmg_Category *c = kpmg_Parse(0, full.c_str(), searchList, &parse);
      if (parse) {
        PrintAndFree(kerr_CreateErrorReport(fn, 1542, 0, parse, KTXT_T("kpmg_Parse failed")));
        continue;
      }
      // No report and no category means a marker file, or one dropped after a printed warning.
      if (!c) continue;
      c->name = Dup(base);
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
  if (scan) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kpmg_LoadPDFs"), 1703, 2, scan, KTXT_T("CategoryListCreateFromDirScan failed"));
    else
      kerr_DeleteErrorReportEx(&scan);
  }
}

}  // extern "C"
