// The built-in scanner's record and the per-thread scanner state, shared by
// the scanner and the parser (which applies its options to the scanner).
#ifndef BASALT_CFG_KLEX_INTERNAL_H
#define BASALT_CFG_KLEX_INTERNAL_H

#include "kfio.h"
#include "klex.h"
#include "klex_named_text.h"
#include "ktxt_string.h"

#include <string>
#include <vector>

namespace klex_internal {

using ktxt::TString;

// Fixed limits of names, numbers, macro arguments and nesting; going beyond
// one is a reported error, never a cut or an overrun.
constexpr size_t kMaxName = 255;
// The code a generated grammar gives the invalid token (no rule takes it).
constexpr int kInvalidToken = 257;
constexpr size_t kMaxNumber = 255;
constexpr size_t kMaxMacroArgument = 255;
constexpr size_t kMaxMacroArguments = 127;
constexpr size_t kMaxSources = 200;  // includes, macro expansions and aliases in one chain

enum SourceKind { kFileSource, kStreamSource, kTextSource, kMacroSource };

struct PushedBack {
  int c;
  int32_t line, column;  // the position before the character was read
};

struct Source {
  Source *enclosing = nullptr;
  TString name;
  int32_t line = 1, column = 1;
  SourceKind kind = kTextSource;
  _kfio_FdRec *fd = nullptr;  // file and stream sources
  // A file the scanner opened itself is read a block at a time: no one
  // else reads its handle, so reading ahead changes nothing they see.
  std::vector<unsigned char> block;
  size_t blockAt = 0;
  size_t fresh = 0;  // the block's bytes before it were read before (push-backs step back over them)
  TString text;      // macro expansions own their text
  const Ktxt_TChar *cursor = nullptr;
  const Ktxt_TChar *begin = nullptr;  // where the cursor started
  std::vector<PushedBack> pushback;   // the scanner's own, of any depth
  size_t expansions = 0;              // macro and alias expansions this text came out of
  bool standsForFile = false;         // a file's text read whole (NamedText): it may include files
};

struct Macro {
  TString name;           // lower-cased
  int parameterCount;     // -1 without a parameter list, else 1 + parameters
  std::vector<int> body;  // characters; a parameter reference is -(its number)
};

struct Scanner {
  int keywordsOn = 1;
  intptr_t spare = 0;
  int lastToken = 0;
  int inString = 0;
  TString fileName;
  int32_t line = 0, column = 0;
  const _kfio_SearchList *searchList = nullptr;
  Source *source = nullptr;
  size_t depth = 0;
  const Klex_TokenDefs *defs = nullptr;
  std::vector<std::vector<std::pair<TString, int32_t>>> keywords;  // 256 sorted buckets
  const Klex_AliasList *aliases = nullptr;
  std::vector<Macro> macros;
  int dashWords = 1;
  int dashInNames = 0;
  int dateToken = 0;
  Klex_CaptureFunction savedCapture = nullptr;
  void *savedCaptureArgument = nullptr;
  int newlineTokens = 0;
  int finalNewlineSent = 0;
  int numbersOn = 1;
  int lowerCaseNames = 1;
  uint32_t classes[128] = {};
  TString lastText;     // text of the last name or string token
  TString stringText;   // a string token as it is read
  int sectionHeld = 0;  // the parse holds the thread-unsafe section while it calls the scanner
  double lastNumber = 0;
  std::string failure;       // set when a fixed limit was passed; the parse stops
  std::vector<int> orphans;  // pushed back after the last source ended
};

struct ThreadState {
  TString sourceName;
  int32_t line = 0, column = 0;
  int endCommentAtEol = 0;
  Klex_CaptureFunction capture = nullptr;
  void *captureArgument = nullptr;
  int captureSuspended = 0;
  TString csName;
  int32_t lastDecimalCount = 0;
  int debug = 0;
  Klex_OpenCallback openCallback = nullptr;
  void *openCallbackArgument = nullptr;
};

ThreadState &State();
// The built-in scanner, or the one below.
bool IsBuiltIn(const Klex_ScannerOps *ops);

struct UnsafeSection {
  UnsafeSection();
  ~UnsafeSection();
  UnsafeSection(const UnsafeSection &) = delete;
  UnsafeSection &operator=(const UnsafeSection &) = delete;
};

}  // namespace klex_internal

#endif
