// The owning classes: failed creation, freeing, operator&, Release, moves,
// Element addressing, the raster position convention and ConvertTo.
#include "KgdaBaseData.h"
#include "gda_test_support.h"
#include "kgda_convert.h"
#include "kgda_pixel_traits.h"

#include <functional>
#include <type_traits>

using namespace gda_test;

namespace {

std::string U8(const std::u16string &s) { return ktxt::narrow(s); }

// The chain a caught frame carries, as "function number message" links.
std::string ChainOf(KerrException &e) { return Chain(static_cast<Kerr_ErrorReport *>(e)); }

// Stores a new record through a T** out-parameter, as C functions do.
void FillBaseData(Kgda_BaseData **out) {
  *out = kgda_BaseDataCreate(1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, nullptr);
}
void FillWindow(_Kgda_Window **out) { *out = kgda_WindowCreate(5, 6, 7, 8, nullptr); }
void FillStack(_Kgda_BaseDataStack **out) {
  *out = kgda_BaseDataStackCreate(2, 1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr);
}

}  // namespace

static_assert(!std::is_copy_constructible_v<KgdaBaseData> && !std::is_copy_assignable_v<KgdaBaseData>);
static_assert(!std::is_copy_constructible_v<KgdaWindow> && !std::is_copy_assignable_v<KgdaWindow>);
static_assert(!std::is_copy_constructible_v<KgdaBaseDataStack> && !std::is_copy_assignable_v<KgdaBaseDataStack>);
static_assert(std::is_nothrow_move_constructible_v<KgdaBaseData> && std::is_nothrow_move_assignable_v<KgdaMatrix>);
static_assert(std::is_nothrow_destructible_v<KgdaBaseData> && std::is_nothrow_destructible_v<KgdaMatrix> &&
              std::is_nothrow_destructible_v<KgdaWindow> && std::is_nothrow_destructible_v<KgdaBaseDataStack>);
static_assert(std::has_virtual_destructor_v<KgdaBaseData> && std::has_virtual_destructor_v<KgdaBaseDataStack>);

TEST(KgdaClasses, FailedCreationThrowsTheFrameWithItsLineAndTheCause) {
  struct Case {
    const char *name;
    std::function<void()> create;
    std::string chain;
  } cases[] = {
      {"base data", [] { KgdaBaseData b(-1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT); },
       "KgdaBaseData::KgdaBaseData 7563 kgda_BaseDataCreate failed <- kgda_BaseDataCreate 4 Bad nRows or nColumns"},
      {"matrix", [] { KgdaMatrix m(2, 2, static_cast<Kgda_PixelType>(99)); },
       "KgdaBaseData::KgdaBaseData 7563 kgda_BaseDataCreate failed <- kgda_BaseDataCreate 3 incoming datatype is not "
       "a valid KGDA datatype"},
      {"stack", [] { KgdaBaseDataStack s(0, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT); },
       "KgdaBaseDataStack::KgdaBaseDataStack 1762 kgda_BaseDataStackCreateContiguous failed <- "
       "kgda_BaseDataStackCreateContiguous 2328 Args"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.create();
      ADD_FAILURE() << "no exception";
    } catch (KerrException &e) {
      EXPECT_EQ(ChainOf(e), c.chain);
    }
  }
}

TEST(KgdaClasses, AddressOperatorFreesTheRecordAndHandsOutTheSlot) {
  // Each holder starts with a record; the address (or the T** conversion)
  // frees it, the slot is NULL and what a callee stores is then held. Under
  // the leak checker a record not freed here fails the test.
  KgdaBaseData data(2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  Kgda_BaseData **slot = &data;
  EXPECT_FALSE(data);
  EXPECT_EQ(*slot, nullptr);
  FillBaseData(slot);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->numrows, 1);
  FillBaseData(data);  // the conversion to Kgda_BaseData ** frees the 1 x 1 first
  EXPECT_EQ(data->datatype, KGDA_TYPE_U8);

  KgdaMatrix matrix(2, 3, KGDA_TYPE_S16);
  FillBaseData(&matrix);
  EXPECT_EQ(matrix->objecttype, KGDA_RASTER_OBJECT);

  KgdaWindow window(1, 2, 3, 4);
  EXPECT_EQ(window->third, 3);
  _Kgda_Window **windowSlot = &window;
  EXPECT_EQ(*windowSlot, nullptr);
  FillWindow(windowSlot);
  EXPECT_EQ(window->first, 5);
  FillWindow(window);
  EXPECT_EQ(window->fourth, 8);

  KgdaBaseDataStack stack(3, 2, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
  FillStack(stack);
  EXPECT_EQ(stack.GetNumLayers(), 2);
}

TEST(KgdaClasses, ReleaseAssignmentAndMovesKeepOneOwner) {
  KgdaBaseData a(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Kgda_BaseData *record = a;
  KgdaBaseData b(std::move(a));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(static_cast<Kgda_BaseData *>(b), record);
  KgdaBaseData c;
  c = std::move(b);
  EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move): as above
  EXPECT_EQ(static_cast<Kgda_BaseData *>(c), record);
  c = std::move(c);                                    // self-move keeps the record
  EXPECT_EQ(static_cast<Kgda_BaseData *>(c), record);  // NOLINT(bugprone-use-after-move): as above

  Kgda_BaseData *released = c.Release();
  EXPECT_EQ(released, record);
  EXPECT_FALSE(c);
  c = released;  // adopted again; assigning another frees it
  c = kgda_BaseDataCreate(1, 1, KGDA_TYPE_S32, KGDA_SCALAR_OBJECT, nullptr, nullptr);
  EXPECT_EQ(c->datatype, KGDA_TYPE_S32);

  KgdaWindow w(1, 2, 3, 4);
  KgdaWindow v(std::move(w));
  EXPECT_FALSE(w);  // NOLINT(bugprone-use-after-move): as above
  _Kgda_Window *raw = v.Release();
  EXPECT_FALSE(v);
  EXPECT_EQ(raw->second, 2);
  kgda_WindowDelete(raw, nullptr);

  KgdaBaseDataStack s(2, 1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  KgdaBaseDataStack t(std::move(s));
  EXPECT_FALSE(s);  // NOLINT(bugprone-use-after-move): as above
  EXPECT_EQ(t.GetNumLayers(), 2);
  s = std::move(t);
  EXPECT_EQ(s.GetNumLayers(), 2);
  _Kgda_BaseDataStack *kept = s.Release();
  EXPECT_TRUE(!s);
  s = kept;
  EXPECT_EQ(s.GetData(), kept);
}

TEST(KgdaClasses, EmptyHoldersAnswerWithoutTouchingMemory) {
  KgdaBaseDataStack none;
  EXPECT_EQ(none.ToString(), u"invalid");
  EXPECT_EQ(none.GetNumLayers(), 0);
  EXPECT_EQ(none.GetNumRows(), 0);
  EXPECT_EQ(none.Data(), nullptr);
  EXPECT_EQ(none.Element(0, 0, 0), nullptr);
  EXPECT_THROW(none.ToString(0, 0, 0), std::out_of_range);
  EXPECT_THROW(none.FromString(0, 0, 0, u"1"), std::out_of_range);
  KgdaBaseDataStack noLayers(kgda_BaseDataStackPtrCreate(0, nullptr));
  EXPECT_EQ(noLayers.ToString(), u"invalid");
  KgdaBaseData empty;
  EXPECT_EQ(empty.Element(0, 0), nullptr);
  EXPECT_EQ(empty.ToString(), u"invalid");
}

TEST(KgdaClasses, ElementAddressesByObjectType) {
  // Element (a, b) is data + a * numbytes + b * pitch: row a, column b of a
  // matrix, column a, row b of a raster or table.
  for (Kgda_ObjectType object : {KGDA_MATRIX_OBJECT, KGDA_RASTER_OBJECT, KGDA_TABLE_OBJECT}) {
    SCOPED_TRACE(object);
    KgdaBaseData b(2, 3, KGDA_TYPE_S16, object);
    const bool matrix = object == KGDA_MATRIX_OBJECT;
    EXPECT_EQ(b.Element(1, 0), matrix ? At(b, 1, 0) : At(b, 0, 1));
    EXPECT_EQ(b.Element(0, 1), matrix ? At(b, 0, 1) : At(b, 1, 0));
    if (matrix) EXPECT_EQ(b.Element(1, 2), At(b, 1, 2));
    else EXPECT_EQ(b.Element(2, 1), At(b, 1, 2));
  }
  KgdaBaseDataStack s(2, 3, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
  EXPECT_EQ(s.Element(1, 2, 1), At(s->layers[1], 1, 2));
  EXPECT_EQ(s.Element(2, 0, 0), nullptr);  // no such layer
}

TEST(KgdaClasses, RasterPositionConventionOfToStringFromStringAndElement) {
  // ToString (layer, a, b) reads row a, column b; FromString and Element
  // address row b, column a. For matrices all three take (row, column).
  for (Kgda_ObjectType object : {KGDA_RASTER_OBJECT, KGDA_MATRIX_OBJECT}) {
    SCOPED_TRACE(object);
    KgdaBaseDataStack s(1, 3, 3, KGDA_TYPE_S32, object);
    Kgda_BaseData *layer = s->layers[0];
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) Put<int32_t>(layer, r, c, 10 * r + c);
    EXPECT_EQ(U8(s.ToString(0, 1, 2)), "12");
    ASSERT_TRUE(s.FromString(0, 1, 2, u"99"));
    if (object == KGDA_RASTER_OBJECT) {
      EXPECT_EQ(Get<int32_t>(layer, 2, 1), 99);
      EXPECT_EQ(Get<int32_t>(layer, 1, 2), 12);
      EXPECT_EQ(s.Element(0, 1, 2), At(layer, 2, 1));
    } else {
      EXPECT_EQ(Get<int32_t>(layer, 1, 2), 99);
      EXPECT_EQ(s.Element(0, 1, 2), At(layer, 1, 2));
    }
    EXPECT_THROW(s.FromString(0, 3, 0, u"1"), std::out_of_range);
    EXPECT_THROW(s.ToString(0, 0, 3), std::out_of_range);
  }
}

TEST(KgdaClasses, StackFieldsComeFromLayerZero) {
  KgdaBaseDataStack s(3, 4, 5, KGDA_TYPE_U16, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(s.GetNumLayers(), 3);
  EXPECT_EQ(s.GetNumRows(), 4);
  EXPECT_EQ(s.GetNumColumns(), 5);
  EXPECT_EQ(s.DataType(), KGDA_TYPE_U16);
  EXPECT_EQ(s.ObjectType(), KGDA_MATRIX_OBJECT);
  EXPECT_EQ(s.Data(), s->layers[0]->data);
  EXPECT_TRUE(kgda_BaseDataStackIsContiguous(s));
}

TEST(KgdaClasses, ConvertToConvertsLayerByLayer) {
  KgdaBaseDataStack s(2, 2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  const double values[2][4] = {{1, -2, 70000, 3.75}, {-70000, 0, 5, 6.5}};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) Put<double>(s->layers[k], i / 2, i % 2, values[k][i]);
  boost::shared_ptr<KgdaBaseDataStack> converted = s.ConvertTo(KGDA_TYPE_S16);
  ASSERT_TRUE(converted && *converted);
  EXPECT_EQ(converted->GetNumLayers(), 2);
  EXPECT_EQ(converted->DataType(), KGDA_TYPE_S16);
  EXPECT_EQ(converted->ObjectType(), KGDA_RASTER_OBJECT);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "layer " << k << " element " << i);
      int16_t expected;
      Slot err;
      ASSERT_EQ(kgda_ConvertPixels(&expected, KGDA_TYPE_S16, &values[k][i], KGDA_TYPE_F64, 1, &err), 1);
      EXPECT_EQ(Get<int16_t>((*converted)->layers[k], i / 2, i % 2), expected);
    }
  EXPECT_EQ(Get<int16_t>((*converted)->layers[0], 1, 0), 32767);
  EXPECT_EQ(Get<int16_t>((*converted)->layers[1], 0, 0), -32768);

  // A stack of windows converts its own elements, not the lines after them.
  StackPtr window(kgda_BaseDataStackDerived(s, 1, 0, 1, 2, nullptr));
  ASSERT_TRUE(window);
  KgdaBaseDataStack windows(window.release());
  boost::shared_ptr<KgdaBaseDataStack> part = windows.ConvertTo(KGDA_TYPE_F32);
  EXPECT_EQ(Get<float>((*part)->layers[1], 0, 0), 5.0f);
  EXPECT_EQ(Get<float>((*part)->layers[1], 0, 1), 6.5f);

  // Strings convert only into strings: the first layer's failure throws.
  try {
    s.ConvertTo(KGDA_TYPE_STRING);
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    EXPECT_EQ(
        ChainOf(e).rfind("KgdaBaseDataStack::ConvertTo 7721 kdga_ConvertPixels failed <- kdga_ConvertPixels 5", 0), 0u)
        << ChainOf(e);
  }
}

TEST(KgdaClasses, ConvertToCopiesStringLayers) {
  KgdaBaseDataStack s(kgda_BaseDataStackCreate(2, 1, 2, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT, nullptr));
  ASSERT_TRUE(s);
  Put<Ktxt_TChar *>(s->layers[0], 0, 0, HeapText("a"));
  Put<Ktxt_TChar *>(s->layers[1], 0, 1, HeapText("bc"));
  auto copy = s.ConvertTo(KGDA_TYPE_STRING);
  EXPECT_EQ(TextAt((*copy)->layers[0], 0, 0), "a");
  EXPECT_EQ(TextAt((*copy)->layers[1], 0, 1), "bc");
  EXPECT_EQ(TextAt((*copy)->layers[1], 0, 0), "(null)");
}
