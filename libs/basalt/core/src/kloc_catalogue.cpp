// The process locale and the translation catalogues.
//
// Catalogue search: for the folders "A;B" and the locale en-US the
// candidates are A/en-US/<name>, B/en-US/<name>, A/<name>, B/<name>, each
// kept only when it exists as a file; the first that QTranslator loads wins,
// so a localised catalogue anywhere on the path beats a neutral one.
#include "kconv.h"
#include "kloc.h"

#include "KerrException.h"
#include "kdead.h"
#include "kstr.h"

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace OstraLocalization {
BASALT_NS_BEGIN

namespace {

const char *const kSource = "kloc_catalogue.cpp";

QString ToQString(const KlocString &s) {
#if BASALT_TEXT_WIDE
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
#else
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
#endif
}

KlocString FromQString(const QString &s) {
#if BASALT_TEXT_WIDE
  return KlocString(reinterpret_cast<const char16_t *>(s.utf16()), static_cast<size_t>(s.size()));
#else
  return s.toStdString();
#endif
}

using basalt_impl::ToOs;

// Folders and other non-regular files do not count.
bool IsFile(const KlocString &path) {
  struct stat st {};
  return ::stat(ToOs(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The catalogue name: fileName with ".qm" when its last component has no
// extension.
KlocString CatalogueName(const Ktxt_TChar *fileName) {
  KlocString name(fileName);
  const size_t slash = name.find_last_of(KTXT_T("/\\"));
  const size_t dot = name.rfind(Ktxt_TChar('.'));
  // A dot counts only in the last component and with something after it: "menu.mo" stays, while
  // "menu", "menu." and "v1.2/menu" become "menu.qm", "menu.qm" and "v1.2/menu.qm". A finished
  // name passes through unchanged, so applying this twice does no harm.
  const bool hasExtension =
      dot != KlocString::npos && (slash == KlocString::npos || dot > slash) && dot + 1 < name.size();
  if (!hasExtension) {
    if (!name.empty() && name.back() == Ktxt_TChar('.')) name.pop_back();
    name += KTXT_T(".qm");
  }
  return name;
}

// The ';'-separated folders of text, each expanded; empty ones dropped.
std::vector<KlocString> Folders(const Ktxt_TChar *text) {
  std::vector<KlocString> out;
  if (!text) return out;
  KlocString all(text);
  size_t start = 0;
  // For "A;B" the entries start at 0 and 2, and the next start, 4, passes the size and ends the
  // loop. Each round moves start beyond end, so a trailing ';' yields only one empty entry, which
  // is dropped.
  while (start <= all.size()) {
    size_t end = all.find(Ktxt_TChar(';'), start);
    if (end == KlocString::npos) end = all.size();
    const KlocString entry = all.substr(start, end - start);
    if (!entry.empty()) {
      const KlocString expanded = kstr_PathExpand(entry);
      if (!expanded.empty()) out.push_back(expanded);
    }
    start = end + 1;
  }
  return out;
}

// Adds a '/' unless the folder already ends in either kind of slash.
KlocString Join(const KlocString &folder, const KlocString &name) {
  if (!folder.empty() && (folder.back() == Ktxt_TChar('/') || folder.back() == Ktxt_TChar('\\'))) return folder + name;
  return folder + Ktxt_TChar('/') + name;
}

// Localised candidates first, then the neutral ones, in folder order.
std::vector<KlocString> Candidates(const Ktxt_TChar *searchPath, const KlocString &name) {
  const std::vector<KlocString> folders = Folders(searchPath);
  const KlocString locale = KLocale::Instance().Name();
  std::vector<KlocString> out;
  for (const auto &folder : folders) {
    // For folder A, locale en-US and name menu.qm this is A/en-US/menu.qm.
    KlocString path = Join(Join(folder, locale), name);
    if (IsFile(path)) out.push_back(path);
  }
  for (const auto &folder : folders) {
    KlocString path = Join(folder, name);
    if (IsFile(path)) out.push_back(path);
  }
  return out;
}

// A process-wide object made on first use and destroyed at exit; a use
// after that throws "Dead Reference Detected". H supplies T *Make() and
// Destroy(T *).
template <class T, class H>
T &Singleton() {
  static std::mutex *mutex = new std::mutex;  // outlives every exit handler
  static T *instance = nullptr;
  static bool dead = false;
  // Guards creation and destruction only; the returned object is used after the lock is gone and
  // needs its own locking. Each pair of T and H has its own mutex, so making one singleton may use
  // another, but not itself.
  std::lock_guard<std::mutex> lock(*mutex);
  if (dead) basalt_impl::DeadReferenceThrow();
  if (!instance) {
    // Made before the exit handler is registered: if Make throws, nothing is registered and the
    // next use tries again.
    instance = H::Make();
    std::atexit([] {
      std::lock_guard<std::mutex> inner(*mutex);
      H::Destroy(instance);
      instance = nullptr;
      // Set under the same lock that later callers take, so they see either a live object or the
      // flag.
      dead = true;
    });
  }
  return *instance;
}

}  // namespace

// Gives the singletons access to the protected constructors.
struct KlocSingletonAccess {
  static KTranslatorList *MakeList() { return new KTranslatorList; }
  static KTranslatorCache *MakeCache() { return new KTranslatorCache; }
  static void Delete(KTranslatorList *p) { delete p; }
};

namespace {
struct LocaleHolder {
  static KLocale *Make() { return new KLocale; }
  static void Destroy(KLocale *p) { delete p; }
};
struct ListHolder {
  static KTranslatorList *Make() { return KlocSingletonAccess::MakeList(); }
  static void Destroy(KTranslatorList *p) { KlocSingletonAccess::Delete(p); }
};
struct CacheHolder {
  static KTranslatorCache *Make() { return KlocSingletonAccess::MakeCache(); }
  // The cache is deleted as a KTranslatorList, so that base needs a virtual destructor.
  static void Destroy(KTranslatorCache *p) { KlocSingletonAccess::Delete(p); }
};
}  // namespace

class KLocaleImpl {
 public:
  QLocale locale;  // the Qt default locale when the instance was made
};

KLocale::KLocale() : m_impl(std::make_shared<KLocaleImpl>()) {}
KLocale::~KLocale() = default;

KLocale &KLocale::Instance() { return Singleton<KLocale, LocaleHolder>(); }

// Qt writes en_US; the catalogue folders are looked up as en-US.
KlocString KLocale::Name() const {
  QString name = m_impl->locale.name();
  name.replace(QLatin1Char('_'), QLatin1Char('-'));
  return FromQString(name);
}

class KTranslatorImpl {
 public:
  virtual ~KTranslatorImpl() = default;
  QTranslator translator;
  KlocString fileName;
  KlocString modulePath;
  bool loaded = false;
};

// An empty file name throws. Finding no catalogue does not: loaded stays false, Translate returns
// empty text and the module path is null.
KTranslator::KTranslator(const Ktxt_TChar *searchPath, const Ktxt_TChar *fileName)
    : m_impl(std::make_shared<KTranslatorImpl>()) {
  if (!fileName || !*fileName) {
    KerrException frame(kSource, "KTranslator::KTranslator");
    frame.Throw(__LINE__, "File name length equals zero.");
  }
  m_impl->fileName = CatalogueName(fileName);
  for (const auto &candidate : Candidates(searchPath, m_impl->fileName)) {
    // A file that exists may still not be a loadable catalogue, in which case the next candidate
    // is tried.
    if (m_impl->translator.load(ToQString(candidate), QString(), QString(), QString())) {
      m_impl->modulePath = candidate;
      m_impl->loaded = true;
      break;
    }
  }
}

KTranslator::~KTranslator() = default;

// An empty result means there is no translation, whether because no catalogue was loaded or
// because the text is not in it.
std::u16string KTranslator::Translate(const char *sourceText, const char *context) const {
  if (!m_impl->loaded || !sourceText || !*sourceText) return std::u16string();
  const QString text = m_impl->translator.translate(context, sourceText, nullptr);
  return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size()));
}

// The text belongs to the translator's shared state and must not be used after that is gone.
const Ktxt_TChar *KTranslator::GetTranslationModulePath() const {
  return m_impl->loaded ? m_impl->modulePath.c_str() : nullptr;
}

KTranslatorList::KTranslatorList() = default;
KTranslatorList::~KTranslatorList() = default;

KTranslatorList &KTranslatorList::Instance() { return Singleton<KTranslatorList, ListHolder>(); }

// Entries are keyed by catalogue name alone, so the search path matters only the first time a name
// is opened. "menu" and "menu.qm" share one entry. Takes no lock; KTranslatorCache::Open adds one.
KTranslatorPtr KTranslatorList::Open(const Ktxt_TChar *searchPath, const Ktxt_TChar *fileName) {
  if (!searchPath || !fileName) return nullptr;
  const KlocString key = CatalogueName(fileName);
  auto found = m_entries.find(key);
  if (found != m_entries.end()) return found->second;
  auto translator = std::make_shared<KTranslator>(searchPath, key.c_str());
  // Stored even when no catalogue was loaded, so later calls return the same unloaded translator
  // without searching again.
  m_entries.emplace(key, translator);
  return translator;
}

// Matches by identity, not by name or path. Other holders of the pointer keep the translator
// alive.
void KTranslatorList::Remove(const KTranslatorPtr &translator) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->second == translator) {
      m_entries.erase(it);
      return;
    }
  }
}

void KTranslatorList::Remove(const Ktxt_TChar *modulePath) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // A translator that loaded nothing has no path and cannot be removed this way.
    const Ktxt_TChar *path = it->second ? it->second->GetTranslationModulePath() : nullptr;
    if (path && modulePath && kstr_Eqic(path, modulePath)) {
      m_entries.erase(it);
      return;
    }
  }
}

void KTranslatorList::Clear() { m_entries.clear(); }

unsigned int KTranslatorList::GetCount() const { return static_cast<unsigned int>(m_entries.size()); }

KTranslatorCache::KTranslatorCache() = default;
KTranslatorCache::~KTranslatorCache() = default;

KTranslatorCache &KTranslatorCache::Instance() { return Singleton<KTranslatorCache, CacheHolder>(); }

// Keeps at most kMaxPaths catalogues, with m_paths ordered from the most to the least recently
// opened. Unlike the list's Open, it throws when no catalogue could be loaded.
KTranslatorPtr KTranslatorCache::Open(const Ktxt_TChar *searchPath, const Ktxt_TChar *fileName) {
  // Held for the whole call because m_entries and m_paths must change together.
  std::lock_guard<std::mutex> lock(m_mutex);
  KTranslatorPtr translator = KTranslatorList::Open(searchPath, fileName);
  const Ktxt_TChar *path = translator ? translator->GetTranslationModulePath() : nullptr;
  if (path) {
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
      if (kstr_Eqic(it->c_str(), path)) {
        // Moves the node to the front without copying the string.
        m_paths.splice(m_paths.begin(), m_paths, it);
        return translator;
      }
    }
  }
  if (m_paths.size() >= kMaxPaths) {
    // Drops the least recently opened translator from the list as well. The path is read from
    // m_paths, so it must be removed there afterwards.
    KTranslatorList::Remove(m_paths.back().c_str());
    m_paths.pop_back();
  }
  if (!path) {
    KerrException frame(kSource, "KTranslatorCache::Open");
    frame.Throw(96, "Unable to get translation module path");
  }
  m_paths.push_front(path);
  return translator;
}

BASALT_NS_END
}  // namespace OstraLocalization

std::basic_string<Ktxt_TChar> ktxt_TranslateString(const Ktxt_TChar *module, const Ktxt_TChar *text) {
  (void)module;
  // Makes the cache on first use, and throws if the cache was already destroyed at exit. The
  // result is a copy of text, or an empty string for null.
  OstraLocalization::KTranslatorCache::Instance();
  return text ? std::basic_string<Ktxt_TChar>(text) : std::basic_string<Ktxt_TChar>();
}
