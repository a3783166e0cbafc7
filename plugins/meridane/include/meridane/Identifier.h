// The plug-in's names: identifiers (what every getName of the plug-in
// answers), citations (an identifier's authority and the vendor of every
// factory) and international strings (a citation's title). All three are
// immutable once built and made anew for every request. They are not
// exported: hosts read them through the metadata interfaces.
#ifndef MERIDANE_IDENTIFIER_H
#define MERIDANE_IDENTIFIER_H

#include <datumline/Metadata.h>

#include <map>
#include <string>

namespace iso::util::implementation {

// A text without translations. It is also a std::u16string (left empty);
// readers use toString.
class InternationalString : public virtual iso::util::InternationalString, public virtual std::u16string {
 public:
  explicit InternationalString(std::u16string text);
  ~InternationalString() override;

  // A copy of the text; the locale is not used.
  std::u16string toString(const std::locale &locale) const override;
  std::u16string toString() const override;

 private:
  std::u16string m_text;
};

}  // namespace iso::util::implementation

namespace iso::metadata::implementation {

// A citation with a title and nothing else.
class CitationImpl : public virtual iso::metadata::citation::Citation {
 public:
  // The title is the value of the key "Authority", empty without one; the
  // other keys are ignored.
  explicit CitationImpl(std::map<std::u16string, std::u16string> properties);
  ~CitationImpl() override;

  // Copies the other citation's title.
  virtual CitationImpl &operator=(const CitationImpl &other);

  // A new string of the title on every call.
  boost::shared_ptr<iso::util::InternationalString> getTitle() const override;

 private:
  std::u16string m_title;
};

}  // namespace iso::metadata::implementation

namespace kprj {

// An identifier: a code and, as its authority, a citation titled with the
// code space. Readers use the fields of iso::metadata::Identifier.
class Identifier : public iso::metadata::referencing::Identifier {
 public:
  Identifier(std::u16string code, std::u16string codeSpace);
  ~Identifier() override;
};

// The code space of every identifier the plug-in makes for its own objects.
extern const char16_t *const kCodeSpace;  // "KPRJ"

}  // namespace kprj

#endif
