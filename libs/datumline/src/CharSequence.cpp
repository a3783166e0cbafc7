/*
 * Holds a private copy of a C string's bytes and answers length, single characters, subranges and
 * a UTF-16 copy from it; a null pointer gives an empty sequence.
 */
#include <datumline/CharSequence.h>

#include <cstring>
#include <stdexcept>

namespace datumline {

CharSequence::CharSequence(const char *text) {
  if (text) m_chars.assign(text, text + std::strlen(text));
}

CharSequence::CharSequence(const CharSequence &other) : java::lang::CharSequence(other), m_chars(other.m_chars) {}

CharSequence::~CharSequence() {}

CharSequence &CharSequence::operator=(const CharSequence &) { return *this; }

char CharSequence::charAt(int index) const {
  if (index < 0 || index >= length()) throw std::out_of_range("CharSequence::charAt: position out of range");
  return m_chars[static_cast<size_t>(index)];
}

int CharSequence::length() const { return static_cast<int>(m_chars.size()); }

// An end past the text is cut to the length, so (1, 9) on "abcde" gives "bcde". The empty-range
// test comes first, so (-2, -5) answers empty rather than throwing.
boost::shared_ptr<java::lang::CharSequence> CharSequence::subSequence(int start, int end) const {
  boost::shared_ptr<CharSequence> result(new CharSequence(nullptr));
  if (end <= start || start >= length()) return result;
  if (start < 0) throw std::out_of_range("CharSequence::subSequence: negative start");
  const int stop = end < length() ? end : length();
  result->m_chars.assign(m_chars.begin() + start, m_chars.begin() + stop);
  return result;
}

std::u16string CharSequence::toString() const {
  std::u16string text;
  text.reserve(m_chars.size());
  // Without the unsigned step, byte 0xE9 would become 0xFFE9 where char is signed.
  for (char c : m_chars) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace datumline
