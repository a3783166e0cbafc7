// External projections: finding the program or library a projection names
// (only in the folders the environment enables), and the record of a
// projection program with its command protocol.
//
// Finding (kprj_ExternalInit): the name must be bare; the enabled folders
// are searched in order for the program, then for "<name>.so" and
// "lib<name>.so" in each folder; a program wins. What is found must pass
// the shared load-path rule (kprj_codepath.h).
//
// A program's life: Start (pipes, posix_spawn) -> INIT -> any number of
// TOLL / FROMLL, each a whole command under the state's mutex -> the last
// quit sends QUIT, closes both pipes and waits (bounded) for the program,
// killing it when it does not end. A failed write closes the command
// pipe, a failed or out-of-step read the reply pipe; a conversion without
// both pipes reports "Bad connection".
#include "kprj_external.h"
#include "kprj/kprj_text.h"
#include "kprj_codepath.h"
#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include "kfio.h"
#include "kfio_fs.h"
#include "kmif.h"
#include "kmsc.h"
#include "kstr.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

using kprj_report::Fail;
using kprj_report::ReportAndPrint;
using kprj_report::Slot;

namespace kprj_external {

namespace {

#if KPRJ_TEXT_WIDE
// The character width of the build decides which pair of environment variables is read, here and
// in TimeoutSeconds.
constexpr const Ktxt_TChar *kFoldersVariable = KTXT_T("TLX_EXTERNAL_PROJECTIONS_PATH");
constexpr const char *kTimeoutVariable = "TLX_EXTERNAL_PROJECTIONS_TIMEOUT";
#else
constexpr const Ktxt_TChar *kFoldersVariable = KTXT_T("OSTRA_EXTERNAL_PROJECTIONS_PATH");
constexpr const char *kTimeoutVariable = "OSTRA_EXTERNAL_PROJECTIONS_TIMEOUT";
#endif
constexpr double kDefaultTimeout = 30;
// Counted on the UTF-8 form of the name, not in characters. NameProblem spells the number out in
// its message, so the two change together.
constexpr size_t kMaxNameBytes = 255;

// The line goes in as an argument of "%s", so a '%' in a folder name is not taken as a format
// directive.
void LogLine(const std::string &line) {
  const KprjString text = ktxt::twiden(line);
  kerr_MessageLog(-1, KTXT_T("%s"), text.c_str());
}

std::string Narrow(const KprjString &s) { return ktxt::narrow(s); }
KprjString Wide(const std::string &s) { return ktxt::twiden(s); }

// folder/<prefix><name><suffix>, made in one string.
std::string InFolder(const std::string &folder, const char *prefix, const std::string &name, const char *suffix) {
  std::string path = folder;
  path.append("/").append(prefix).append(name).append(suffix);
  return path;
}

// The enabled folders (UTF-8), in order; the others are logged and
// skipped. empty is true when the variable names no folder at all.
std::vector<std::string> EnabledFolders(bool &named) {
  // Becomes true at the first non-empty entry, even if that folder is then refused.
  // kprj_ExternalInit uses it to tell a variable that is not set from one whose folders were all
  // skipped.
  named = false;
  std::vector<std::string> folders;
  Slot sub;
  _kfio_SearchList *list = kfio_CreateSLFromEnv(nullptr, kFoldersVariable, nullptr, sub.slot());
  const std::string variable = Narrow(kFoldersVariable);
  for (const _kfio_SearchList *node = list; node; node = node->next) {
    if (!node->path || !node->path[0]) continue;
    named = true;
    // Trailing slashes are dropped because InFolder adds its own: "/opt/proj//" becomes
    // "/opt/proj". The size test keeps "/" from shrinking to an empty string.
    std::string folder = Narrow(node->path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const kprj_codepath::Finding f = kprj_codepath::CheckFolder(folder);
    if (f) {
      folders.push_back(folder);
      continue;
    }
    // Stands for Unexaminable, which has no case below and reaches the default.
    const char *why = "it cannot be examined";
    switch (f.verdict) {
      case kprj_codepath::Verdict::NotAbsolute: why = "it is not an absolute path"; break;
      case kprj_codepath::Verdict::HoldsReference: why = "it holds a '$'"; break;
      case kprj_codepath::Verdict::NotFolder: why = "it is not a folder"; break;
      case kprj_codepath::Verdict::WritableByAll: why = "every user may write to it"; break;
      default: break;
    }
    std::string line = "External projection folder \"";
    line.append(folder).append("\" of ").append(variable).append(" is skipped: ").append(why);
    LogLine(line);
  }
  kfio_FreeSL(list);
  return folders;
}

// stat follows symbolic links, so a link to a regular file counts as one. A missing entry or a
// folder of that name gives false, and the search moves on.
bool IsRegularFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a name is not a bare name, or null.
const char *NameProblem(const std::string &name) {
  // Together these tests keep the path that InFolder builds directly inside the enabled folder.
  // ".." is refused anywhere in the name, so "a..b" fails as well.
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxNameBytes) return "the name is longer than 255 bytes";
  if (name.find('/') != std::string::npos) return "the name holds a '/'";
  if (name.find("..") != std::string::npos) return "the name holds \"..\"";
  return nullptr;
}

// Words a CheckFile finding for the error report. aboutFolder changes the text only for
// WritableByAll, where the reader must know whether to correct the mode of the folder or of the
// file.
const char *RefusalText(const kprj_codepath::Finding &f) {
  using kprj_codepath::Verdict;
  switch (f.verdict) {
    case Verdict::NotAbsolute: return "it is not an absolute path";
    case Verdict::HoldsReference: return "its path holds a '$'";
    case Verdict::WritableByAll:
      return f.aboutFolder ? "every user may write to its folder" : "every user may write to it";
    default: return "it cannot be examined";
  }
}

// ---- Program commands ----

constexpr const Ktxt_TChar *kInitName = KTXT_T("initializeExternalExecutable");

// The command header and payload as one write.
kprj_xwire::ReadResult SendCommand(ExternalProcess &p, int32_t command, const void *payload, size_t bytes) {
  // With header and payload in one buffer, the result's got counts across both, so a caller can
  // tell which part a failed write stopped in. Callers hold p.mutex and have a started child.
  std::vector<unsigned char> message(kprj_xwire::kHeaderBytes + bytes);
  kprj_xwire::EncodeHeader(command, static_cast<int32_t>(bytes), message.data());
  // QUIT passes a null payload with 0 bytes, and memcpy must not be given a null pointer even for
  // a length of 0.
  if (bytes) std::memcpy(message.data() + kprj_xwire::kHeaderBytes, payload, bytes);
  return p.child->Write(message.data(), message.size(), p.timeout);
}

KprjString WireFailure(const kprj_xwire::ReadResult &r, double timeout) {
  return Wide(kprj_xwire::FailureText(r, timeout));
}

// What differs between the two directions, so that Convert can serve both: the texts, the report
// number of each failure, the command code and the role of in and out.
struct Names {
  const Ktxt_TChar *function;
  const Ktxt_TChar *errorText;   // "Error returned from KPRJ_X_... command"
  const Ktxt_TChar *noDataText;  // "No data returned from ..."
  // The tables below fill these by position, so the order here must match theirs: in kToLLNames
  // 807 is invalidBlock, 820 badConnection and 869 readData, followed by 1 as the command.
  int32_t invalidBlock, invalidGeog, invalidProjected, badCount, badConnection, writeHeader, writePoints, readHeader,
      errorStatus, noData, outOfSync, readData;
  int32_t command;
  // True when in holds the geographic points and out receives the projected ones; false for the
  // reverse.
  bool forward;
};

constexpr Names kToLLNames = {KTXT_T("kprj_ExternalToLL"),
                              KTXT_T("Error returned from KPRJ_X_TOLL command"),
                              KTXT_T("No data returned from KPRJ_X_TOLL command"),
                              807,
                              810,
                              813,
                              816,
                              820,
                              832,
                              838,
                              847,
                              856,
                              860,
                              864,
                              869,
                              1,
                              false};
constexpr Names kFromLLNames = {KTXT_T("kprj_ExternalFromLL"),
                                KTXT_T("Error returned from KPRJ_X_FROMLL command"),
                                KTXT_T("No data returned from KPRJ_X_FROMLL command"),
                                708,
                                711,
                                714,
                                717,
                                721,
                                733,
                                739,
                                748,
                                757,
                                761,
                                765,
                                770,
                                2,
                                true};

// Sends one command with all the points and reads the reply into out, holding the program's lock
// from the pipe check to the end. There is no return value, so a caller learns of a failure only
// through err.
void Convert(const Names &n, const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
             Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // Null for a null block and also for one that kprj_ExternalQuit has emptied, so a conversion
  // after quit ends in an error report.
  ExternalProcess *p = StateOf<ExternalProcess>(block);
  if (!p) return (void)Fail(err, n.function, n.invalidBlock, nullptr, KTXT_T("Invalid input parameters"));
  // The null checks report by geographic or projected role rather than by in or out, so the
  // pointers are sorted by direction first.
  const Kprj_Point *geog = n.forward ? in : out;
  const Kprj_Point *projected = n.forward ? out : in;
  if (!geog) return (void)Fail(err, n.function, n.invalidGeog, nullptr, KTXT_T("Invalid input geog points"));
  if (!projected)
    return (void)Fail(err, n.function, n.invalidProjected, nullptr, KTXT_T("Invalid input projected points"));
  if (count < 1) return (void)Fail(err, n.function, n.badCount, nullptr, KTXT_T("Bad point count"));
  // The header carries the payload length as int32_t. The product is formed in 64 bits, so a large
  // count is compared before it can wrap, and the cast below keeps its value.
  if (static_cast<uint64_t>(count) * kprj_xwire::kPointBytes > INT32_MAX)
    return (void)Fail(err, n.function, n.badCount, nullptr, KTXT_T("Bad point count"));
  std::lock_guard<std::mutex> lock(p->mutex);
  // Copies of a record share this state, so a pipe closed after one copy's failure gives the
  // others this error too.
  if (!p->child || !p->child->HasCommand() || !p->child->HasReply())
    return (void)Fail(err, n.function, n.badConnection, nullptr, KTXT_T("Bad connection"));
  const size_t bytes = static_cast<size_t>(count) * kprj_xwire::kPointBytes;
  std::vector<unsigned char> message(kprj_xwire::kHeaderBytes + bytes);
  kprj_xwire::EncodeHeader(n.command, static_cast<int32_t>(bytes), message.data());
  kprj_xwire::EncodePoints(in, count, message.data() + kprj_xwire::kHeaderBytes);
  const kprj_xwire::ReadResult w = p->child->Write(message.data(), message.size(), p->timeout);
  if (w.status != kprj_xwire::ReadStatus::Ok) {
    // The program may have received only part of the command and would take the next one as the
    // rest of it, so this pipe is not used again.
    p->child->CloseCommand();
    // got is the number of bytes that went out before the failure: fewer than the header's length
    // means that the header itself was cut short, otherwise the points were.
    const int32_t number = w.got < kprj_xwire::kHeaderBytes ? n.writeHeader : n.writePoints;
    return (void)Fail(err, n.function, number, nullptr, KTXT_T("pipe write failed: %s"),
                      WireFailure(w, p->timeout).c_str());
  }
  kprj_xprocess::ReplySource source(*p->child, p->timeout);
  const kprj_xwire::PointsReply reply = kprj_xwire::ReadPointsReply(source, count, out);
  // Bytes left over from this reply would be read as the start of the next one, so a broken stream
  // is closed instead of reused.
  if (reply.broken) p->child->CloseReply();
  using kprj_xwire::PointsOutcome;
  switch (reply.outcome) {
    case PointsOutcome::Ok: return;
    case PointsOutcome::HeaderReadFailed:
      return (void)Fail(err, n.function, n.readHeader, nullptr, KTXT_T("pipe read failed: %s"),
                        WireFailure(reply.read, p->timeout).c_str());
    case PointsOutcome::ErrorStatus:
      // The error chain that came with the program's reply becomes the cause beneath this report.
      return (void)Fail(err, n.function, n.errorStatus, reply.chain, KTXT_T("%s"), n.errorText);
    case PointsOutcome::NoData: return (void)Fail(err, n.function, n.noData, nullptr, KTXT_T("%s"), n.noDataText);
    case PointsOutcome::CountMismatch: return (void)Fail(err, n.function, n.outOfSync, nullptr, KTXT_T("Out of sync"));
    case PointsOutcome::DataReadFailed:
      return (void)Fail(err, n.function, n.readData, nullptr, KTXT_T("pipe read failed: %s"),
                        WireFailure(reply.read, p->timeout).c_str());
  }
}

// Makes a block holding only the pointer to state and leaves the reference count alone: the caller
// must count the new block. state may be null, which gives an empty block. A failure is reported
// under the caller's function and number.
void *CreateBlock(ExternalProcess *state, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport **err) {
  Slot sub;
  void *block = kprj_ParametersCreate(sizeof(void *), sub.slot());
  if (!block) {
    Fail(err, function, number, sub.release(), KTXT_T("kprj_ParametersCreate failed"));
    return nullptr;
  }
  *static_cast<ExternalProcess **>(block) = state;
  return block;
}

}  // namespace

// Takes the variable only if the whole text is one number in range. An unset or empty variable
// gives the default silently; any other unusable text is logged first.
double TimeoutSeconds() {
  const char *text = std::getenv(kTimeoutVariable);
  if (!text || !*text) return kDefaultTimeout;
  double value = 0;
  const char *end = text + std::strlen(text);
  const auto [rest, ec] = std::from_chars(text, end, value);
  // "2.5" is accepted. "10s" leaves rest at the 's' and is refused, as are "0" and "nan", which
  // fail value > 0, and "inf", which exceeds 86400.
  if (ec == std::errc() && rest == end && value > 0 && value <= 86400) return value;
  LogLine(std::string(kTimeoutVariable) + " \"" + text + "\" is not a number of seconds from above 0 to 86400; " +
          "30 seconds are used");
  return kDefaultTimeout;
}

// Starts the program, sends it the parameters in an INIT command and builds the record around the
// shared state. The state is a raw pointer, so each failure must end the program itself: by hand
// until the block exists, through failed afterwards. A null context falls back to kint_GetInit.
Kprj_MapProjection *initializeExternalExecutable(const Ktxt_TChar *path, KINT_INITTOOLKITDATA *context,
                                                 const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = kInitName;
  auto *state = new (std::nothrow) ExternalProcess;
  if (!state) return Fail(err, fn, 9, nullptr, KTXT_T("Error returned from kprj_ParametersCreate")), nullptr;
  state->timeout = TimeoutSeconds();
  // The projection's own name becomes the program's argv[0]; path alone decides which file is
  // started.
  const KprjText name(kprj_CharStrToString(&parameters->proExeName));
  int error = 0;
  state->child =
      kprj_xprocess::Child::Start(Narrow(path), name.GetData() ? Narrow(name.GetData()) : std::string(), error);
  if (!state->child) {
    // There is no block yet and no program is running, so deleting the state is all the cleanup
    // needed.
    delete state;
    Kerr_ErrorReport *cause = kerr_CreateErrorReport(fn, 10, 2, nullptr, KTXT_T("posix_spawn failed: %s"),
                                                     Wide(std::strerror(error)).c_str());
    return Fail(err, fn, 10, cause, KTXT_T("Error executing external projection executable")), nullptr;
  }
  // Counts the block made next. It must be 1 before quit can run, since ReleaseState hands the
  // state over only when the old count was 1.
  state->references = 1;
  Slot sub;
  void *block = CreateBlock(state, fn, 9, sub.slot());
  if (!block) {
    // Without a block kprj_ExternalQuit cannot reach the state, so the program is ended directly,
    // with no QUIT command.
    state->child->End(state->timeout);
    delete state;
    return Fail(err, fn, 9, sub.release(), KTXT_T("Error returned from kprj_ParametersCreate")), nullptr;
  }
  // From here on a failure ends the program through the quit function.
  auto failed = [&](int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *format,
                    const Ktxt_TChar *text = nullptr) -> Kprj_MapProjection * {
    // Quit has a slot of its own, so its error is printed and the failure that led here stays the
    // one in err. Quit deletes the state but only empties the block, whose memory is freed next.
    // Nothing may use state once failed has been called.
    Slot quit;
    kprj_ExternalQuit(block, quit.slot());
    kmsc_HeapFree(block);
    if (quit) ReportAndPrint(fn, 674, 0, kerr_ErrorReportDuplicate(quit.get()), KTXT_T("kprj_ExternalQuit failed"));
    if (text) Fail(err, fn, number, cause, format, text);
    else Fail(err, fn, number, cause, format);
    return nullptr;
  };

  Slot startup;
  Kprj_InitData *data = kprj_startup::Load(context ? context : kint_GetInit(), startup.slot());
  // The design describes the parameter structure; both the size and the conversion below work from
  // it.
  const KMIF_DESIGN *design = data ? data->proParametersDesign : nullptr;
  if (!design) return failed(560, startup.release(), KTXT_T("kmif_ObjectSize failed"));
  const int32_t size = kmif_ObjectSize(parameters, design, sub.slot());
  if (size <= 0) return failed(560, sub.release(), KTXT_T("kmif_ObjectSize failed"));
  std::vector<unsigned char> payload;
  // An exception leaving this function would skip the cleanup and leave the block and the running
  // program behind, so it is turned into a reported failure here.
  try {
    payload.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc &) {
    return failed(578, nullptr, KTXT_T("No memory"));
  }
  if (kmif_ConvertToMIF(nullptr, parameters, design, payload.data(), sub.slot()) < 0)
    return failed(587, sub.release(), KTXT_T("kmif_ConvertToMIF failed"));
  // The INIT exchange under the program's lock; a failure is reported
  // after it, since ending the program takes the lock again.
  kprj_xwire::ReadResult written;
  // Stays at its default when the write fails, so written has to be examined before the switch on
  // the outcome.
  kprj_xwire::StatusReply reply;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    written = SendCommand(*state, KPRJ_X_INIT, payload.data(), payload.size());
    if (written.status != kprj_xwire::ReadStatus::Ok) {
      // With this pipe closed, the quit inside failed skips the QUIT command and goes straight to
      // ending the program.
      state->child->CloseCommand();
    } else {
      kprj_xprocess::ReplySource source(*state->child, state->timeout);
      reply = kprj_xwire::ReadStatusReply(source);
      if (reply.broken) state->child->CloseReply();
    }
  }
  if (written.status != kprj_xwire::ReadStatus::Ok) {
    const KprjString text = WireFailure(written, state->timeout);
    // 571 means that the header did not go out whole, 595 that the payload was cut short.
    return failed(written.got < kprj_xwire::kHeaderBytes ? 571 : 595, nullptr, KTXT_T("pipe write failed: %s"),
                  text.c_str());
  }
  switch (reply.outcome) {
    case kprj_xwire::StatusOutcome::Ok: break;
    case kprj_xwire::StatusOutcome::ReadFailed: {
      const KprjString text = WireFailure(reply.read, state->timeout);
      return failed(603, nullptr, KTXT_T("pipe read failed: %s"), text.c_str());
    }
    case kprj_xwire::StatusOutcome::ErrorStatus:
      return failed(612, reply.chain, KTXT_T("Error returned from KPRJ_X_INIT command"));
    // INIT is answered by a bare status, so a reply that brings data counts as a failure.
    case kprj_xwire::StatusOutcome::UnexpectedData:
      return failed(619, nullptr, KTXT_T("Byte count of data returned is not 0"));
  }
  Kprj_ProParameters *copy = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!copy) return failed(627, sub.release(), KTXT_T("kprj_ProParametersCopy failed"));
  Kprj_MapProjection *record = kprj_ProjectionCreate(sub.slot());
  if (!record) {
    // failed knows only the block and the program. The copy is not yet attached to a record and
    // has to be freed here.
    kprj_ProParametersFree(&copy);
    return failed(631, sub.release(), KTXT_T("kprj_ProjectionCreate failed"));
  }
  record->proParameters = copy;
  // The record takes over the block. These four functions get the block back as an argument and
  // reach the program through it, so they must stay together as a set.
  record->parameters = block;
  record->toLL = &kprj_ExternalToLL;
  record->fromLL = &kprj_ExternalFromLL;
  record->copyParameters = &kprj_ExternalCopyParameters;
  record->quit = &kprj_ExternalQuit;
  return record;
}

}  // namespace kprj_external

using namespace kprj_external;

// Checks the name, gathers the usable folders, then makes one pass for a program and a second for
// a library. The first regular file found settles the result: if it is refused or does not start,
// the search ends with an error. Returns null on failure.
extern "C" Kprj_MapProjection *kprj_ExternalInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ExternalInit");
  if (err) *err = nullptr;
  if (!parameters) return Fail(err, fn, 243, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  if (!kprj_startup::Strict(context, err, fn, 250, 259, KTXT_T("Toolkit has not been initialized"),
                            KTXT_T("kprj_Init failed")))
    return nullptr;
  const KprjText nameText(kprj_CharStrToString(&parameters->proExeName));
  // A missing name becomes an empty string, which NameProblem refuses.
  const std::string name = nameText.GetData() ? Narrow(nameText.GetData()) : std::string();
  const KprjString wideName = Wide(name);
  // Used only in the message, which names "<name>.so" although the search also tries the "lib"
  // form.
  const KprjString libraryName = Wide(name + ".so");
  auto notFound = [&](Kerr_ErrorReport *cause) -> Kprj_MapProjection * {
    Fail(err, fn, 307, cause, KTXT_T("Unable to find executable %s or dll %s"), wideName.c_str(), libraryName.c_str());
    return nullptr;
  };
  auto causeOf = [&](const std::string &text) {
    return kerr_CreateErrorReport(fn, 307, 2, nullptr, KTXT_T("%s"), Wide(text).c_str());
  };
  // Comes before any folder is looked at, because the paths below are built from the name
  // unchanged.
  if (const char *problem = NameProblem(name))
    return notFound(causeOf(std::string("The projection is not a bare name: ") + problem));
  bool named = false;
  const std::vector<std::string> folders = EnabledFolders(named);
  if (folders.empty())
    return notFound(causeOf(std::string("External projections are not enabled: ") + Narrow(kFoldersVariable) +
                            (named ? " names no folder that may be used" : " is not set")));

  // Uses the same number as a failed start of the same kind, 288 for a program and 318 for a
  // library; the cause beneath tells a refusal from a failed start.
  auto refused = [&](int32_t number, const Ktxt_TChar *format, const std::string &path,
                     const kprj_codepath::Finding &f) -> Kprj_MapProjection * {
    Kerr_ErrorReport *cause = kerr_CreateErrorReport(fn, number, 2, nullptr, KTXT_T("%s is refused: %s"),
                                                     Wide(path).c_str(), Wide(RefusalText(f)).c_str());
    Fail(err, fn, number, cause, format, Wide(path).c_str());
    return nullptr;
  };

  // This pass covers every folder before any library is considered: with folders /a and /b and the
  // name "tm", /b/tm wins over /a/tm.so.
  for (const std::string &folder : folders) {
    const std::string program = InFolder(folder, "", name, "");
    if (!IsRegularFile(program)) continue;
    // Examines the folder again as well as the file, so a folder whose mode has changed since
    // EnabledFolders is caught here.
    const kprj_codepath::Finding f = kprj_codepath::CheckFile(program);
    // Returning instead of trying the next folder keeps a file of the same name further down the
    // list from quietly taking this one's place.
    if (!f) return refused(288, KTXT_T("Initialization of external process %s failed"), program, f);
    Slot sub;
    Kprj_MapProjection *record = initializeExternalExecutable(Wide(program).c_str(), context, parameters, sub.slot());
    if (!record)
      Fail(err, fn, 288, sub.release(), KTXT_T("Initialization of external process %s failed"), Wide(program).c_str());
    return record;
  }
  for (const std::string &folder : folders) {
    // Both forms are tried in one folder before the next: for "tm" the order is /a/tm.so,
    // /a/libtm.so, /b/tm.so, /b/libtm.so.
    for (const std::string &file : {InFolder(folder, "", name, ".so"), InFolder(folder, "lib", name, ".so")}) {
      if (!IsRegularFile(file)) continue;
      const kprj_codepath::Finding f = kprj_codepath::CheckFile(file);
      if (!f) return refused(318, KTXT_T("Initialization of projection %s failed"), file, f);
      Slot sub;
      Kprj_MapProjection *record = initializeDLL(Wide(file).c_str(), parameters, sub.slot());
      if (!record)
        Fail(err, fn, 318, sub.release(), KTXT_T("Initialization of projection %s failed"), Wide(file).c_str());
      return record;
    }
  }
  // No cause is given here: the name and at least one folder were usable, and no file matched.
  return notFound(nullptr);
}

// Here in holds projected points and out receives geographic ones.
extern "C" void kprj_ExternalToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err) {
  Convert(kToLLNames, in, block, out, count, err);
}

extern "C" void kprj_ExternalFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                    Kerr_ErrorReport **err) {
  Convert(kFromLLNames, in, block, out, count, err);
}

// Gives a copied record a block of its own on the same running program; no second program is
// started. A non-null target is refused because the block is always made here. Both argument
// errors return target as it came.
extern "C" void *kprj_ExternalCopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ExternalCopyParameters");
  if (err) *err = nullptr;
  if (!source) return Fail(err, fn, 1021, nullptr, KTXT_T("Invalid input parameters")), target;
  if (target) return Fail(err, fn, 1035, nullptr, KTXT_T("Bad interface alert; fix kprj")), target;
  // Null if the source block has already been emptied by quit; the copy is then an empty block too
  // and nothing is counted.
  ExternalProcess *state = StateOf<ExternalProcess>(source);
  void *block = CreateBlock(state, fn, 1044, err);
  // Counted only once the block exists, so a failed allocation leaves the count right. One record
  // and one copy make 2: the first quit lowers it to 1, and the second finds 1 and ends the
  // program.
  if (block && state) state->references.fetch_add(1);
  return block;
}

// Empties the block but does not free its memory, which is left to the caller. A second quit on
// the same block finds it empty and does nothing.
extern "C" void kprj_ExternalQuit(void *block, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ExternalQuit");
  if (err) *err = nullptr;
  // Null as well while other blocks still refer to the program, which then keeps running for them.
  ExternalProcess *state = ReleaseState<ExternalProcess>(block);
  if (!state) return;
  Kerr_ErrorReport *chain = nullptr;
  bool errorStatus = false;
  {
    // The inner scope releases the lock before the state is deleted; unlocking a mutex that is
    // already destroyed would be undefined.
    std::lock_guard<std::mutex> lock(state->mutex);
    kprj_xprocess::Child &child = *state->child;
    if (child.HasCommand() && child.HasReply()) {
      // Only an error status in the reply is reported. A failed write or an unreadable reply is
      // passed over, since the program is ended below in either case.
      if (SendCommand(*state, KPRJ_X_QUIT, nullptr, 0).status == kprj_xwire::ReadStatus::Ok) {
        kprj_xprocess::ReplySource source(child, state->timeout);
        kprj_xwire::StatusReply reply = kprj_xwire::ReadStatusReply(source);
        if (reply.outcome == kprj_xwire::StatusOutcome::ErrorStatus) {
          errorStatus = true;
          chain = reply.chain;
        }
      }
    }
    // Closes both pipes and starts a fresh wait of up to the timeout, so a program that never
    // answered QUIT can hold the caller for about two timeouts. Its result is not used: a program
    // that had to be killed is not reported.
    child.End(state->timeout);
  }
  delete state;
  // The report comes last and uses only the chain kept from the reply, since the state is gone by
  // now.
  if (errorStatus) Fail(err, fn, 961, chain, KTXT_T("Error returned from KPRJ_X_QUIT command"));
}
