// datumline::AuthorityCode: the path of an object in an authority's
// catalogue, such as "VISTERA/Predefined/Linear Units/meters".
//
// A code is a UTF-16 string of components joined by SLASH. Inside a
// component every SLASH and every PROTECT is written with a PROTECT in front
// of it, so a component may hold either character. The empty code is the
// root. The class is the string and nothing else: comparison, length and use
// as a map key (UTF-16 code-unit order) are those of std::u16string, and no
// constructor checks or escapes its text.
//
// Parsing reads escapes left to right: a PROTECT escapes the character after
// it, and a separator is a SLASH not escaped that way (one preceded by an
// even run of PROTECTs). So every name comes back from fullChild followed by
// baseSelf unchanged, whatever slashes and backslashes it holds.
#ifndef DATUMLINE_AUTHORITYCODE_H
#define DATUMLINE_AUTHORITYCODE_H

#include <datumline_export.h>

#include <string>

namespace datumline {

class DATUMLINE_API AuthorityCode : public std::u16string {
 public:
  // The separator between components, U+002F.
  static const char16_t SLASH;
  // The escape character, U+005C.
  static const char16_t PROTECT;

  AuthorityCode();
  AuthorityCode(const char16_t *text);        // NOLINT: codes convert from text
  AuthorityCode(const std::u16string &text);  // NOLINT
  AuthorityCode(const AuthorityCode &other);
  AuthorityCode &operator=(const AuthorityCode &other);
  virtual ~AuthorityCode();

  // The code of the child called name: this code, a SLASH unless this code
  // is empty, and the name with every SLASH and PROTECT escaped.
  AuthorityCode fullChild(const std::u16string &name) const;
  // The name of the last component, unescaped; the whole text unescaped when
  // there is no separator, the empty string after a trailing separator.
  std::u16string baseSelf() const;
  // The code without its last component and its separator (escapes kept);
  // the empty code when there is no separator.
  AuthorityCode fullParent() const;
};

}  // namespace datumline

#endif
