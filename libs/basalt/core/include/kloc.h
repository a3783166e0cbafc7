// Localisation: the process-wide locale, whose name selects localised
// folders of search lists, and translation catalogues in Qt's ".qm" format,
// shared per catalogue file.
//
// Text of the build's type (Ktxt_TChar) is UTF-16 in BasaltU and UTF-8 in
// Basalt. The list and the cache are process-wide singletons created on
// first use; a use after their destruction at exit throws std::logic_error
// "Dead Reference Detected".
//
// Threads: KTranslatorList::Open, Remove and Clear take no lock, so callers
// sharing the list serialise their calls; KTranslatorCache::Open holds the
// cache's mutex throughout. A KTranslator may be used from any thread once
// made.
#ifndef BASALT_KLOC_H
#define BASALT_KLOC_H

#include "ktxt.h"
#include "ktxt_string.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace OstraLocalization {
BASALT_NS_BEGIN

using KlocString = ktxt::TString;

class KLocaleImpl;
class KTranslatorImpl;

// The process-wide locale: the Qt default locale as it was when the
// instance was made.
class BASALT_API KLocale {
 public:
  static KLocale &Instance();
  // The locale's name with '-' between language and region ("en-US").
  KlocString Name() const;

  KLocale();
  ~KLocale();

 private:
  std::shared_ptr<KLocaleImpl> m_impl;
};

// One catalogue: the first file of the name found along a search path
// (localised folders first) that loads. Copies share the catalogue.
class BASALT_API KTranslator {
 public:
  // searchPath: ';'-separated folders; fileName: the catalogue's file name,
  // ".qm" added when it has no extension. Throws KerrException when the
  // name cannot be handled; a catalogue that is not found is no error.
  KTranslator(const Ktxt_TChar *searchPath, const Ktxt_TChar *fileName);
  KTranslator(const KTranslator &other) = default;
  KTranslator &operator=(const KTranslator &other) = default;
  virtual ~KTranslator();

  // The translation of sourceText in context (both 8-bit, passed as they
  // are; context may be NULL); empty when there is no catalogue, no text or
  // no translation.
  std::u16string Translate(const char *sourceText, const char *context) const;
  // The loaded catalogue's path (owned by the translator), NULL when none.
  const Ktxt_TChar *GetTranslationModulePath() const;

 private:
  std::shared_ptr<KTranslatorImpl> m_impl;
};

using KTranslatorPtr = std::shared_ptr<KTranslator>;

// Translators by catalogue file name (with its extension).
class BASALT_API KTranslatorList {
 public:
  static KTranslatorList &Instance();

  // NULL when either argument is NULL. A translator already listed under
  // the name (".qm" added when it has no extension) is returned, else a new
  // one is made, listed and returned; the search path of later calls for
  // the same name is not consulted again.
  virtual KTranslatorPtr Open(const Ktxt_TChar *searchPath, const Ktxt_TChar *fileName);
  // Removes the first entry holding the translator.
  void Remove(const KTranslatorPtr &translator);
  // Removes the first entry whose loaded path equals modulePath ignoring case.
  void Remove(const Ktxt_TChar *modulePath);
  void Clear();
  unsigned int GetCount() const;

  KTranslatorList(const KTranslatorList &other) = default;
  KTranslatorList &operator=(const KTranslatorList &other) = default;

 protected:
  KTranslatorList();
  virtual ~KTranslatorList();
  friend struct KlocSingletonAccess;

 private:
  std::map<KlocString, KTranslatorPtr> m_entries;
};

// The list with a bound: at most 20 catalogue paths are kept, the least
// recently opened one is dropped first.
class BASALT_API KTranslatorCache : public KTranslatorList {
 public:
  static constexpr size_t kMaxPaths = 20;
  static KTranslatorCache &Instance();

  // KTranslatorList::Open, then the catalogue's path moves to the front of
  // the recently used list; a new path evicts the least recently used one
  // when 20 are held. Throws KerrException "Unable to get translation
  // module path" when the translator loaded no catalogue.
  KTranslatorPtr Open(const Ktxt_TChar *searchPath, const Ktxt_TChar *fileName) override;

 protected:
  KTranslatorCache();
  ~KTranslatorCache() override;
  friend struct KlocSingletonAccess;

 private:
  std::list<KlocString> m_paths;
  std::mutex m_mutex;
};

BASALT_NS_END
}  // namespace OstraLocalization

// Makes sure the translator cache exists and returns a copy of text (empty
// for NULL); module is not used.
BASALT_API std::basic_string<Ktxt_TChar> ktxt_TranslateString(const Ktxt_TChar *module, const Ktxt_TChar *text);

#endif
