// Small value classes behind the basic-type interfaces: a 32-bit integer and
// an 8-bit character string. They are defined in this header so that
// Datumline and the CRS plug-in compile the same classes; both are immutable
// after construction and may be read from several threads.
#ifndef BASICTYPESIMPL_BASICTYPESIMPL_H
#define BASICTYPESIMPL_BASICTYPESIMPL_H

#include <datumline/BasicTypes.h>

#include <kmsc.h>
#include <ktxt.h>

#include <stdexcept>
#include <string>

namespace basictypesimpl {

class DATUMLINE_VISIBLE IntegerImpl : public virtual iso::basictypes::primitive::numerics::Integer {
 public:
  explicit IntegerImpl(int value) : m_value(value) {}
  ~IntegerImpl() override {}

  // The 8- and 16-bit conversions keep the low bits; the others the whole
  // value.
  char charValue() const override { return static_cast<char>(m_value); }
  unsigned char unsignedCharValue() const override { return static_cast<unsigned char>(m_value); }
  short shortValue() const override { return static_cast<short>(m_value); }
  unsigned short unsignedShortValue() const override { return static_cast<unsigned short>(m_value); }
  int intValue() const override { return m_value; }
  unsigned int unsignedIntValue() const override { return static_cast<unsigned int>(m_value); }
  std::int32_t longValue() const override { return m_value; }
  std::uint32_t unsignedLongValue() const override { return static_cast<std::uint32_t>(m_value); }

 private:
  const int m_value;
};

class DATUMLINE_VISIBLE CharacterStringImpl : public virtual iso::basictypes::primitive::text::CharacterString {
 public:
  using Character = iso::basictypes::primitive::text::Character;
  using IntegerPtr = boost::shared_ptr<iso::basictypes::primitive::numerics::Integer>;

  explicit CharacterStringImpl(std::string text) : m_text(std::move(text)) {}
  ~CharacterStringImpl() override {}

  // A new integer holding the number of bytes, on every call.
  IntegerPtr getLength() const override { return IntegerPtr(new IntegerImpl(static_cast<int>(m_text.size()))); }
  boost::shared_ptr<Character> getCharacterAt(int) const override { throw std::runtime_error("Not Implemented"); }
  // An empty array (an empty pointer with an array deleter).
  boost::shared_array<boost::shared_ptr<Character>> getCharacters() const override {
    return boost::shared_array<boost::shared_ptr<Character>>();
  }
  IntegerPtr getEncodingCode() const override { return IntegerPtr(new IntegerImpl(-2)); }
  std::string toString() const override { return m_text; }
  // The 8-bit (UTF-8) text converted by the toolkit.
  std::u16string toWideString() const override {
    const int size = ktxt_Text_UBufferSizeForAText(m_text.c_str());
    std::u16string wide(static_cast<size_t>(size) / sizeof(char16_t), u'\0');
    if (!ktxt_Text_Ascii2Unicode(wide.data(), m_text.c_str(), size)) {
      throw std::runtime_error("Text conversion failed");
    }
    wide.resize(ktxt_Text_strlenU(wide.c_str()));
    return wide;
  }

  // Sequence.
  IntegerPtr size() const override { return getLength(); }
  boost::shared_ptr<Character> element(IntegerPtr) const override { throw std::runtime_error("Not Implemented"); }
  // Iterable.
  boost::shared_ptr<java::util::Iterator<boost::shared_ptr<Character>>> iterator() const override {
    throw std::runtime_error("Not Implemented");
  }

 private:
  const std::string m_text;
};

}  // namespace basictypesimpl

#endif
