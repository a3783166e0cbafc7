// Command-line arguments: classification, prototypes (parsed into a small
// tree of items, optional groups and repeated groups), backtracking matches,
// dispatch to the handlers, and the per-thread processing-history state.
#include "karg.h"
#include "ktxt_string.h"

#include "kconv.h"
#include "kcore_hooks.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "kthr.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using basalt_impl::Deliver;
using ktxt::TString;

namespace {

// One element of a parsed prototype. For "%d [%s]" the list holds an Item of type 'd' and an
// Optional whose children hold an Item of type 's'. The type matters only for items, the children
// only for the two group kinds.
struct Node {
  enum Kind { Item, Optional, Repeated } kind = Item;
  char type = 0;
  std::vector<Node> children;
};

// What one run gathers for its history event. startTime is the output's modification time before
// the main handler runs; comparing it with the time afterwards shows whether the output was
// changed.
struct History {
  TString output;
  std::vector<TString> arguments;
  TString comment;
  std::vector<TString> inputs;
  int64_t startTime = 0;
};

// One state per thread, so a history call made inside a handler reaches the karg_DoArgsEx run on
// its own thread and leaves runs on other threads alone.
thread_local History t_history;

// Returns 0 when stat fails, so an output that does not exist yet counts as older than the file a
// handler then creates.
int64_t ModTime(const TString &path) {
  struct stat st {};
  const std::string p = basalt_impl::Convert<char>(path.c_str());
  // Nanoseconds, so that a change within the same second is seen.
  return stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
}

// Argument classes: 1 option, 2 octal, 3 decimal, 4 floating, 5 hex,
// 6 nothing usable, 7 a file-node list of the file layer.
int Classify(const T *argument) {
  const TString whole(argument ? argument : KTXT_T(""));
  const bool minus = !whole.empty() && whole[0] == '-';
  const bool sign = minus || (!whole.empty() && whole[0] == '+');
  // The sign is left out of the number tests, so "-5" gets the class of "5" and stays an ordinary
  // argument, while "-in" fails them all and ends up as an option.
  std::string rest = basalt_impl::Convert<char>(whole.c_str() + (sign ? 1 : 0));
  if (sign && rest.empty()) return 6;
  for (auto &c : rest)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // True when rest has characters from position from on and all of them are in set. The size test
  // keeps an empty text from passing as a number.
  auto only = [&](const char *set, size_t from = 0) {
    if (rest.size() <= from) return false;
    return rest.find_first_not_of(set, from) == std::string::npos;
  };
  // The tests run from the narrowest class to the widest: "0x1F" gives 5, "17" gives 2, "18" gives
  // 3 and "1.5" gives 4. Takes widens the classes again, so "17" still suits %d and %f.
  if (rest.size() > 2 && rest.compare(0, 2, "0x") == 0 && only("0123456789abcdef", 2)) return 5;
  if (only("01234567")) return 2;
  if (only("0123456789")) return 3;
  // The character set is just a filter; strtod must also use up the whole text, so "1e5" passes
  // while "e" and "1.2.3" do not. A second minus, as in "--5", is kept out and leads to the option
  // class.
  if (only("0123456789.+-e") && rest[0] != '-') {
    char *end = nullptr;
    std::strtod(rest.c_str(), &end);
    if (end && *end == 0) return 4;
  }
  if (minus) return 1;
  return basalt_impl::ParsesAsFileNodeList(whole.c_str()) ? 7 : 6;
}

// Whether a conversion accepts an argument of class cls. Wider types take the narrower classes
// too: 'd' accepts octal digits, 'f' accepts integers. Hex goes to 'x' alone among the numeric
// types, while 's' accepts anything.
bool Takes(char type, int cls) {
  switch (type) {
    case 'o': return cls == 2;
    case 'd': return cls == 3 || cls == 2;
    case 'e':
    case 'f': return cls == 4 || cls == 3 || cls == 2;
    case 'x': return cls == 5;
    case 's': return true;
    case 'w': return cls != 6;
    default: return false;
  }
}

struct ProtoError {
  int number;
  const T *message;
};

// The name and prototype of a specification.
void SplitSpecification(const T *spec, TString *name, TString *prototype) {
  const TString s(spec ? spec : KTXT_T(""));
  size_t i = 0;
  while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
  *name = s.substr(0, i);
  *prototype = s.substr(i);
}

// Builds the tree with two parallel stacks: stack.back() is the list that receives the next node,
// and open holds the brackets still to be closed. On failure *error is set and *out may hold the
// part parsed so far.
bool ParsePrototype(const TString &text, std::vector<Node> *out, ProtoError *error) {
  std::vector<std::vector<Node> *> stack{out};
  std::vector<char> open;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    const T c = text[i];
    if (c == '%') {
      ++i;
      // One size letter is skipped without being stored, so %ld and %d produce the same node.
      if (i < text.size() && (text[i] == 'h' || text[i] == 'l' || text[i] == 'H' || text[i] == 'L')) ++i;
      if (i >= text.size()) {
        *error = {927, KTXT_T("Illegal prototype, invalid character")};
        return false;
      }
      const uint32_t unit = static_cast<std::make_unsigned_t<T>>(text[i]);
      // Setting bit 0x20 turns capitals into small letters, so %D equals %d. Units outside ASCII
      // become 0, which needs its own test because strchr would find the terminator of the set.
      const char type = unit < 128 ? static_cast<char>(unit | 0x20) : '\0';
      if (!type || !std::strchr("odefxsw", type)) {
        *error = {927, KTXT_T("Illegal prototype, invalid character")};
        return false;
      }
      Node n;
      n.type = type;
      stack.back()->push_back(n);
      ++i;
    } else if (c == '[' || c == '{') {
      Node n;
      n.kind = c == '[' ? Node::Optional : Node::Repeated;
      stack.back()->push_back(n);
      // The pointer into the parent's last node stays valid because nodes are added only to the
      // innermost open list; the parent cannot grow, and so move its elements, until this group is
      // closed and popped.
      stack.push_back(&stack.back()->back().children);
      open.push_back(static_cast<char>(c));
      ++i;
    } else if (c == ']' || c == '}') {
      if (open.empty() || open.back() != (c == ']' ? '[' : '{')) {
        *error = c == ']' ? ProtoError{895, KTXT_T("Illegal prototype, unexpected ]")}
                          : ProtoError{914, KTXT_T("Illegal prototype, unexpected }")};
        return false;
      }
      open.pop_back();
      stack.pop_back();
      ++i;
    } else {
      break;  // any other character ends the prototype
    }
  }
  if (!open.empty()) {
    *error = open.back() == '[' ? ProtoError{933, KTXT_T("Illegal prototype, unmatched [")}
                                : ProtoError{937, KTXT_T("Illegal prototype, unmatched {")};
    return false;
  }
  return true;
}

using Continuation = std::function<bool(size_t)>;

bool MatchSequence(const std::vector<Node> &seq, size_t i, size_t a, const std::vector<int> &classes,
                   const Continuation &k);

// Matches one or more occurrences of the group at seq[i], then the rest of seq. Zero occurrences
// need an enclosing optional group, as in "[{%s}]". The test after > a ends the recursion for a
// group that can match nothing.
bool MatchRepeated(const std::vector<Node> &seq, size_t i, size_t a, const std::vector<int> &classes,
                   const Continuation &k) {
  const Node &group = seq[i];
  return MatchSequence(group.children, 0, a, classes, [&](size_t after) {
    // After each occurrence the rest is tried first, then another one; an
    // occurrence that took nothing is not repeated.
    if (MatchSequence(seq, i + 1, after, classes, k)) return true;
    return after > a && MatchRepeated(seq, i, after, classes, k);
  });
}

// Matches seq from node i against the arguments from index a, and hands the index reached to k. A
// false result from k makes the search go back and try another choice, which is how an inner group
// learns that what follows it did not fit.
bool MatchSequence(const std::vector<Node> &seq, size_t i, size_t a, const std::vector<int> &classes,
                   const Continuation &k) {
  if (i == seq.size()) return k(a);
  const Node &n = seq[i];
  switch (n.kind) {
    case Node::Item:
      return a < classes.size() && Takes(n.type, classes[a]) && MatchSequence(seq, i + 1, a + 1, classes, k);
    // The group is tried as present first and left out only if that leads to no full match. With
    // "[%d] %s" and the single argument "5", the %d takes it, %s finds nothing, and the second
    // attempt gives "5" to %s.
    case Node::Optional:
      if (MatchSequence(n.children, 0, a, classes,
                        [&](size_t after) { return MatchSequence(seq, i + 1, after, classes, k); }))
        return true;
      return MatchSequence(seq, i + 1, a, classes, k);
    case Node::Repeated: return MatchRepeated(seq, i, a, classes, k);
  }
  return false;
}

// The final continuation demands that every argument is used up, so an empty prototype matches
// only an empty argument list.
bool Matches(const std::vector<Node> &prototype, const std::vector<TString> &arguments) {
  std::vector<int> classes;
  classes.reserve(arguments.size());
  for (const auto &a : arguments) classes.push_back(Classify(a.c_str()));
  return MatchSequence(prototype, 0, 0, classes, [&](size_t a) { return a == classes.size(); });
}

// Runs a handler with an argv-like array: count entries and a closing null pointer. The strings
// are the call's own copy, so a handler may write into them without changing the recorded history,
// but its pointers end with the call. A null handler is skipped.
void Call(Karg_Handler handler, std::vector<TString> arguments, bool unsafe) {
  if (!handler) return;
  std::vector<T *> pointers;
  pointers.reserve(arguments.size() + 1);
  for (auto &a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  if (unsafe) {
    // The section object lives until the handler has returned, so the whole call runs inside it.
    KthrMTUnsafeCode section;
    handler(static_cast<int>(arguments.size()), pointers.data());
  } else {
    handler(static_cast<int>(arguments.size()), pointers.data());
  }
}

Kerr_ErrorReport *Report(const T *function, int number, int severity, const T *format, const T *argument = nullptr) {
  return kerr_CreateErrorReport(function, number, severity, nullptr, format, argument);
}

// The program name without directory and last extension: "C:\bin\importtiff.exe" gives
// "importtiff". A dot in first place is kept, so ".tool" does not become empty.
TString BaseName(const T *program) {
  TString s(program ? program : KTXT_T(""));
  for (auto &c : s)
    if (c == '\\') c = '/';
  const size_t slash = s.rfind(T('/'));
  if (slash != TString::npos) s = s.substr(slash + 1);
  const size_t dot = s.rfind(T('.'));
  if (dot != TString::npos && dot > 0) s.resize(dot);
  return s;
}

TString Upper(TString s) {
  for (auto &c : s) c = static_cast<T>(ktxt_Text_toupper(static_cast<std::make_unsigned_t<T>>(c)));
  return s;
}

// Copies the formatted heap text into a string and releases the block, so callers own nothing
// extra. A null result becomes an empty string.
TString Formatted(const T *format, const TString &a, const TString &b) {
  T *text = kstr_Sprintf(nullptr, format, nullptr, a.c_str(), b.c_str());
  TString out = text ? text : KTXT_T("");
  kmsc_HeapFree(text);
  return out;
}

void ClearHistory() { t_history = History{}; }

// Appends the history event through the build wiring; without the wiring
// there is no history library to write with. Failures are printed.
bool WriteHistory(const History &h, const std::vector<TString> &inputs) {
  // The history writer of the build wiring, registered by the configuration layer.
  const basalt_impl::ConfigLayerHooks *config = basalt_impl::ConfigHooks();
  if (!config || !config->historyEventGenerateAndAppend) return true;
  _kstr_StringList *outputs = kstr_StringListAppend(nullptr, h.output.c_str(), nullptr);
  _kstr_StringList *inputList = kstr_StringListCreate(0, nullptr);
  for (const auto &i : inputs) inputList = kstr_StringListAppend(inputList, i.c_str(), nullptr);
  // The writer is given writable string pointers, so it works on a copy and h.arguments stays as
  // it was. The pointers stay valid as args is not resized after they are taken.
  std::vector<TString> args = h.arguments;
  std::vector<T *> pointers;
  pointers.reserve(args.size() + 1);
  for (auto &a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  Kerr_ErrorReport *inner = nullptr;
  config->historyEventGenerateAndAppend(outputs, static_cast<int32_t>(args.size()), pointers.data(), h.comment.c_str(),
                                        inputList, &inner);
  kstr_StringListDelete(outputs, nullptr);
  kstr_StringListDelete(inputList, nullptr);
  if (!inner) return true;
  PrintAndFree(kerr_CreateErrorReport(KTXT_T("historyEventWrite"), 1274, 2, inner,
                                      KTXT_T("File history generate and append failed")),
               inner);
  return false;
}

// The main entry of a command table: the first whose name does not start
// with '-'; null when there is none.
const Karg_Command *MainEntry(const Karg_Command *table) {
  // A table ends at the entry whose four tested members are all zero. An entry that has just a
  // handler therefore still counts, and with its empty name it can be the main entry.
  for (const Karg_Command *c = table; c && (c->handler || c->specification || c->reserved1 || c->reserved2); ++c) {
    TString name, prototype;
    SplitSpecification(c->specification, &name, &prototype);
    if (name.empty() || name[0] != '-') return c;
  }
  return nullptr;
}

// The option entry an argument abbreviates: the first, in table order;
// its name and prototype text in *name and *prototype. Null when none.
const Karg_Command *OptionEntry(const Karg_Command *table, const TString &argument, TString *name, TString *prototype) {
  // The table must not be null here; karg_DoArgsEx has already turned a null table away through
  // MainEntry. When an abbreviation suits several options, the order of the table decides.
  for (const Karg_Command *c = table; c->handler || c->specification || c->reserved1 || c->reserved2; ++c) {
    SplitSpecification(c->specification, name, prototype);
    if (!name->empty() && (*name)[0] == '-' && kstr_AbbrevCompare(argument.c_str(), name->c_str())) return c;
  }
  return nullptr;
}

// What the history keeps of the history options: -in adds inputs, -out
// names the output, -dev and -cd go into the comment.
void NoteHistoryOption(History &h, const TString &optionName, const std::vector<TString> &collected) {
  // optionName is the full name from the table, not the text typed, so an abbreviated option is
  // noted just the same.
  if (kstr_Eqic(optionName.c_str(), KTXT_T("-in"))) {
    for (const auto &c : collected) {
      h.inputs.push_back(c);
      h.comment = Formatted(KTXT_T("%s file %s"), h.comment, c);
    }
  } else if (kstr_Eqic(optionName.c_str(), KTXT_T("-out")) && !collected.empty()) {
    h.output = collected[0];
  } else if (kstr_Eqic(optionName.c_str(), KTXT_T("-dev")) && !collected.empty()) {
    h.comment = Formatted(KTXT_T("%s from device: %s"), h.comment, collected[0]);
  } else if (kstr_Eqic(optionName.c_str(), KTXT_T("-cd")) && !collected.empty()) {
    h.comment = Formatted(KTXT_T("%s from CD: %s"), h.comment, collected[0]);
  }
}

// Runs the option at h.arguments[i] with as many of the arguments after it
// as its prototype takes; the rest go to the main arguments. Returns the
// index after its arguments, or 0 after delivering an error to err.
size_t DoOption(const Karg_Command *table, History &h, size_t i, std::vector<TString> *mainArguments,
                Kerr_ErrorReport **err) {
  const TString &argument = h.arguments[i];
  TString optionName, prototypeText;
  const Karg_Command *option = OptionEntry(table, argument, &optionName, &prototypeText);
  if (!option) {
    Deliver(err, Report(KTXT_T("karg_FindOption"), 724, 1, KTXT_T("Invalid option %s"), argument.c_str()), false);
    return 0;
  }
  std::vector<Node> prototype;
  ProtoError e{};
  if (!ParsePrototype(prototypeText, &prototype, &e)) {
    Deliver(err, Report(KTXT_T("karg_ProtoParse"), e.number, 1, KTXT_T("%s"), e.message), false);
    return 0;
  }
  // The candidates run up to the next option or the end of the list. Negative numbers are not
  // options by class, so they are included.
  size_t end = i + 1;
  while (end < h.arguments.size() && Classify(h.arguments[end].c_str()) != 1) ++end;
  std::vector<TString> collected(h.arguments.begin() + static_cast<long>(i + 1),
                                 h.arguments.begin() + static_cast<long>(end));
  std::vector<TString> handedBack;
  // Takes the longest run that fits by dropping arguments from the end. With "%d %d" and the
  // candidates 3, 4, out.img, the first try fails, out.img is dropped, and 3 and 4 match. Dropped
  // arguments are inserted at the front of handedBack to keep their order.
  while (!Matches(prototype, collected)) {
    if (collected.empty()) {
      Deliver(err, Report(KTXT_T("karg_DoOption"), 672, 1, KTXT_T("Invalid arguments for option %s"), argument.c_str()),
              false);
      return 0;
    }
    handedBack.insert(handedBack.begin(), collected.back());
    collected.pop_back();
  }
  // Like a main program, the handler finds its own name, here the option as typed, in element 0.
  std::vector<TString> call{argument};
  call.insert(call.end(), collected.begin(), collected.end());
  Call(option->handler, call, true);
  NoteHistoryOption(h, optionName, collected);
  mainArguments->insert(mainArguments->end(), handedBack.begin(), handedBack.end());
  // The index is at least 2, since options start at index 1 and end lies beyond them; that leaves
  // 0 free to signal an error.
  return end;
}

// Reads strings up to a null pointer, so callers of the variadic history functions must close
// their list with one, even when there are no inputs.
std::vector<TString> Names(va_list args) {
  std::vector<TString> names;
  for (const T *n = va_arg(args, const T *); n; n = va_arg(args, const T *)) names.emplace_back(n);
  return names;
}

}  // namespace

extern "C" {

int karg_DoArgs(const Karg_Command *table, int count, T **arguments, Kerr_ErrorReport **err) {
  return karg_DoArgsEx(table, count, arguments, 1, err);
}

// The table is checked before any handler runs. Option handlers then run in command-line order,
// and only after them are the main arguments matched, so an error found late does not undo options
// already carried out.
int karg_DoArgsEx(const Karg_Command *table, int count, T **arguments, int mainIsThreadSafe, Kerr_ErrorReport **err) {
  kerr_Init(err);
  History &h = t_history;
  h.arguments.clear();
  for (int i = 0; i < count && arguments; ++i) h.arguments.emplace_back(arguments[i] ? arguments[i] : KTXT_T(""));
  // Clears the thread's history on every way out, the error returns included, so nothing leaks
  // into the next run.
  struct Clear {
    ~Clear() { ClearHistory(); }
  } clearAtEnd;

  // The history comment starts from the program name: "importtiff" gives "* TIFF import:  ", and a
  // name with neither prefix, such as "resample", gives "* resample process:  ".
  const TString base = BaseName(count > 0 && arguments ? arguments[0] : nullptr);
  if (kstr_Eqnic(base.c_str(), KTXT_T("import"), 6))
    h.comment = Formatted(KTXT_T("* %s import:  "), Upper(base.substr(6)), {});
  else if (kstr_Eqnic(base.c_str(), KTXT_T("export"), 6))
    h.comment = Formatted(KTXT_T("* %s export:  "), Upper(base.substr(6)), {});
  else h.comment = Formatted(KTXT_T("* %s process:  "), base, {});

  // The main entry and its prototype.
  const Karg_Command *mainEntry = MainEntry(table);
  if (!mainEntry) {
    Deliver(err, Report(KTXT_T("karg_FindMain"), 702, 1, KTXT_T("No main function defined in command structure")),
            false);
    return 0;
  }
  std::vector<Node> mainPrototype;
  {
    TString name, prototype;
    SplitSpecification(mainEntry->specification, &name, &prototype);
    ProtoError e{};
    if (!ParsePrototype(prototype, &mainPrototype, &e)) {
      Deliver(err, Report(KTXT_T("karg_ProtoParse"), e.number, 1, KTXT_T("%s"), e.message), false);
      return 0;
    }
  }

  std::vector<TString> mainArguments;
  if (count > 0) mainArguments.push_back(h.arguments[0]);
  size_t i = 1;
  while (i < h.arguments.size()) {
    if (Classify(h.arguments[i].c_str()) != 1) {
      mainArguments.push_back(h.arguments[i]);
      ++i;
      continue;
    }
    i = DoOption(table, h, i, &mainArguments, err);
    if (i == 0) return 0;
  }

  // The program name is passed to the handler but is no part of the prototype, so it is left out
  // of the match.
  const std::vector<TString> mainOnly(mainArguments.begin() + (mainArguments.empty() ? 0 : 1), mainArguments.end());
  if (!Matches(mainPrototype, mainOnly)) {
    TString joined;
    for (size_t k = 0; k < mainOnly.size(); ++k) joined += (k ? KTXT_T(" ") : KTXT_T("")) + mainOnly[k];
    Deliver(err,
            Report(KTXT_T("karg_DoArgsInternal"), 503, 1, KTXT_T("Invalid arguments for program: %s"), joined.c_str()),
            true);
    // This path returns 1, as a completed run does, so the caller has to look at err to tell them
    // apart.
    return 1;
  }
  // Taken after the options, since -out may have named the output, and before the main handler,
  // which may write it.
  if (!h.output.empty()) h.startTime = ModTime(h.output);
  Call(mainEntry->handler, mainArguments, !mainIsThreadSafe);
  // h refers to the thread's state, so an output and start time set by the main handler through
  // karg_HistoryEventSet are the ones used here. Without an output, or with one whose time has not
  // advanced, no event is written.
  if (!h.output.empty() && ModTime(h.output) > h.startTime && !WriteHistory(h, h.inputs))
    Deliver(err,
            Report(KTXT_T("karg_DoArgsInternal"), 542, 2, KTXT_T("Unsuccessful history write on file %s"),
                   h.output.c_str()),
            true);
  return 1;
}

// Replaces the thread's whole history state. Called within a main handler, it leaves the event to
// be written by karg_DoArgsEx once the handler returns and the output has changed since this call.
int karg_HistoryEventSet(const T *output, const T *comment, Kerr_ErrorReport **err, ...) {
  kerr_Init(err);
  ClearHistory();
  History &h = t_history;
  va_list args;
  va_start(args, err);
  h.inputs = Names(args);
  va_end(args);
  h.comment = comment ? comment : KTXT_T("");
  h.output = output ? output : KTXT_T("");
  if (!h.output.empty()) h.startTime = ModTime(h.output);
  return 0;
}

int karg_HistoryEventWrite(const T *output, const T *comment, Kerr_ErrorReport **err, ...) {
  kerr_Init(err);
  ClearHistory();
  va_list args;
  va_start(args, err);
  const std::vector<TString> inputs = Names(args);
  va_end(args);
  History &h = t_history;
  h.output = output ? output : KTXT_T("");
  h.comment = comment ? comment : KTXT_T("");
  const bool written = WriteHistory(h, inputs);
  // With the output cleared, a surrounding karg_DoArgsEx run finds nothing to record and does not
  // write a second event.
  ClearHistory();
  if (!written) {
    Deliver(err, Report(KTXT_T("karg_HistoryEventWrite"), 1316, 2, KTXT_T("Failed to write history.")), true);
    return -1;
  }
  return 0;
}

}  // extern "C"
