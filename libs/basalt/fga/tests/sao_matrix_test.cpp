// The matrix operator kernels: inverse (code 104), transpose, eigenvectors
// (107) and eigenvalues (108), through the dispatcher and their tables: the
// tables' shape, the values, the integer path, the layer rules, the
// row-ordered wide tables and every refusal.
#include "fga_test_support.h"
#include "kgda_convert.h"
#include "kgda_nooperation.h"
#include "kgda_operator.h"
#include "kgda_sao_matrix.h"
#include "kmsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace fga_test;
using Rows2 = std::vector<std::vector<double>>;

// A stack that borrows its layers.
struct Stack {
  // The storage behind the record's layer array. It is declared before stack so that it is filled
  // first when the constructor takes its address.
  std::vector<Kgda_BaseData *> layers;
  Kgda_BaseDataStack stack{};
  explicit Stack(std::vector<Kgda_BaseData *> l) : layers(std::move(l)) {
    // The record points into this object's own vector, so layers must not grow afterwards and a
    // Stack must not be copied: the copy's record would still point at the array of the object it
    // came from.
    stack = {int32_t(layers.size()), 1, layers.data(), nullptr};
  }
};
// A one-stack argument list.
struct Arguments {
  Stack source;
  Kgda_BaseDataStack *stacks[1];
  Kgda_BaseDataStackArray list{};
  explicit Arguments(std::vector<Kgda_BaseData *> l) : source(std::move(l)) {
    // Both pointers lead back into this object (list to stacks, stacks[0] to source.stack), so it
    // has to be built in place and outlive the call, as the locals in RunOp do.
    stacks[0] = &source.stack;
    list = {1, stacks, nullptr};
  }
};

// Runs an operator by its code through the dispatcher and returns the reports as one string,
// outermost first, joined by " <- ". Success gives "(none)", so a single comparison covers both
// the outcome and the path of a failure.
std::string RunOp(int32_t code, std::vector<Kgda_BaseData *> destination, std::vector<Kgda_BaseData *> source) {
  Stack d(std::move(destination));
  Arguments a(std::move(source));
  Slot err;
  kgda_BaseDataStackOperation(code, &d.stack, &a.list, &err);
  return Chain(err);
}
// As RunOp, but hands the transpose table straight to the dispatcher instead of going through an
// operator code. Failure chains therefore begin with kgda_BaseDataStackFunction, not
// kgda_BaseDataStackOperation.
std::string RunTranspose(std::vector<Kgda_BaseData *> destination, std::vector<Kgda_BaseData *> source) {
  Stack d(std::move(destination));
  Arguments a(std::move(source));
  Slot err;
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_SaoMatrixTranspose(), &d.stack, &a.list, &err);
  return Chain(err);
}

// Element (r, c) of a layer as the kernels address it.
template <class T>
T &L(const Kgda_BaseData *b, int32_t r, int32_t c) {
  // A table with more than one column is stored by rows: row r starts r * pitch bytes in, and its
  // elements are numbytes apart. In a u16 table, (0, 1) is 2 bytes in and (1, 0) is pitch bytes
  // in. One-column tables and the other objects use the support header's E.
  if (b->objecttype == KGDA_TABLE_OBJECT && b->numcolumns > 1)
    return *reinterpret_cast<T *>(b->data + std::ptrdiff_t(r) * b->pitch + std::ptrdiff_t(c) * b->numbytes);
  return E<T>(b, r, c);
}
// T is what gets written at the start of each element and may be narrower than the pixel type:
// Layer<double> with KGDA_TYPE_C128 sets only the real parts. The first row gives the column
// count, so rows must not be empty and the other rows must be at least as long.
template <class T>
BaseDataPtr Layer(const Rows2 &rows, Kgda_PixelType type, Kgda_ObjectType object = KGDA_MATRIX_OBJECT) {
  BaseDataPtr b = Make(int32_t(rows.size()), int32_t(rows[0].size()), type, object);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[0].size(); ++c) L<T>(b.get(), int32_t(r), int32_t(c)) = T(rows[r][c]);
  return b;
}
// Widens each element to double so that layers of different types compare with the same Rows2
// literals; 32-bit integers and floats convert without loss.
template <class T>
Rows2 LayerRows(const Kgda_BaseData *b) {
  Rows2 rows(b->numrows, std::vector<double>(b->numcolumns));
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c) rows[r][c] = double(L<T>(b, r, c));
  return rows;
}

TEST(SaoMatrixTables, RowsAndMembers) {
  const Kgda_KernelTable *inv = kmsc_AddressOf_kgda_SaoMatrixInv();
  const Kgda_KernelTable *tr = kmsc_AddressOf_kgda_SaoMatrixTranspose();
  // The operator list must hold the very same table objects, so a call by code and a call by table
  // reach the same kernels.
  EXPECT_EQ(inv, kmsc_AddressOf_kgda_BaseDataOP()[KGDA_OP_SaoMatrixInv]);
  EXPECT_EQ(kmsc_AddressOf_kgda_SaoEigenVector(), kmsc_AddressOf_kgda_BaseDataOP()[KGDA_OP_SaoEigenVector]);
  EXPECT_EQ(kmsc_AddressOf_kgda_SaoEigenValue(), kmsc_AddressOf_kgda_BaseDataOP()[KGDA_OP_SaoEigenValue]);
  for (const Kgda_KernelTable *t : {inv, tr}) {
    EXPECT_EQ(t->rows[KGDA_SCALAR_OBJECT], nullptr);
    EXPECT_EQ(t->rows[KGDA_RASTER_OBJECT], nullptr);
    // Matrices and tables share one row of entries, so the same kernels receive both the matrix
    // layout and the row-ordered wide table.
    EXPECT_EQ(t->rows[KGDA_TABLE_OBJECT], t->rows[KGDA_MATRIX_OBJECT]);
    EXPECT_EQ(t->rows[KGDA_MATRIX_OBJECT][KGDA_TYPE_STRING].kernel, &kgda_NoOperation);
  }
  // One inversion member for u1 to u8, one each for s8 to c128.
  const Kgda_KernelEntry *row = inv->rows[KGDA_MATRIX_OBJECT];
  for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_U8; ++t) EXPECT_EQ(row[t].kernel, row[KGDA_TYPE_U8].kernel);
  // Compares each pair once (u starts at t + 1), so two types sharing a kernel anywhere from s8 to
  // c128 would be named in the failure text.
  for (int t = KGDA_TYPE_S8; t <= KGDA_TYPE_C128; ++t)
    for (int u = t + 1; u <= KGDA_TYPE_C128; ++u) EXPECT_NE(row[t].kernel, row[u].kernel) << t << " " << u;
  // Transpose members by element width, with own members for f32 and up.
  const Kgda_KernelEntry *trow = tr->rows[KGDA_MATRIX_OBJECT];
  // Transposing only moves elements, so signedness does not matter and s8 can share the u8 member.
  for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_S8; ++t) EXPECT_EQ(trow[t].kernel, trow[KGDA_TYPE_U8].kernel);
  EXPECT_EQ(trow[KGDA_TYPE_U16].kernel, trow[KGDA_TYPE_S16].kernel);
  EXPECT_EQ(trow[KGDA_TYPE_U32].kernel, trow[KGDA_TYPE_S32].kernel);
  // Equal width is not enough to share here: f32 and s32 both take 4 bytes, f64 and c64 both take
  // 8, yet their members differ.
  EXPECT_NE(trow[KGDA_TYPE_F32].kernel, trow[KGDA_TYPE_S32].kernel);
  EXPECT_NE(trow[KGDA_TYPE_F64].kernel, trow[KGDA_TYPE_C64].kernel);
  // The eigen tables: every object type, an f64 member only.
  for (const Kgda_KernelTable *t : {kmsc_AddressOf_kgda_SaoEigenVector(), kmsc_AddressOf_kgda_SaoEigenValue()})
    for (const Kgda_KernelEntry *r : t->rows) {
      // An assertion, not an expectation: r is indexed next, and a row that differs from the
      // first, a null one for instance, must not be read.
      ASSERT_EQ(r, t->rows[0]);
      for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type)
        EXPECT_EQ(r[type].kernel == &kgda_NoOperation, type != KGDA_TYPE_F64) << type;
    }
}

TEST(SaoMatrixInv, ValuesAndFailures) {
  // 1/2 and 1/4 are exact in binary, so the result can be compared without a tolerance.
  BaseDataPtr diag = Layer<double>({{2, 0}, {0, 4}}, KGDA_TYPE_F64), out = Make(2, 2, KGDA_TYPE_F64);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {out.get()}, {diag.get()}), "(none)");
  EXPECT_EQ(LayerRows<double>(out.get()), (Rows2{{0.5, 0}, {0, 0.25}}));

  struct Case {
    const char *name;
    BaseDataPtr source, destination;
    const char *prefix;
  };
  // The cases fail at different depths. The zero column (determinant 0 * 2 - 1 * 0 = 0) gets as
  // far as the division, while 2 x 3 stops in kgda_MatrixInvert. The type mismatch of s32 into u8
  // is refused by the kernel itself, but c128 into c64 only by the division.
  Case cases[] = {
      {"zero column", Layer<double>({{0, 1}, {0, 2}}, KGDA_TYPE_F64), Make(2, 2, KGDA_TYPE_F64),
       "kgda_BaseDataStackOperation 2 <- KGDA_MatrixInv 6 <- kgda_MatrixInvert 6 <- kgda_MatrixDivide 6"},
      {"2 x 3", Make(2, 3, KGDA_TYPE_F64), Make(2, 3, KGDA_TYPE_F64),
       "kgda_BaseDataStackOperation 2 <- KGDA_MatrixInv 6 <- kgda_MatrixInvert 1"},
      {"c128 into c64", Layer<double>({{1, 0}, {0, 1}}, KGDA_TYPE_C128), Make(2, 2, KGDA_TYPE_C64),
       "kgda_BaseDataStackOperation 2 <- KGDA_MatrixInv 6 <- kgda_MatrixInvert 6 <- kgda_MatrixDivide 5"},
      {"s32 into u8", Make(2, 2, KGDA_TYPE_S32), Make(2, 2, KGDA_TYPE_U8),
       "kgda_BaseDataStackOperation 2 <- kgda_SaoMatrixInv 3 The data type is not matched between the input and "
       "output data"},
      {"string", Make(1, 1, KGDA_TYPE_STRING), Make(1, 1, KGDA_TYPE_STRING),
       "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chain = RunOp(KGDA_OP_SaoMatrixInv, {c.destination.get()}, {c.source.get()});
    // Only the head of the chain is compared, so deeper causes may follow it. A chain shorter than
    // the prefix fails the comparison, and the whole chain is printed.
    EXPECT_EQ(chain.substr(0, std::string(c.prefix).size()), c.prefix) << chain;
  }
  // A raster has no row: no operation.
  BaseDataPtr raster = Make(2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {raster.get()}, {raster.get()}),
            "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
}

TEST(SaoMatrixInv, IntegersGoThroughSinglePrecision) {
  BaseDataPtr id = Layer<int32_t>({{1, 0}, {0, 1}}, KGDA_TYPE_S32), out = Make(2, 2, KGDA_TYPE_S32);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {out.get()}, {id.get()}), "(none)");
  EXPECT_EQ(LayerRows<int32_t>(out.get()), (Rows2{{1, 0}, {0, 1}}));
  BaseDataPtr twos = Layer<int32_t>({{2, 0}, {0, 2}}, KGDA_TYPE_S32);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {out.get()}, {twos.get()}), "(none)");
  const float half = 0.5f;
  int32_t converted = -7;
  // How 0.5 becomes an s32 is the conversion table's decision, so the expected value is taken from
  // the table rather than written down. The -7 beforehand would show a converter that stored
  // nothing.
  kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F32][KGDA_TYPE_S32](&half, &converted, 1);
  EXPECT_EQ(LayerRows<int32_t>(out.get()), (Rows2{{double(converted), 0}, {0, double(converted)}}));
  // u16, with a wide table stored row by row: [[1, 2], [0, 1]] inverts to
  // [[1, -2], [0, 1]], and -2 saturates to 0 in u16.
  BaseDataPtr u = Layer<uint16_t>({{1, 2}, {0, 1}}, KGDA_TYPE_U16, KGDA_TABLE_OBJECT);
  BaseDataPtr uo = Make(2, 2, KGDA_TYPE_U16, KGDA_TABLE_OBJECT);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {uo.get()}, {u.get()}), "(none)");
  EXPECT_EQ(LayerRows<uint16_t>(uo.get()), (Rows2{{1, 0}, {0, 1}}));
  BaseDataPtr s = Layer<int16_t>({{1, 2}, {0, 1}}, KGDA_TYPE_S16, KGDA_TABLE_OBJECT);
  BaseDataPtr so = Make(2, 2, KGDA_TYPE_S16, KGDA_TABLE_OBJECT);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {so.get()}, {s.get()}), "(none)");
  // The same input as the u16 case, but s16 can hold -2, so the element that saturated there
  // survives here.
  EXPECT_EQ(LayerRows<int16_t>(so.get()), (Rows2{{1, -2}, {0, 1}}));
  // f64 wide tables agree with the row-ordered reading too.
  BaseDataPtr f = Layer<double>({{1, 2}, {0, 1}}, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  BaseDataPtr fo = Make(2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {fo.get()}, {f.get()}), "(none)");
  EXPECT_EQ(LayerRows<double>(fo.get()), (Rows2{{1, -2}, {0, 1}}));
}

TEST(SaoMatrixInv, NoScratchMatrix) {
  BaseDataPtr s = Layer<int32_t>({{2, 0}, {0, 2}}, KGDA_TYPE_S32), out = Make(2, 2, KGDA_TYPE_S32);
  Stack d({out.get()});
  Arguments a({s.get()});
  // The argument lets that many allocations succeed before one fails. With 0 the kernel's own
  // first allocation fails and it reports "Out of memory" itself; with 1 or 3 the failure comes
  // later, inside KGDA_MatrixInv, which reports number 5.
  for (int32_t after : {0, 1, 3}) {
    SCOPED_TRACE(after);
    Slot err;
    kmsc_HeapFailAfter(after);
    kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_SaoMatrixInv(), &d.stack, &a.list, &err);
    // Ends the forced failure before the report text is built and before the next pass.
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(Chain(err), after == 0 ? "kgda_BaseDataStackFunction 2 <- kgda_SaoMatrixInv 5 Out of memory"
                                     : "kgda_BaseDataStackFunction 2 <- KGDA_MatrixInv 5");
  }
  // None of the failed runs may leave a partial result in the destination.
  EXPECT_EQ(LayerRows<int32_t>(out.get()), (Rows2{{0, 0}, {0, 0}}));
}

TEST(SaoMatrixLayers, OneSourceLayerAgainstThreeDestinationLayers) {
  BaseDataPtr s = Layer<double>({{2, 0}, {0, 4}}, KGDA_TYPE_F64);
  BaseDataPtr d[3] = {Make(2, 2, KGDA_TYPE_F64), Make(2, 2, KGDA_TYPE_F64), Make(2, 2, KGDA_TYPE_F64)};
  const Rows2 inverse = {{0.5, 0}, {0, 0.25}}, zero = {{0, 0}, {0, 0}};
  // Inversion reuses the single source layer for every destination layer, so all three must hold
  // the inverse.
  EXPECT_EQ(RunOp(KGDA_OP_SaoMatrixInv, {d[0].get(), d[1].get(), d[2].get()}, {s.get()}), "(none)");
  for (auto &layer : d) EXPECT_EQ(LayerRows<double>(layer.get()), inverse);

  // -1 is no operator code; it selects RunTranspose, so both operators go through the same checks.
  for (int32_t code : {int32_t(KGDA_OP_SaoEigenVector), -1}) {
    SCOPED_TRACE(code);
    BaseDataPtr e[3] = {Make(2, 2, KGDA_TYPE_F64), Make(2, 2, KGDA_TYPE_F64), Make(2, 2, KGDA_TYPE_F64)};
    const std::string chain = code < 0 ? RunTranspose({e[0].get(), e[1].get(), e[2].get()}, {s.get()})
                                       : RunOp(code, {e[0].get(), e[1].get(), e[2].get()}, {s.get()});
    EXPECT_EQ(chain, "(none)");
    // Unlike inversion, these two fill only the first destination layer. The surplus layers are
    // not refused: the call reports nothing and leaves them zero.
    EXPECT_NE(LayerRows<double>(e[0].get()), zero);
    EXPECT_EQ(LayerRows<double>(e[1].get()), zero);
    EXPECT_EQ(LayerRows<double>(e[2].get()), zero);
  }
}

TEST(SaoMatrixTranspose, ShapesInPlaceAndRefusals) {
  // 2 x 3 needs a 3 x 2 destination; element (0, 2), the 3, ends up at (2, 0).
  BaseDataPtr s = Layer<uint16_t>({{1, 2, 3}, {4, 5, 6}}, KGDA_TYPE_U16), d = Make(3, 2, KGDA_TYPE_U16);
  EXPECT_EQ(RunTranspose({d.get()}, {s.get()}), "(none)");
  EXPECT_EQ(LayerRows<uint16_t>(d.get()), (Rows2{{1, 4}, {2, 5}, {3, 6}}));

  BaseDataPtr sq = Layer<double>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, KGDA_TYPE_C128);
  // The same layer as source and destination, which works for a square shape only; the 2 x 3
  // attempt further down is refused.
  EXPECT_EQ(RunTranspose({sq.get()}, {sq.get()}), "(none)");
  EXPECT_EQ(LayerRows<double>(sq.get())[0], (std::vector<double>{1, 4, 7}));  // real parts, 16 bytes apart

  BaseDataPtr m = Layer<float>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, KGDA_TYPE_F32);
  EXPECT_EQ(RunTranspose({m.get()}, {m.get()}), "(none)");
  EXPECT_EQ(LayerRows<float>(m.get()), (Rows2{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}));

  // A wide table is read and written row by row.
  BaseDataPtr t = Layer<uint8_t>({{1, 2, 3}, {4, 5, 6}}, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
  BaseDataPtr to = Make(3, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
  EXPECT_EQ(RunTranspose({to.get()}, {t.get()}), "(none)");
  EXPECT_EQ(LayerRows<uint8_t>(to.get()), (Rows2{{1, 4}, {2, 5}, {3, 6}}));

  const std::string size =
      "kgda_BaseDataStackFunction 2 <- kgda_SaoMatrixTranspose 4 The data size is not matched "
      "between the input and output data";
  // Has the source's own shape, where the transpose needs rows and columns swapped.
  BaseDataPtr wrong = Make(2, 3, KGDA_TYPE_U16);
  EXPECT_EQ(RunTranspose({wrong.get()}, {s.get()}), size);
  BaseDataPtr s2 = Layer<uint16_t>({{1, 2, 3}, {4, 5, 6}}, KGDA_TYPE_U16);
  // Two source layers for one destination are refused, whereas one source for three destinations
  // is accepted.
  EXPECT_EQ(RunTranspose({d.get()}, {s.get(), s2.get()}), size);
  EXPECT_EQ(RunTranspose({s.get()}, {s.get()}), size);  // in place, not square
  // The shape is right this time, so only the type can be the reason for the refusal.
  BaseDataPtr other = Make(3, 2, KGDA_TYPE_U8);
  EXPECT_EQ(RunTranspose({other.get()}, {s.get()}),
            "kgda_BaseDataStackFunction 2 <- kgda_SaoMatrixTranspose 3 The data type is not matched between the "
            "input and output data");
  // s was the destination of a refused call, so it must still hold its original values.
  EXPECT_EQ(LayerRows<uint16_t>(s.get()), (Rows2{{1, 2, 3}, {4, 5, 6}}));
}

TEST(SaoEigen, ValuesVectorsAndRefusals) {
  BaseDataPtr a = Layer<double>({{3, 0}, {0, 1}}, KGDA_TYPE_F64);
  // One row per eigenvalue in a single column; a 2 x 2 input needs two.
  BaseDataPtr values = Make(2, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  EXPECT_EQ(RunOp(KGDA_OP_SaoEigenValue, {values.get()}, {a.get()}), "(none)");
  EXPECT_EQ(Values(values.get()), (std::vector<double>{3, 1}));
  BaseDataPtr vectors = Make(2, 2, KGDA_TYPE_F64);
  EXPECT_EQ(RunOp(KGDA_OP_SaoEigenVector, {vectors.get()}, {a.get()}), "(none)");
  // An eigenvector is fixed only up to its sign, so this exact comparison also pins the sign and
  // the order matching the values 3, 1.
  EXPECT_EQ(LayerRows<double>(vectors.get()), (Rows2{{1, 0}, {0, 1}}));

  // The same numbers as a, but the eigen tables have a kernel for f64 only, so f32 ends in
  // kgda_NoOperation.
  BaseDataPtr f = Layer<float>({{3, 0}, {0, 1}}, KGDA_TYPE_F32);
  for (int32_t code : {int32_t(KGDA_OP_SaoEigenValue), int32_t(KGDA_OP_SaoEigenVector)}) {
    EXPECT_EQ(RunOp(code, {vectors.get()}, {f.get()}),
              "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
  }
  // Room for one value where the 2 x 2 input yields two.
  BaseDataPtr shortValues = Make(1, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  EXPECT_EQ(RunOp(KGDA_OP_SaoEigenValue, {shortValues.get()}, {a.get()}),
            "kgda_BaseDataStackOperation 2 <- kgda_SaoEigenValue 2 <- KFGA_MATRIXEIGENSYSTEM 7");
  BaseDataPtr wide = Make(2, 3, KGDA_TYPE_F64);
  EXPECT_EQ(RunOp(KGDA_OP_SaoEigenVector, {vectors.get()}, {wide.get()}),
            "kgda_BaseDataStackOperation 2 <- kgda_SaoEigenVector 2 <- KFGA_MATRIXEIGENSYSTEM 1");
  BaseDataPtr b = Layer<double>({{3, 0}, {0, 1}}, KGDA_TYPE_F64);
  EXPECT_EQ(RunOp(KGDA_OP_SaoEigenVector, {vectors.get()}, {a.get(), b.get()}),
            "kgda_BaseDataStackOperation 2 <- kgda_SaoEigenVector 4 The data size is not matched between the input "
            "and output data");
  Stack d({values.get()});
  Arguments args({a.get()});
  Slot err;
  kmsc_HeapFailAfter(0);
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_SaoEigenValue(), &d.stack, &args.list, &err);
  kmsc_HeapFailAfter(-1);
  // 75 is the length of the expected text, so the cut drops the last report's number and whatever
  // follows. Change the two together.
  EXPECT_EQ(Chain(err).substr(0, 75), "kgda_BaseDataStackFunction 2 <- kgda_SaoEigenValue 1 <- kgda_BaseDataCreate");
}

}  // namespace
