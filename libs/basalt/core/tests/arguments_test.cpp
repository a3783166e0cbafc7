// Command-line arguments: classes, prototypes, options and dispatch.
#include "karg.h"
#include "ktxt_string.h"
#include "test_support.h"

#include <fstream>
#include <string>
#include <vector>

using basalt_test::Narrow;

// History events go through the build wiring to the optional raster library
// beside the toolkit; the tests build a stand-in of it that appends one line
// per event to the file named by BASALT_TEST_HISTORY_LOG.
namespace {

// A log that does not exist gives an empty list, the same as no events.
std::vector<std::string> ReadHistory(const std::string &log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

namespace {

// Calls seen in the latest run, in order; RunArgs empties it before dispatching.
std::vector<std::string> g_calls;

// Stores the handler's label and then the arguments it received, as in "size -size 3 4". The text
// is copied because the pointers refer to strings that RunArgs owns.
void Record(const char *who, int count, Ktxt_TChar **arguments) {
  std::string line = who;
  for (int i = 0; i < count; ++i) line += " " + Narrow(arguments[i]);
  g_calls.push_back(line);
}
void MainHandler(int count, Ktxt_TChar **arguments) { Record("main", count, arguments); }
void SizeHandler(int count, Ktxt_TChar **arguments) { Record("size", count, arguments); }
void ScaleHandler(int count, Ktxt_TChar **arguments) { Record("scale", count, arguments); }

// Runs the arguments (program name first) against the table.
int RunArgs(const Karg_Command *table, std::vector<std::basic_string<Ktxt_TChar>> args, Kerr_ErrorReport **err) {
  // The pointers refer into args, which RunArgs holds by value, so they stay valid and writable
  // for the whole dispatch.
  std::vector<Ktxt_TChar *> pointers;
  pointers.reserve(args.size());
  for (auto &a : args) pointers.push_back(a.data());
  g_calls.clear();
  return karg_DoArgs(table, static_cast<int>(pointers.size()), pointers.data(), err);
}

using Args = std::vector<ktxt::TString>;

// Pairs a prototype item with one argument. The cases show that the classes follow spelling: 017
// passes as %d but 0x11 does not, %f also takes the integer 17, and %x wants the 0x prefix, so 31
// is refused.
TEST(KargTypes, EachTypeTakesItsArgumentClasses) {
  struct Case {
    const Ktxt_TChar *prototype;
    const Ktxt_TChar *argument;
    bool taken;
  };
  const Case cases[] = {
      {KTXT_T("prog %d"), KTXT_T("17"), true},
      {KTXT_T("prog %d"), KTXT_T("017"), true},
      {KTXT_T("prog %d"), KTXT_T("0x11"), false},
      {KTXT_T("prog %d"), KTXT_T("1.5"), false},
      {KTXT_T("prog %f"), KTXT_T("1.5"), true},
      {KTXT_T("prog %f"), KTXT_T("17"), true},
      {KTXT_T("prog %lf"), KTXT_T("1e3"), true},
      {KTXT_T("prog %x"), KTXT_T("0x1F"), true},
      {KTXT_T("prog %x"), KTXT_T("31"), false},
      {KTXT_T("prog %o"), KTXT_T("8"), false},
      {KTXT_T("prog %d"), KTXT_T("-5"), true},
      {KTXT_T("prog %w"), KTXT_T("file.img"), true},
      {KTXT_T("prog %w"), KTXT_T("+"), false},
      {KTXT_T("prog %s"), KTXT_T("+"), true},
      // A %w item takes what parses as a file-node list, and nothing else.
      {KTXT_T("prog %w"), KTXT_T("a.img(:layer_1...:statistics,:b),c\\,d.img"), true},
      {KTXT_T("prog %w"), KTXT_T("a(:b.c)"), false},
      {KTXT_T("prog %s"), KTXT_T("a(:b.c)"), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.prototype) + " / " + Narrow(c.argument));
    // No table length is passed to karg_DoArgs, so the empty entry marks the end.
    const Karg_Command table[] = {{&MainHandler, c.prototype, nullptr, nullptr}, {}};
    Kerr_ErrorReport *err = nullptr;
    // The result is 1 even for a refused argument; the error report and the missing handler call
    // are what tell the cases apart.
    EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog"), c.argument}, &err), 1);
    EXPECT_EQ(err == nullptr, c.taken);
    EXPECT_EQ(g_calls.size(), c.taken ? 1u : 0u);
    if (err) {
      EXPECT_EQ(Narrow(err->message), "Invalid arguments for program: " + Narrow(c.argument));
      EXPECT_EQ(err->severity, 1);
    }
    kerr_DeleteErrorReportEx(&err);
  }
}

// Covers how arguments are shared out between options and main, then two failures that return 0.
TEST(KargOptions, OptionsTakeTheirArgumentsAndTheRestGoesToMain) {
  const Karg_Command table[] = {
      {&SizeHandler, KTXT_T("-s[ize] %d [%d]"), nullptr, nullptr},
      {&ScaleHandler, KTXT_T("-sc[ale] %f"), nullptr, nullptr},
      {&MainHandler, KTXT_T("prog {%w}"), nullptr, nullptr},
      {},
  };
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog"), KTXT_T("-size"), KTXT_T("3"), KTXT_T("4"), KTXT_T("file.img")}, &err),
            1);
  EXPECT_EQ(err, nullptr);
  // The optional second %d takes 4, and file.img is left for main. Options are recorded before
  // main, and a handler's first argument is the option as it was typed.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"size -size 3 4", "main prog file.img"}));
  // "-s" abbreviates both options: the first in table order is taken.
  EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog"), KTXT_T("-s"), KTXT_T("7"), KTXT_T("a"), KTXT_T("b")}, &err), 1);
  // The optional %d is passed over because "a" is not a decimal number, so both a and b go to
  // main.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"size -s 7", "main prog a b"}));
  EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog"), KTXT_T("-sc"), KTXT_T("2.5"), KTXT_T("x")}, &err), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"scale -sc 2.5", "main prog x"}));

  EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog"), KTXT_T("-bogus")}, &err), 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "Invalid option -bogus");
  EXPECT_EQ(Narrow(err->function), "karg_FindOption");
  kerr_DeleteErrorReportEx(&err);
  // The first %d of -size is required and x.img does not fit it, so the option itself fails and
  // the name is not handed on to main.
  EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog"), KTXT_T("-size"), KTXT_T("x.img")}, &err), 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "Invalid arguments for option -size");
  kerr_DeleteErrorReportEx(&err);
  // Since g_calls is emptied for each run, this shows that the failed -size run called no handler,
  // main included.
  EXPECT_TRUE(g_calls.empty());
}

// Faults in the table itself return 0, unlike the refused program arguments in the type test.
TEST(KargTable, MissingMainAndBadPrototypes) {
  const Karg_Command noMain[] = {{&SizeHandler, KTXT_T("-size %d"), nullptr, nullptr}, {}};
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(RunArgs(noMain, Args{KTXT_T("prog")}, &err), 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "No main function defined in command structure");
  EXPECT_EQ(err->number, 702);
  kerr_DeleteErrorReportEx(&err);

  struct Case {
    const Ktxt_TChar *spec;
    const char *message;
  };
  const Case cases[] = {
      {KTXT_T("prog %d ]"), "Illegal prototype, unexpected ]"},
      {KTXT_T("prog [%d }"), "Illegal prototype, unexpected }"},
      {KTXT_T("prog %q"), "Illegal prototype, invalid character"},
      {KTXT_T("prog [%d"), "Illegal prototype, unmatched ["},
      {KTXT_T("prog {%d"), "Illegal prototype, unmatched {"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const Karg_Command table[] = {{&MainHandler, c.spec, nullptr, nullptr}, {}};
    // Just the program name is passed, so the message comes from reading the prototype and not
    // from matching arguments.
    EXPECT_EQ(RunArgs(table, Args{KTXT_T("prog")}, &err), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Narrow(err->message), c.message);
    kerr_DeleteErrorReportEx(&err);
  }
}

// Square brackets make a group optional and braces repeat it. A repeated group needs at least one
// complete turn: "1 a 2 b" fits {%d %s} twice, "1 a 2" stops halfway through the second turn, and
// no arguments at all fail too.
TEST(KargGroups, OptionalAndRepeatedGroups) {
  struct Case {
    const Ktxt_TChar *spec;
    Args args;
    bool ok;
  };
  // In "[{%d}] %x" the repetition takes 1 and 2 and ends at 0xA, which is not a %d argument and so
  // is left for %x. In "[%d] %s" the argument x skips the optional group.
  const Case cases[] = {
      {KTXT_T("p {%d %s}"), {KTXT_T("p"), KTXT_T("1"), KTXT_T("a"), KTXT_T("2"), KTXT_T("b")}, true},
      {KTXT_T("p {%d %s}"), {KTXT_T("p"), KTXT_T("1"), KTXT_T("a"), KTXT_T("2")}, false},
      {KTXT_T("p {%d %s}"), {KTXT_T("p")}, false},
      {KTXT_T("p [%d] %s"), {KTXT_T("p"), KTXT_T("x")}, true},
      {KTXT_T("p [%d] %s"), {KTXT_T("p"), KTXT_T("1"), KTXT_T("x")}, true},
      {KTXT_T("p [{%d}] %x"), {KTXT_T("p"), KTXT_T("1"), KTXT_T("2"), KTXT_T("0xA")}, true},
      {KTXT_T("p [[%d]]"), {KTXT_T("p")}, true},
  };
  for (const auto &c : cases) {
    // The count leaves out the program name.
    SCOPED_TRACE(Narrow(c.spec) + " with " + std::to_string(c.args.size() - 1) + " arguments");
    const Karg_Command table[] = {{&MainHandler, c.spec, nullptr, nullptr}, {}};
    Kerr_ErrorReport *err = nullptr;
    RunArgs(table, c.args, &err);
    EXPECT_EQ(err == nullptr, c.ok);
    kerr_DeleteErrorReportEx(&err);
  }
}

}  // namespace

#include "kaio.h"

#include <unistd.h>

namespace {

// Writes ten bytes, reads back from offset 4 and then checks the failing calls. Results are read
// right after each transfer, without waiting, because the transfer is expected to be finished when
// the call returns.
TEST(KaioTransfers, CompleteAtOnceIntoTheBlock) {
  // The process id and the build's letter keep runs of the two builds from sharing a file.
  const std::string path =
      std::string(TEST_BINARY_DIR) + "/kaio_" + std::to_string(getpid()) + (BASALT_TEXT_WIDE ? "u" : "a");
  const std::basic_string<Ktxt_TChar> pathT(path.begin(), path.end());
  _kfio_FdRec *fd = kfio_Open(pathT.c_str(), KTXT_T("w+b"), nullptr);
  ASSERT_NE(fd, nullptr);
  char out[] = "0123456789";
  Kaio_ControlBlock block{};
  block.buffer = out;
  block.requested = 10;
  EXPECT_EQ(kaio_Swrite(fd, &block), 0);
  EXPECT_EQ(kaio_Return(&block), 10);
  EXPECT_EQ(kaio_Error(&block), 0);
  // The write left the position at 10. Going back to 4 leaves 6 bytes, fewer than the 16
  // requested.
  kfio_Seek(fd, 4, 0, nullptr);
  // Zero-filled, so the 6 bytes read are followed by a terminator and can be compared as a string.
  char in[16] = {};
  Kaio_ControlBlock read{};
  read.buffer = in;
  read.requested = 16;  // more than is left: the end of the file is no error
  EXPECT_EQ(kaio_Aread(fd, &read), 0);
  EXPECT_EQ(kaio_Return(&read), 6);
  EXPECT_STREQ(in, "456789");
  // The call itself fills in these links to the block and its descriptor; the test never set them.
  EXPECT_EQ(read.self, &read);
  EXPECT_EQ(read.fd, fd);
  kfio_Close(fd, nullptr);
  std::remove(path.c_str());
  EXPECT_EQ(kaio_Suspend(1), 0);
  EXPECT_EQ(kaio_Suspend(2), -1);
  EXPECT_EQ(errno, 22);
  // The read has already completed, so there is nothing left to cancel.
  EXPECT_EQ(kaio_Cancel(&read), -1);
  Kaio_ControlBlock bad{};
  // With no descriptor the call fails, and the reason is kept in the block for kaio_Error.
  EXPECT_EQ(kaio_Sread(nullptr, &bad), -1);
  EXPECT_NE(kaio_Error(&bad), 0);
}

void WritingMain(int count, Ktxt_TChar **arguments) {
  (void)count;
  (void)arguments;
  // Builds the same name as AChangedOutputGetsAnEvent does, so the two must change together. The
  // temporary stream closes at the end of the statement, so the file is complete before the
  // handler returns.
  std::ofstream(std::string(TEST_BINARY_DIR) + "/karg_out_" + std::to_string(getpid())) << "written";
}
void NoOp(int, Ktxt_TChar **) {}

// Runs a table whose main writes the file named by -out and expects one history line, then a run
// that leaves the file alone and expects no more, and last writes an event directly.
TEST(KargHistory, AChangedOutputGetsAnEvent) {
  const std::string out = std::string(TEST_BINARY_DIR) + "/karg_out_" + std::to_string(getpid());
  const std::string log = out + ".history";
  // A leftover output would hide that this run created it, and a leftover log would upset the line
  // counts, since events are appended.
  std::remove(out.c_str());
  std::remove(log.c_str());
  ASSERT_EQ(setenv("BASALT_TEST_HISTORY_LOG", log.c_str(), 1), 0);
  const std::basic_string<Ktxt_TChar> outT(out.begin(), out.end());
  const Karg_Command table[] = {
      {&NoOp, KTXT_T("-in {%w}"), nullptr, nullptr},
      {&NoOp, KTXT_T("-out %w"), nullptr, nullptr},
      {&WritingMain, KTXT_T("importtiff"), nullptr, nullptr},
      {},
  };
  Kerr_ErrorReport *err = nullptr;
  // The main prototype takes no arguments, so the options must use up everything after the program
  // name: -in repeats over a.tif and b.tif and stops at -out.
  EXPECT_EQ(RunArgs(table,
                    Args{KTXT_T("/bin/importtiff.exe"), KTXT_T("-in"), KTXT_T("a.tif"), KTXT_T("b.tif"), KTXT_T("-out"),
                         outT},
                    &err),
            1);
  EXPECT_EQ(err, nullptr);
  auto history = ReadHistory(log);
  // Asserted, not just expected, because the next line indexes the list.
  ASSERT_EQ(history.size(), 1u);
  // Bars separate the output path, a number, the event text and the inputs, each input followed by
  // a comma.
  EXPECT_EQ(history[0], out + "|6|* TIFF import:   file a.tif file b.tif|a.tif,b.tif,");
  // Nothing changed: no event.
  const Karg_Command quiet[] = {
      {&NoOp, KTXT_T("-out %w"), nullptr, nullptr}, {&NoOp, KTXT_T("p"), nullptr, nullptr}, {}};
  // The output still exists from the first run and NoOp does not touch it, so the log must keep
  // its single line.
  EXPECT_EQ(RunArgs(quiet, Args{KTXT_T("p"), KTXT_T("-out"), outT}, &err), 1);
  EXPECT_EQ(ReadHistory(log).size(), 1u);
  // The inputs are a variable argument list ended by a null pointer. The cast gives that end mark
  // the same pointer type as the inputs.
  EXPECT_EQ(
      karg_HistoryEventWrite(outT.c_str(), KTXT_T("note"), &err, KTXT_T("in.img"), static_cast<Ktxt_TChar *>(nullptr)),
      0);
  history = ReadHistory(log);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1], out + "|0|note|in.img,");
  // The environment belongs to the whole process, so later tests would otherwise inherit the log
  // name.
  unsetenv("BASALT_TEST_HISTORY_LOG");
  std::remove(out.c_str());
  std::remove(log.c_str());
}

}  // namespace
