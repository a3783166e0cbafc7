// The machinery shared by the generated wrappers of the projection engine
// and the spatial database client: one binding record per library, one
// entry record per wrapper, and the argument converters of the shapes.
//
// Binding an entry (Resolve):
//   1. read the entry's address under the entry's own cell;
//   2. when null, load the library (once stored, the handle never changes)
//      and look the name up, then the older name when there is one;
//   3. store the address when the entry still has none (the first store
//      wins), and return what is stored.
// The library lookup and the entry call run outside every lock. Failures
// are never remembered: the next call looks again.
#ifndef BASALT_CFG_KAWP_BINDING_H
#define BASALT_CFG_KAWP_BINDING_H

#include "kawp.h"
#include "kdll.h"
#include "kthr.h"

#include <atomic>
#include <cstddef>

namespace kawp_internal {

struct Entry {
  Kthr_Mutex cell;  // 0 at start: created on first use
  void *address;
};

struct Binding;
Binding &PeBinding();
Binding &SdeBinding();

// The bound address of the entry, or NULL.
void *Resolve(Binding &binding, Entry &entry, const Ktxt_TChar *name, const Ktxt_TChar *olderName);

// Per-thread set-up before a library is loaded. There is no COM on this
// platform: the outcome is always "not created" and loading goes on.
void InitComEnvironment();

// The 8-bit form of a string argument. BasaltU makes a heap copy (wiped
// before it is freed for a secret); Basalt borrows the caller's string.
class Text8 {
 public:
  explicit Text8(const Ktxt_TChar *text, bool secret = false);
  ~Text8();
  Text8(const Text8 &) = delete;
  Text8 &operator=(const Text8 &) = delete;
  bool ok() const { return m_text != nullptr; }
  char *get() const { return m_text; }

 private:
  char *m_text = nullptr;
  bool m_owned = false;
  bool m_secret = false;
};

// A buffer that the entry writes 8-bit text into, delivered into the
// caller's buffer of size characters. BasaltU gives the entry a zero-filled
// heap buffer of size bytes and widens it afterwards (cut to fit); Basalt
// gives the entry the caller's buffer. ok() is false for a NULL caller
// buffer or when no heap buffer could be had.
class OutText {
 public:
  OutText(Ktxt_TChar *caller, size_t size);
  ~OutText();
  OutText(const OutText &) = delete;
  OutText &operator=(const OutText &) = delete;
  bool ok() const { return m_buffer != nullptr; }
  char *get() const { return m_buffer; }
  // After a call: the entry's text into the caller's buffer.
  void Deliver();
  // When the entry could not be called: an empty text.
  void Empty();

 private:
  Ktxt_TChar *m_caller;
  size_t m_size;
  char *m_buffer = nullptr;
};

// An array of count strings (count: the word's low 16 bits, signed) as an
// array of 8-bit strings. BasaltU copies element by element (a NULL element
// stays NULL; the copying stops at the first that cannot be converted);
// Basalt passes the caller's array.
class TextArray {
 public:
  TextArray(const Ktxt_TChar *const *array, Kawp_Word count);
  ~TextArray();
  TextArray(const TextArray &) = delete;
  TextArray &operator=(const TextArray &) = delete;
  char **get() const { return m_array; }

 private:
  char **m_array = nullptr;
  int m_count = 0;
  bool m_owned = false;
};

// BasaltU: the client's list of count 8-bit names (malloc'd by the client)
// becomes a new heap array of wide copies in reverse order in *caller; the
// client's names and list are freed. Nothing happens for a NULL list.
void ListToCaller(char **clientList, const int32_t *count, Ktxt_TChar ***caller);

// The version text of the engine as the wrapper returns it: a new heap
// copy in BasaltU, the engine's own text in Basalt.
Ktxt_TChar *VersionText(const char *text);

}  // namespace kawp_internal

#endif
