// The matrix solvers when the heap runs out: every allocation a call makes
// is failed in turn, and each failure must give its exact report chain,
// leave the outputs as they were and free everything it took (the leak
// check of the sanitizer build sees what is left).
#include "gda_test_support.h"
#include "kgda_operator.h"
#include "kmsc.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using gda_test::BaseDataPtr;
using gda_test::Make;
using gda_test::Slot;

// Arms the heap's failure switch for one call and always disarms it, so a
// failing expectation cannot leave it set for the next test.
class FailAfter {
 public:
  explicit FailAfter(int32_t after) { kmsc_HeapFailAfter(after); }
  FailAfter(const FailAfter &) = delete;
  FailAfter &operator=(const FailAfter &) = delete;
  ~FailAfter() { kmsc_HeapFailAfter(-1); }
};

// "function number severity message" of each report, outermost first.
std::string Chain(const Kerr_ErrorReport *r) {
  std::string s;
  for (; r; r = r->cause) {
    s += (s.empty() ? "" : " <- ") + basalt_test::Narrow(r->function) + " " + std::to_string(r->number) + "/" +
         std::to_string(r->severity);
    if (r->message) s += " " + basalt_test::Narrow(r->message);
  }
  return s.empty() ? "(none)" : s;
}

// The bytes of every element of b, column by column.
std::vector<unsigned char> Bytes(const Kgda_BaseData *b) {
  std::vector<unsigned char> out;
  for (int32_t c = 0; c < b->numcolumns; ++c)
    for (int32_t r = 0; r < b->numrows; ++r) {
      const unsigned char *e = b->data + std::ptrdiff_t(c) * b->pitch + std::ptrdiff_t(r) * b->numbytes;
      out.insert(out.end(), e, e + b->numbytes);
    }
  return out;
}

// Fills b with distinct values of its type, the diagonal made dominant so
// the system is regular.
void FillRegular(Kgda_BaseData *b, double start) {
  const int32_t n = b->numrows;
  for (int32_t c = 0; c < b->numcolumns; ++c)
    for (int32_t r = 0; r < n; ++r) {
      const double v = (r == c ? 10.0 * n : 0.0) + start + r + 0.25 * c;
      unsigned char *e = b->data + std::ptrdiff_t(c) * b->pitch + std::ptrdiff_t(r) * b->numbytes;
      switch (b->datatype) {
        case KGDA_TYPE_F32: {
          const float f = float(v);
          std::memcpy(e, &f, sizeof f);
          break;
        }
        case KGDA_TYPE_F64: std::memcpy(e, &v, sizeof v); break;
        case KGDA_TYPE_C64: {
          const std::complex<float> z(float(v), 0.5f);
          std::memcpy(e, &z, sizeof z);
          break;
        }
        default: {
          const std::complex<double> z(v, 0.5);
          std::memcpy(e, &z, sizeof z);
          break;
        }
      }
    }
}

const char *Suffix(Kgda_PixelType t) {
  switch (t) {
    case KGDA_TYPE_F32: return "F32";
    case KGDA_TYPE_F64: return "F64";
    case KGDA_TYPE_C64: return "C64";
    default: return "C128";
  }
}

constexpr Kgda_PixelType kTypes[] = {KGDA_TYPE_F32, KGDA_TYPE_F64, KGDA_TYPE_C64, KGDA_TYPE_C128};

// One solver call under the failure switch: runs the call with the
// allocation `after` failing and returns its report chain; the call checks
// its own outputs and frees what it returns.
using Attempt = std::function<std::string(int32_t after, bool expectFailure)>;

// Fails allocation 0, 1, ... of the call in turn: allocation i must give
// chains[i]; the call with as many allocations allowed as there are chains
// must succeed.
void FailEachAllocation(const Attempt &attempt, const std::vector<std::string> &chains) {
  for (int32_t after = 0; after <= int32_t(chains.size()); ++after) {
    SCOPED_TRACE(testing::Message() << "allocation " << after << " fails");
    const bool fails = after < int32_t(chains.size());
    EXPECT_EQ(attempt(after, fails), fails ? chains[after] : "(none)");
  }
}

TEST(MatrixOutOfMemory, LUDecompositionLeavesItsOutputsAlone) {
  for (Kgda_PixelType type : kTypes) {
    SCOPED_TRACE(Suffix(type));
    const int32_t n = 3;
    BaseDataPtr a = Make(n, n, type, KGDA_MATRIX_OBJECT);
    FillRegular(a.get(), 1);
    BaseDataPtr lower = Make(n, n, type, KGDA_MATRIX_OBJECT), upper = Make(n, n, type, KGDA_MATRIX_OBJECT);
    const std::string worker = std::string("kgda_MatrixLUDecomposition") + Suffix(type);
    for (bool slot : {true, false}) {
      SCOPED_TRACE(slot ? "with a report slot" : "without a report slot");
      FailEachAllocation(
          [&](int32_t after, bool expectFailure) {
            FillRegular(lower.get(), 100);
            FillRegular(upper.get(), 200);
            const std::vector<unsigned char> lowerBefore = Bytes(lower.get()), upperBefore = Bytes(upper.get());
            std::vector<int32_t> rows(n, -7), columns(n, -7);
            Slot err;
            Kerr_ErrorReport *returned;
            {
              FailAfter failing(after);
              returned = kgda_MatrixLUDecomposition(a.get(), rows.data(), lower.get(), upper.get(), columns.data(),
                                                    slot ? &err : nullptr);
            }
            // Without a slot the caller owns the returned report.
            gda_test::ReportPtr owned(slot ? nullptr : returned);
            if (slot) {
              EXPECT_EQ(returned, err.get());
            }
            if (expectFailure) {
              EXPECT_EQ(Bytes(lower.get()), lowerBefore);
              EXPECT_EQ(Bytes(upper.get()), upperBefore);
              EXPECT_EQ(rows, std::vector<int32_t>(n, -7));
              EXPECT_EQ(columns, std::vector<int32_t>(n, -7));
            } else {
              EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2}));
              EXPECT_NE(Bytes(upper.get()), upperBefore);
            }
            return Chain(returned);
          },
          // The working block is the only allocation of a successful call.
          {"kgda_MatrixLUDecomposition 7/2 <- " + worker + " 2/2"});
    }
  }
}

TEST(MatrixOutOfMemory, DivideLeavesXAlone) {
  for (Kgda_PixelType type : kTypes) {
    SCOPED_TRACE(Suffix(type));
    const int32_t n = 3;
    BaseDataPtr a = Make(n, n, type, KGDA_MATRIX_OBJECT);
    FillRegular(a.get(), 1);
    BaseDataPtr b = Make(n, 2, type, KGDA_MATRIX_OBJECT), x = Make(n, 2, type, KGDA_MATRIX_OBJECT);
    FillRegular(b.get(), 3);
    const std::string worker = std::string("kgda_MatrixDivide") + Suffix(type);
    FailEachAllocation(
        [&](int32_t after, bool expectFailure) {
          FillRegular(x.get(), 300);
          const std::vector<unsigned char> xBefore = Bytes(x.get()), bBefore = Bytes(b.get());
          Slot err;
          {
            FailAfter failing(after);
            kgda_MatrixDivide(a.get(), x.get(), b.get(), &err);
          }
          EXPECT_EQ(Bytes(b.get()), bBefore);
          if (expectFailure) {
            EXPECT_EQ(Bytes(x.get()), xBefore);
          } else {
            EXPECT_NE(Bytes(x.get()), xBefore);
          }
          return Chain(err.get());
        },
        {"kgda_MatrixDivide 6/2 <- " + worker + " 3/2"});
  }
}

TEST(MatrixOutOfMemory, InvertReturnsTheGivenXUntouchedOrNothing) {
  for (Kgda_PixelType type : kTypes) {
    SCOPED_TRACE(Suffix(type));
    const int32_t n = 3;
    BaseDataPtr a = Make(n, n, type, KGDA_MATRIX_OBJECT);
    FillRegular(a.get(), 1);
    BaseDataPtr given = Make(n, n, type, KGDA_MATRIX_OBJECT);
    const std::string structure =
        "kgda_MatrixInvert 4/2 <- kgda_BaseDataCreate 1/2 calloc could not allocate space for Kgda_BaseData structure";
    const std::string data =
        "kgda_MatrixInvert 4/2 <- kgda_BaseDataCreate 2/2 calloc could not allocate space for Kgda_BaseData data";
    const std::string divide =
        std::string("kgda_MatrixInvert 6/2 <- kgda_MatrixDivide 6/2 <- kgda_MatrixDivide") + Suffix(type) + " 3/2";
    {
      SCOPED_TRACE("into a given x");
      FailEachAllocation(
          [&](int32_t after, bool expectFailure) {
            FillRegular(given.get(), 400);
            const std::vector<unsigned char> before = Bytes(given.get());
            Slot err;
            Kgda_BaseData *returned;
            {
              FailAfter failing(after);
              returned = kgda_MatrixInvert(a.get(), given.get(), &err);
            }
            EXPECT_EQ(returned, given.get());
            if (expectFailure) {
              EXPECT_EQ(Bytes(given.get()), before);
            } else {
              EXPECT_NE(Bytes(given.get()), before);
            }
            return Chain(err.get());
          },
          {structure, data, divide});
    }
    {
      SCOPED_TRACE("into a new x");
      FailEachAllocation(
          [&](int32_t after, bool expectFailure) {
            Slot err;
            Kgda_BaseData *returned;
            {
              FailAfter failing(after);
              returned = kgda_MatrixInvert(a.get(), nullptr, &err);
            }
            BaseDataPtr owned(returned);
            EXPECT_EQ(returned == nullptr, expectFailure);
            return Chain(err.get());
          },
          {structure, data, structure, data, divide});
    }
  }
}

}  // namespace
