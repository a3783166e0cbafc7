// Authority codes: escaping on the way in (fullChild), escape-aware parsing
// on the way out (baseSelf, fullParent).
#include <datumline/AuthorityCode.h>

namespace datumline {

const char16_t AuthorityCode::SLASH = u'/';
const char16_t AuthorityCode::PROTECT = u'\\';

namespace {

// Position of the last separator of code, or npos. Escapes are read left to
// right: a PROTECT takes the character after it into the component, so a
// SLASH is a separator exactly when an even run of PROTECTs precedes it.
size_t LastSeparator(const std::u16string &code) {
  size_t last = std::u16string::npos;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == AuthorityCode::PROTECT) {
      ++i;  // the escaped character, whatever it is
    } else if (code[i] == AuthorityCode::SLASH) {
      last = i;
    }
  }
  return last;
}

}  // namespace

AuthorityCode::AuthorityCode() {}
AuthorityCode::AuthorityCode(const char16_t *text) : std::u16string(text ? text : u"") {}
AuthorityCode::AuthorityCode(const std::u16string &text) : std::u16string(text) {}
AuthorityCode::AuthorityCode(const AuthorityCode &other) : std::u16string(other) {}
AuthorityCode::~AuthorityCode() {}

AuthorityCode &AuthorityCode::operator=(const AuthorityCode &other) {
  std::u16string::operator=(other);
  return *this;
}

AuthorityCode AuthorityCode::fullChild(const std::u16string &name) const {
  std::u16string escaped;
  escaped.reserve(name.size() + 1);
  for (char16_t c : name) {
    if (c == SLASH || c == PROTECT) escaped.push_back(PROTECT);
    escaped.push_back(c);
  }
  AuthorityCode child(*this);
  if (!empty()) child.push_back(SLASH);
  child.append(escaped);
  return child;
}

std::u16string AuthorityCode::baseSelf() const {
  const size_t separator = LastSeparator(*this);
  const size_t start = separator == npos ? 0 : separator + 1;
  std::u16string name;
  name.reserve(size() - start);
  for (size_t i = start; i < size(); ++i) {
    // A PROTECT stands for the character after it; a PROTECT at the very end
    // escapes nothing and is dropped.
    if ((*this)[i] == PROTECT) {
      if (++i == size()) break;
    }
    name.push_back((*this)[i]);
  }
  return name;
}

AuthorityCode AuthorityCode::fullParent() const {
  const size_t separator = LastSeparator(*this);
  if (separator == npos) return AuthorityCode();
  return AuthorityCode(substr(0, separator));
}

}  // namespace datumline
