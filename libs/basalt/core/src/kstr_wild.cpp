// Wildcards: the toolkit's extended wildcard syntax, its translation into a
// regular expression (a table-driven transducer with a stack of open
// groups), and matching.
#include "kconv.h"
#include "kerr_chain.h"
#include "krgx.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <cstring>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// Star, At, Plus and Question are entered once their character has been read but before anything
// is written, because its meaning depends on whether '(' follows.
enum class State { Start, Normal, Star, At, Plus, Question, SetStart, InSet, SetEscape, Escape, Done };

// The expression is complete only when error is null; a failed translation leaves the part built
// so far, so test error first.
struct Translation {
  TString expression;
  bool extended = false;
  // Points to a string literal, so nobody frees it.
  const T *error = nullptr;
};

// Runs the pattern through the states one character at a time. For example, "a?(b|c).txt" becomes
// "^a(b|c)?\.txt$": '?' waits in Question, '(' opens a group with suffix '?', and ')' writes that
// suffix.
Translation Translate(const T *pattern, bool caseSensitive) {
  Translation t;
  // Wildcards put the quantifier before the group and regular expressions put it after, so it is
  // held here until the matching ')'. A stack is needed because groups nest.
  std::vector<T> groups;  // the suffix of each open group (0: none)
  // Folding the pattern here works only together with the lower-casing of the subject in
  // kstr_WildCompareSensitive. The unsigned cast keeps characters above 127 from turning negative
  // where the text type is a signed char.
  auto copy = [&](T c) {
    t.expression += caseSensitive ? c : static_cast<T>(ktxt_Text_tolower(static_cast<std::make_unsigned_t<T>>(c)));
  };
  auto push = [&](T suffix) {
    groups.push_back(suffix);
    t.extended = true;
  };
  State state = State::Start;
  const T *p = pattern ? pattern : KTXT_T("");
  while (state != State::Done) {
    const T c = *p;
    bool consume = true;
    switch (state) {
      case State::Start:
        if (!c) {
          consume = false;
          // A leading '*' is dropped and no '^' is written, which leaves the front unanchored:
          // "*.txt" becomes "\.txt$".
          state = State::Done;
        } else if (c == '*') state = State::Normal;
        else {
          t.expression += '^';
          consume = false;
          state = State::Normal;
        }
        break;
      case State::Normal:
        if (!c) {
          t.expression += '$';
          consume = false;
          state = State::Done;
        } else if (c == '.') t.expression += KTXT_T("\\.");
        else if (c == '|' && !groups.empty()) copy(c);  // NOLINT(bugprone-branch-clone): the order decides
        else if (c == ')' && !groups.empty()) {
          // The ')' goes out first and the suffix after it; a group opened by '@' has suffix 0 and
          // gets none.
          copy(c);
          if (groups.back()) t.expression += groups.back();
          groups.pop_back();
        } else if (c == '^') t.expression += KTXT_T("\\^");
        else if (c == '$') t.expression += KTXT_T("\\$");
        else if (c == '\\') {
          copy(c);
          t.extended = true;
          state = State::Escape;
        } else if (c == '[') {
          copy(c);
          t.extended = true;
          state = State::SetStart;
        } else if (c == '*') state = State::Star;
        else if (c == '@') state = State::At;
        else if (c == '?') state = State::Question;
        else if (c == '+') state = State::Plus;
        else copy(c);
        break;
      case State::Star:
        // A trailing '*' ends the expression without '$', so any tail is accepted: "a*" becomes
        // "^a".
        if (!c) {
          consume = false;
          state = State::Done;
        } else if (c == '(') {
          copy(c);
          push('*');
          state = State::Normal;
        } else {
          t.expression += KTXT_T(".*");
          // The character after the star has not been handled yet; leaving it unconsumed lets
          // Normal translate it. The At, Plus and Question states do the same, also at the end of
          // the pattern, where Normal then adds the '$'.
          consume = false;
          state = State::Normal;
        }
        break;
      case State::At:
        if (c == '(') {
          copy(c);
          // '@' means exactly one of the alternatives, so the group needs no quantifier.
          push(0);
          state = State::Normal;
        } else {
          t.expression += '@';
          consume = false;
          state = State::Normal;
        }
        break;
      case State::Plus:
        if (c == '(') {
          copy(c);
          push('+');
          state = State::Normal;
        } else {
          t.expression += KTXT_T("\\+");
          consume = false;
          state = State::Normal;
        }
        break;
      case State::Question:
        if (c == '(') {
          copy(c);
          push('?');
          state = State::Normal;
        } else {
          t.expression += '.';
          consume = false;
          state = State::Normal;
        }
        break;
      case State::SetStart:
        if (!c) {
          t.error = KTXT_T("End of string within character set");
          return t;
        }
        // Only a '!' directly after '[' negates, so "[!a]" becomes "[^a]"; a later one is an
        // ordinary member of the set.
        if (c == '!') {
          t.expression += '^';
          state = State::InSet;
        } else {
          consume = false;
          state = State::InSet;
        }
        break;
      // Inside a set '.', '*' and '?' stand for themselves and are copied without the rewriting
      // that Normal does.
      case State::InSet:
        if (!c) {
          t.error = KTXT_T("End of string within character set");
          return t;
        }
        if (c == '\\') {
          copy(c);
          state = State::SetEscape;
        } else if (c == ']') {
          copy(c);
          state = State::Normal;
        } else copy(c);
        break;
      case State::SetEscape:
        if (!c) {
          t.error = KTXT_T("End of string after backslash in character set");
          return t;
        }
        copy(c);
        state = State::InSet;
        break;
      case State::Escape:
        if (!c) {
          t.error = KTXT_T("End of string after backslash");
          return t;
        }
        copy(c);
        state = State::Normal;
        break;
      case State::Done: break;
    }
    // The test on c keeps p from moving beyond the terminator.
    if (consume && c) ++p;
  }
  return t;
}

template <bool kCaseSensitive>
bool Same(T a, T b) {
  if constexpr (kCaseSensitive) {
    return a == b;
  } else {
    return ktxt_Text_tolower(static_cast<std::make_unsigned_t<T>>(a)) ==
           ktxt_Text_tolower(static_cast<std::make_unsigned_t<T>>(b));
  }
}

// '*' matches any run, '?' one character; iterative with one backtrack
// point, so the cost stays linear in practice and never recurses.
template <bool kCaseSensitive>
bool GlobImpl(const T *pattern, const T *text) {
  // starP is the pattern just after the latest '*', starT the place in the text where that star's
  // run currently ends.
  const T *starP = nullptr, *starT = nullptr;
  while (*text) {
    // Tested before the literal comparison, so that a '*' in the text cannot use up the wildcard
    // as a plain character.
    if (*pattern == '*') {
      starP = ++pattern;
      starT = text;
    } else if (*pattern == '?' || (*pattern && Same<kCaseSensitive>(*pattern, *text))) {
      ++pattern;
      ++text;
    } else if (starP) {
      // Lets the latest star take one more character and retries. With "a*bc" against "abbc", 'c'
      // fails on the second 'b', the star takes the first 'b', and "bc" then matches.
      pattern = starP;
      text = ++starT;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Once the text is used up, only stars may remain, since they also match nothing.
  return !*pattern;
}

bool Glob(const T *pattern, const T *text, bool caseSensitive) {
  return caseSensitive ? GlobImpl<true>(pattern, text) : GlobImpl<false>(pattern, text);
}

// The characters '@', '+', '?' and '*' open a group only in front of '(', so looking for '('
// covers them. The pattern must not be null.
bool IsPlain(const T *pattern) {
  for (; *pattern; ++pattern)
    if (*pattern == '\\' || *pattern == '[' || *pattern == '(') return false;
  return true;
}

}  // namespace

extern "C" {

// Returns -1 for a malformed pattern, 0 when nothing was copied and 1 when the buffer was filled.
// Sizes count characters including the terminator: "abc" becomes "^abc$" and needs 6. A caller can
// pass a null buffer first to learn the size.
int kstr_WildREDetermine(const T *pattern, T *buffer, int *size, int caseSensitive, int *extended, const T **message) {
  const Translation t = Translate(pattern, caseSensitive != 0);
  // Set before the error test, so it is valid for malformed patterns too; kstr_IsWild relies on
  // this.
  if (extended) *extended = t.extended ? 1 : 0;
  if (t.error) {
    if (message) *message = t.error;
    return -1;
  }
  const int needed = static_cast<int>(t.expression.size() + 1);
  const int room = size ? *size : 0;
  if (size) *size = needed;
  if (!buffer || room < needed) return 0;
  std::memcpy(buffer, t.expression.c_str(), static_cast<size_t>(needed) * sizeof(T));
  return 1;
}

// Besides '*' and '?', an escape, a set or a group makes the text wild, even if the set is never
// closed.
Kmsc_Boolean kstr_IsWild(const T *text) {
  if (!text || !*text) return KMSC_FALSE;
  if (ktxt_Text_strpbrk(text, KTXT_T("*?"))) return KMSC_TRUE;
  int extended = 0;
  int size = 0;
  kstr_WildREDetermine(text, nullptr, &size, 1, &extended, nullptr);
  return extended ? KMSC_TRUE : KMSC_FALSE;
}

Kmsc_Boolean kstr_WildCompareSensitive(const T *pattern, const T *text, int caseSensitive) {
  // Needed because the general matcher would insist on a dot for "*.*" and so reject "README".
  if (pattern && pattern[0] == '*' && (pattern[1] == 0 || (pattern[1] == '.' && pattern[2] == '*' && pattern[3] == 0)))
    return KMSC_TRUE;  // "*" and "*.*" match everything
  if (!text) text = KTXT_T("");
  // Without an escape, a set or a group the pattern is a plain glob: no
  // translation (and no allocation) is needed.
  if (!pattern || IsPlain(pattern))
    return Glob(pattern ? pattern : KTXT_T(""), text, caseSensitive != 0) ? KMSC_TRUE : KMSC_FALSE;
  const Translation t = Translate(pattern, caseSensitive != 0);
  if (t.error) {
    Kerr_ErrorReport *r = kerr_CreateErrorReport(KTXT_T("kstr_WildCompareSensitive"), 309, 1, nullptr,
                                                 KTXT_T("Error evaluating wildcard <%s>: %s"),
                                                 pattern ? pattern : KTXT_T("NULL"), t.error);
    PrintAndFree(&r);
    return KMSC_FALSE;
  }
  // Reached by patterns such as "f(x)", whose parentheses open no group; as a regular expression
  // they would group instead of matching literally.
  if (!t.extended) return Glob(pattern ? pattern : KTXT_T(""), text, caseSensitive != 0) ? KMSC_TRUE : KMSC_FALSE;
  Krgx_RE *re = krgx_RECreate(t.expression.c_str());
  if (!re) return KMSC_FALSE;
  TString subject(text);
  // Works on the copy, so the caller's text stays unchanged.
  if (!caseSensitive) kstr_LowerCase(subject.data());
  const int matched = krgx_REMatch(re, subject.c_str());
  krgx_REDestroy(re);
  return matched ? KMSC_TRUE : KMSC_FALSE;
}

Kmsc_Boolean kstr_WildCompare(const T *pattern, const T *text) { return kstr_WildCompareSensitive(pattern, text, 1); }

// A simpler translation than Translate: it knows no groups, anchors both ends, and passes other
// characters through. "a*.c" becomes "^a.*\.c$", and a null or empty pattern gives "^.*$". No
// length is passed, so for n characters the buffer must hold 2n + 3, and at least 5.
T *kstr_CreateREfromWild(const T *pattern, T *buffer) {
  if (!buffer) return nullptr;
  TString out(KTXT_T("^"));
  if (!pattern || !*pattern) {
    out += KTXT_T(".*");
  } else {
    for (const T *p = pattern; *p; ++p) {
      if (*p == '*') out += KTXT_T(".*");
      else if (*p == '.') out += KTXT_T("\\.");
      else if (*p == '?') out += '.';
      else out += *p;
    }
  }
  out += '$';
  std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(T));
  return buffer;
}

}  // extern "C"
