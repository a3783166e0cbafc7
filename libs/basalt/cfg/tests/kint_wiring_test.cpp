// The wiring of the two text builds, with both loaded in one process: the
// test links one build and reaches the other (the sibling) through the
// wiring's own lookup.
#include "kcfg.h"
#include "kplg.h"
#include "kpmg.h"
#include "kpmg_test_support.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>

using namespace kpmg_test;

namespace {

#if BASALT_TEXT_WIDE
using SChar = char;
using SReport = _Kerr_ErrorReportA;
using SMeter = Kmet_MeterInfoA;
#else
using SChar = char16_t;
using SReport = _Kerr_ErrorReportU;
using SMeter = Kmet_MeterInfoU;
#endif
using SString = std::basic_string<SChar>;

// Converts one char to one code unit, which is right for ASCII only. A UTF-8 letter of two bytes
// would become two units in the 16-bit build, so a path with such a letter needs ktxt::widen.
SString S(const std::string &s) { return SString(s.begin(), s.end()); }

// The cast is not checked by the compiler: F must match the sibling's function exactly, with the
// sibling's character and report types. An unknown name gives a null pointer, which must not be
// called.
template <typename F>
F Sibling(const char *name) {
  const TString n = T(name);
  return reinterpret_cast<F>(kplg_FindAltFunction(n.c_str()));
}

// Memory from the sibling goes back through the sibling's own free function, not through this
// build's.
void SiblingFree(void *p) { Sibling<int (*)(void *)>("kmsc_HeapFree")(p); }

TEST(KplgWiring, EachCallerBindsToItsOwnBuild) {
  void *theirs = kplg_FindAltFunction(T("kpmg_GetStringPreference").c_str());
  ASSERT_NE(theirs, nullptr);
  // Both builds export this name. A different address proves that the lookup reached the other
  // build and did not find this one's function again.
  EXPECT_NE(theirs, reinterpret_cast<void *>(&kpmg_GetStringPreference));
  EXPECT_EQ(kplg_FindAltFunction(T("no_such_entry").c_str()), nullptr);
}

// Handed over as method 3. It does nothing, so a call to it leaves this build's preferences as
// they are.
void DefTerm(void *) {}

// The methods are passed as id and value pairs through a variable argument list, where the reader
// must know the width of each entry. Functions are therefore cast to intptr_t, and ids and the
// closing zero are written in that type; a plain 0 would be an int.
#define W(x) reinterpret_cast<intptr_t>(x)

TEST(KplgWiring, PreferencesCrossTheBuilds) {
  Scratch s;
  // The maximum of 100 for size is what makes the later put of 1000 fail, while 42 is accepted.
  s.Write("pdf/Drawing.pdf", "label : \"plain\" \"Label\"; size : 10 \"Size\" max 100;");
  // Declared after the folder, the guards are destroyed before it, so the variables are put back
  // while the folder still exists.
  EnvGuard pdf(Var("TLX_PDF_PATH", "OSTRA_PDF_PATH"), s.Path() + "/pdf");
  EnvGuard stores(Var("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"), s.Path() + "/user");
  kpmg_FreeCatList(nullptr);
  Report report;
  // This build's store is made ready before its functions are handed to the sibling, so the first
  // call across finds it working.
  kprf_DefaultDatabaseInitialize(report.Slot());
  ASSERT_FALSE(report) << report.Message(1);

  // An unknown id (12) is skipped with its value.
  kplg_PreferenceImplementationMethodsSet(1, report.Slot(), intptr_t{12}, intptr_t{7}, intptr_t{1}, intptr_t{0},
                                          intptr_t{2}, W(DefInit), intptr_t{3}, W(DefTerm), intptr_t{4}, W(DefFlush),
                                          intptr_t{5}, W(DefAdd), intptr_t{6}, W(DefRem), intptr_t{7}, W(DefGet),
                                          intptr_t{8}, W(DefPut), intptr_t{0});
  ASSERT_FALSE(report) << report.Message(1);

  using PutNumber = void (*)(const SChar *, const SChar *, double, SReport **);
  using GetString = SChar *(*)(const SChar *, const SChar *, const SChar *, SReport **);
  using GetNumber = double (*)(const SChar *, const SChar *, double, SReport **);
  const SString drawing = S("drawing"), size = S("size"), label = S("label"), none = S("none");
  SReport *theirReport = nullptr;
  Sibling<PutNumber>("kpmg_PutNumberPreference")(drawing.c_str(), size.c_str(), 42, &theirReport);
  EXPECT_EQ(theirReport, nullptr);
  // Read here after a put by the sibling: 42 shows that both use one store, and the fallback of -1
  // would show that they do not.
  EXPECT_EQ(kpmg_GetNumberPreference(T("drawing").c_str(), T("size").c_str(), -1, nullptr), 42.0);

  // A rejected put comes back to the sibling as its own report.
  Sibling<PutNumber>("kpmg_PutNumberPreference")(drawing.c_str(), size.c_str(), 1000, &theirReport);
  // The report has the sibling's type and was made by the sibling, so it is deleted there too,
  // through the name that carries the text form.
  ASSERT_NE(theirReport, nullptr);
  Sibling<void (*)(SReport **)>(BASALT_TEXT_WIDE ? "kerr_DeleteErrorReportExA"
                                                 : "kerr_DeleteErrorReportExU")(&theirReport);

  kpmg_PutStringPreference(T("drawing").c_str(), T("label").c_str(), T("from this build").c_str(), nullptr);
  // The text was put by this build and comes back in the sibling's character type. The result
  // belongs to the caller and is freed by the sibling.
  SChar *text = Sibling<GetString>("kpmg_GetStringPreference")(drawing.c_str(), label.c_str(), nullptr, &theirReport);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SString(text), S("from this build"));
  SiblingFree(text);
  // A parameter that does not exist gives the fallback across the builds as well, here without a
  // report.
  EXPECT_EQ(Sibling<GetNumber>("kpmg_GetNumberPreference")(drawing.c_str(), none.c_str(), 7, &theirReport), 7.0);
  EXPECT_EQ(theirReport, nullptr);
  kpmg_FreeCatList(nullptr);
}

std::vector<std::string> g_lines;
// The line arrives already formatted, as the single argument of "%s". The sibling's own arguments
// could not be formatted here, since its strings have another character width.
void RecordLog(int, Kerr_ErrorReport **, const Ktxt_TChar *format, va_list args) {
  EXPECT_EQ(Narrow(format), "%s");
  g_lines.push_back(Narrow(va_arg(args, Ktxt_TChar *)));
}

// The log function takes a va_list, which can only be made inside a function with variable
// arguments. The list must be ended after the call.
void CallSiblingLog(void (*f)(int, SReport **, const SChar *, va_list), SReport **slot, const SChar *format, ...) {
  va_list args;
  va_start(args, format);
  f(0, slot, format, args);
  va_end(args);
}

TEST(KplgWiring, LogLinesArriveFormattedBySibling) {
  using SLog = void (*)(int, SReport **, const SChar *, va_list);
  // The list is global, so lines from an earlier run must go before the lines are compared.
  g_lines.clear();
  kplg_SetLogFunction(&RecordLog);
  // Setting a log function in this build installs a converting one in the sibling, and this asks
  // the sibling for it.
  SLog installed = Sibling<SLog (*)()>("kfio_GetLogFunction")();
  ASSERT_NE(installed, nullptr);
  SReport *slot = nullptr;
  const SString format = S("%s=%d");
  const SString word = S("value");
  CallSiblingLog(installed, &slot, format.c_str(), word.c_str(), 42);
  // A null format must be accepted and must add no line, so the list below still holds just the
  // first one.
  CallSiblingLog(installed, &slot, nullptr);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(g_lines, std::vector<std::string>{"value=42"});
  kplg_SetLogFunction(nullptr);
  // Taking the function away here also removes the converting one from the sibling.
  EXPECT_NE(Sibling<SLog (*)()>("kfio_GetLogFunction")(), installed);
}

struct Question {
  std::string text;
  unsigned int flags;
};
std::vector<Question> g_questions;
// The question is stored before the count is tested, so a count of 1 means the first one: it is
// answered with retry, and later ones with cancel. The list must be empty at the start, or the
// first answer would already be cancel.
int RecordQuestion(const Ktxt_TChar *text, unsigned int flags) {
  g_questions.push_back({Narrow(text), flags});
  return g_questions.size() == 1 ? KFIO_ANSWER_RETRY : KFIO_ANSWER_CANCEL;
}

// A question the other build puts reaches this build's query function as
// this build's text, and its answer goes back: the sibling cannot delete a
// folder with its file call, asks whether to retry, is told to once, asks
// again and is told to cancel.
TEST(KplgWiring, QuestionsCrossTheBuilds) {
  using Unlink = void (*)(const SChar *, SReport **);
  using Free = void (*)(SReport **);
  Scratch s;
  // The two escaped bytes are one letter in UTF-8, which shows whether the path is converted or
  // merely copied. The hex escape ends at the r, as that is not a hex digit.
  const std::string folder = s.Path() + "/\xC3\x84rger";
  // Writing a file inside makes the folder and keeps it from being empty.
  s.Write("\xC3\x84rger/keep.txt", "x");
#if BASALT_TEXT_WIDE
  // Here SString is std::string itself, so the reference needs no conversion.
  const SString &path = folder;  // the 8-bit build takes UTF-8
#else
  const SString path = ktxt::widen(folder);
#endif
  g_questions.clear();
  kplg_SetQueryFunction(&RecordQuestion);
  SReport *slot = nullptr;
  Sibling<Unlink>("kfio_FileUnlink")(path.c_str(), &slot);
  // One question for the first try and one after the retry; cancel then ends the loop. A third
  // would mean that the answer did not get back.
  ASSERT_EQ(g_questions.size(), 2u);
  for (const Question &q : g_questions) {
    // The path is inside the sibling's text, so finding it unchanged shows that the letter
    // survived the way across.
    EXPECT_NE(q.text.find("File " + folder + " cannot be deleted."), std::string::npos) << q.text;
    EXPECT_EQ(q.flags, KFIO_QUERY_RETRY_CANCEL_QUESTION);
  }
  ASSERT_NE(slot, nullptr);  // cancelled: the sibling reports the failure
  Sibling<Free>(BASALT_TEXT_WIDE ? "kerr_DeleteErrorReportExA" : "kerr_DeleteErrorReportExU")(&slot);

  // Without a query function the sibling's own answers at once.
  kplg_SetQueryFunction(nullptr);
  // The count stays at 2, because this build is no longer asked. The call still fails and leaves a
  // report.
  Sibling<Unlink>("kfio_FileUnlink")(path.c_str(), &slot);
  EXPECT_EQ(g_questions.size(), 2u);
  ASSERT_NE(slot, nullptr);
  Sibling<Free>(BASALT_TEXT_WIDE ? "kerr_DeleteErrorReportExA" : "kerr_DeleteErrorReportExU")(&slot);
  // Neither attempt removed the folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

std::vector<std::string> g_chains;
// Walks from the outermost report down through the causes, so the newest failure comes first in
// the text. It copies the text and deletes nothing.
void RecordChain(void *, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
  std::string all;
  for (Kerr_ErrorReport *r = chain; r; r = r->cause) all += Narrow(r->function) + ":" + Narrow(r->message) + ";";
  g_chains.push_back(all);
}

TEST(KplgWiring, ErrorChainsArriveConvertedAndStayTheSiblings) {
  using Create = SReport *(*)(const SChar *, int32_t, int32_t, SReport *, const SChar *, ...);
  using Print = void (*)(SReport *, Kerr_ErrorReportingMode, void *);
  using Free = void (*)(SReport **);
  g_chains.clear();
  kplg_SetAltErrorFunction(&RecordChain, nullptr);
  const SString inner = S("inner"), outer = S("outer"), fmt = S("%s"), m1 = S("disk full"), m2 = S("save failed");
  SReport *chain = Sibling<Create>("kerr_CreateErrorReport")(inner.c_str(), 1, 2, nullptr, fmt.c_str(), m1.c_str());
  // The first report becomes the cause of the second, so one pointer now holds both links.
  chain = Sibling<Create>("kerr_CreateErrorReport")(outer.c_str(), 2, 2, chain, fmt.c_str(), m2.c_str());
  Sibling<Print>("kerr_PrintErrorReport")(chain, KERR_REPORT_ALL, nullptr);
  // The whole chain arrives in one call, not in one call for each link.
  ASSERT_EQ(g_chains.size(), 1u);
  EXPECT_EQ(g_chains[0], "outer:save failed;inner:disk full;");
  ASSERT_NE(chain->cause, nullptr);  // the sibling's chain is untouched
  // Still the sibling's own text in its own character type, so what reached RecordChain was a
  // converted copy.
  EXPECT_EQ(SString(chain->cause->message), m1);
  Sibling<Free>(BASALT_TEXT_WIDE ? "kerr_DeleteErrorReportExA" : "kerr_DeleteErrorReportExU")(&chain);
  kplg_SetAltErrorFunction(nullptr, nullptr);
}

struct MeterLog {
  std::vector<std::string> events;
};
MeterLog g_meter;
// The data pointer is the one given to kplg_SetAltMeterFuncs and is logged as 1 when it is set.
// The meter's own clientData must still be empty at this point.
void MeterCreateFn(Kmet_MeterInfo *m, void *data, Kerr_ErrorReport **) {
  EXPECT_EQ(m->clientData, nullptr);
  g_meter.events.push_back("create " + Narrow(m->taskName ? m->taskName : T("").c_str()) + " " +
                           std::to_string(data != nullptr));
}
void MeterTaskFn(Kmet_MeterInfo *, void *, const Ktxt_TChar *name, Kerr_ErrorReport **) {
  g_meter.events.push_back("task " + Narrow(name));
}
void MeterProgressFn(Kmet_MeterInfo *, void *, double value, Kerr_ErrorReport **) {
  // Cast to int because to_string of a double writes six decimals: 50 would become "50.000000".
  g_meter.events.push_back("progress " + std::to_string(static_cast<int>(value)));
}

TEST(KplgWiring, MetersCrossTheBuilds) {
  using MeterCreate = SMeter *(*)(const SChar *, const SChar *, _kfio_FdRec *, SReport **);
  using TaskName = void (*)(SMeter *, const SChar *, SReport **);
  using Print = void (*)(SMeter *, double, SReport **);
  using Delete = void (*)(SMeter *, SReport **);
  g_meter.events.clear();
  // Three entries are filled and the others stay null, so the meter calls below run with an
  // incomplete table.
  Kmet_MeterFuncs table{};
  table.create = &MeterCreateFn;
  table.changeTaskName = &MeterTaskFn;
  table.progress = &MeterProgressFn;
  int data = 0;
  Report report;
  kplg_SetAltMeterFuncs(&table, &data, report.Slot());
  ASSERT_FALSE(report) << report.Message();
  const SString task = S("copying"), title = S("Copy"), renamed = S("checking");
  SReport *slot = nullptr;
  // The meter is the sibling's and is used and deleted through the sibling's functions; the
  // functions above receive this build's form of it.
  SMeter *m = Sibling<MeterCreate>("kmet_MeterInfoCreate")(task.c_str(), title.c_str(), nullptr, &slot);
  ASSERT_NE(m, nullptr);
  Sibling<TaskName>("kmet_MeterInfoChangeTaskName")(m, renamed.c_str(), &slot);
  Sibling<Print>("kmet_MeterInfoPrint")(m, 50, &slot);
  Sibling<Delete>("kmet_MeterInfoDelete")(m, &slot);
  // Taken out before table and data go out of scope, so that no later meter call reaches them.
  kplg_SetAltMeterFuncs(nullptr, nullptr, report.Slot());
  // The first three events are fixed in content and order; further ones are allowed, so the count
  // is a lower bound.
  ASSERT_GE(g_meter.events.size(), 3u);
  EXPECT_EQ(g_meter.events[0], "create copying 1");
  EXPECT_EQ(g_meter.events[1], "task checking");
  EXPECT_EQ(g_meter.events[2], "progress 50");
}

}  // namespace

namespace {

// Runs after the configuration database tests of this executable, whose
// environment holds the device class Printers.
TEST(KplgWiring, ConfigurationMethodsCrossTheBuilds) {
  Report report;
  // This runs in the test process itself, not in a child, so the database built here and the
  // change to hp1 below last until the process ends.
  kcfg_Init(report.Slot());
  ASSERT_FALSE(report) << report.Message(1);
  Kcfg_ImplementationMethods m{};
  // Fetches this build's own functions, to be handed to the sibling under the ids that its wiring
  // uses.
  kcfg_PreferenceImplementationMethodsGet(&m);
  // The unknown id 11 and its function are skipped; the pairs after it count.
  kplg_ConfigurationImplementationMethodsSet(
      report.Slot(), intptr_t{11}, W(m.getClass), intptr_t{7}, W(m.init), intptr_t{1}, W(m.queryCreateAndExecute),
      intptr_t{2}, W(m.getClass), intptr_t{3}, W(m.getDatabaseDirectories), intptr_t{4}, W(m.getDatabases), intptr_t{5},
      W(m.setDatabaseLevel), intptr_t{6}, W(m.installChangeImmediate), intptr_t{8}, W(m.preferenceGet), intptr_t{9},
      W(m.preferencePut), intptr_t{10}, W(m.writeCategory), intptr_t{0});
  ASSERT_FALSE(report) << report.Message(1);

#if BASALT_TEXT_WIDE
  using SListT = _kstr_StringListA;
#else
  using SListT = _kstr_StringListU;
#endif
  using Query = SListT *(*)(const SChar *, const SChar *, const SChar *, const SChar *, int32_t, SReport **);
  using GetNumber = double (*)(const SChar *, const SChar *, const SChar *, double, SReport **);
  using PutNumber = void (*)(const SChar *, const SChar *, const SChar *, double, SReport **);
  const SString printers = S("Printers"), hp1 = S("hp1"), dpi = S("dpi");
  SReport *theirs = nullptr;
  SListT *rows = Sibling<Query>("kcfg_QueryCreateAndExecute")(printers.c_str(), nullptr, nullptr, nullptr,
                                                              KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY, &theirs);
  ASSERT_EQ(theirs, nullptr);
  ASSERT_NE(rows, nullptr);
  // Must come before the first string is read, as an empty list has none. The row expected there
  // is hp1, the first device created.
  ASSERT_GE(rows->count, 1);
  EXPECT_EQ(SString(rows->strings[0]), hp1);
  // The list was made by the sibling, so its own delete function for that text form takes it back.
  Sibling<void (*)(SListT *)>(BASALT_TEXT_WIDE ? "kstr_StringListDeleteA" : "kstr_StringListDeleteU")(rows);

  Sibling<PutNumber>("kcfg_PutNumberPreference")(printers.c_str(), hp1.c_str(), dpi.c_str(), 333, &theirs);
  EXPECT_EQ(theirs, nullptr);
  // The value was put by the sibling and is read here first, then through the sibling. Both must
  // give 333, and the fallback of -1 cannot be mistaken for it.
  EXPECT_EQ(kcfg_GetNumberPreference(T("Printers").c_str(), T("hp1").c_str(), T("dpi").c_str(), -1, nullptr), 333.0);
  EXPECT_EQ(Sibling<GetNumber>("kcfg_GetNumberPreference")(printers.c_str(), hp1.c_str(), dpi.c_str(), -1, &theirs),
            333.0);
  EXPECT_EQ(theirs, nullptr);
}

}  // namespace
