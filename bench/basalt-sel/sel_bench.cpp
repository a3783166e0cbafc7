// A selection criterion over 10^6 rows: our compiled code evaluated into a
// selection against GDAL's attribute filter on a Memory-driver layer holding
// the same rows. Both count the rows they select; the counts must agree.
#include "ksel_code.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRows = 1000000;
// Lower case: GDAL's LIKE matches case-sensitively, our "contains" ignores
// case, and so the two select the same rows.
const char *const kNames[] = {"forest",   "deforested", "water", "field",   "comfort", "lake",
                              "fortress", "meadow",     "urban", "wetland", "orchard"};
// Derived from the array, so a name added to kNames joins the spread without another edit.
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

// The rows: an area in [0, 200) and a land-cover name, both spread
// deterministically.
struct Rows {
  std::vector<double> area;
  std::vector<int> name;
  Rows() : area(kRows), name(kRows) {
    uint32_t x = 12345;
    for (int32_t r = 0; r < kRows; ++r) {
      x = x * 1664525u + 1013904223u;
      // Dropping the low 8 bits and taking the remainder leaves 0 to 19999, so areas run from 0.00
      // to 199.99 in steps of 0.01. A remainder of 10000 gives exactly 100 and fails "area > 100";
      // 10001 gives 100.01 and passes.
      area[static_cast<size_t>(r)] = (x >> 8) % 20000 / 100.0;
      name[static_cast<size_t>(r)] = static_cast<int>((x >> 3) % kNameCount);
    }
  }
};

// Built on the first call and shared after that, so both benchmarks and ExpectedCount see one set
// of rows. Both benchmarks call it before their timed loops.
const Rows &TheRows() {
  static const Rows rows;
  return rows;
}

// The host's side of our columns: cells straight from the arrays.
struct Host {
  const Rows &rows = TheRows();
  std::vector<std::u16string> names;
  Host() {
    // Widens char by char, which is right only while the names stay plain ASCII.
    for (const char *n : kNames) names.emplace_back(n, n + std::char_traits<char>::length(n));
  }
  static int ReadArea(void *handle, int32_t row, int32_t, double *value) {
    *value = static_cast<Host *>(handle)->rows.area[static_cast<size_t>(row)];
    return 1;
  }
  // Copies at most size - 1 units and then the terminator, so a long name is cut: with size 8,
  // "deforested" becomes "defores". The size must be at least 1, because the subtraction is
  // unsigned.
  static int ReadName(void *handle, int32_t row, int32_t, Ktxt_TChar *buffer, int32_t size) {
    auto *h = static_cast<Host *>(handle);
    const std::u16string &n = h->names[static_cast<size_t>(h->rows.name[static_cast<size_t>(row)])];
    const size_t len = std::min(n.size(), static_cast<size_t>(size) - 1);
    std::copy(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(len), buffer);
    buffer[len] = 0;
    return 1;
  }
};

// Scans the rows without either engine to get the count both must reach. Of the eleven names,
// forest, deforested, comfort and fortress contain "for".
int64_t ExpectedCount() {
  const Rows &rows = TheRows();
  int64_t n = 0;
  for (int32_t r = 0; r < kRows; ++r) {
    std::string name = kNames[rows.name[static_cast<size_t>(r)]];
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (rows.area[static_cast<size_t>(r)] > 100 && name.find("for") != std::string::npos) ++n;
  }
  return n;
}

void SelectOurs(benchmark::State &state) {
  Host host;
  Ksel_Column area{}, name{};
  // The columns point into these two strings and at host, so all three must stay alive while the
  // columns and the code are in use.
  std::u16string areaName = u"area", nameName = u"name";
  area.name = areaName.data();
  area.type = KSEL_COLUMN_DOUBLE;
  area.read.number = &Host::ReadArea;
  area.handle = &host;
  name.name = nameName.data();
  name.type = KSEL_COLUMN_STRING;
  name.read.text = &Host::ReadName;
  name.handle = &host;
  Kdlm_List *columns = kdlm_InitList(sizeof(Ksel_Column *), 4, nullptr);
  // The list's elements are pointers, hence the address of the pointer c is passed and not the
  // column's own address.
  for (Ksel_Column *c : {&area, &name}) kdlm_Add(columns, &c, nullptr);
  Kerr_ErrorReport *err = nullptr;
  ksel_Code *code = ksel_CodeParse(columns, u"area > 100 and name contains \"for\"", &err);
  Ksel_Selection *selection = ksel_SelectionCreate(kRows);
  const int64_t expected = ExpectedCount();
  if (!code || !selection) {
    state.SkipWithError("the criterion did not compile");
  } else {
    int32_t count = 0;
    for (auto _ : state) {
      ksel_CodeSelectionEvaluateAll(code, selection);
      count = ksel_SelectionCount(selection);
      benchmark::DoNotOptimize(count);
    }
    // Checks the last pass only; each pass evaluates the same criterion over the same rows.
    if (count != expected) state.SkipWithError("wrong count");
    state.counters["selected"] = count;
  }
  ksel_SelectionDestroy(selection);
  ksel_CodeDelete(code, nullptr);
  kerr_DeleteErrorReportEx(&err);
  kdlm_FreeList(columns, nullptr);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SelectPeer(benchmark::State &state) {
  GDALAllRegister();
  GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("Memory");
  if (!driver) return state.SkipWithError("no Memory driver");
  std::unique_ptr<GDALDataset> ds(driver->Create("rows", 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer *layer = ds ? ds->CreateLayer("rows", nullptr, wkbNone, nullptr) : nullptr;
  if (!layer) return state.SkipWithError("no layer");
  // Creation order sets the field indexes: area is 0 and name is 1, which the SetField calls below
  // rely on.
  OGRFieldDefn areaField("area", OFTReal), nameField("name", OFTString);
  layer->CreateField(&areaField);
  layer->CreateField(&nameField);
  const Rows &rows = TheRows();
  for (int32_t r = 0; r < kRows; ++r) {
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField(0, rows.area[static_cast<size_t>(r)]);
    feature.SetField(1, kNames[rows.name[static_cast<size_t>(r)]]);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) return state.SkipWithError("no feature");
  }
  if (layer->SetAttributeFilter("area > 100 AND name LIKE '%for%'") != OGRERR_NONE)
    return state.SkipWithError("the filter did not compile");
  const int64_t expected = ExpectedCount();
  int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    // Rewinds the layer; without it the second pass would start at the end and count 0 rows.
    layer->ResetReading();
    while (OGRFeature *f = layer->GetNextFeature()) {
      ++count;
      // GetNextFeature hands over ownership of each feature, so it is freed here, and that cost is
      // part of the timing.
      OGRFeature::DestroyFeature(f);
    }
    benchmark::DoNotOptimize(count);
  }
  if (count != expected) state.SkipWithError("wrong count");
  state.counters["selected"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(SelectOurs)->Name("select_1e6/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SelectPeer)->Name("select_1e6/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
