// datumline::CharSequence: an immutable sequence of 8-bit characters, the
// form in which units are looked up by name.
#ifndef DATUMLINE_CHARSEQUENCE_H
#define DATUMLINE_CHARSEQUENCE_H

#include "Java.h"

#include <datumline_export.h>

#include <vector>

namespace datumline {

class DATUMLINE_API CharSequence : public virtual java::lang::CharSequence {
 public:
  // The bytes of a zero-terminated string, without the terminator; null
  // gives the empty sequence.
  explicit CharSequence(const char *text);
  // Copies the characters.
  CharSequence(const CharSequence &other);
  virtual ~CharSequence();
  // Copies nothing and returns this sequence, like the interfaces'
  // assignments.
  virtual CharSequence &operator=(const CharSequence &other);

  // The byte at a position; std::out_of_range when the position is negative
  // or not below length().
  char charAt(int index) const override;
  int length() const override;
  // A new sequence of the bytes from start up to, not including, end,
  // clipped at the length; empty when end <= start or start >= length().
  // A negative start with end > start throws std::out_of_range.
  boost::shared_ptr<java::lang::CharSequence> subSequence(int start, int end) const override;
  // One UTF-16 unit per byte: bytes 0 to 255 become U+0000 to U+00FF.
  std::u16string toString() const override;

 private:
  std::vector<char> m_chars;
};

}  // namespace datumline

#endif
