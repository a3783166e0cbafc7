// The operator wrapper with its per-thread check flag, and the plain matrix
// and vector operations: sums and products through the operator tables,
// shift, identity, trace, transpose, determinant, linear solve, dot and
// cross products, exact comparison and printing.
#include "kfga_internal.h"
#include "kfio.h"
#include "kgda_convert.h"
#include "kgda_operator.h"
#include "kmsc.h"
#include "kthr.h"

#include <atomic>
#include <cstring>

using namespace kfga_internal;

namespace {

constexpr const Ktxt_TChar *kBinary = KTXT_T("kfga_BinaryOperation");

// ---- The per-thread check flag ----

// The key is made once, under the mutex; a failed attempt is retried by the
// next call. A thread's cell is a 4-byte heap block freed by kmsc_FreeFunc
// when a toolkit thread ends, or when a thread runs the key callbacks
// itself; any other thread's cell is freed by CellAtThreadEnd.
Kthr_Mutex g_keyMutex = nullptr;
Kthr_Key g_key = nullptr;
// Set once g_key is valid and not reset afterwards. It is atomic because ~CellAtThreadEnd reads it
// without holding g_keyMutex.
std::atomic<bool> g_keyMade{false};

// Called on each ThreadCell, so the mutex is taken every time; the flag read under it decides
// whether a key must still be made. Returns false when no key exists yet.
bool MakeKey() {
  kthr_MutexLock(&g_keyMutex);
  if (!g_keyMade.load(std::memory_order_relaxed)) {
    Kthr_Key key = nullptr;
    if (kthr_KeyCreateWithCallback(&key, kmsc_FreeFunc) != KTHR_KEY_OUT_OF_INDEXES && key) {
      g_key = key;
      // g_key must be written before this release store: a thread that sees true through an
      // acquire load then also sees the key.
      g_keyMade.store(true, std::memory_order_release);
    }
  }
  kthr_MutexUnlock(&g_keyMutex);
  return g_keyMade.load(std::memory_order_acquire);
}

// Frees the cell the calling thread still holds when the thread ends, so a
// thread the toolkit did not start (which runs no key callbacks) leaves no
// cell behind. A cell the key callback freed has been cleared from the key
// by then, so nothing is freed twice.
struct CellAtThreadEnd {
  // Set by ThreadCell after the key has accepted a cell, so a thread that never got one does
  // nothing at its end.
  bool armed = false;
  ~CellAtThreadEnd() {
    if (!armed || !g_keyMade.load(std::memory_order_acquire)) return;
    void *cell = kthr_KeyGetSpecificValue(g_key);
    if (!cell) return;
    // The key is emptied before the block is freed, so no later look-up or key callback in this
    // thread can find the freed pointer.
    kthr_KeySetSpecificValue(g_key, nullptr);
    kmsc_HeapFree(cell);
  }
};
thread_local CellAtThreadEnd t_cellAtThreadEnd;

// The calling thread's cell, made (holding 1) when it has none; NULL when no
// cell can be made. *noKey is set when the key itself is missing.
int32_t *ThreadCell(bool *noKey) {
  *noKey = false;
  // The two ways of returning NULL are kept apart: without a key kfga_BinaryOperation goes on with
  // checking enabled, while a cell that cannot be allocated or stored makes it report no memory.
  if (!MakeKey()) {
    *noKey = true;
    return nullptr;
  }
  auto *cell = static_cast<int32_t *>(kthr_KeyGetSpecificValue(g_key));
  if (cell) return cell;
  cell = static_cast<int32_t *>(kmsc_HeapMalloc(sizeof(int32_t)));
  if (!cell) return nullptr;
  *cell = 1;
  // A cell the key did not take would be unreachable for later calls and for the thread-end
  // clean-up, so it is freed here.
  if (!kthr_KeySetSpecificValue(g_key, cell)) {
    kmsc_HeapFree(cell);
    return nullptr;
  }
  t_cellAtThreadEnd.armed = true;
  return cell;
}

// ---- Kernel look-up ----

Kgda_KernelFunction CheckOf(int32_t op, Kgda_ObjectType object) {
  // The unsigned comparison also rejects negative object types. op is used as an index without a
  // test, so the caller must have checked it against KGDA_NUM_OPERATORS first.
  if (unsigned(object) >= KGDA_NUM_OBJECT_TYPES) return nullptr;
  const Kgda_KernelEntry *row = kmsc_AddressOf_kgda_CheckInitialCheck()[op];
  return row ? row[object].kernel : nullptr;
}

// Looks up in three steps: operator to table, object type to row, pixel type to entry. A gap at
// the first two steps or an index out of range gives nullptr, which Call turns into
// kgda_NoOperation. op must already be in range, as for CheckOf.
Kgda_KernelFunction KernelOf(int32_t op, Kgda_ObjectType object, Kgda_PixelType pixel) {
  const Kgda_KernelTable *table = kmsc_AddressOf_kgda_BaseDataOP()[op];
  if (!table || unsigned(object) >= KGDA_NUM_OBJECT_TYPES || unsigned(pixel) >= KGDA_NUM_PIXEL_TYPES) return nullptr;
  const Kgda_KernelEntry *row = table->rows[object];
  return row ? row[pixel].kernel : nullptr;
}

// Runs a check or kernel into a local slot and returns its report; a
// missing function answers as kgda_NoOperation.
Kerr_ErrorReport *Call(Kgda_KernelFunction function, Kgda_BaseDataStack *destination,
                       Kgda_BaseDataStackArray *arguments) {
  // The report is the sole sign of failure; whatever the function leaves here is handed to the
  // caller, who must pass it on or free it.
  Kerr_ErrorReport *report = nullptr;
  if (function) {
    function(destination, arguments, &report);
  } else {
    kgda_NoOperation(nullptr, nullptr, &report);
  }
  return report;
}

// ---- Scalar operations ----

void ScalarOperation(int32_t op, const Ktxt_TChar *tag, Kgda_BaseData *m, double s, Kgda_BaseData *c,
                     Kerr_ErrorReport **err) {
  // Turns s into a 1 x 1 scalar object of c's pixel type and runs the operator with it as second
  // operand, so the kernel chosen by c's type meets a scalar of that same type.
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  // Without c there is no pixel type to convert to. The call is made all the same because
  // kfga_BinaryOperation rejects the NULL operand and so supplies the cause for this report.
  if (!c) {
    kfga_BinaryOperation(op, m, nullptr, c, &cause);
    return Fail(err, tag, 1, cause);
  }
  alignas(16) unsigned char buffer[128] = {};
  const Kgda_PixelType type = c->datatype;
  // Keeps the converter table from being indexed with a type outside its range; the cast catches
  // negative values too.
  if (unsigned(type) < KGDA_NUM_PIXEL_TYPES) {
    const Kgda_ConvertFunction convert = kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][type];
    if (convert) convert(&s, buffer, 1);
  }
  Kgda_BaseData *scalar = kgda_BaseDataCreate(1, 1, type, KGDA_SCALAR_OBJECT, buffer, &cause);
  if (!scalar) return Fail(err, tag, 1, cause);
  kfga_BinaryOperation(op, m, scalar, c, &cause);
  // Released before cause is looked at, so success and failure both free the scalar.
  kgda_BaseDataDelete(scalar, nullptr);
  if (cause) Fail(err, tag, 1, cause);
}

void Wrapped(int32_t op, const Ktxt_TChar *tag, Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c,
             Kerr_ErrorReport **err) {
  // Adds a second level to the report: the outer one names the public function by tag with number
  // 1, and its cause is the report of kfga_BinaryOperation.
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  kfga_BinaryOperation(op, a, b, c, &cause);
  if (cause) Fail(err, tag, 1, cause);
}

// ---- Element-type dispatch of the f32/f64 operations ----

template <template <class> class Op, class... Args>
void ByRealType(Kgda_PixelType type, Args &&...args) {
  // Anything that is not f32 is treated as double, so callers must have passed IsReal before
  // coming here.
  if (type == KGDA_TYPE_F32) {
    Op<float>::Run(args...);
  } else {
    Op<double>::Run(args...);
  }
}

template <class T>
struct Shift {
  // Adds shift[i] to row i of every column: a column (1, 2) with the shift (10, 20) becomes (11,
  // 22). Columns are found through each matrix's own pitch, the shift is read as one dense run.
  // Each result depends on the input element at the same place, so m and d may be the same matrix.
  static void Run(const Kgda_BaseData *m, const Kgda_BaseData *v, const Kgda_BaseData *d) {
    const T *shift = Dense<T>(v);
    for (int32_t j = 0; j < d->numcolumns; ++j) {
      const T *in = Column<T>(m, j);
      T *out = Column<T>(d, j);
      for (int32_t i = 0; i < d->numrows; ++i) out[i] = shift[i] + in[i];
    }
  }
};

template <class T>
struct Cross {
  static void Run(const Kgda_BaseData *a, const Kgda_BaseData *b, const Kgda_BaseData *c) {
    const T *x = Dense<T>(a), *y = Dense<T>(b);
    // All three components are computed before the first is stored, so c may be a or b. For (1, 0,
    // 0) and (0, 1, 0) r0 and r1 are 0 and r2 is 1 * 1 - 0 * 0 = 1.
    const T r0 = x[1] * y[2] - x[2] * y[1];
    const T r1 = x[2] * y[0] - x[0] * y[2];
    const T r2 = x[0] * y[1] - x[1] * y[0];
    T *z = Dense<T>(c);
    z[0] = r0;
    z[1] = r1;
    z[2] = r2;
  }
};

template <class T>
struct Dot {
  static void Run(const Kgda_BaseData *a, const Kgda_BaseData *b, double *out) {
    const T *x = Dense<T>(a), *y = Dense<T>(b);
    const int64_t n = Count(a);
    double sum = 0;
    // Both factors are widened before multiplying, so f32 products are not rounded to float
    // precision.
    for (int64_t k = 0; k < n; ++k) sum += double(x[k]) * double(y[k]);
    *out = sum;
  }
};

// ---- Comparison ----

// Whether the two runs of n elements hold equal values (NaN never equal;
// complex and string never).
bool RunsEqual(const Kgda_BaseData *a, const unsigned char *pa, const Kgda_BaseData *b, const unsigned char *pb,
               int64_t n) {
  // Each side advances by its own element size, so the pixel types may differ: a U8 5 equals an
  // f64 5.0. Callers let through IsRealNumber types only, since ReadAsDouble reduces a complex
  // element to its real part.
  for (int64_t k = 0; k < n; ++k) {
    const double x = ReadAsDouble(a->datatype, pa + k * a->numbytes);
    const double y = ReadAsDouble(b->datatype, pb + k * b->numbytes);
    // Written as a negated equality so that a NaN on either side ends the comparison as unequal.
    // 0.0 and -0.0 count as equal.
    if (!(x == y)) return false;
  }
  return true;
}

// ---- Printing ----

void PrintValue(const Kgda_BaseData *m, const unsigned char *p) {
  // Sixteen digits after the point make 17 significant ones, enough to read the same double back.
  // The longest finite value takes 24 characters, so the left-aligned width of 25 keeps columns in
  // line.
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("%-25.16le "), ReadAsDouble(m->datatype, p));
}

bool Printable(const Kgda_BaseData *m) { return m && Addressable(m); }

}  // namespace

extern "C" {

// Sets the flag for the calling thread only: 0 makes its later kfga_BinaryOperation calls skip the
// check function, any other value runs it. Returns 0 when the thread has no cell and none can be
// made, and the flag is then not stored.
int kfga_CheckFlag(int flag) {
  bool noKey = false;
  int32_t *cell = ThreadCell(&noKey);
  if (!cell) return 0;
  *cell = flag;
  return 1;
}

// Wraps each operand as a stack of one layer, then runs the operator's check and, if that leaves
// no report, its kernel. Report number 1 means no memory or a failed check, 2 a failed kernel and
// 3 a NULL operand.
void kfga_BinaryOperation(int32_t op, Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !b || !c) return Fail(err, kBinary, 3, nullptr, kBadArray);
  Kgda_BaseData *destinationLayer[1] = {c};
  Kgda_BaseData *firstLayer[1] = {a};
  Kgda_BaseData *secondLayer[1] = {b};
  Kgda_BaseDataStack destination = {1, 1, destinationLayer, nullptr};
  Kgda_BaseDataStack first = {1, 1, firstLayer, nullptr};
  Kgda_BaseDataStack second = {1, 1, secondLayer, nullptr};
  // Only this pointer array is on the heap; the stacks it points to are locals. Each exit below
  // has to free it.
  auto **stacks = static_cast<Kgda_BaseDataStack **>(kmsc_HeapMalloc(2 * sizeof(Kgda_BaseDataStack *)));
  if (!stacks) return Fail(err, kBinary, 1, nullptr, KTXT_T("No memory"));
  stacks[0] = &first;
  stacks[1] = &second;
  Kgda_BaseDataStackArray arguments = {2, stacks, nullptr};
  // The destination alone selects the check and the kernel. The types of a and b are not compared
  // here; that is left to the functions called.
  const Kgda_ObjectType object = c->objecttype;
  const Kgda_PixelType pixel = c->datatype;

  bool noKey = false;
  const int32_t *cell = ThreadCell(&noKey);
  if (!cell && !noKey) {
    kmsc_HeapFree(stacks);
    return Fail(err, kBinary, 1, nullptr, KTXT_T("No memory"));
  }
  // A new cell holds 1, so checking is on until the thread calls kfga_CheckFlag(0). It is also on
  // when there is no key to hold a flag.
  const bool check = !cell || *cell != 0;
  // Guards the table look-ups below: an operator out of range gives a null function, so Call
  // answers with kgda_NoOperation instead of reading past the tables.
  const bool validOp = op >= 0 && op < KGDA_NUM_OPERATORS;
  if (check) {
    Kerr_ErrorReport *report = Call(validOp ? CheckOf(op, object) : nullptr, &destination, &arguments);
    if (report) {
      kmsc_HeapFree(stacks);
      return Fail(err, kBinary, 1, report);
    }
  }
  Kerr_ErrorReport *report = Call(validOp ? KernelOf(op, object, pixel) : nullptr, &destination, &arguments);
  kmsc_HeapFree(stacks);
  if (report) Fail(err, kBinary, 2, report);
}

void kfga_MatrixAdd(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  Wrapped(KGDA_OP_MaoAdd, KTXT_T("kfga_MatrixAdd"), a, b, c, err);
}
void kfga_MatrixSubtract(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  Wrapped(KGDA_OP_MaoSub, KTXT_T("kfga_MatrixSubtract"), a, b, c, err);
}
void kfga_MatrixMultiply(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  Wrapped(KGDA_OP_MaoMatrixMul, KTXT_T("kfga_MatrixMultiply"), a, b, c, err);
}
// Uses KGDA_OP_MaoMul, not the KGDA_OP_MaoMatrixMul of kfga_MatrixMultiply. Its reports carry the
// tag KFGA_MATRIXMULTIPLY in capitals, while kfga_MatrixMultiply uses its own name in mixed case.
void kfga_VectorMultiply(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  Wrapped(KGDA_OP_MaoMul, KTXT_T("KFGA_MATRIXMULTIPLY"), a, b, c, err);
}
// Runs the same operator as kfga_MatrixMultiply; only the tag in the report differs.
void kfga_VectorMultiplyMatrix(Kgda_BaseData *a, Kgda_BaseData *v, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  Wrapped(KGDA_OP_MaoMatrixMul, KTXT_T("KFGA_VECTORMULTIPLYMATRIX"), a, v, c, err);
}
void kfga_MatrixAddScalar(Kgda_BaseData *m, double s, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  ScalarOperation(KGDA_OP_MaoAdd, KTXT_T("KFGA_MATRIXADDSCALAR"), m, s, c, err);
}
void kfga_MatrixMultiplyScalar(Kgda_BaseData *m, double s, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  ScalarOperation(KGDA_OP_MaoMul, KTXT_T("KFGA_MATRIXMULTIPLYSCALAR"), m, s, c, err);
}

void kfga_MatrixShift(Kgda_BaseData *m, Kgda_BaseData *v, Kgda_BaseData *d, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_MATRIXSHIFT");
  Clear(err);
  if (!m || !v || !d) return Fail(err, kTag, 5, nullptr, kBadArray);
  if (m->numrows != d->numrows) return Fail(err, kTag, 1, nullptr);
  if (m->numcolumns != d->numcolumns) return Fail(err, kTag, 2, nullptr);
  // The element count is compared, not the shape, so a row vector and a column vector are both
  // accepted.
  if (d->numrows != Count(v)) return Fail(err, kTag, 3, nullptr);
  if (!IsReal(m->datatype) || d->datatype != m->datatype || v->datatype != m->datatype)
    return Fail(err, kTag, 4, nullptr);
  // The storage tests match the way Shift reads: the matrices by column address, the vector as a
  // dense run.
  if (!Addressable(m) || !Addressable(d) || !DenseReadable(v)) return Fail(err, kTag, 5, nullptr, kBadArray);
  ByRealType<Shift>(m->datatype, m, v, d);
}

void kfga_MatrixIdentity(Kgda_BaseData *m, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_MATRIXIDENTITY");
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  // The two fills have separate report numbers: 1 when the 0.0 fill fails, which ends the call,
  // and 2 when the 1.0 fill does.
  kgda_BaseDataSetScalar(m, 0.0, 0, 0, &cause);
  if (cause) return Fail(err, kTag, 1, cause);
  kgda_BaseDataSetScalar(m, 1.0, 1, 0, &cause);
  if (cause) Fail(err, kTag, 2, cause);
}

// Returns 0 on every failure, which is also a valid trace, so a caller has to look at *err to tell
// them apart. Integer types are accepted here, unlike in kfga_MatrixDeterminant.
double kfga_MatrixTrace(Kgda_BaseData *m, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("kfga_MatrixTrace");
  Clear(err);
  if (!m) {
    Fail(err, kTag, 3, nullptr, kBadArray);
    return 0;
  }
  if (m->numrows != m->numcolumns) {
    Fail(err, kTag, 1, nullptr, KTXT_T("matrix is not square"));
    return 0;
  }
  if (!IsRealNumber(m->datatype)) {
    Fail(err, kTag, 2, nullptr, KTXT_T("matrix is not of a real pixel type"));
    return 0;
  }
  if (!Addressable(m)) {
    Fail(err, kTag, 3, nullptr, kBadArray);
    return 0;
  }
  // Summing in double keeps small integer types from wrapping: the U8 diagonal 200, 100 gives 300.
  // An empty matrix gives 0.
  double sum = 0;
  for (int32_t k = 0; k < m->numrows; ++k) sum += ReadAsDouble(m->datatype, &At<unsigned char>(m, k, k));
  return sum;
}

void kfga_MatrixTranspose(Kgda_BaseData *s, Kgda_BaseData *d, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_MATRIXTRANSPOSE");
  Clear(err);
  if (!s || !d) return Fail(err, kTag, 4, nullptr, kBadArray);
  if (s->numrows != d->numcolumns) return Fail(err, kTag, 1, nullptr);
  if (s->numcolumns != d->numrows) return Fail(err, kTag, 2, nullptr);
  if (!IsReal(s->datatype) || d->datatype != s->datatype) return Fail(err, kTag, 3, nullptr);
  if (!Addressable(s) || !Addressable(d)) return Fail(err, kTag, 4, nullptr, kBadArray);
  const int32_t w = s->numbytes;
  // The size tests above, applied to one and the same array, leave only square matrices here. Two
  // different descriptors of the same data do not take this branch; the copying loop below needs
  // separate storage.
  if (s == d) {
    // Visits each pair across the diagonal once, j starting at k + 1. Running over all pairs would
    // swap each one twice and restore the input.
    for (int32_t k = 0; k < s->numcolumns; ++k)
      for (int32_t j = k + 1; j < s->numrows; ++j) {
        // Eight bytes suffice, since IsReal admits only f32 and f64 and Addressable has tied
        // numbytes to the type.
        unsigned char t[8];
        std::memcpy(t, &At<unsigned char>(s, j, k), w);
        std::memcpy(&At<unsigned char>(s, j, k), &At<unsigned char>(s, k, j), w);
        std::memcpy(&At<unsigned char>(s, k, j), t, w);
      }
    return;
  }
  // Element (i, j) goes to (j, i), so a 2 x 3 source fills a 3 x 2 destination and its element (0,
  // 2) lands at (2, 0).
  for (int32_t j = 0; j < s->numcolumns; ++j)
    for (int32_t i = 0; i < s->numrows; ++i) std::memcpy(&At<unsigned char>(d, j, i), &At<unsigned char>(s, i, j), w);
}

// Decomposes m into triangular factors with the permutations p and q, multiplies the diagonal of
// upper and corrects the sign by the parity of the permutations. The diagonal of lower is not
// read, so the result relies on it being all ones. Failures return 0, as a singular matrix may,
// and *err tells the difference.
double kfga_MatrixDeterminant(Kgda_BaseData *m, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_MATRIXDETERMINANT");
  Clear(err);
  if (!m) {
    Fail(err, kTag, 4, nullptr, kBadArray);
    return 0;
  }
  const int32_t n = m->numrows;
  if (m->numcolumns != n) {
    Fail(err, kTag, 1, nullptr);
    return 0;
  }
  if (!IsReal(m->datatype)) {
    Fail(err, kTag, 2, nullptr);
    return 0;
  }
  if (!Addressable(m)) {
    Fail(err, kTag, 4, nullptr, kBadArray);
    return 0;
  }
  // The empty product; returning here also avoids creating arrays and blocks of size zero.
  if (n == 0) return 1.0;
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *lower = kgda_BaseDataCreate(n, n, m->datatype, KGDA_MATRIX_OBJECT, nullptr, &cause);
  Kgda_BaseData *upper = lower ? kgda_BaseDataCreate(n, n, m->datatype, KGDA_MATRIX_OBJECT, nullptr, &cause) : nullptr;
  auto *p = static_cast<int32_t *>(kmsc_HeapMalloc(sizeof(int32_t) * size_t(n)));
  auto *q = static_cast<int32_t *>(kmsc_HeapMalloc(sizeof(int32_t) * size_t(n)));
  double d = 0;
  // The comma expression runs the decomposition only after all four allocations have succeeded,
  // then tests the cause it left. If only p or q could not be allocated, report 3 has no cause.
  if (!lower || !upper || !p || !q || (kgda_MatrixLUDecomposition(m, p, lower, upper, q, &cause), cause)) {
    Fail(err, kTag, 3, cause);
  } else {
    d = 1;
    for (int32_t k = 0; k < n; ++k)
      d *= m->datatype == KGDA_TYPE_F32 ? double(At<float>(upper, k, k)) : At<double>(upper, k, k);
    if (n >= 2) {
      // Counts the pairs standing out of order in p and q together; an odd total means an odd
      // permutation and flips the sign. With p = (1, 0) and q = (0, 1) there is one inversion, so
      // d is negated; p = (2, 0, 1) has two and alone changes nothing.
      int64_t inversions = 0;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) inversions += (p[j] < p[i]) + (q[j] < q[i]);
      if (inversions % 2) d = -d;
    }
  }
  // Success and failure meet here, so whatever was made before a failed step is released too.
  kgda_BaseDataDelete(lower, nullptr);
  kgda_BaseDataDelete(upper, nullptr);
  kmsc_HeapFree(p);
  kmsc_HeapFree(q);
  return d;
}

void kfga_SolveLinearEqs(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *x, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_SOLVELINEAREQS");
  Clear(err);
  if (!a || !b || !x) return Fail(err, kTag, 5, nullptr, kBadArray);
  const int32_t n = a->numcolumns;
  if (a->numrows != n) return Fail(err, kTag, 1, nullptr);
  // x and b are judged by element count, so either may be a row or a column.
  if (Count(x) != n) return Fail(err, kTag, 2, nullptr);
  if (Count(b) != n) return Fail(err, kTag, 3, nullptr);
  Kerr_ErrorReport *cause = nullptr;
  // The unknown x is the second argument and the right side b the third, the reverse of this
  // function's own order. Element types and storage are not tested here; a report from this call
  // becomes the cause of number 4.
  kgda_MatrixDivide(a, x, b, &cause);
  if (cause) Fail(err, kTag, 4, cause);
}

// Only the element counts must agree, so a 1 x 3 and a 3 x 1 array can be combined. Failures
// return 0, as perpendicular vectors do, so *err has to be consulted.
double kfga_VectorDotProduct(Kgda_BaseData *a, Kgda_BaseData *b, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_VECTORDOTPRODUCT");
  Clear(err);
  if (!a || !b) {
    Fail(err, kTag, 3, nullptr, kBadArray);
    return 0;
  }
  if (Count(a) != Count(b)) {
    Fail(err, kTag, 1, nullptr);
    return 0;
  }
  if (!IsReal(a->datatype) || b->datatype != a->datatype) {
    Fail(err, kTag, 2, nullptr);
    return 0;
  }
  if (!DenseReadable(a) || !DenseReadable(b)) {
    Fail(err, kTag, 3, nullptr, kBadArray);
    return 0;
  }
  double sum = 0;
  ByRealType<Dot>(a->datatype, a, b, &sum);
  return sum;
}

void kfga_VectorCrossProduct(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *kTag = KTXT_T("KFGA_VECTORCROSSPRODUCT");
  Clear(err);
  if (!a || !b || !c) return Fail(err, kTag, 5, nullptr, kBadArray);
  if (Count(a) != 3) return Fail(err, kTag, 1, nullptr);
  if (Count(b) != 3) return Fail(err, kTag, 2, nullptr);
  if (Count(c) != 3) return Fail(err, kTag, 3, nullptr);
  if (!IsReal(a->datatype) || b->datatype != a->datatype || c->datatype != a->datatype)
    return Fail(err, kTag, 4, nullptr);
  // Cross reads and writes three consecutive elements from data, hence the dense test for the
  // destination as well.
  if (!DenseReadable(a) || !DenseReadable(b) || !DenseReadable(c)) return Fail(err, kTag, 5, nullptr, kBadArray);
  ByRealType<Cross>(a->datatype, a, b, c);
}

// Answers 0 both for differing values and for arrays it cannot compare, and leaves no report in
// either case. Elements are read as one run from data without regard to pitch, unlike in
// kfga_MatrixEqual. Two NULL arrays give 0 here but 1 there.
int32_t kfga_MatrixCompare(Kgda_BaseData *a, Kgda_BaseData *b, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !b) return 0;
  if (a->numrows != b->numrows || a->numcolumns != b->numcolumns) return 0;
  if (!IsRealNumber(a->datatype) || !IsRealNumber(b->datatype)) return 0;
  if (!DenseReadable(a) || !DenseReadable(b)) return 0;
  return RunsEqual(a, a->data, b, b->data, Count(a)) ? 1 : 0;
}

int32_t kfga_MatrixEqual(Kgda_BaseData *a, Kgda_BaseData *b, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a && !b) return 1;
  if (!a || !b) return 0;
  if (a->numrows != b->numrows || a->numcolumns != b->numcolumns) return 0;
  if (!IsRealNumber(a->datatype) || !IsRealNumber(b->datatype)) return 0;
  if (!ValidShape(a) || !ValidShape(b)) return 0;
  int64_t lines, length;
  // The layout of a sets the walk for both arrays: columns for a matrix, a single run for a table,
  // rows otherwise. A 3 x 2 matrix is thus walked as 2 lines of 3 elements.
  switch (a->objecttype) {
    case KGDA_MATRIX_OBJECT:
      lines = a->numcolumns;
      length = a->numrows;
      break;
    case KGDA_TABLE_OBJECT:
      lines = 1;
      length = Count(a);
      break;
    default:
      lines = a->numrows;
      length = a->numcolumns;
      break;
  }
  // Equal shapes without elements are equal. Leaving here also means that lines - 1 in the bound
  // below is not negative.
  if (lines == 0 || length == 0) return 1;
  // The walk must stay inside each array's storage.
  for (const Kgda_BaseData *x : {a, b})
    if ((lines - 1) * x->pitch + length * x->numbytes > Extent(x)) return 0;
  // Each array advances by its own pitch, so padding at the end of a line is not compared and the
  // pitches may differ.
  for (int64_t k = 0; k < lines; ++k)
    if (!RunsEqual(a, a->dataStart + k * a->pitch, b, b->dataStart + k * b->pitch, length)) return 0;
  return 1;
}

void kfga_MatrixPrint(Kgda_BaseData *m, Kerr_ErrorReport **err) {
  Clear(err);
  // A NULL or unaddressable matrix prints nothing and leaves no report.
  if (!Printable(m)) return;
  for (int32_t i = 0; i < m->numrows; ++i) {
    for (int32_t j = 0; j < m->numcolumns; ++j) PrintValue(m, &At<unsigned char>(m, i, j));
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
  }
}

void kfga_TransposeMatrixPrint(Kgda_BaseData *m, Kerr_ErrorReport **err) {
  Clear(err);
  if (!Printable(m)) return;
  // One output line for each column of m, led by the column's index; the matrix itself is not
  // changed.
  for (int32_t i = 0; i < m->numcolumns; ++i) {
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("  %ld   "), i);
    for (int32_t j = 0; j < m->numrows; ++j) PrintValue(m, &At<unsigned char>(m, j, i));
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
  }
}

void kfga_VectorPrint(Kgda_BaseData *v, Kerr_ErrorReport **err) {
  Clear(err);
  if (!v || !DenseReadable(v)) return;
  const int64_t n = Count(v);
  // Prints the elements in storage order on one line, whatever the shape. An empty vector still
  // gives the line break.
  for (int64_t k = 0; k < n; ++k) PrintValue(v, v->data + k * v->numbytes);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
}

void kfga_Free2DArray(void *rows, Kerr_ErrorReport **err) {
  Clear(err);
  if (!rows) return;
  auto **list = static_cast<void **>(rows);
  // The list has to end with a NULL entry, as no count is passed. Rows go first because their
  // addresses are held in the list, and both must come from the kmsc heap.
  for (void **row = list; *row; ++row) kmsc_HeapFree(*row);
  kmsc_HeapFree(list);
}

}  // extern "C"
