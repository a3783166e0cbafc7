// Histogram matching tables: equalisation and matching on the cases of
// equal and different totals (the rescaled reference with its rounding
// correction), the guarded totals (0, NaN, negative and huge counts), the
// refused inputs and allocation failures, and the stack kernel run through
// kgda_BaseDataStackFunction with the published table: one reference for
// three sources, a reference per layer, and a failure part-way.
#include "kgda_operator.h"
#include "ksta.h"
#include "ksta_match.h"
#include "sta_test_support.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

using namespace sta_test;

using gda_test::StackPtr;
using Counts = std::vector<double>;
using Table = std::vector<int32_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A histogram of counts (an n x 1 f64 table), or NULL for none.
BaseDataPtr Hist(const Counts *counts) { return counts ? Column(KGDA_TYPE_F64, *counts) : nullptr; }

Table TableOf(const Kgda_BaseData *lut, size_t n) {
  const auto *p = reinterpret_cast<const int32_t *>(lut->dataStart);
  return Table(p, p + n);
}

TEST(KstaHistogramMatchLayer, CasesOfSourcesAndReferences) {
  struct Case {
    const char *name;
    Counts source;
    std::optional<Counts> reference;
    Table lut;
  };
  const Case cases[] = {
      {"equalise flat", {2, 2, 2, 2}, std::nullopt, {0, 1, 2, 3}},
      {"equalise skewed", {6, 0, 0, 2}, std::nullopt, {1, 3, 3, 3}},
      {"equal totals", {1, 1, 1, 1}, Counts{2, 2}, {0, 0, 1, 1}},
      // Middle rank 2 reaches reference bin 1; the empty bin's rank 4 only
      // bin 3.
      {"equal totals, rank on a boundary", {4, 0}, Counts{1, 1, 1, 1}, {1, 3}},
      {"reference rescaled", {3, 3}, Counts{1, 1}, {0, 1}},
      // q = {2, 2}, D = 4 > 3: one count off bin 0 gives {1, 2}.
      {"rescaled, one count removed", {1, 1, 1}, Counts{1, 1}, {0, 1, 1}},
      // q = {2, 2, 2}, D = 6 > 5: {1, 2, 2}.
      {"rescaled, removed from the first bin", {1, 1, 1, 1, 1}, Counts{1, 1, 1}, {0, 1, 1, 2, 2}},
      // q = {1, 1, 1}, D = 3 < 4: one count on bin 0 gives {2, 1, 1}.
      {"rescaled, one count added", {1, 1, 1, 1}, Counts{1, 1, 1}, {0, 0, 1, 2}},
      {"a reference without bins equalises", {2, 2, 2, 2}, Counts{}, {0, 1, 2, 3}},
      {"every rank within the first reference bin", {1, 1, 8}, Counts{10, 0, 0}, {0, 0, 0}},
      // Guarded: a source total of 0 or NaN gives zeros.
      {"empty source", {0, 0, 0}, std::nullopt, {0, 0, 0}},
      {"empty source with a reference", {0, 0, 0}, Counts{1, 2}, {0, 0, 0}},
      {"source with NaN", {1, kNaN, 1}, Counts{1, 2}, {0, 0, 0}},
      // A reference of total 0 or NaN stays empty: every rank lies beyond it.
      {"empty reference", {0, 1, 1}, Counts{0, 0, 0}, {0, 2, 2}},
      {"reference with NaN", {1, 1}, Counts{1, kNaN}, {1, 1}},
      // Negative counts: no bin can take the correction; the loop ends.
      {"no bin can be corrected", {-3}, Counts{1, 1}, {0}},
      // Counts too large for a step of one: the loop ends.
      {"huge counts", {1e300, 1e300}, Counts{1, 2}, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr source = Hist(&c.source);
    // A reference of no bins cannot be made as a table: a bare record.
    Kgda_BaseData noBins{};
    noBins.datatype = KGDA_TYPE_F64;
    noBins.objecttype = KGDA_TABLE_OBJECT;
    BaseDataPtr made = c.reference && !c.reference->empty() ? Hist(&*c.reference) : nullptr;
    Kgda_BaseData *reference = c.reference ? (made ? made.get() : &noBins) : nullptr;
    Slot err;
    BaseDataPtr lut(ksta_FeatureHistogramMatchLUTlayer(nullptr, reference, source.get(), &err));
    ASSERT_TRUE(lut) << Chain(err);
    EXPECT_EQ(lut->numrows, int32_t(c.source.size()));
    EXPECT_EQ(lut->numcolumns, 1);
    EXPECT_EQ(lut->datatype, KGDA_TYPE_S32);
    EXPECT_EQ(lut->objecttype, KGDA_TABLE_OBJECT);
    EXPECT_EQ(TableOf(lut.get(), c.source.size()), c.lut);

    // A table of the caller's, larger than needed, is filled in place.
    BaseDataPtr own = Filled<int32_t>(int32_t(c.source.size()) + 1, 1, KGDA_TYPE_S32,
                                      std::vector<int32_t>(c.source.size() + 1, -9), KGDA_TABLE_OBJECT);
    EXPECT_EQ(ksta_FeatureHistogramMatchLUTlayer(own.get(), reference, source.get(), &err), own.get());
    EXPECT_EQ(TableOf(own.get(), c.source.size()), c.lut);
    EXPECT_EQ(TableOf(own.get(), c.source.size() + 1).back(), -9);
  }
}

TEST(KstaHistogramMatchLayer, RefusedInputs) {
  BaseDataPtr source = Column(KGDA_TYPE_F64, {1, 2, 3});
  BaseDataPtr s32 = Column(KGDA_TYPE_S32, {1, 2, 3});
  BaseDataPtr f32 = Column(KGDA_TYPE_F32, {1, 2});
  BaseDataPtr small = Column(KGDA_TYPE_S32, {0, 0});
  BaseDataPtr f64Lut = Column(KGDA_TYPE_F64, {0, 0, 0});
  struct Case {
    const char *name;
    Kgda_BaseData *lut, *reference, *source;
  };
  const Case cases[] = {
      {"no source", nullptr, nullptr, nullptr},
      {"source not f64", nullptr, nullptr, s32.get()},
      {"reference not f64", nullptr, f32.get(), source.get()},
      {"table not s32", f64Lut.get(), nullptr, source.get()},
      {"table too small", small.get(), nullptr, source.get()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(ksta_FeatureHistogramMatchLUTlayer(c.lut, c.reference, c.source, &err), nullptr);
    EXPECT_EQ(Chain(err), "ksta_FeatureHistogramMatchLUTlayer 3 Bad histogram or lookup table");
  }
  EXPECT_EQ(gda_test::Get<int32_t>(small.get(), 1, 0), 0);
}

// The bin-function kinds are opened by the first bin function made in the
// process; that happens before a test arms the heap's failure switch.
void OpenKinds() {
  Slot err;
  ksta_HistogramDelete(ksta_HistogramCreate(1, nullptr, &err), nullptr);
}

TEST(KstaHistogramMatchLayer, AllocationFailures) {
  OpenKinds();
  BaseDataPtr source = Column(KGDA_TYPE_F64, {1, 1, 1});
  BaseDataPtr reference = Column(KGDA_TYPE_F64, {1, 1});
  // Fail each allocation in turn: the table (1), then the rescaled
  // reference (2), until the call gets through. A table made by the call is
  // freed on failure (the leak checker sees it).
  std::vector<int32_t> seen;
  for (int32_t before = 0; before < 50; ++before) {
    Slot err;
    Kgda_BaseData *lut;
    {
      HeapFailGuard fail(before);
      lut = ksta_FeatureHistogramMatchLUTlayer(nullptr, reference.get(), source.get(), &err);
    }
    if (lut) {
      BaseDataPtr keep(lut);
      EXPECT_EQ(TableOf(lut, 3), (Table{0, 1, 1}));
      break;
    }
    ASSERT_TRUE(err);
    const Kerr_ErrorReport *r = err.get();
    seen.push_back(r->number);
    EXPECT_EQ(r->severity, 2);
    EXPECT_EQ(r->message, nullptr);
    if (r->number == 1) {
      EXPECT_EQ(r->cause, nullptr);
    } else {
      ASSERT_EQ(r->number, 2);
      ASSERT_NE(r->cause, nullptr);
      EXPECT_EQ(basalt_test::Narrow(r->cause->function), "ksta_HistogramCreate");
    }
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen.back(), 2);

  // A table of the caller's stays the caller's when the reference fails.
  BaseDataPtr own = Column(KGDA_TYPE_S32, {7, 7, 7});
  Slot err;
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(ksta_FeatureHistogramMatchLUTlayer(own.get(), reference.get(), source.get(), &err), nullptr);
  }
  const std::vector<std::string> lines = Lines(err.get());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ksta_FeatureHistogramMatchLUTlayer 2");
  EXPECT_EQ(lines[1].rfind("ksta_HistogramCreate ", 0), 0u) << lines[1];
  EXPECT_EQ(own->numrows, 3);
}

// ---- The stack kernel ----------------------------------------------------------

// A stack that borrows the given layers (NULL slots allowed).
StackPtr Borrowing(const std::vector<Kgda_BaseData *> &layers) {
  Slot err;
  StackPtr s(kgda_BaseDataStackDerivedFromDataLayer(int32_t(layers.size()), &err));
  EXPECT_TRUE(s) << Describe(err);
  for (size_t i = 0; i < layers.size(); ++i) s->layers[i] = layers[i];
  return s;
}

// A destination of n empty slots that owns what is put there.
StackPtr EmptyDestination(int32_t n) {
  Slot err;
  StackPtr s(kgda_BaseDataStackPtrCreate(n, &err));
  EXPECT_TRUE(s) << Describe(err);
  return s;
}

TEST(KstaHistogramMatchStack, TheTableIsPublishedInTheOperatorForm) {
  const Kgda_KernelTable *table = kmsc_AddressOf_ksta_FeatureHistogramMatchLUT();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, kmsc_AddressOf_ksta_FeatureHistogramMatchLUT());
  for (int object = 0; object < KGDA_NUM_OBJECT_TYPES; ++object) {
    ASSERT_EQ(table->rows[object], table->rows[0]);
    for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
      const Kgda_KernelEntry &e = table->rows[object][type];
      EXPECT_EQ(e.kernel, type == KGDA_TYPE_STRING ? &kgda_NoOperation : &ksta_FeatureHistogramMatchLUTFunc) << type;
      EXPECT_EQ(e.reserved1, nullptr);
      EXPECT_EQ(e.reserved2, nullptr);
    }
  }
}

TEST(KstaHistogramMatchStack, OneReferenceForThreeSources) {
  BaseDataPtr reference = Column(KGDA_TYPE_F64, {1, 1, 1, 1});
  BaseDataPtr a = Column(KGDA_TYPE_F64, {4, 0});
  BaseDataPtr b = Column(KGDA_TYPE_F64, {1, 1, 1, 1});
  BaseDataPtr c = Column(KGDA_TYPE_F64, {0, 0, 8});
  StackPtr references = Borrowing({reference.get()});
  StackPtr sources = Borrowing({a.get(), b.get(), c.get()});
  StackPtr destination = EmptyDestination(3);
  Slot err;
  gda_test::ArgumentListPtr args(kgda_ArgumentListCreate(&err, references.get(), sources.get(), nullptr));
  kgda_BaseDataStackFunction(kmsc_AddressOf_ksta_FeatureHistogramMatchLUT(), destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  ASSERT_NE(destination->layers[2], nullptr);
  EXPECT_EQ(TableOf(destination->layers[0], 2), (Table{1, 3}));
  EXPECT_EQ(TableOf(destination->layers[1], 4), (Table{0, 1, 2, 3}));
  // Rescaled to {2, 2, 2, 2}: middle rank 4 reaches bin 1.
  EXPECT_EQ(TableOf(destination->layers[2], 3), (Table{0, 0, 1}));
  // Each is the layer function's table for the same pair.
  Kgda_BaseData *sourceLayers[3] = {a.get(), b.get(), c.get()};
  for (int32_t m = 0; m < 3; ++m) {
    BaseDataPtr alone(ksta_FeatureHistogramMatchLUTlayer(nullptr, reference.get(), sourceLayers[m], &err));
    EXPECT_EQ(TableOf(alone.get(), size_t(alone->numrows)), TableOf(destination->layers[m], size_t(alone->numrows)));
  }
}

TEST(KstaHistogramMatchStack, AReferencePerLayerAndNullReferences) {
  BaseDataPtr r0 = Column(KGDA_TYPE_F64, {2, 2});
  BaseDataPtr r1 = Column(KGDA_TYPE_F64, {1, 1});
  BaseDataPtr s0 = Column(KGDA_TYPE_F64, {1, 1, 1, 1});
  BaseDataPtr s1 = Column(KGDA_TYPE_F64, {1, 1, 1});
  BaseDataPtr s2 = Column(KGDA_TYPE_F64, {6, 0, 0, 2});
  BaseDataPtr existing = Column(KGDA_TYPE_S32, {-1, -1, -1, -1, -1});
  StackPtr references = Borrowing({r0.get(), r1.get(), nullptr});
  StackPtr sources = Borrowing({s0.get(), s1.get(), s2.get()});
  // Layer 0 is the caller's table, which the destination borrows.
  StackPtr destination = Borrowing({existing.get(), nullptr, nullptr});
  Slot err;
  gda_test::ArgumentListPtr args(kgda_ArgumentListCreate(&err, references.get(), sources.get(), nullptr));
  kgda_BaseDataStackFunction(kmsc_AddressOf_ksta_FeatureHistogramMatchLUT(), destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  BaseDataPtr made1(destination->layers[1]), made2(destination->layers[2]);
  EXPECT_EQ(destination->layers[0], existing.get());
  EXPECT_EQ(TableOf(existing.get(), 5), (Table{0, 0, 1, 1, -1}));
  EXPECT_EQ(TableOf(made1.get(), 3), (Table{0, 1, 1}));
  EXPECT_EQ(TableOf(made2.get(), 4), (Table{1, 3, 3, 3}));  // no reference: equalised

  // A reference stack without layers equalises every layer.
  Kgda_BaseDataStack none{0, 1, nullptr, nullptr};
  BaseDataPtr flat = Column(KGDA_TYPE_S32, {9, 9, 9, 9});
  StackPtr one = Borrowing({flat.get()});
  StackPtr single = Borrowing({s0.get()});
  gda_test::ArgumentListPtr equalise(kgda_ArgumentListCreate(&err, &none, single.get(), nullptr));
  EXPECT_EQ(ksta_FeatureHistogramMatchLUTFunc(one.get(), equalise.get(), &err), nullptr);
  EXPECT_EQ(TableOf(flat.get(), 4), (Table{0, 1, 2, 3}));
}

TEST(KstaHistogramMatchStack, AFailurePartWayStopsTheLoop) {
  BaseDataPtr reference = Column(KGDA_TYPE_F64, {1, 1});
  BaseDataPtr good = Column(KGDA_TYPE_F64, {1, 1});
  BaseDataPtr bad = Column(KGDA_TYPE_S32, {1, 1});
  StackPtr references = Borrowing({reference.get()});
  StackPtr sources = Borrowing({good.get(), bad.get(), good.get()});
  StackPtr destination = EmptyDestination(3);
  Slot err;
  gda_test::ArgumentListPtr args(kgda_ArgumentListCreate(&err, references.get(), sources.get(), nullptr));
  kgda_BaseDataStackFunction(kmsc_AddressOf_ksta_FeatureHistogramMatchLUT(), destination.get(), args.get(), &err);
  const std::vector<std::string> lines = Lines(err.get());
  ASSERT_EQ(lines.size(), 3u) << Chain(err);
  EXPECT_EQ(lines[0].rfind("kgda_BaseDataStackFunction 2", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "ksta_FeatureHistogramMatchLUT 1");
  EXPECT_EQ(lines[2], "ksta_FeatureHistogramMatchLUTlayer 3 Bad histogram or lookup table");
  ASSERT_NE(destination->layers[0], nullptr);  // done before the failure
  EXPECT_EQ(TableOf(destination->layers[0], 2), (Table{0, 1}));
  EXPECT_EQ(destination->layers[1], nullptr);
  EXPECT_EQ(destination->layers[2], nullptr);  // not reached
}

TEST(KstaHistogramMatchStack, BadArguments) {
  BaseDataPtr h = Column(KGDA_TYPE_F64, {1, 1});
  StackPtr one = Borrowing({h.get()});
  StackPtr two = Borrowing({h.get(), h.get()});
  StackPtr destination = EmptyDestination(2);
  Slot err;
  gda_test::ArgumentListPtr single(kgda_ArgumentListCreate(&err, one.get(), nullptr));
  gda_test::ArgumentListPtr fewSources(kgda_ArgumentListCreate(&err, two.get(), one.get(), nullptr));
  gda_test::ArgumentListPtr fine(kgda_ArgumentListCreate(&err, one.get(), two.get(), nullptr));
  struct Case {
    const char *name;
    Kgda_BaseDataStack *destination;
    Kgda_BaseDataStackArray *arguments;
  };
  const Case cases[] = {
      {"no destination", nullptr, fine.get()},
      {"no arguments", destination.get(), nullptr},
      {"one argument stack", destination.get(), single.get()},
      {"fewer sources than destination layers", destination.get(), fewSources.get()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kerr_ErrorReport *returned = ksta_FeatureHistogramMatchLUTFunc(c.destination, c.arguments, &err);
    EXPECT_EQ(returned, err.get());
    EXPECT_EQ(Describe(err), "ksta_FeatureHistogramMatchLUT 2 Bad arguments");
  }
  EXPECT_EQ(destination->layers[0], nullptr);
  EXPECT_EQ(ksta_FeatureHistogramMatchLUTFunc(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
