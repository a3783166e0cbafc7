// The plain matrix operations: the operator wrapper and its per-thread
// check switch, the scalar forms, shift, identity, trace, transpose,
// determinant, solve, dot and cross products, comparison and printing.
#include "fga_test_support.h"
#include "kgda_convert.h"
#include "kmsc.h"
#include "kthr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace fga_test;

// Calls the C entry points on small arrays with known answers and compares both the values and the
// error chain exactly. A failing call leaves its report in a Slot, and Chain turns that into text
// with the outermost entry first, or "(none)" after success, so one string shows which function
// refused and at which numbered check. BaseDataPtr owners keep the arrays alive while the calls
// get bare pointers. Two pieces of state outlive a call, the per-thread check flag and the
// countdown to a failing allocation, so a test that changes either must put it back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- The wrapper and the check switch ----

// A sum whose arguments are tables and whose destination is a matrix: the
// argument check refuses the object types, the kernel (n x 1 arrays share
// one layout) computes the sum.
struct ObjectMismatch {
  BaseDataPtr a = Vector({1, 2, 3});
  BaseDataPtr b = Vector({10, 20, 30});
  // Zeros tell a refused sum from a computed one: they stay 0, 0, 0 after a refusal and become 11,
  // 22, 33 after a sum.
  BaseDataPtr c = Vector({0, 0, 0}, KGDA_MATRIX_OBJECT);
  // Each call has its own Slot, so a second call on the same object reports only its own outcome,
  // while c keeps what the previous call stored.
  std::string Add() {
    Slot err;
    kfga_MatrixAdd(a.get(), b.get(), c.get(), &err);
    return Chain(err);
  }
};

TEST(FgaBinaryOperation, ChecksRunUntilTheThreadSwitchesThemOff) {
  // Stands ahead of the first change of the flag, because an ASSERT that returns early would
  // otherwise leave the checks off for later tests on this thread.
  ChecksOnAtExit restore;
  ObjectMismatch sum;
  EXPECT_EQ(sum.Add(),
            "kfga_MatrixAdd 1 <- kfga_BinaryOperation 1 <- kgda_BinaryOpCheck 2 The object type is not matched "
            "between the input and output data");
  EXPECT_EQ(Values(sum.c.get()), (std::vector<double>{0, 0, 0}));

  // A nonzero answer means the flag was stored. The test stops here otherwise, since the sums
  // below depend on it.
  ASSERT_NE(kfga_CheckFlag(0), 0);
  EXPECT_EQ(sum.Add(), "(none)");
  // The same arguments as before now reach the kernel: 1 + 10, 2 + 20 and 3 + 30.
  EXPECT_EQ(Values(sum.c.get()), (std::vector<double>{11, 22, 33}));

  // Another toolkit thread still checks, whether it never set its flag or set
  // it to 1.
  struct Job {
    int setFlag;  // -1: leave the default
    std::string chain;
  };
  // The lambda captures nothing so that it converts to the plain function pointer
  // kthr_ThreadCreate takes; input and result both travel through the Job.
  auto body = [](void *arg) {
    auto *job = static_cast<Job *>(arg);
    // Set inside the new thread, because the flag belongs to the thread that calls kfga_CheckFlag.
    if (job->setFlag >= 0) kfga_CheckFlag(job->setFlag);
    ObjectMismatch other;
    job->chain = other.Add();
  };
  for (int setFlag : {-1, 1}) {
    SCOPED_TRACE(setFlag);
    Job job{setFlag, ""};
    const int id = kthr_ThreadCreate(body, &job, 0);
    ASSERT_NE(id, 0);
    // The Job lives on this stack and the thread writes into it, so the join must come before the
    // read of chain and before the Job goes out of scope.
    kthr_ThreadJoin(id);
    EXPECT_NE(job.chain.find("kfga_BinaryOperation 1 <- kgda_BinaryOpCheck 2"), std::string::npos) << job.chain;
  }
  // This thread's flag is still off.
  EXPECT_EQ(sum.Add(), "(none)");
  ASSERT_NE(kfga_CheckFlag(1), 0);
  // With the flag back at 1 the very same object is refused again, so a sum that went through
  // earlier leaves no lasting permission.
  EXPECT_NE(sum.Add(), "(none)");
}

// Without memory for the argument list or for a new thread's cell the
// wrapper reports "No memory"; the switch answers 0 when it cannot store.
TEST(FgaBinaryOperation, NoMemory) {
  // Built before allocations start to fail, so that only the wrapper's own request can meet the
  // failure.
  ObjectMismatch sum;
  Slot err;
  // With 0 the very next allocation fails; -1 below ends the failures before the chain is turned
  // into text.
  kmsc_HeapFailAfter(0);
  kfga_BinaryOperation(KGDA_OP_MaoAdd, sum.a.get(), sum.b.get(), sum.c.get(), &err);
  kmsc_HeapFailAfter(-1);
  EXPECT_EQ(Chain(err), "kfga_BinaryOperation 1 No memory");
  struct Job {
    // Neither answer of interest is -1, so a 0 at the end shows that kfga_CheckFlag really ran and
    // returned it.
    int stored = -1;
    std::string chain;
  };
  auto body = [](void *arg) {
    auto *job = static_cast<Job *>(arg);
    // This thread must not touch the check flag before the countdown starts: a cell that already
    // existed would need no second allocation, and the failure would not fall on it.
    ObjectMismatch other;
    kmsc_HeapFailAfter(1);  // the argument list, then the thread's cell
    Slot slot;
    kfga_BinaryOperation(KGDA_OP_MaoAdd, other.a.get(), other.b.get(), other.c.get(), &slot);
    job->chain = Chain(slot);
    // The failed call left the thread without a cell, so kfga_CheckFlag has to allocate one itself
    // and meets the failure at once.
    kmsc_HeapFailAfter(0);
    // The argument 0 is the flag to store; the 0 expected back is the answer for "not stored".
    job->stored = kfga_CheckFlag(0);
    kmsc_HeapFailAfter(-1);
  };
  Job job;
  const int id = kthr_ThreadCreate(body, &job, 0);
  ASSERT_NE(id, 0);
  kthr_ThreadJoin(id);
  EXPECT_EQ(job.chain, "kfga_BinaryOperation 1 No memory");
  EXPECT_EQ(job.stored, 0);
}

// A thread's cell is freed when the thread ends, whatever started it: a
// toolkit thread (the key callback), a thread the toolkit never started,
// and one that ran the key callbacks itself and then made a new cell. Each
// thread switches its checks off and sums, so it makes its cell; in the
// sanitizer build the leak checker sees any cell that stays.
TEST(FgaBinaryOperation, AThreadsCellIsFreedWhenTheThreadEnds) {
  // Static, so the captureless lambda handed to kthr_ThreadCreate can use it and still convert to
  // a function pointer.
  static auto work = [](std::string &chain) {
    kfga_CheckFlag(0);
    ObjectMismatch sum;
    // The sum has mismatched object types, so "(none)" is possible only if the flag set two lines
    // up was kept in this thread's cell.
    chain = sum.Add();
  };
  struct Case {
    const char *name;
    std::function<void(std::string &)> run;
  };
  const std::vector<Case> cases = {
      {"toolkit thread",
       [](std::string &chain) {
         const int id = kthr_ThreadCreate([](void *arg) { work(*static_cast<std::string *>(arg)); }, &chain, 0);
         // ASSERT leaves only this lambda. The chain then stays empty and the comparison in the
         // loop below fails too.
         ASSERT_NE(id, 0);
         kthr_ThreadJoin(id);
       }},
      {"other thread", [](std::string &chain) { std::thread([&] { work(chain); }).join(); }},
      {"other thread, callbacks run, new cell",
       [](std::string &chain) {
         std::thread([&] {
           work(chain);
           // Runs the key callbacks while the thread is still alive. The second work call then
           // needs a fresh cell, which has to be freed in its turn when the thread ends.
           kthr_ThreadSpecificDataCallbacksExecute();
           work(chain);
         }).join();
       }},
      {"other thread, many",
       [](std::string &chain) {
         // Sized before any thread starts and not resized afterwards, so the reference each thread
         // holds to its own string stays valid and no two threads write to the same one.
         std::vector<std::string> chains(8);
         std::vector<std::thread> threads;
         threads.reserve(chains.size());
         for (std::string &c : chains) threads.emplace_back([&c] { work(c); });
         for (std::thread &t : threads) t.join();
         // The caller looks at one chain only, so the last stands for the group and the loop after
         // it checks all eight.
         chain = chains.back();
         for (const std::string &c : chains) EXPECT_EQ(c, "(none)");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string chain;
    c.run(chain);
    EXPECT_EQ(chain, "(none)");  // the ended thread had switched its checks off
#if defined(__SANITIZE_ADDRESS__)
    // Asked after each case, so the trace names the way of starting a thread that leaked. The
    // recoverable form reports leaks by its return value and lets the test go on.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  }
}

TEST(FgaBinaryOperation, SizeMismatchLeavesTheDestinationAlone) {
  BaseDataPtr a = Matrix({{1, 2}, {3, 4}});
  // Only the column count of this operand is off; object and element types agree, so the size
  // check is the one that answers, with 4 where an object mismatch gives 2.
  BaseDataPtr b = Matrix({{1, 2, 3}, {4, 5, 6}});
  // A sum begun before the check would show here: element (0, 0) would turn from 7 into 1 + 1 = 2.
  BaseDataPtr c = Matrix({{7, 7}, {7, 7}});
  Slot err;
  kfga_MatrixAdd(a.get(), b.get(), c.get(), &err);
  EXPECT_EQ(Chain(err),
            "kfga_MatrixAdd 1 <- kfga_BinaryOperation 1 <- kgda_BinaryOpCheck 4 The data size is not matched between "
            "the input and output data");
  EXPECT_EQ(Rows(c.get()), (std::vector<std::vector<double>>{{7, 7}, {7, 7}}));
}

TEST(FgaBinaryOperation, NoKernelAnswersAsNoOperation) {
  struct Case {
    const char *name;
    void (*call)(Kgda_BaseData *, Kgda_BaseData *, Kgda_BaseData *, Kerr_ErrorReport **);
    // The name the entry point reports under, which need not match the function's spelling; the
    // comparison is case-sensitive.
    const char *tag;
    Kgda_ObjectType object;
    Kgda_PixelType type;
  };
  const Case cases[] = {
      {"product on a raster", kfga_MatrixMultiply, "kfga_MatrixMultiply", KGDA_RASTER_OBJECT, KGDA_TYPE_F64},
      {"product on a scalar", kfga_VectorMultiplyMatrix, "KFGA_VECTORMULTIPLYMATRIX", KGDA_SCALAR_OBJECT,
       KGDA_TYPE_F64},
      {"sum of strings", kfga_MatrixAdd, "kfga_MatrixAdd", KGDA_MATRIX_OBJECT, KGDA_TYPE_STRING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All three arrays agree in size, object and element type, so the argument check passes and
    // the search for a kernel is what fails. The wrapper marks that with 2, where a failed check
    // gives 1.
    BaseDataPtr a = Make(1, 1, c.type, c.object), b = Make(1, 1, c.type, c.object), d = Make(1, 1, c.type, c.object);
    Slot err;
    c.call(a.get(), b.get(), d.get(), &err);
    EXPECT_EQ(Chain(err),
              std::string(c.tag) + " 1 <- kfga_BinaryOperation 2 <- kgda_NoOperation 1 no operation on this data");
  }
  Slot err;
  // Null arrays are caught by the wrapper itself, so its entry, number 3, is the whole chain.
  kfga_BinaryOperation(KGDA_OP_MaoAdd, nullptr, nullptr, nullptr, &err);
  EXPECT_EQ(Chain(err), "kfga_BinaryOperation 3 an array is NULL or reaches past its data");
}

TEST(FgaBinaryOperation, ElementwiseProductsAndScalars) {
  BaseDataPtr a = Matrix({{1, 2}, {3, 4}});
  BaseDataPtr b = Matrix({{5, 6}, {7, 8}});
  BaseDataPtr c = Matrix({{0, 0}, {0, 0}});
  Slot err;
  // Multiplies element by element: (0, 0) is 1 * 5 = 5, where a row by column product would give 1
  // * 5 + 2 * 7 = 19.
  kfga_VectorMultiply(a.get(), b.get(), c.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(Rows(c.get()), (std::vector<std::vector<double>>{{5, 12}, {21, 32}}));
  // The second argument is taken from the first, 5 - 1 = 4; swapped operands would give -4
  // throughout.
  kfga_MatrixSubtract(b.get(), a.get(), c.get(), &err);
  EXPECT_EQ(Rows(c.get()), (std::vector<std::vector<double>>{{4, 4}, {4, 4}}));
  kfga_MatrixMultiplyScalar(a.get(), -0.5, c.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(Rows(c.get()), (std::vector<std::vector<double>>{{-0.5, -1}, {-1.5, -2}}));

  BaseDataPtr wrong = Matrix({{1, 2, 3}});
  kfga_VectorMultiply(a.get(), wrong.get(), c.get(), &err);
  // The 48 characters end with the blank after the wrapper's number, so the text of the inner
  // check is left open. This entry point reports under KFGA_MATRIXMULTIPLY, while
  // kfga_MatrixMultiply reports under its mixed-case name.
  EXPECT_EQ(Chain(err).substr(0, 48), "KFGA_MATRIXMULTIPLY 1 <- kfga_BinaryOperation 1 ");
}

TEST(FgaBinaryOperation, ScalarSumGoesThroughTheConverter) {
  BaseDataPtr m = Make(2, 2, KGDA_TYPE_S16);
  BaseDataPtr c = Make(2, 2, KGDA_TYPE_S16);
  E<int16_t>(m.get(), 0, 0) = 10;
  E<int16_t>(m.get(), 1, 1) = -4;
  const double s = 2.7;
  int16_t converted = 0;
  // The table is indexed by source type and then by target type. Converting the scalar here first
  // fixes the rule the sum is held to: 2.7 becomes 3, not the 2 that truncation would give.
  kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][KGDA_TYPE_S16](&s, &converted, 1);
  ASSERT_EQ(converted, 3);
  Slot err;
  kfga_MatrixAddScalar(m.get(), s, c.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  // 10 + 3 = 13. A truncated scalar would give 12.
  EXPECT_EQ(E<int16_t>(c.get(), 0, 0), 13);
  // This element was not assigned, so the expected 3 also relies on Make returning zeroed
  // elements.
  EXPECT_EQ(E<int16_t>(c.get(), 1, 0), 3);
  EXPECT_EQ(E<int16_t>(c.get(), 1, 1), -1);

  BaseDataPtr wide = Make(3, 3, KGDA_TYPE_S16);
  kfga_MatrixAddScalar(m.get(), s, wide.get(), &err);
  // Compared up to the wrapper's number 1, which says the argument check refused the 3 x 3
  // destination.
  EXPECT_EQ(Chain(err).substr(0, 48), "KFGA_MATRIXADDSCALAR 1 <- kfga_BinaryOperation 1");
}

// ---- Checks of the plain operations ----

struct Shapes {
  // The digits in the matrix names are rows and then columns, so m23 is 2 x 3. The vectors carry
  // their length, f23 and v3f hold f32, and s23 holds 32-bit integers.
  BaseDataPtr m23 = Matrix({{1, 2, 3}, {4, 5, 6}});
  BaseDataPtr m22 = Matrix({{1, 2}, {3, 4}});
  BaseDataPtr m32 = Matrix({{1, 2}, {3, 4}, {5, 6}});
  BaseDataPtr f23 = Matrix<float>({{1, 2, 3}, {4, 5, 6}});
  BaseDataPtr s23 = Make(2, 3, KGDA_TYPE_S32);
  BaseDataPtr v2 = Vector({1, 2});
  BaseDataPtr v3 = Vector({1, 2, 3});
  BaseDataPtr v3f = Vector<float>({1, 2, 3});
  BaseDataPtr v4 = Vector({1, 2, 3, 4});
};

TEST(FgaChecks, EachCheckReportsItsNumber) {
  Shapes s;
  struct Case {
    const char *name;
    // The lambdas capture the shared shapes by reference, so the table must not outlive them, and
    // a plain function pointer could not hold them.
    std::function<void(Kerr_ErrorReport **)> call;
    const char *chain;
  };
  // Some entries break several rules, so the number also fixes the order of the checks. For "shift
  // rows" the 3 x 2 destination is wrong in both directions and the rows answer first. Transpose
  // compares source rows with destination columns first: 2 against 3 gives 1 for m23, while m22
  // passes that and fails on 3 columns against 2 rows, giving 2.
  const Case cases[] = {
      {"shift rows", [&](auto e) { kfga_MatrixShift(s.m23.get(), s.v2.get(), s.m32.get(), e); }, "KFGA_MATRIXSHIFT 1"},
      {"shift columns", [&](auto e) { kfga_MatrixShift(s.m23.get(), s.v2.get(), s.m22.get(), e); },
       "KFGA_MATRIXSHIFT 2"},
      {"shift vector", [&](auto e) { kfga_MatrixShift(s.m23.get(), s.v3.get(), s.m23.get(), e); },
       "KFGA_MATRIXSHIFT 3"},
      {"shift types", [&](auto e) { kfga_MatrixShift(s.m23.get(), s.v2.get(), s.f23.get(), e); }, "KFGA_MATRIXSHIFT 4"},
      {"shift integers", [&](auto e) { kfga_MatrixShift(s.s23.get(), s.v2.get(), s.s23.get(), e); },
       "KFGA_MATRIXSHIFT 4"},
      {"shift NULL", [&](auto e) { kfga_MatrixShift(s.m23.get(), nullptr, s.m23.get(), e); },
       "KFGA_MATRIXSHIFT 5 an array is NULL or reaches past its data"},
      {"identity of a non-square", [&](auto e) { kfga_MatrixIdentity(s.m23.get(), e); },
       "KFGA_MATRIXIDENTITY 2 <- kgda_BaseDataSetScalar 1 <- kgda_BaseDataSetBoth 1"},
      {"identity of NULL", [&](auto e) { kfga_MatrixIdentity(nullptr, e); },
       "KFGA_MATRIXIDENTITY 1 <- kgda_BaseDataSetScalar 1 <- kgda_BaseDataSetBoth 1"},
      {"transpose rows", [&](auto e) { kfga_MatrixTranspose(s.m23.get(), s.m23.get(), e); }, "KFGA_MATRIXTRANSPOSE 1"},
      {"transpose columns", [&](auto e) { kfga_MatrixTranspose(s.m23.get(), s.m22.get(), e); },
       "KFGA_MATRIXTRANSPOSE 2"},
      {"transpose types", [&](auto e) { kfga_MatrixTranspose(s.f23.get(), s.m32.get(), e); }, "KFGA_MATRIXTRANSPOSE 3"},
      {"determinant non-square", [&](auto e) { kfga_MatrixDeterminant(s.m23.get(), e); }, "KFGA_MATRIXDETERMINANT 1"},
      {"solve non-square", [&](auto e) { kfga_SolveLinearEqs(s.m23.get(), s.v2.get(), s.v2.get(), e); },
       "KFGA_SOLVELINEAREQS 1"},
      {"solve x", [&](auto e) { kfga_SolveLinearEqs(s.m22.get(), s.v2.get(), s.v3.get(), e); },
       "KFGA_SOLVELINEAREQS 2"},
      {"solve b", [&](auto e) { kfga_SolveLinearEqs(s.m22.get(), s.v3.get(), s.v2.get(), e); },
       "KFGA_SOLVELINEAREQS 3"},
      {"solve types",
       [&](auto e) {
         // The temporary f32 vector lives until the end of the full expression, so it is valid
         // throughout the call. The mismatch is found one level down, which is why the chain has a
         // second entry.
         kfga_SolveLinearEqs(s.m22.get(), s.v2.get(), Vector<float>({0, 0}).get(), e);
       },
       "KFGA_SOLVELINEAREQS 4 <- kgda_MatrixDivide 5"},
      {"dot counts", [&](auto e) { kfga_VectorDotProduct(s.v2.get(), s.v3.get(), e); }, "KFGA_VECTORDOTPRODUCT 1"},
      {"dot types", [&](auto e) { kfga_VectorDotProduct(s.v3f.get(), s.v3.get(), e); }, "KFGA_VECTORDOTPRODUCT 2"},
      {"cross a", [&](auto e) { kfga_VectorCrossProduct(s.v2.get(), s.v3.get(), s.v3.get(), e); },
       "KFGA_VECTORCROSSPRODUCT 1"},
      {"cross b", [&](auto e) { kfga_VectorCrossProduct(s.v3.get(), s.v4.get(), s.v3.get(), e); },
       "KFGA_VECTORCROSSPRODUCT 2"},
      {"cross c", [&](auto e) { kfga_VectorCrossProduct(s.v3.get(), s.v3.get(), s.v2.get(), e); },
       "KFGA_VECTORCROSSPRODUCT 3"},
      {"cross types", [&](auto e) { kfga_VectorCrossProduct(s.v3.get(), s.v3f.get(), s.v3.get(), e); },
       "KFGA_VECTORCROSSPRODUCT 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new Slot for each case keeps one refusal from showing up in the next chain.
    Slot err;
    c.call(&err);
    EXPECT_EQ(Chain(err), c.chain);
  }
  // A failed check writes nothing.
  EXPECT_EQ(Rows(s.m22.get()), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
  // Both arrays served as destinations above: m22 for a shift and a transpose, v3 as the solution
  // and as a cross product.
  EXPECT_EQ(Values(s.v3.get()), (std::vector<double>{1, 2, 3}));
}

// A table with more columns than rows, read by the column rule, reaches past
// its block; the operations refuse it instead.
TEST(FgaChecks, ArraysTheColumnRuleWouldOverrunAreRefused) {
  BaseDataPtr table = Make(2, 3, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  // Shape and type fit a transpose of the 2 x 3 table, so checks 1 to 3 pass and only the reach of
  // the data is left to refuse.
  BaseDataPtr m32 = Make(3, 2, KGDA_TYPE_F64);
  Slot err;
  kfga_MatrixTranspose(table.get(), m32.get(), &err);
  EXPECT_EQ(Chain(err), "KFGA_MATRIXTRANSPOSE 4 an array is NULL or reaches past its data");
  BaseDataPtr v = Vector({1, 2});
  // The table is its own destination and v has one entry per row, so sizes and types agree and
  // check 5 is reached.
  kfga_MatrixShift(table.get(), v.get(), table.get(), &err);
  EXPECT_EQ(Chain(err), "KFGA_MATRIXSHIFT 5 an array is NULL or reaches past its data");
}

// ---- Values ----

TEST(FgaValues, ShiftIdentityTraceTranspose) {
  BaseDataPtr m = Matrix<float>({{1, 2, 3}, {4, 5, 6}});
  // One offset per row, added along the whole row: row 0 gets +10, so 1, 2, 3 become 11, 12, 13,
  // and row 1 gets -1.
  BaseDataPtr v = Vector<float>({10, -1});
  BaseDataPtr d = Matrix<float>({{0, 0, 0}, {0, 0, 0}});
  Slot err;
  kfga_MatrixShift(m.get(), v.get(), d.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(Rows<float>(d.get()), (std::vector<std::vector<double>>{{11, 12, 13}, {3, 4, 5}}));
  kfga_MatrixShift(m.get(), v.get(), m.get(), &err);  // in place
  // d still holds the result of the separate-destination call and serves as the expected value, so
  // both ways must agree.
  EXPECT_EQ(Rows<float>(m.get()), Rows<float>(d.get()));

  BaseDataPtr t = Make(3, 2, KGDA_TYPE_F32);
  kfga_MatrixTranspose(d.get(), t.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(Rows<float>(t.get()), (std::vector<std::vector<double>>{{11, 3}, {12, 4}, {13, 5}}));

  // Source and destination are the same array, so each pair must be exchanged: copying 4 over the
  // 2 at (0, 1) first would lose the 2 that belongs at (1, 0). The NaN rules out one comparison of
  // all rows, since NaN is not equal to itself, hence the element checks.
  BaseDataPtr sq = Matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, kNaN}});
  kfga_MatrixTranspose(sq.get(), sq.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(E<double>(sq.get(), 0, 1), 4);
  EXPECT_EQ(E<double>(sq.get(), 1, 0), 2);
  EXPECT_EQ(E<double>(sq.get(), 0, 2), 7);
  EXPECT_EQ(E<double>(sq.get(), 2, 1), 6);
  EXPECT_EQ(E<double>(sq.get(), 1, 1), 5);
  EXPECT_TRUE(std::isnan(E<double>(sq.get(), 2, 2)));

  BaseDataPtr id = Make(3, 3, KGDA_TYPE_F32);
  // A value off the diagonal shows that the identity clears the array as well as setting the ones.
  E<float>(id.get(), 2, 0) = 9;
  kfga_MatrixIdentity(id.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(Rows<float>(id.get()), (std::vector<std::vector<double>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(kfga_MatrixTrace(id.get(), &err), 3.0);
}

TEST(FgaValues, TraceReadsEachTypeInItsOwnWidth) {
  struct Case {
    Kgda_PixelType type;
    double expected;
    const char *chain;
  };
  const Case cases[] = {
      {KGDA_TYPE_U8, 7, "(none)"},
      {KGDA_TYPE_S16, 7, "(none)"},
      {KGDA_TYPE_F32, 7, "(none)"},
      {KGDA_TYPE_F64, 7, "(none)"},
      {KGDA_TYPE_C64, 0, "kfga_MatrixTrace 2 matrix is not of a real pixel type"},
      {KGDA_TYPE_STRING, 0, "kfga_MatrixTrace 2 matrix is not of a real pixel type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.type));
    BaseDataPtr m = Make(2, 2, c.type);
    Slot err;
    kgda_BaseDataSetScalar(m.get(), 3.0, 0, 0, &err);
    // Index 3 is the last of the four elements, on the diagonal, so the trace is 3 + 4 = 7.
    // Reading at the wrong width would miss it.
    kgda_BaseDataSetScalar(m.get(), 4.0, 3, 1, &err);  // column 1
    // A refused trace returns 0, which a real trace can also be, so only the chain tells them
    // apart.
    EXPECT_EQ(kfga_MatrixTrace(m.get(), &err), c.expected);
    EXPECT_EQ(Chain(err), c.chain);
  }
  BaseDataPtr wide = Make(2, 3, KGDA_TYPE_F64);
  Slot err;
  EXPECT_EQ(kfga_MatrixTrace(wide.get(), &err), 0);
  EXPECT_EQ(Chain(err), "kfga_MatrixTrace 1 matrix is not square");
}

TEST(FgaValues, Determinants) {
  struct Case {
    const char *name;
    std::vector<std::vector<double>> rows;
    double expected;
  };
  // The cases with a zero in the first pivot position need row exchanges, each of which flips the
  // sign: one gives -1, two cancel and give 2 * 3 * 5 = 30. The 3 x 3 case expands along its first
  // row to 2 * (3 * 2 - 2 * 1) + 1 * (1 * 1 - 3 * 1) = 6.
  const Case cases[] = {
      {"1 x 1", {{-2.5}}, -2.5},
      {"exchange", {{0, 1}, {1, 0}}, -1},
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"3 x 3", {{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}, 6},
      {"two exchanges", {{0, 0, 2}, {3, 0, 0}, {0, 5, 0}}, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool single : {false, true}) {
      // The entries are exact in f32 too, so both precisions start from the same matrix and share
      // one tolerance.
      BaseDataPtr m = single ? Matrix<float>(c.rows) : Matrix<double>(c.rows);
      Slot err;
      EXPECT_NEAR(kfga_MatrixDeterminant(m.get(), &err), c.expected, 1e-6);
      EXPECT_EQ(Chain(err), "(none)");
    }
  }
  // The second row is twice the first, so elimination leaves a zero pivot. The answer 0 is right,
  // yet it comes with an error chain, so a caller sees a singular matrix as a failure.
  BaseDataPtr singular = Matrix({{1, 2}, {2, 4}});
  Slot err;
  EXPECT_EQ(kfga_MatrixDeterminant(singular.get(), &err), 0);
  EXPECT_EQ(Chain(err), "KFGA_MATRIXDETERMINANT 3 <- kgda_MatrixLUDecomposition 7 <- kgda_MatrixLUDecompositionF64 1");
  BaseDataPtr integers = Make(2, 2, KGDA_TYPE_S32);
  EXPECT_EQ(kfga_MatrixDeterminant(integers.get(), &err), 0);
  EXPECT_EQ(Chain(err), "KFGA_MATRIXDETERMINANT 2");
}

TEST(FgaValues, SolveDotCross) {
  // The equations 2x + y = 3 and x + 3y = 5 have determinant 5, so x = (9 - 5) / 5 = 0.8 and y =
  // (10 - 3) / 5 = 1.4.
  BaseDataPtr a = Matrix({{2, 1}, {1, 3}});
  BaseDataPtr b = Vector({3, 5});
  BaseDataPtr x = Vector({0, 0});
  Slot err;
  kfga_SolveLinearEqs(a.get(), b.get(), x.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_NEAR(V<double>(x.get(), 0), 0.8, 1e-15);
  EXPECT_NEAR(V<double>(x.get(), 1), 1.4, 1e-15);

  BaseDataPtr singular = Matrix({{1, 2}, {2, 4}});
  kfga_SolveLinearEqs(singular.get(), b.get(), x.get(), &err);
  // A singular matrix gives the same number 4 as mismatched types, because both failures come up
  // from kgda_MatrixDivide; the prefix stops before the inner number.
  EXPECT_EQ(Chain(err).substr(0, 42), "KFGA_SOLVELINEAREQS 4 <- kgda_MatrixDivide");

  BaseDataPtr p = Vector<float>({1, 2, 3});
  BaseDataPtr q = Vector<float>({4, -5, 6});
  // 1 * 4 - 2 * 5 + 3 * 6 = 12, with small whole numbers that f32 holds exactly, so no tolerance
  // is needed.
  EXPECT_EQ(kfga_VectorDotProduct(p.get(), q.get(), &err), 12.0);
  BaseDataPtr r = Vector<float>({0, 0, 0});
  kfga_VectorCrossProduct(p.get(), q.get(), r.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_EQ(Values<float>(r.get()), (std::vector<double>{27, 6, -13}));
  // The result may be an argument: every part is formed before any is stored.
  kfga_VectorCrossProduct(p.get(), q.get(), p.get(), &err);
  // Storing the first part, 27, too early would spoil the second: 3 * 4 - 27 * 6 = -150 in place
  // of 3 * 4 - 1 * 6 = 6.
  EXPECT_EQ(Values<float>(p.get()), (std::vector<double>{27, 6, -13}));
}

// ---- Comparison ----

TEST(FgaCompare, NullsShapesNaNsAndLayouts) {
  BaseDataPtr a = Matrix({{1, 2}, {3, 4}});
  BaseDataPtr same = Matrix({{1, 2}, {3, 4}});
  BaseDataPtr other = Matrix({{1, 2}, {3, 5}});
  BaseDataPtr wide = Matrix({{1, 2, 3}, {3, 4, 5}});
  BaseDataPtr nan = Matrix({{1, kNaN}, {3, 4}});
  Slot err;
  // Two null arrays count as equal, and one null against a matrix as unequal.
  EXPECT_EQ(kfga_MatrixEqual(nullptr, nullptr, &err), 1);
  EXPECT_EQ(kfga_MatrixEqual(a.get(), nullptr, &err), 0);
  EXPECT_EQ(kfga_MatrixEqual(nullptr, a.get(), &err), 0);
  EXPECT_EQ(kfga_MatrixCompare(a.get(), nullptr, &err), 0);
  for (auto f : {kfga_MatrixEqual, kfga_MatrixCompare}) {
    EXPECT_EQ(f(a.get(), same.get(), &err), 1);
    EXPECT_EQ(f(a.get(), other.get(), &err), 0);
    EXPECT_EQ(f(a.get(), wide.get(), &err), 0);
    // The same array is passed twice, so neither a shortcut on equal pointers nor a comparison of
    // bytes would give the required 0.
    EXPECT_EQ(f(nan.get(), nan.get(), &err), 0);
    // Unequal arrays are an answer and not an error, so the Slot stays empty.
    EXPECT_EQ(Chain(err), "(none)");
  }
  // A padded copy: the 2 x 2 window of a 3 x 2 matrix has the pitch of three
  // rows. Equality walks each array's own lines; comparison reads raw runs.
  BaseDataPtr big = Matrix({{1, 2}, {3, 4}, {99, 99}});
  BaseDataPtr window(kgda_BaseDataDerived(big.get(), 0, 0, 2, 2, &err));
  ASSERT_TRUE(window) << Chain(err);
  EXPECT_EQ(kfga_MatrixEqual(a.get(), window.get(), &err), 1);
  // The matrix lies in memory as 1, 3, 2, 4, while a raw run over the window meets 1, 3, 99, 2, so
  // the third value already differs.
  EXPECT_EQ(kfga_MatrixCompare(a.get(), window.get(), &err), 0);

  // f32 arrays are read as f32 (equal f32 polynomials compare equal), complex
  // arrays never equal.
  BaseDataPtr f = Matrix<float>({{0.1, 2}, {3, 4}});
  BaseDataPtr g = Matrix<float>({{0.1, 2}, {3, 4}});
  EXPECT_EQ(kfga_MatrixEqual(f.get(), g.get(), &err), 1);
  EXPECT_EQ(kfga_MatrixCompare(f.get(), g.get(), &err), 1);
  BaseDataPtr c = Make(2, 2, KGDA_TYPE_C128);
  // Even an array compared with itself gives 0 here, so a 0 for complex data says nothing about
  // its contents.
  EXPECT_EQ(kfga_MatrixEqual(c.get(), c.get(), &err), 0);
  EXPECT_EQ(kfga_MatrixCompare(c.get(), c.get(), &err), 0);
}

// ---- Printing and freeing ----

// Standard output reaches the log channel line by line.
std::string Printed(void (*print)(Kgda_BaseData *, Kerr_ErrorReport **), Kgda_BaseData *m) {
  // The recorder has to exist before the print call, or the lines would go by unrecorded.
  basalt_test::LogRecorder log;
  Slot err;
  print(m, &err);
  EXPECT_FALSE(err);
  return log.Joined();
}

TEST(FgaPrint, RowsColumnsAndVectors) {
  BaseDataPtr m = Matrix({{1, 2}, {3, 4}});
  char one[64], two[64];
  // Built with the printer's own format, so the padding is part of the comparison: 25 characters
  // and a blank make 26, well within the buffer.
  std::snprintf(one, sizeof one, "%-25.16le ", 1.0);
  std::snprintf(two, sizeof two, "%-25.16le ", 2.0);
  const std::string rows = Printed(kfga_MatrixPrint, m.get());
  EXPECT_EQ(rows.substr(0, rows.find('\n')), std::string(one) + two);
  const std::string columns = Printed(kfga_TransposeMatrixPrint, m.get());
  // One line per column. The offsets used below assume both lines are there, so the test stops
  // otherwise.
  ASSERT_EQ(std::count(columns.begin(), columns.end(), '\n'), 2);
  // Each line begins with the column's index in a six-character field, and the values start right
  // after it.
  EXPECT_EQ(columns.substr(0, 6), "  0   ");
  EXPECT_EQ(columns.substr(columns.find('\n') + 1, 6), "  1   ");
  // Column 0 holds 1 and 3, so the second expected field changes from the 2 of row 0 to 3.
  std::snprintf(two, sizeof two, "%-25.16le ", 3.0);
  EXPECT_EQ(columns.substr(6, columns.find('\n') - 6), std::string(one) + two);
  BaseDataPtr v = Make(3, 1, KGDA_TYPE_S16, KGDA_TABLE_OBJECT);
  V<int16_t>(v.get(), 0) = 1;
  const std::string line = Printed(kfga_VectorPrint, v.get());
  EXPECT_EQ(line.substr(0, 26), one);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // A null matrix prints nothing, and Printed has already checked that it raises no error.
  EXPECT_EQ(Printed(kfga_MatrixPrint, nullptr), "");
}

TEST(FgaFree2DArray, FreesRowsUpToTheNullEntry) {
  auto **rows = static_cast<double **>(kmsc_HeapMalloc(3 * sizeof(double *)));
  ASSERT_NE(rows, nullptr);
  // The rows come from the same heap as the array that holds them, because the one call below
  // releases both.
  rows[0] = static_cast<double *>(kmsc_HeapMalloc(4 * sizeof(double)));
  rows[1] = static_cast<double *>(kmsc_HeapMalloc(4 * sizeof(double)));
  Slot err;
  kfga_Free2DArray(rows, &err);  // the leak checker sees anything left
  kfga_Free2DArray(nullptr, &err);
  EXPECT_EQ(Chain(err), "(none)");
}

}  // namespace
