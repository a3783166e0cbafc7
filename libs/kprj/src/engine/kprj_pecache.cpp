// The per-thread cache of map projection objects made from engine strings:
// keyed by the string followed by the target kind name, bounded, least
// recently used entry dropped first; every caller gets copies.
#include "kprj/kprj_pestrings.h"

#include "kmsc.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace ostra {
namespace kprj {
// Answers requests for a map projection and its units from results kept earlier on the same
// thread, so a repeated string is not parsed again while its entry stays.
// MapProjectionFromPEString passes the request to the thread's converter; ToMapProjection looks
// the key up and otherwise parses, checks, converts and stores. The list holds the objects in
// order of use and the map finds them by key, so an entry must be added to or dropped from both
// together.
KPRJ_NS_BEGIN

struct CachingPEProjectionConverter::Entries {
  using Key = std::basic_string<Ktxt_TChar>;
  // Most recently used first; the map points into the list.
  std::list<std::pair<Key, std::unique_ptr<MapProjectionWithUnits>>> order;
  std::map<Key, decltype(order)::iterator> index;
  size_t parses = 0;
};

CachingPEProjectionConverter::CachingPEProjectionConverter() : m_entries(new Entries) {}
CachingPEProjectionConverter::~CachingPEProjectionConverter() { delete m_entries; }

size_t CachingPEProjectionConverter::Size() const { return m_entries->order.size(); }
size_t CachingPEProjectionConverter::Parses() const { return m_entries->parses; }

void CachingPEProjectionConverter::ToMapProjection(const Ktxt_TChar *string,
                                                   LegacyHelperTemplate<Kprj_MapProjectionEx> &holder, KprjText &units,
                                                   const Ktxt_TChar *kind) {
  Entries::Key key = string ? string : KTXT_T("");
  if (kind) key += kind;
  const auto found = m_entries->index.find(key);
  if (found != m_entries->index.end()) {
    // Splicing moves the node without copying it, so the iterator kept in the map stays valid.
    m_entries->order.splice(m_entries->order.begin(), m_entries->order, found->second);
    found->second->second->GetParts(holder, units);
    return;
  }
  KerrException frame(__FILE__, "ostra::kprj::CachingPEProjectionConverter::ToMapProjection");
  units = 0;
  holder.Free();
  Kprj_MapProjectionEx *made = nullptr;
  Ktxt_TChar *madeUnits = nullptr;
  // Counted before the parse, so failed attempts count as well; hits do not.
  ++m_entries->parses;
  kprj_MapProjectionFromPEString(string, &made, &madeUnits, frame);
  holder = made;
  units = madeUnits;
  frame.Check(20613);
  kprj_MapProjectionConvertWithUnits(holder, kind, units);
  auto entry = std::make_unique<MapProjectionWithUnits>(holder, units);
  m_entries->order.emplace_front(key, std::move(entry));
  m_entries->index[key] = m_entries->order.begin();
  while (m_entries->order.size() > Capacity) {
    // The map entry goes first because its key is read from the list node that pop_back destroys.
    m_entries->index.erase(m_entries->order.back().first);
    m_entries->order.pop_back();
  }
}

CachingPEProjectionConverter &CachingPEProjectionConverter::ForThisThread() {
  // Made on a thread's first call and destroyed when the thread ends, so the cache needs no lock.
  thread_local CachingPEProjectionConverter converter;
  return converter;
}

void MapProjectionFromPEString(const Ktxt_TChar *string, LegacyHelperTemplate<Kprj_MapProjectionEx> &holder,
                               KprjText &units, const Ktxt_TChar *kind) {
  CachingPEProjectionConverter::ForThisThread().ToMapProjection(string, holder, units, kind);
}

KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
