// The table-driven LALR(1) parse loop.
//
// States and values live on two parallel stacks that start at the
// grammar's initial depth and double up to its maximum; reaching the
// maximum is reported ("parser stack overflow") and ends the parse.
// Scanner operations run inside the process-wide thread-unsafe section;
// init, the actions and finish run outside it. The loop enters the section
// for a scanner operation and stays inside until an action is to run, so
// tokens shifted one after another share one entry. Error recovery follows the
// classic scheme: report once, then pop states until one shifts the error
// token, and discard lookaheads until three tokens were shifted. A name or
// string shifted onto the stack belongs to the parse until a reduction hands
// it to an action; one that error recovery pops, or that is left at the end,
// is freed here.
#include "klex_internal.h"
#include "kthr.h"

#include <cstdarg>
#include <vector>

using T = Ktxt_TChar;
using namespace klex_internal;

namespace {

void ApplyOptions(Scanner &s, va_list args) {
  for (int code = va_arg(args, int); code != 0; code = va_arg(args, int)) {
    switch (code) {
      case KLEX_OPT_NO_DASH_WORDS:
        s.dashWords = 0;
        s.dashInNames = 0;
        break;
      case KLEX_OPT_DATES: s.dateToken = va_arg(args, int); break;
      case KLEX_OPT_NEWLINES: s.newlineTokens = 1; break;
      case KLEX_OPT_NO_NUMBERS: s.numbersOn = 0; break;
      case KLEX_OPT_KEEP_CASE: s.lowerCaseNames = 0; break;
      case KLEX_OPT_CHAR_CLASS: {
        const int c = va_arg(args, int);
        const int cls = va_arg(args, int);
        s.classes[c & 127] = static_cast<uint32_t>(cls);
        break;
      }
      case KLEX_OPT_DASH_IN_NAMES: s.dashInNames = 1; break;
      default: break;  // unknown codes carry no values
    }
  }
}

class Parse {
 public:
  Parse(const Klex_ParserTables &t, const Klex_ScannerOps &ops, void *scanner, void *user, Kerr_ErrorReport **err)
      : m_t(t), m_ops(ops), m_scanner(scanner), m_user(user), m_err(err), m_builtIn(IsBuiltIn(&ops)) {}
  ~Parse() { Leave(); }
  Parse(const Parse &) = delete;
  Parse &operator=(const Parse &) = delete;

  void *Run() {
    m_limit = m_t.initialDepth > 1 ? m_t.initialDepth : 2;
    Room(static_cast<size_t>(m_limit));
    m_states[0] = 0;
    m_values[0] = Klex_Value{};
    m_owned[0] = 0;
    m_size = 1;
    Step step = kBackup;
    int rule = 0;
    for (;;) {
      switch (step) {
        case kBackup: step = Backup(rule); break;
        case kDefault:
          rule = m_t.defaultAction[m_state];
          step = rule == 0 ? kError : kReduce;
          break;
        case kReduce: step = Reduce(rule); break;
        case kError: step = Error(); break;
        case kRecover: step = Recover(rule); break;
        case kAccept:
          Leave();
          DiscardLookahead();  // a name or string an action's accept left unread
          Pop(m_size, true);
          return m_result;
        case kAbort:
          Leave();
          DiscardLookahead();
          Pop(m_size, true);
          return nullptr;
      }
    }
  }

 private:
  enum Step { kBackup, kDefault, kReduce, kError, kRecover, kAccept, kAbort };

  // Inside the thread-unsafe section for scanner operations (see above).
  void Enter() {
    if (m_inSection) return;
    kthr_ThreadUnsafeCodeEnter();
    m_inSection = true;
    if (m_builtIn && m_scanner) static_cast<Scanner *>(m_scanner)->sectionHeld = 1;
  }
  void Leave() {
    if (!m_inSection) return;
    if (m_builtIn && m_scanner) static_cast<Scanner *>(m_scanner)->sectionHeld = 0;
    m_inSection = false;
    kthr_ThreadUnsafeCodeExit();
  }

  void ScannerError(const T *message) {
    Enter();
    m_ops.error(m_scanner, message, &m_lval, m_err);
  }

  // The three stacks hold m_size entries; they are allocated for at least
  // n, and the entries above the top are free slots.
  void Room(size_t n) {
    if (m_states.size() >= n) return;
    m_states.resize(n);
    m_values.resize(n);
    m_owned.resize(n);
  }

  // Pushes a state and its value; false when the stack cannot grow.
  bool Push(int state, const Klex_Value &value, bool owned = false) {
    if (static_cast<int>(m_size) >= m_limit) {
      if (m_limit >= m_t.maximumDepth) {
        ScannerError(KTXT_T("parser stack overflow"));
        return false;
      }
      m_limit = m_limit * 2 < m_t.maximumDepth ? m_limit * 2 : m_t.maximumDepth;
    }
    if (m_size == m_states.size()) Room(m_size * 2);
    m_states[m_size] = static_cast<int16_t>(state);
    m_values[m_size] = value;
    m_owned[m_size] = owned ? 1 : 0;
    ++m_size;
    m_state = state;
    return true;
  }

  // Pops n entries (never the first); freeOwned frees the texts the parse
  // still owns, otherwise they went to an action.
  void Pop(size_t n, bool freeOwned = false) {
    if (n >= m_size) n = m_size - 1;
    for (size_t i = m_size - n; freeOwned && i < m_size; ++i)
      if (m_owned[i]) kmsc_HeapFree(m_values[i].text);
    m_size -= n;
    m_state = m_states[m_size - 1];
  }

  bool IsTextToken(int code) const {
    const Klex_TokenDefs *d = m_t.tokenDefs;
    return d && code > 0 && (code == d->nameToken || code == d->stringToken);
  }

  void DiscardLookahead() {
    if (m_haveLook && IsTextToken(m_lookCode)) kmsc_HeapFree(m_lval.text);
    m_haveLook = false;
    m_lval = Klex_Value{};
  }

  bool ReadLookahead() {
    if (m_haveLook) return true;
    Enter();
    const int code = m_ops.next(m_scanner, &m_lval);
    if (m_builtIn) {
      const Scanner &s = *static_cast<Scanner *>(m_scanner);
      if (!s.failure.empty()) {
        ScannerError(cfg_failure(s.failure).c_str());
        // The token read with the failure is never used: its text is freed
        // here, as no lookahead holds it.
        if (code > 0 && IsTextToken(code)) kmsc_HeapFree(m_lval.text);
        m_lval = Klex_Value{};
        return false;
      }
    }
    m_haveLook = true;
    m_lookCode = code;
    if (code <= 0) {
      m_atEnd = true;
      m_symbol = 0;
    } else if (code <= m_t.maxUserToken) {
      m_symbol = m_t.translate[code];
    } else {
      m_symbol = m_t.tokenCount + 1;
    }
    return true;
  }

  static TString cfg_failure(const std::string &text) { return TString(text.begin(), text.end()); }

  Step Backup(int &rule) {
    const int base = m_t.actionBase[m_state];
    if (base == m_t.noAction) return kDefault;
    if (!ReadLookahead()) return kAbort;
    const int index = base + m_symbol;
    if (index < 0 || index > m_t.lastIndex || m_t.check[index] != m_symbol) return kDefault;
    const int n = m_t.table[index];
    if (n < 0 && n != m_t.noAction) {
      rule = -n;
      return kReduce;
    }
    if (n == 0 || n == m_t.noAction) return kError;
    if (n == m_t.finalState) return kAccept;
    const Klex_Value value = m_lval;
    const bool owned = !m_atEnd && IsTextToken(m_lookCode);
    if (!m_atEnd) {
      m_haveLook = false;  // the value now belongs to the stack
      m_lval = Klex_Value{};
    }
    if (m_errStatus > 0) --m_errStatus;
    return Push(n, value, owned) ? kBackup : kAbort;
  }

  Step Reduce(int rule) {
    const size_t length = static_cast<size_t>(m_t.ruleLength[rule]);
    Klex_Value lhs = length > 0 && length < m_size ? m_values[m_size - length] : Klex_Value{};
    // The action's report is kept only for an error with a slot to take it.
    struct Slot {
      Kerr_ErrorReport *report = nullptr;
      ~Slot() {
        if (report) kerr_DeleteErrorReportEx(&report);
      }
    } slot;
    int rc = 0;
    if (m_t.action) {
      Leave();
      rc = m_t.action(&m_t, m_user, rule, &m_values[m_size - 1], &lhs, &m_result, &slot.report);
    }
    switch (rc) {
      case KLEX_ERROR:
      case KLEX_ERROR_ALT:
        if (m_err) {
          kerr_DeleteErrorReportEx(m_err);
          *m_err = slot.report;
          slot.report = nullptr;
        }
        Pop(length);
        return kError;
      case KLEX_ACCEPT: return kAccept;
      case KLEX_ABORT: m_result = nullptr; return kAbort;
      default: break;
    }
    Pop(length);
    const int nonterminal = m_t.ruleLhs[rule] - m_t.tokenCount;
    const int top = m_states[m_size - 1];
    const int g = m_t.gotoBase[nonterminal] + top;
    const int next =
        (g >= 0 && g <= m_t.lastIndex && m_t.check[g] == top) ? m_t.table[g] : m_t.defaultGoto[nonterminal];
    if (!Push(next, lhs)) return kAbort;
    if (rc == KLEX_KEYWORDS_OFF || rc == KLEX_KEYWORDS_ON) {
      Enter();
      m_ops.setKeywords(m_scanner, rc == KLEX_KEYWORDS_ON ? 1 : 0);
    }
    return kBackup;
  }

  Step Error() {
    if (m_errStatus == 0) {
      const TString message =
          m_err && *m_err && (*m_err)->message ? TString((*m_err)->message) : TString(KTXT_T("There is a problem "));
      ScannerError(message.c_str());
    } else if (m_errStatus == 3) {
      if (m_atEnd) return kAbort;
      DiscardLookahead();
    }
    m_errStatus = 3;
    return kRecover;
  }

  Step Recover(int &rule) {
    for (;;) {
      const int base = m_t.actionBase[m_state];
      const int index = base + 1;  // the error token
      if (base != m_t.noAction && index >= 0 && index <= m_t.lastIndex && m_t.check[index] == 1) {
        const int n = m_t.table[index];
        if (n < 0 && n != m_t.noAction) {
          rule = -n;
          return kReduce;
        }
        if (n > 0 && n != m_t.noAction) {
          if (n == m_t.finalState) return kAccept;
          return Push(n, m_lval) ? kBackup : kAbort;
        }
      }
      if (m_size <= 1) return kAbort;
      Pop(1, true);
    }
  }

  const Klex_ParserTables &m_t;
  const Klex_ScannerOps &m_ops;
  void *m_scanner;
  void *m_user;
  Kerr_ErrorReport **m_err;
  const bool m_builtIn;  // the scanner's failures are read after each token
  std::vector<int16_t> m_states;
  std::vector<Klex_Value> m_values;
  std::vector<char> m_owned;
  size_t m_size = 0;
  int m_limit = 0;
  int m_state = 0;
  int m_errStatus = 0;
  bool m_haveLook = false, m_atEnd = false;
  bool m_inSection = false;
  int m_lookCode = 0, m_symbol = 0;
  Klex_Value m_lval{};
  void *m_result = nullptr;
};

void *ParseV(const Klex_ParserTables *tables, void *userArgument, const Klex_ScannerOps *ops, int kind,
             const void *source, const _kfio_SearchList *searchList, const Klex_AliasList *aliases,
             Kerr_ErrorReport **err, va_list options) {
  kerr_Init(err);
  if (!tables || !ops || !tables->translate || !tables->table) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1100, 2, nullptr, KTXT_T("Invalid parser arguments"));
    return nullptr;
  }
  ThreadState &ts = State();
  void *scanner;
  {
    UnsafeSection section;
    scanner = ops->open(tables->tokenDefs, kind, source, searchList, aliases);
  }
  const int savedEol = ts.endCommentAtEol;
  ts.endCommentAtEol = 0;
  if (IsBuiltIn(ops) && scanner) ApplyOptions(*static_cast<Scanner *>(scanner), options);
  kerr_Init(err);
  void *user = tables->init ? tables->init(userArgument) : nullptr;
  void *result = Parse(*tables, *ops, scanner, user, err).Run();
  if (tables->finish) tables->finish(user);
  {
    UnsafeSection section;
    ops->close(scanner);
  }
  State().endCommentAtEol = savedEol;
  return result;
}

}  // namespace

extern "C" {

BASALT_API void *klex_ParseVa(const Klex_ParserTables *tables, void *userArgument, const Klex_ScannerOps *scanner,
                              int sourceKind, const void *source, const _kfio_SearchList *searchList,
                              const Klex_AliasList *aliases, Kerr_ErrorReport **err, ...) {
  va_list args;
  va_start(args, err);
  void *result = ParseV(tables, userArgument, scanner, sourceKind, source, searchList, aliases, err, args);
  va_end(args);
  return result;
}

BASALT_API void *klex_Parse(const Klex_ParserTables *tables, void *userArgument, const Klex_ScannerOps *scanner,
                            int sourceKind, const void *source, const _kfio_SearchList *searchList,
                            const Klex_AliasList *aliases, Kerr_ErrorReport **err) {
  return klex_ParseVa(tables, userArgument, scanner, sourceKind, source, searchList, aliases, err, 0);
}

}  // extern "C"
