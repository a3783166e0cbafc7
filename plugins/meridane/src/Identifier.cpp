/*
 * Supplies the small value objects behind getName: a text, a citation that gives its title as such
 * a text, and an identifier joining a code to a citation. Identifier passes its code space in a
 * property map under the key Authority, and CitationImpl takes its title from that same key, so
 * both have to agree on it.
 */
#include "meridane/Identifier.h"

namespace iso::util::implementation {

InternationalString::InternationalString(std::u16string text) : m_text(std::move(text)) {}
InternationalString::~InternationalString() {}

// The locale is ignored; both overloads give the same text.
std::u16string InternationalString::toString(const std::locale &) const { return m_text; }
std::u16string InternationalString::toString() const { return m_text; }

}  // namespace iso::util::implementation

namespace iso::metadata::implementation {

CitationImpl::CitationImpl(std::map<std::u16string, std::u16string> properties) {
  const auto found = properties.find(u"Authority");
  if (found != properties.end()) m_title = found->second;
}
CitationImpl::~CitationImpl() {}

CitationImpl &CitationImpl::operator=(const CitationImpl &other) {
  m_title = other.m_title;
  return *this;
}

boost::shared_ptr<iso::util::InternationalString> CitationImpl::getTitle() const {
  return boost::shared_ptr<iso::util::InternationalString>(new iso::util::implementation::InternationalString(m_title));
}

}  // namespace iso::metadata::implementation

namespace kprj {

const char16_t *const kCodeSpace = u"KPRJ";

Identifier::Identifier(std::u16string code, std::u16string codeSpace) {
  std::map<std::u16string, std::u16string> properties{{u"Authority", std::move(codeSpace)}};
  authority = boost::shared_ptr<iso::metadata::citation::Citation>(
      new iso::metadata::implementation::CitationImpl(std::move(properties)));
  // The parameter hides the member of the same name, hence this->.
  this->code = std::move(code);
}
Identifier::~Identifier() {}

}  // namespace kprj
