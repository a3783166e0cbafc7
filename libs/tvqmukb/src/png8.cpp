// Palette PNG writer: median-cut quantisation with Floyd-Steinberg
// dithering.
//
// Stages: (1) histogram of the distinct colours in a 20023-bucket hash,
// reducing every channel by one bit while 32768 or more colours remain;
// (2) the colour vector in bucket order; (3) median cut into at most 256
// boxes; (4) one palette colour per box, the count-weighted mean; (5)
// palette order with the translucent colours first so the transparency
// table stays short; (6-8) PNG header, dithered mapping row by row, finish.
// Channel values live on a scale 0..m, m being 255 until the histogram
// stage reduces it.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "encoders.h"

namespace mukb {

namespace {

constexpr int kHashSize = 20023;
constexpr int kMaxColours = 32767;
constexpr long kFsScale = 1024;

struct Colour {
  int r, g, b, a;
  bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

int HashOf(const Colour& c) {
  return static_cast<int>((static_cast<long>(c.r) * 33023 + static_cast<long>(c.g) * 30013 +
                           static_cast<long>(c.b) * 27011 + static_cast<long>(c.a) * 24007) %
                          kHashSize);
}

struct HistEntry {
  Colour colour;
  long count;
  int next;  // index of the next entry of the bucket's chain, -1 at the end
};

// Histogram in a chained hash; new colours go to the front of their chain.
// Returns false when maxColours distinct colours were met.
bool BuildHistogram(const std::vector<Colour>& cells, std::vector<int>& heads, std::vector<HistEntry>& entries,
                    int maxColours) {
  heads.assign(kHashSize, -1);
  entries.clear();
  for (const Colour& c : cells) {
    const int h = HashOf(c);
    int e = heads[h];
    while (e >= 0 && !(entries[e].colour == c)) e = entries[e].next;
    if (e >= 0) {
      ++entries[e].count;
      continue;
    }
    if (static_cast<int>(entries.size()) + 1 >= maxColours + 1) return false;
    entries.push_back({c, 1, heads[h]});
    heads[h] = static_cast<int>(entries.size()) - 1;
  }
  return true;
}

struct Box {
  int index;    // first colour in the colour vector
  int colours;  // number of colours
  long sum;     // number of cells
};

struct PngSink {
  std::vector<uint8_t>* out;
  size_t capacity;
};

void SinkWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (n > sink->capacity - sink->out->size()) png_error(png, "encoded tile does not fit its buffer");
  sink->out->insert(sink->out->end(), data, data + n);
}
void SinkFlush(png_structp) {}
void PngWarn(png_structp, png_const_charp) {}
void PngFail(png_structp png, png_const_charp message) {
  std::fprintf(stderr, "rwpng libpng error: %s\n", message);
  png_longjmp(png, 1);
}

// Stages 6-8 over prepared data: header, then each row's palette indices
// (one byte per cell; libpng packs depths below 8).
int WritePalettePng(uint32_t width, uint32_t height, int depth, const std::vector<png_color>& palette,
                    const std::vector<png_byte>& trans, const std::vector<uint8_t>& indices, std::vector<uint8_t>& out,
                    size_t capacity) {
  out.clear();
  PngSink sink{&out, capacity};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
  if (!png) {
    std::fprintf(stderr, "  rwpng_write_image_init() error\n");
    return 4;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fprintf(stderr, "  rwpng_write_image_init() error\n");
    return 4;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 2;
  }
  png_set_write_fn(png, &sink, SinkWrite, SinkFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trans.empty()) png_set_tRNS(png, info, trans.data(), static_cast<int>(trans.size()), nullptr);
  png_write_info(png, info);
  if (depth < 8) png_set_packing(png);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(indices.data() + static_cast<size_t>(y) * width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

struct Counted {
  Colour colour;
  long count;
};

// (1) Histogram of cells, reducing the channel depth (and the cells with
// it) until fewer than kMaxColours colours remain; returns the scale max.
int ReduceToHistogram(std::vector<Colour>& cells, std::vector<int>& heads, std::vector<HistEntry>& entries) {
  int maxval = 255;
  while (!BuildHistogram(cells, heads, entries, kMaxColours)) {
    const int newMax = maxval >> 1;
    for (Colour& c : cells) {
      c.r = (newMax * c.r + maxval / 2) / maxval;
      c.g = (newMax * c.g + maxval / 2) / maxval;
      c.b = (newMax * c.b + maxval / 2) / maxval;
      c.a = (newMax * c.a + maxval / 2) / maxval;
    }
    maxval = newMax;
  }
  return maxval;
}

// (2) Colour vector in bucket order, each chain front to back.
std::vector<Counted> ColourVector(const std::vector<int>& heads, const std::vector<HistEntry>& entries) {
  std::vector<Counted> colours;
  colours.reserve(entries.size());
  for (int h = 0; h < kHashSize; ++h)
    for (int e = heads[h]; e >= 0; e = entries[e].next) colours.push_back({entries[e].colour, entries[e].count});
  return colours;
}

// (3) Median cut of the colours (of `cells` cells) into at most `wanted`
// boxes: the box with most cells that holds two colours or more is split
// along its widest channel at the median cell.
std::vector<Box> MedianCut(std::vector<Counted>& colours, long cells, int wanted, int maxval) {
  std::vector<Box> boxes;
  boxes.push_back({0, static_cast<int>(colours.size()), cells});
  while (static_cast<int>(boxes.size()) < wanted) {
    auto it = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.colours >= 2; });
    if (it == boxes.end()) break;
    Box& box = *it;
    int lo[4] = {maxval, maxval, maxval, maxval}, hi[4] = {0, 0, 0, 0};
    for (int i = box.index; i < box.index + box.colours; ++i) {
      const int v[4] = {colours[i].colour.r, colours[i].colour.g, colours[i].colour.b, colours[i].colour.a};
      for (int k = 0; k < 4; ++k) {
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
    }
    const int rr = hi[0] - lo[0], gr = hi[1] - lo[1], br = hi[2] - lo[2], ar = hi[3] - lo[3];
    int channel;  // 0 red, 1 green, 2 blue, 3 alpha
    if (ar >= rr && ar >= gr && ar >= br) channel = 3;
    else if (rr >= gr && rr >= br) channel = 0;
    else if (gr >= br) channel = 1;
    else channel = 2;
    auto key = [channel](const Counted& c) {
      return channel == 0 ? c.colour.r : channel == 1 ? c.colour.g : channel == 2 ? c.colour.b : c.colour.a;
    };
    std::stable_sort(colours.begin() + box.index, colours.begin() + box.index + box.colours,
                     [&](const Counted& a, const Counted& b) { return key(a) < key(b); });
    const long half = box.sum / 2;
    long lower = colours[box.index].count;
    int j = 1;
    for (; j < box.colours - 1; ++j) {
      if (lower >= half) break;
      lower += colours[box.index + j].count;
    }
    const Box upper{box.index + j, box.colours - j, box.sum - lower};
    box.colours = j;
    box.sum = lower;
    boxes.push_back(upper);
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.sum > b.sum; });
  }
  return boxes;
}

// (4) One colour per box: the cell-count-weighted mean.
std::vector<Colour> BoxMeans(const std::vector<Box>& boxes, const std::vector<Counted>& colours, int maxval) {
  std::vector<Colour> palette(boxes.size());
  for (size_t b = 0; b < boxes.size(); ++b) {
    long sum[4] = {0, 0, 0, 0}, cellCount = 0;
    for (int i = boxes[b].index; i < boxes[b].index + boxes[b].colours; ++i) {
      const Counted& c = colours[i];
      sum[0] += c.colour.r * c.count;
      sum[1] += c.colour.g * c.count;
      sum[2] += c.colour.b * c.count;
      sum[3] += c.colour.a * c.count;
      cellCount += c.count;
    }
    auto mean = [&](long s) { return static_cast<int>(std::min<long>(s / cellCount, maxval)); };
    palette[b] = Colour{mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
  }
  return palette;
}

// (5) Palette order: translucent colours from index 0 up, opaque ones from
// n - 1 down; remap[b] is box b's index in the PNG palette, trans the
// alpha of the translucent ones. 0, or 18 when the order does not add up.
int OrderPalette(const std::vector<Colour>& palette, int maxval, std::vector<int>& remap,
                 std::vector<png_color>& pngPalette, std::vector<png_byte>& trans) {
  const int n = static_cast<int>(palette.size());
  remap.assign(n, 0);
  int top = n - 1, bottom = 0;
  for (int b = 0; b < n; ++b) remap[b] = palette[b].a == maxval ? top-- : bottom++;
  if (bottom != top + 1) {
    std::fprintf(stderr, "  internal logic error: remapped bot_idx = %d, top_idx = %d\n", bottom, top);
    return 18;
  }
  auto to255 = [maxval](int v) { return maxval == 255 ? v : (v * 255 + maxval / 2) / maxval; };
  pngPalette.assign(n, png_color{});
  trans.assign(bottom, 0);
  for (int b = 0; b < n; ++b) {
    pngPalette[remap[b]] =
        png_color{static_cast<png_byte>(to255(palette[b].r)), static_cast<png_byte>(to255(palette[b].g)),
                  static_cast<png_byte>(to255(palette[b].b))};
    if (remap[b] < bottom) trans[remap[b]] = static_cast<png_byte>(to255(palette[b].a));
  }
  return 0;
}

// The palette colour nearest to v (squared distance over the four channels).
int NearestColour(const std::vector<Colour>& palette, const int v[4]) {
  long best = -1;
  int found = -1;
  for (int b = 0; b < static_cast<int>(palette.size()); ++b) {
    const long dr = v[0] - palette[b].r, dg = v[1] - palette[b].g, db = v[2] - palette[b].b, da = v[3] - palette[b].a;
    const long dist = dr * dr + dg * dg + db * db + da * da;
    if (best < 0 || dist < best) {
      best = dist;
      found = b;
    }
  }
  return found;
}

// (7) Dithered mapping of width x height cells to palette indices (through
// remap), serpentine, Floyd-Steinberg. Error rows hold width + 2 entries per
// channel, entry x + 1 for column x; they start random so that flat areas
// do not show a fixed pattern.
void DitherToIndices(std::vector<Colour>& cells, uint32_t width, uint32_t height, int maxval,
                     const std::vector<Colour>& palette, const std::vector<int>& remap, std::vector<uint8_t>& indices) {
  const size_t errWidth = static_cast<size_t>(width) + 2;
  std::vector<long> thisErr(errWidth * 4), nextErr(errWidth * 4);
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
  for (auto& e : thisErr) e = std::rand() % (kFsScale * 2) - kFsScale;
  // Colours already mapped, in a second chained hash.
  std::vector<int> mappedHeads(kHashSize, -1);
  struct Mapped {
    Colour colour;
    int box;
    int next;
  };
  std::vector<Mapped> mapped;
  bool caching = true;
  bool leftToRight = true;
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(nextErr.begin(), nextErr.end(), 0);
    long x = leftToRight ? 0 : static_cast<long>(width) - 1;
    const long end = leftToRight ? static_cast<long>(width) : -1;
    while (x != end) {
      Colour& cell = cells[static_cast<size_t>(y) * width + x];
      int v[4] = {cell.r, cell.g, cell.b, cell.a};
      for (int k = 0; k < 4; ++k)
        v[k] = static_cast<int>(std::clamp<long>(v[k] + thisErr[(x + 1) * 4 + k] / kFsScale, 0, maxval));
      cell = Colour{v[0], v[1], v[2], v[3]};
      const int h = HashOf(cell);
      int found = -1;
      for (int e = mappedHeads[h]; e >= 0; e = mapped[e].next)
        if (mapped[e].colour == cell) {
          found = mapped[e].box;
          break;
        }
      if (found < 0) {
        found = NearestColour(palette, v);
        if (caching) {
          try {
            mapped.push_back({cell, found, mappedHeads[h]});
            mappedHeads[h] = static_cast<int>(mapped.size()) - 1;
          } catch (...) {
            caching = false;
          }
        }
      }
      const int p[4] = {palette[found].r, palette[found].g, palette[found].b, palette[found].a};
      for (int k = 0; k < 4; ++k) {
        const long err = static_cast<long>(v[k] - p[k]) * kFsScale;
        if (leftToRight) {
          thisErr[(x + 2) * 4 + k] += err * 7 / 16;
          nextErr[x * 4 + k] += err * 3 / 16;
          nextErr[(x + 1) * 4 + k] += err * 5 / 16;
          nextErr[(x + 2) * 4 + k] += err / 16;
        } else {
          thisErr[x * 4 + k] += err * 7 / 16;
          nextErr[(x + 2) * 4 + k] += err * 3 / 16;
          nextErr[(x + 1) * 4 + k] += err * 5 / 16;
          nextErr[x * 4 + k] += err / 16;
        }
      }
      indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(remap[found]);
      x += leftToRight ? 1 : -1;
    }
    std::swap(thisErr, nextErr);
    leftToRight = !leftToRight;
  }
}

}  // namespace

CTVQPng8::CTVQPng8(std::vector<uint8_t> cells, uint32_t width, uint32_t height)
    : CTVQOutputImage(std::move(cells), width, height, 4) {}

int CTVQPng8::Encode() try {
  const size_t count = static_cast<size_t>(m_width) * m_height;
  if (count == 0 || m_cells.size() < count * 4) return 1;
  std::vector<Colour> cells(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* c = &m_cells[i * 4];
    cells[i] = Colour{c[2], c[1], c[0], c[3]};  // stored blue, green, red, alpha
  }
  std::vector<int> heads;
  std::vector<HistEntry> entries;
  const int maxval = ReduceToHistogram(cells, heads, entries);
  std::vector<Counted> colours = ColourVector(heads, entries);
  const int wanted = std::min(static_cast<int>(colours.size()), m_colours);
  const std::vector<Box> boxes = MedianCut(colours, static_cast<long>(count), wanted, maxval);
  const std::vector<Colour> palette = BoxMeans(boxes, colours, maxval);
  const int n = static_cast<int>(palette.size());
  const int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  std::vector<int> remap;
  std::vector<png_color> pngPalette;
  std::vector<png_byte> trans;
  if (int rc = OrderPalette(palette, maxval, remap, pngPalette, trans)) return rc;
  std::vector<uint8_t> indices;
  try {
    indices.resize(count);
  } catch (...) {
    std::fprintf(stderr, "  insufficient memory for indexed data and/or row pointers\n");
    return 17;
  }
  DitherToIndices(cells, m_width, m_height, maxval, palette, remap, indices);

  // (6, 8) The PNG itself.
  const size_t capacity = std::max<size_t>(4096, count * 4);
  const int rc = WritePalettePng(m_width, m_height, depth, pngPalette, trans, indices, m_output, capacity);
  if (rc == 0) m_state = kEncoded;
  return rc;
} catch (const std::bad_alloc&) {
  std::fprintf(stderr, "  out of memory generating histogram\n");
  return 9;
}

}  // namespace mukb
