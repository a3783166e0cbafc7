/*
 * Wraps a kstr string list in an object that builds it from a vector, frees it on destruction and
 * hands out references to its elements.
 */
#include "KerrException.h"
#include "kstr.h"

BASALT_NS_BEGIN

KstrStringList::KstrStringList(const std::vector<std::basic_string<Ktxt_TChar>> &strings) {
  if (strings.empty()) return;
  KerrException frame("kstr_list_holder.cpp", "KstrStringList::KstrStringList");
  m_list = kstr_StringListCreate(0, frame);
  frame.Check(__LINE__);
  for (const auto &s : strings) {
    m_list = kstr_StringListAppend(m_list, s.c_str(), frame);
    frame.Check(__LINE__);
  }
}

KstrStringList::~KstrStringList() {
  Kerr_ErrorReport *err = nullptr;
  kstr_StringListDelete(m_list, &err);
  kerr_DeleteErrorReportEx(&err);
}

Ktxt_TChar *&KstrStringList::operator[](int i) {
  if (m_list && i >= 0 && i < m_list->count) return m_list->strings[i];
  // Reset on each miss, because a caller may have written through the reference from an earlier
  // one.
  m_null = nullptr;
  return m_null;
}

BASALT_NS_END
