// Dictionary text: the encoder and the decoder, each written once around a
// character sink or source.
//
// Grammar (8-bit ASCII in both builds, no white space):
//   dictionary := design* "."
//   design     := "{" item* "}" name ","
//   item       := count ":" ["p" | "*"] letter extra name ","
//   extra      := (x) design | (o) name "," | (e) count ":" (name ",")*
//   count      := digit*            (no digits read as 0)
//   name       := char*             (0x20 to 0x7E except ",")
//
// Sinks: a kfio handle, a counting sink (the length) and a bounded string.
// Sources: a zero-terminated string (it stops at the zero and hands the
// zero back again, so the decoder never reads past its input) and a kfio
// handle read 1024 bytes at a time, whose read-ahead is given back with a
// relative seek after a successful decode.
//
// The encoder refuses everything the decoder would refuse (names outside
// the name alphabet, inline nesting deeper than kMaxNesting), so it never
// writes text that cannot be read back. Every successful encoding, the
// length count included, clears the dictionary's changed flag.
#include "kmif_internal.h"

#include "kfio.h"

#include <atomic>
#include <charconv>
#include <string>

using namespace kmif_internal;

namespace {

using C = Ktxt_TChar;

// ---- Sinks -------------------------------------------------------------

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes n bytes; false with a report in *err.
  virtual bool Put(const char *s, size_t n, Kerr_ErrorReport **err) = 0;
  // Characters written so far, added up by Write and not by the sinks themselves. It is 64 bits
  // wide so that DictionaryEncode can still recognise a text longer than INT32_MAX. Nothing resets
  // it, so a sink serves one encoding.
  int64_t total = 0;
};

class CountSink final : public Sink {
 public:
  bool Put(const char *, size_t, Kerr_ErrorReport **) override { return true; }
};

class FileSink final : public Sink {
 public:
  explicit FileSink(_kfio_FdRec *fd) : m_fd(fd) {}
  bool Put(const char *s, size_t n, Kerr_ErrorReport **err) override {
    const int32_t written = kfio_FileWriteSequential(m_fd, s, static_cast<int32_t>(n), 0, err);
    if (written == static_cast<int32_t>(n)) return true;
    // A short write counts as a failure. The sink adds its own report only if kfio left none, so
    // that the more precise reason is kept.
    if (err && !*err)
      Fail(err, KTXT_T("kfio_FileWriteSequential"), 1, nullptr, KTXT_T("Could not write %ld bytes"),
           static_cast<int32_t>(n));
    return false;
  }

 private:
  _kfio_FdRec *m_fd;
};

// Writes into a buffer of capacity characters (its terminator not counted).
class StringSink final : public Sink {
 public:
  StringSink(C *buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
  bool Put(const char *s, size_t n, Kerr_ErrorReport **err) override {
    // m_used never exceeds m_capacity, so the unsigned subtraction cannot wrap. A piece that does
    // not fit is refused whole, before a character of it is stored.
    if (n > m_capacity - m_used)
      return Fail(err, KTXT_T("stringWriteFormatted"), 2717, nullptr, KTXT_T("vsprintf failed"));
    for (size_t i = 0; i < n; ++i) m_buffer[m_used++] = static_cast<C>(static_cast<unsigned char>(s[i]));
    return true;
  }

 private:
  C *m_buffer;
  size_t m_capacity;
  size_t m_used = 0;
};

// ---- Encoder -----------------------------------------------------------

// A name that IsTextName accepted, as its ASCII bytes.
std::string Ascii(const C *name) {
  std::string out;
  for (; *name; ++name) out.push_back(static_cast<char>(*name));
  return out;
}

std::string Number(int64_t value) {
  char digits[24];
  // The longest int64_t takes 20 characters with its sign, so 24 suffice and the result needs no
  // error check.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// The one way to a sink. It counts the characters and, on failure, nests the sink's report in one
// that carries the caller's function name and number, so the report tells which write stopped.
bool Write(Sink &sink, const std::string &text, const Ktxt_TChar *fn, int32_t number, Kerr_ErrorReport **err) {
  ReportKeeper sub;
  if (!sink.Put(text.data(), text.size(), sub.slot()))
    return Fail(err, fn, number, sub.release(), KTXT_T("writeFunc failed"));
  sink.total += static_cast<int64_t>(text.size());
  return true;
}

bool EncodeDesign(Sink &sink, const KMIF_DESIGN *design, int depth, Kerr_ErrorReport **err);

// The write site of the item name, by letter (one site per letter).
int32_t NameWriteNumber(int32_t code) {
  switch (code) {
    case KMIF_NESTED: return 3061;
    case KMIF_NESTED_BY_NAME: return 3048;
    case KMIF_ENUM: return 3038;
    // The other letters are spaced 9 apart starting at KMIF_BIT1: that code gives 2874 and the
    // next one 2883. The number only labels an error report and has no effect on the text.
    default: return 2874 + 9 * (code - KMIF_BIT1);
  }
}

// Checks the item's own names before the first write, so an item refused for them adds nothing to
// the sink. Then it writes count, marker, letter, extra part and name in the order DecodeItem
// reads them: a counted pointer with count 3 begins "3:p".
bool EncodeItem(Sink &sink, const KMIF_ITEM *item, int depth, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_EncodeItem");
  if (!item) return Fail(err, fn, 2834, nullptr, KTXT_T("No item"));
  if (!item->name) return Fail(err, fn, 2837, nullptr, KTXT_T("No item name"));
  if (!IsTextName(item->name)) return Fail(err, fn, 2838, nullptr, KTXT_T("Illegal item name"));
  const int32_t code = item->type;
  if (!ValidType(code)) return true;  // an item without a valid code has no text
  if (code == KMIF_NESTED_BY_NAME) {
    if (!item->design || !item->design->name) return Fail(err, fn, 2840, nullptr, KTXT_T("No nested design name"));
    if (!IsTextName(item->design->name)) return Fail(err, fn, 2841, nullptr, KTXT_T("Illegal design name"));
  }
  if (code == KMIF_ENUM)
    for (int32_t i = 0; i < item->numEnumNames; ++i)
      if (!IsTextName(item->enumNames[i])) return Fail(err, fn, 2839, nullptr, KTXT_T("Illegal enumeration name"));
  // The decoder sets pointer for both markers, so countedPointer has to be tested first; otherwise
  // a "p" item would be written back as "*".
  const char *marker = item->countedPointer ? "p" : item->pointer ? "*" : "";
  if (!Write(sink, Number(item->count) + ":" + marker + kTypes[code].letter, fn, 2862, err)) return false;
  ReportKeeper sub;
  switch (code) {
    case KMIF_NESTED:
      if (!EncodeDesign(sink, item->design, depth + 1, sub.slot()))
        return Fail(err, fn, 3054, sub.release(), KTXT_T("writeFunc failed"));
      break;
    case KMIF_NESTED_BY_NAME:
      if (!Write(sink, Ascii(item->design->name) + ",", fn, 3044, err)) return false;
      break;
    case KMIF_ENUM:
      if (!Write(sink, Number(item->numEnumNames) + ":", fn, 3022, err)) return false;
      for (int32_t i = 0; i < item->numEnumNames; ++i)
        if (!Write(sink, Ascii(item->enumNames[i]) + ",", fn, 3026, err)) return false;
      break;
    // The remaining letters have no extra part. That includes KMIF_BASEDATA, whose design is left
    // out of the text because DecodeItemExtra builds a new one for each such item.
    default: break;
  }
  return Write(sink, Ascii(item->name) + ",", fn, NameWriteNumber(code), err);
}

bool EncodeDesign(Sink &sink, const KMIF_DESIGN *design, int depth, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_EncodeDesign");
  if (!design) return Fail(err, fn, 2779, nullptr, KTXT_T("No design"));
  if (!design->name) return Fail(err, fn, 2782, nullptr, KTXT_T("No design name"));
  if (!IsTextName(design->name)) return Fail(err, fn, 2783, nullptr, KTXT_T("Illegal design name"));
  // Stops at the same depth as the decoder: an outermost design has depth 0, and a nested one is
  // refused once its depth passes kMaxNesting. This also ends the recursion for a design that
  // contains itself.
  if (depth > kMaxNesting) return Fail(err, fn, 2786, nullptr, KTXT_T("Nesting too deep"));
  if (!Write(sink, "{", fn, 2785, err)) return false;
  ReportKeeper sub;
  for (const KMIF_ITEM *item = design->items; item; item = item->next)
    if (!EncodeItem(sink, item, depth, sub.slot()))
      return Fail(err, fn, 2800, sub.release(), KTXT_T("kmif_EncodeItem failed"));
  if (!Write(sink, "}", fn, 2804, err)) return false;
  return Write(sink, Ascii(design->name) + ",", fn, 2809, err);
}

// Shared by all the encoders. It writes the designs in list order and then the closing ".", so a
// dictionary without designs gives a text of length 1. The order matters to the decoder, which
// resolves a design by name only among the built-in ones and those already in its dictionary.
bool DictionaryEncode(Sink &sink, KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("DictionaryEncode");
  ReportKeeper sub;
  for (const KMIF_DESIGN *design = dictionary->first; design; design = design->next)
    if (!EncodeDesign(sink, design, 0, sub.slot()))
      return Fail(err, fn, 2752, sub.release(), KTXT_T("kmif_EncodeDesign failed"));
  if (!Write(sink, ".", fn, 2756, err)) return false;
  // Comes after the writing, so a file may already hold the text when this fails. It guarantees
  // that the callers can cast total to int32_t without loss.
  if (sink.total > INT32_MAX) return Fail(err, fn, 2758, nullptr, KTXT_T("Dictionary text too long"));
  // Shared dictionaries (a library's protected designs) are encoded by
  // several threads at once: the flag is cleared only when it is set, and
  // through an atomic view, so encoders that find it clear write nothing.
  std::atomic_ref<int32_t> changed(dictionary->changed);
  if (changed.load(std::memory_order_relaxed)) changed.store(0, std::memory_order_relaxed);
  return true;
}

// ---- Sources -----------------------------------------------------------

class Source {
 public:
  virtual ~Source() = default;
  // The next byte (0 to 255); false with a report in *err.
  virtual bool Next(int *c, Kerr_ErrorReport **err) = 0;
};

class StringSource final : public Source {
 public:
  // Reading through unsigned char makes bytes above 0x7F arrive as 128 to 255 and not as negative
  // numbers.
  explicit StringSource(const char *text) : m_p(reinterpret_cast<const unsigned char *>(text)) {}
  bool Next(int *c, Kerr_ErrorReport **) override {
    *c = *m_p;
    if (*m_p) ++m_p;  // the terminating zero is handed out, never passed
    return true;
  }

 private:
  const unsigned char *m_p;
};

class FileSource final : public Source {
 public:
  explicit FileSource(_kfio_FdRec *fd) : m_fd(fd) {}
  bool Next(int *c, Kerr_ErrorReport **err) override {
    const Ktxt_TChar *fn = KTXT_T("moreEfficientDictionaryReader");
    // Refills only when the buffered bytes have all been handed out. The report is looked at
    // before the size, so a read error is reported as such and only an empty read without a report
    // counts as the end of the file.
    if (m_position == m_fill) {
      ReportKeeper sub;
      const int32_t got = kfio_ReadSeqX(m_fd, m_buffer, kBufferSize, sub.slot());
      if (sub.get()) return Fail(err, fn, 3170, sub.release(), KTXT_T("kfio_ReadSeqX failed"));
      if (got <= 0) return Fail(err, fn, 3174, nullptr, KTXT_T("End of file reached reading dictionary"));
      m_fill = got;
      m_position = 0;
    }
    *c = m_buffer[m_position++];
    return true;
  }
  // Bytes read ahead of the decoder.
  int32_t Unread() const { return m_fill - m_position; }

 private:
  static constexpr int32_t kBufferSize = 1024;
  _kfio_FdRec *m_fd;
  unsigned char m_buffer[kBufferSize];
  int32_t m_fill = 0;
  int32_t m_position = 0;
};

// ---- Decoder -----------------------------------------------------------

// A byte as a message shows it: itself when printable, else '?' (the
// number beside it in the message tells the value).
int Shown(int c) { return c >= 0x20 && c <= 0x7E ? c : '?'; }

// Recursive descent over the grammar, one byte at a time. On success each method has consumed
// exactly its own part, terminator included, so the next one starts at the right byte. The
// dictionary supplies the name buffer and the designs that can be referred to by name; merging a
// finished design is left to DictionaryDecode.
class Decoder {
 public:
  Decoder(Source &source, KMIF_DICTIONARY *dictionary) : m_source(source), m_dictionary(dictionary) {}

  // kEnd is a normal stop and comes without a report: the "." after the last design or the "}"
  // after the last item. The output pointer is set only with kOk.
  enum class Result { kOk, kEnd, kFailed };

  Result DecodeDesign(int depth, KMIF_DESIGN **out, Kerr_ErrorReport **err);

 private:
  bool Read(int *c, const Ktxt_TChar *fn, int32_t number, Kerr_ErrorReport **err) {
    ReportKeeper sub;
    if (m_source.Next(c, sub.slot())) return true;
    return Fail(err, fn, number, sub.release(), KTXT_T("readFunc failed"));
  }
  // Digits up to ":" as a count of at most limit. With endAtBrace a "}"
  // in first place ends the design instead (*ended).
  bool DecodeNumber(const Ktxt_TChar *fn, int32_t readNumber, int32_t badNumber, int64_t limit, bool endAtBrace,
                    int32_t *value, bool *ended, Kerr_ErrorReport **err);
  bool DecodeName(C **name, Kerr_ErrorReport **err);
  Result DecodeItem(int depth, KMIF_ITEM **out, Kerr_ErrorReport **err);
  bool DecodeItemExtra(int depth, KMIF_ITEM *item, Kerr_ErrorReport **err);

  Source &m_source;
  KMIF_DICTIONARY *m_dictionary;
};

bool Decoder::DecodeNumber(const Ktxt_TChar *fn, int32_t readNumber, int32_t badNumber, int64_t limit, bool endAtBrace,
                           int32_t *value, bool *ended, Kerr_ErrorReport **err) {
  int64_t v = 0;
  for (bool first = true;; first = false) {
    int c = 0;
    if (!Read(&c, fn, readNumber, err)) return false;
    // A "}" is special only in first place. Right after "{" it ends a design without items, while
    // "3}" fails as a non-numeric character.
    if (first && endAtBrace && c == '}') {
      *ended = true;
      return true;
    }
    if (c == ':') break;
    if (c < '0' || c > '9')
      return Fail(err, fn, badNumber, nullptr, KTXT_T("Non-numeric character %c (0x%02lx) for count"), Shown(c), c);
    // The limit is tested after every digit, so v is at most limit before the next step; with
    // INT32_MAX the product stays near 21 billion, far inside int64_t. "12:" runs through 1 and
    // 12, and ":" alone gives 0.
    v = v * 10 + (c - '0');
    if (v > limit) return Fail(err, fn, badNumber + 1, nullptr, KTXT_T("Count too large"));
  }
  *value = static_cast<int32_t>(v);
  return true;
}

bool Decoder::DecodeName(C **name, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DecodeName");
  KMIF_DICTIONARY *d = m_dictionary;
  int32_t length = 0;
  for (;;) {
    int c = 0;
    if (!Read(&c, fn, 3837, err)) return false;
    if (c == ',') break;
    if (c < 0x20 || c > 0x7E)
      return Fail(err, fn, 3870, nullptr, KTXT_T("Non-printable character %c (0x%02lx) for name"), Shown(c), c);
    // Keeps room for this character and one more. A buffer of size 0 grows to 32, and that one to
    // 64 when length reaches 31. The buffer belongs to the dictionary and is reused for the next
    // name. It is replaced only after the reallocation succeeded, and a size past INT32_MAX is
    // treated like a lack of memory.
    if (length + 2 > d->nameBufferSize) {
      // Grows to 32 bytes, then doubles.
      const int64_t capacity = d->nameBufferSize < 16 ? 32 : 2 * static_cast<int64_t>(d->nameBufferSize);
      void *grown = capacity <= INT32_MAX ? kmsc_HeapRealloc(d->nameBuffer, static_cast<size_t>(capacity)) : nullptr;
      if (!grown) return Fail(err, fn, 3845, nullptr, KTXT_T("No memory"));
      d->nameBuffer = static_cast<char *>(grown);
      d->nameBufferSize = static_cast<int32_t>(capacity);
    }
    d->nameBuffer[length++] = static_cast<char>(c);
  }
#if BASALT_TEXT_WIDE
  // The buffer holds no terminator, so the text is cut out by its length. If the first name is
  // empty, the buffer may still be null.
  const std::string text(d->nameBuffer ? d->nameBuffer : "", static_cast<size_t>(length));
  *name = ktxt_Text_Ascii2Unicode(nullptr, text.c_str(), 0);
#else
  *name = static_cast<char *>(kmsc_HeapMalloc(static_cast<size_t>(length) + 1));
  if (*name && length) std::memcpy(*name, d->nameBuffer, static_cast<size_t>(length));
#endif
  if (!*name) return Fail(err, fn, 3878, nullptr, KTXT_T("ktxt_Text_Ascii2Unicode failed"));
  return true;
}

// Reads the part between letter and name, which depends on the type. Whatever was attached to the
// item before a failure stays there, and DecodeItem frees it together with the item.
bool Decoder::DecodeItemExtra(int depth, KMIF_ITEM *item, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DecodeItem");
  ReportKeeper sub;
  switch (item->type) {
    case KMIF_BASEDATA:
      // Each item gets a design of its own, not the shared one.
      item->design = BuildBaseDataDesign(nullptr, sub.slot());
      if (!item->design) return Fail(err, fn, 3666, sub.release(), KTXT_T("kmif_DesignCreate failed"));
      return true;
    case KMIF_ENUM: {
      int32_t n = 0;
      bool ended = false;
      if (!DecodeNumber(KTXT_T("kmif_DecodeEnumCount"), 3904, 3911, kMaxEnumNames, false, &n, &ended, sub.slot()))
        return Fail(err, fn, 3679, sub.release(), KTXT_T("kmif_DecodeEnumCount failed"));
      if (n == 0) return true;
      item->enumNames = static_cast<C **>(kmsc_HeapMalloc(sizeof(C *) * static_cast<size_t>(n)));
      if (!item->enumNames) return Fail(err, fn, 3687, nullptr, KTXT_T("No memory"));
      for (int32_t i = 0; i < n; ++i) {
        if (!DecodeName(&item->enumNames[i], sub.slot()))
          return Fail(err, fn, 3695, sub.release(), KTXT_T("kmif_DecodeName failed"));
        // Raised after each name, so that when a later one fails the item counts only the names
        // that were read.
        item->numEnumNames = static_cast<int16_t>(i + 1);
      }
      return true;
    }
    case KMIF_NESTED_BY_NAME: {
      C *name = nullptr;
      if (!DecodeName(&name, sub.slot())) return Fail(err, fn, 3708, sub.release(), KTXT_T("kmif_DecodeName failed"));
      // Built-in designs win over those of the dictionary. The search below sees only what has
      // been merged so far, so in the text a design has to come before the ones that refer to it
      // by name.
      KMIF_DESIGN *found = kmif_Dictionary_PFetchDesign(PackageHolder(), name, sub.slot());
      if (sub.get()) {
        kmsc_HeapFree(name);
        return Fail(err, fn, 3713, sub.release(), KTXT_T("DesignFetch failed"));
      }
      if (!found) found = kmif_DictionarySearchByName(m_dictionary, name, sub.slot());
      kmsc_HeapFree(name);
      if (sub.get()) return Fail(err, fn, 3727, sub.release(), KTXT_T("kmif_DictionarySearchByName failed"));
      // The item gets a copy of its own, so it does not share the found design with the dictionary
      // it came from.
      item->design = kmif_DesignCopy(found, sub.slot());
      if (!item->design) return Fail(err, fn, 3733, sub.release(), KTXT_T("kmif_DesignCopy failed"));
      return true;
    }
    case KMIF_NESTED: {
      // Tested before descending, which bounds the recursion however deeply the text nests. A
      // depth equal to kMaxNesting is still accepted, as in EncodeDesign.
      if (depth + 1 > kMaxNesting) return Fail(err, fn, 3750, nullptr, KTXT_T("Nesting too deep"));
      KMIF_DESIGN *nested = nullptr;
      // Below the outermost level DecodeDesign does not take "." as an end, so a result other than
      // kOk is a failure here.
      if (DecodeDesign(depth + 1, &nested, sub.slot()) != Result::kOk)
        return Fail(err, fn, 3746, sub.release(), KTXT_T("kmif_DecodeDesign failed"));
      item->design = nested;
      return true;
    }
    default: return true;
  }
}

// Reads one item or finds the end of its design. The closing "}" can only stand where a count
// would begin, so the number decoder looks for it. Once the item is allocated, errors merely clear
// ok, and a single place at the end frees the item.
Decoder::Result Decoder::DecodeItem(int depth, KMIF_ITEM **out, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DecodeItem");
  ReportKeeper sub;
  int32_t count = 0;
  bool ended = false;
  if (!DecodeNumber(KTXT_T("kmif_DecodeCount"), 3935, 3948, INT32_MAX, true, &count, &ended, sub.slot())) {
    Fail(err, fn, 3475, sub.release(), KTXT_T("kmif_DecodeItemCount failed"));
    return Result::kFailed;
  }
  if (ended) return Result::kEnd;
  auto *item = static_cast<KMIF_ITEM *>(kmsc_HeapMalloc(sizeof(KMIF_ITEM)));
  if (!item) {
    Fail(err, fn, 3480, nullptr, KTXT_T("No memory"));
    return Result::kFailed;
  }
  item->count = count;
  bool ok = true;
  int c = 0;
  ok = Read(&c, fn, 3496, err);
  if (ok && (c == 'p' || c == '*')) {
    item->countedPointer = c == 'p';
    item->pointer = 1;
    ok = Read(&c, fn, 3511, err);
  }
  if (ok) {
    item->type = TypeOfLetter(c);
    if (!item->type) ok = Fail(err, fn, 3520, nullptr, KTXT_T("Unknown item letter %c (0x%02lx)"), Shown(c), c);
  }
  ok = ok && DecodeItemExtra(depth, item, err);
  if (ok && !DecodeName(&item->name, sub.slot()))
    ok = Fail(err, fn, 3809, sub.release(), KTXT_T("kmif_DecodeName failed"));
  if (!ok) {
    FreeItem<C>(item);
    return Result::kFailed;
  }
  *out = item;
  return Result::kOk;
}

// Reads one design, outermost or nested: the items, then the layout, then the name, which the text
// puts behind the "}". The finished design belongs to the caller. On failure nothing is handed out
// and what was built so far is destroyed.
Decoder::Result Decoder::DecodeDesign(int depth, KMIF_DESIGN **out, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DecodeDesign");
  int c = 0;
  if (!Read(&c, fn, 3350, err)) return Result::kFailed;
  if (c == '.' && depth == 0) return Result::kEnd;
  if (c != '{') {
    Fail(err, fn, 3418, nullptr, KTXT_T("Illegal object definition; start char = %c, 0x%02lx"), Shown(c), c);
    return Result::kFailed;
  }
  auto *design = static_cast<KMIF_DESIGN *>(kmsc_HeapMalloc(sizeof(KMIF_DESIGN)));
  if (!design) {
    Fail(err, fn, 3360, nullptr, KTXT_T("No memory"));
    return Result::kFailed;
  }
  ReportKeeper sub;
  // tail points at the link to fill next: first design->items, then the next field of the last
  // item, so the first item needs no special case. previous supplies the back link, null for the
  // first item.
  KMIF_ITEM **tail = &design->items;
  KMIF_ITEM *previous = nullptr;
  for (;;) {
    KMIF_ITEM *item = nullptr;
    const Result r = DecodeItem(depth, &item, sub.slot());
    if (r == Result::kEnd) break;
    if (r == Result::kFailed) {
      DestroyDesign<C>(design);
      Fail(err, fn, 3380, sub.release(), KTXT_T("kmif_DecodeItem failed"));
      return Result::kFailed;
    }
    item->previous = previous;
    *tail = previous = item;
    tail = &item->next;
  }
  // The text carries no sizes or offsets, so the layout is worked out here, once all the items and
  // their nested designs are present.
  bool ok = LayoutDesign<C>(design, sub.slot());
  if (!ok) Fail(err, fn, 3395, sub.release(), KTXT_T("SetSizes failed"));
  if (ok && !DecodeName(&design->name, sub.slot()))
    ok = Fail(err, fn, 3401, sub.release(), KTXT_T("kmif_DecodeName failed"));
  KMIF_DESIGN *builtIn = nullptr;
  if (ok) {
    // Applies to nested designs as well as outermost ones. The text version has to be read through
    // its name in any case, both to know what to look up and to leave the source at the next part.
    builtIn = kmif_Dictionary_PFetchDesign(PackageHolder(), design->name, sub.slot());
    if (sub.get()) ok = Fail(err, fn, 3430, sub.release(), KTXT_T("DesignFetch failed"));
  }
  if (ok && builtIn) {
    // Built-in designs override their text.
    KMIF_DESIGN *copy = kmif_DesignCopy(builtIn, sub.slot());
    if (!copy) ok = Fail(err, fn, 3438, sub.release(), KTXT_T("kmif_DesignCopy failed"));
    else {
      DestroyDesign<C>(design);
      design = copy;
    }
  }
  if (!ok) {
    DestroyDesign<C>(design);
    return Result::kFailed;
  }
  *out = design;
  return Result::kOk;
}

// The shared decode: designs up to "." merged into the dictionary (a new
// one when NULL). NULL on failure, a dictionary made here then freed.
KMIF_DICTIONARY *DictionaryDecode(Source &source, KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DictionaryDecode");
  ReportKeeper sub;
  if (!kmif_Init(sub.slot())) {
    Fail(err, fn, 3272, sub.release(), KTXT_T("kmif_Init failed!"));
    return nullptr;
  }
  // Records who owns the dictionary: only one made here is destroyed on failure, and the caller's
  // is left alone.
  const bool created = dictionary == nullptr;
  if (created && !(dictionary = kmif_DictionaryCreate(sub.slot()))) {
    Fail(err, fn, 3279, sub.release(), KTXT_T("kmif_DictionaryCreate failed"));
    return nullptr;
  }
  Decoder decoder(source, dictionary);
  // Text that lacks the closing "." ends in an illegal start character. On the first design that
  // fails the whole call; after at least one design the problem is printed and the dictionary is
  // still returned. A lone "." succeeds without adding a design.
  for (int decoded = 0;; ++decoded) {
    KMIF_DESIGN *design = nullptr;
    const Decoder::Result r = decoder.DecodeDesign(0, &design, sub.slot());
    if (r == Decoder::Result::kEnd) break;
    if (r == Decoder::Result::kFailed) {
      if (decoded == 0) {
        if (created) kmif_DictionaryDestroy(dictionary);
        Fail(err, fn, 3289, sub.release(), KTXT_T("kmif_DecodeDesign failed"));
        return nullptr;
      }
      // Partial success: say what stopped the text, keep what was read.
      Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(sub.get());
      PrintAndFree(kerr_CreateErrorReport(fn, 3297, 0, copy, KTXT_T("kmif_DecodeDesign failed")), copy);
      break;
    }
    // Merging at once makes the design available to later ones that name it. The decoded design
    // stays owned here and is destroyed whether or not the merge worked.
    KMIF_DESIGN *merged = kmif_DictionaryAddDesign(dictionary, design, sub.slot());
    kmif_DesignDestroy(design);
    if (!merged) {
      if (created) kmif_DictionaryDestroy(dictionary);
      Fail(err, fn, 3304, sub.release(), KTXT_T("kmif_DictionaryAddDesign failed"));
      return nullptr;
    }
  }
  return dictionary;
}

}  // namespace

extern "C" {

BASALT_API int32_t kmif_EncodeDictionary(_kfio_FdRec *handle, KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_EncodeDictionary");
  if (!handle || !dictionary) return Fail(err, fn, 2639, nullptr, KTXT_T("Args")), -1;
  FileSink sink(handle);
  ReportKeeper sub;
  if (!DictionaryEncode(sink, dictionary, sub.slot()))
    return Fail(err, fn, 2646, sub.release(), KTXT_T("DictionaryEncode fail")), -1;
  return static_cast<int32_t>(sink.total);
}

BASALT_API int32_t kmif_DictionaryEncodedLength(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  ClearSlot(err);
  // A null dictionary gives 0 without a report, a failed encoding 0 with one. Encoded text has at
  // least the "." and so a length of 1 or more.
  if (!dictionary) return 0;
  CountSink sink;
  ReportKeeper sub;
  if (!DictionaryEncode(sink, dictionary, sub.slot()))
    return Fail(err, KTXT_T("kmif_DictionaryEncodedLength"), 2681, sub.release(), KTXT_T("DictionaryEncode fail")), 0;
  return static_cast<int32_t>(sink.total);
}

BASALT_API Ktxt_TChar *kmif_DictionaryEncodeToString(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DictionaryEncodeToString");
  if (!dictionary) return Fail(err, fn, 2561, nullptr, KTXT_T("Args")), nullptr;
  ReportKeeper sub;
  // Encodes twice, first to count and then into a block of exactly that size. The dictionary must
  // not change between the passes, since longer text would be refused by the StringSink. The
  // report, not the length, decides whether counting worked.
  const int32_t length = kmif_DictionaryEncodedLength(dictionary, sub.slot());
  if (sub.get()) return Fail(err, fn, 2564, sub.release(), KTXT_T("kmif_DictionaryEncodedLength failed")), nullptr;
  auto *text = static_cast<C *>(kmsc_HeapMalloc((static_cast<size_t>(length) + 1) * sizeof(C)));
  if (!text) return Fail(err, fn, 2572, nullptr, KTXT_T("No memory")), nullptr;
  StringSink sink(text, static_cast<size_t>(length));
  if (!DictionaryEncode(sink, dictionary, sub.slot())) {
    kmsc_HeapFree(text);
    return Fail(err, fn, 2583, sub.release(), KTXT_T("DictionaryEncode fail")), nullptr;
  }
  text[length] = 0;
  return text;
}

BASALT_API Ktxt_TChar *kmif_Dictionary_PEncodeToString(_kmif_Dictionary_P *holder, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!holder) return Fail(err, KTXT_T("kmif_Dictionary_PEncodeToString"), 1, nullptr, KTXT_T("Args")), nullptr;
  // Held over both passes of the encoding, so code that takes the same mutex cannot change the
  // dictionary between counting and writing.
  KthrMutex lock(&holder->mutex);
  return kmif_DictionaryEncodeToString(holder->dictionary, err);
}

BASALT_API KMIF_DICTIONARY *kmif_DecodeDictionary(_kfio_FdRec *handle, KMIF_DICTIONARY *dictionary,
                                                  Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DecodeDictionary");
  if (!handle) return Fail(err, fn, 3230, nullptr, KTXT_T("Args")), nullptr;
  FileSource source(handle);
  ReportKeeper sub;
  const bool created = dictionary == nullptr;
  KMIF_DICTIONARY *result = DictionaryDecode(source, dictionary, sub.slot());
  if (!result) return Fail(err, fn, 3236, sub.release(), KTXT_T("kmif_DictionaryDecode failed")), nullptr;
  // The source reads blocks of up to 1024 bytes and may have gone past the last byte decoded.
  // Moving back by the unread part lets the caller read on from there: with 1024 bytes read and
  // 300 used, the seek is -724.
  if (source.Unread() > 0) {
    kfio_Seek(handle, -source.Unread(), 1, sub.slot());
    if (sub.get()) {
      if (created) kmif_DictionaryDestroy(result);
      return Fail(err, fn, 3245, sub.release(), KTXT_T("kfio_Seek failed")), nullptr;
    }
  }
  return result;
}

BASALT_API KMIF_DICTIONARY *kmif_DictionaryDecodeFromString(const Ktxt_TChar *text, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DictionaryDecodeFromString");
  if (!text) return Fail(err, fn, 3115, nullptr, KTXT_T("Missing dictionary string")), nullptr;
#if BASALT_TEXT_WIDE
  // The decoder works on bytes, so wide text is converted first. The copy must live until
  // DictionaryDecode returns, because StringSource only keeps a pointer into it.
  char *ascii = ktxt_Text_Unicode2Ascii(nullptr, text, 0);
  if (!ascii) return Fail(err, fn, 3120, nullptr, KTXT_T("No Memory")), nullptr;
  StringSource source(ascii);
#else
  StringSource source(text);
#endif
  ReportKeeper sub;
  KMIF_DICTIONARY *dictionary = DictionaryDecode(source, nullptr, sub.slot());
#if BASALT_TEXT_WIDE
  kmsc_HeapFree(ascii);
#endif
  if (!dictionary) Fail(err, fn, 3132, sub.release(), KTXT_T("kmif_DictionaryDecode failed"));
  return dictionary;
}

}  // extern "C"
