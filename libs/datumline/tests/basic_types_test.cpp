// Integers, character strings, character sequences and the vector-backed
// collections with their snapshot iterators.
#include "datumline_test_support.h"

#include <basictypesimpl/Collections.h>
#include <datumline/CharSequence.h>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace {

using basictypesimpl::CharacterStringImpl;
using basictypesimpl::CollectionImpl;
using basictypesimpl::IntegerImpl;
using basictypesimpl::SetImpl;
using iso::basictypes::primitive::numerics::Integer;

using datumline_test::ExpectNotImplemented;

// One int and what each narrower or unsigned conversion must make of it.
struct IntegerCase {
  int value;
  char c;
  unsigned char uc;
  short s;
  unsigned short us;
  unsigned u;
};
// 65537 is 0x10001, so its low 8 bits and its low 16 bits are both 1. 0x12345678 keeps 0x78 as a
// char and 0x5678 as a short. The low 16 bits of INT_MIN are zero. For 200 the expected char is
// written as a cast, since plain char is signed on some platforms, where the value is -56.
const IntegerCase kIntegerCases[] = {
    {65537, 1, 1, 1, 1, 65537u},
    {-1, -1, 255, -1, 65535, 0xFFFFFFFFu},
    {0x12345678, 0x78, 0x78, 0x5678, 0x5678, 0x12345678u},
    {INT_MIN, 0, 0, 0, 0, 0x80000000u},
    {200, static_cast<char>(200), 200, 200, 200, 200u},
};

TEST(IntegerImpl, ConversionsKeepLowBitsOrTheWholeValue) {
  for (const IntegerCase &c : kIntegerCases) {
    SCOPED_TRACE(c.value);
    // The value is read through the interface pointer, so the overrides are reached by virtual
    // calls.
    const boost::shared_ptr<Integer> i(new IntegerImpl(c.value));
    EXPECT_EQ(i->charValue(), c.c);
    EXPECT_EQ(i->unsignedCharValue(), c.uc);
    EXPECT_EQ(i->shortValue(), c.s);
    EXPECT_EQ(i->unsignedShortValue(), c.us);
    EXPECT_EQ(i->intValue(), c.value);
    EXPECT_EQ(i->unsignedIntValue(), c.u);
    EXPECT_EQ(i->longValue(), c.value);
    // The expected value is the unsigned int one. For -1 that is 4294967295, so sign extension
    // into a 64-bit unsigned long would not match.
    EXPECT_EQ(i->unsignedLongValue(), c.u);
  }
}

TEST(CharacterStringImpl, AnswersLengthTextsAndFixedValues) {
  const CharacterStringImpl abc("abc");
  EXPECT_EQ(abc.getLength()->intValue(), 3);
  // This compares pointers, not numbers: two calls give two objects that both hold 3.
  EXPECT_NE(abc.getLength(), abc.getLength());  // a new integer per call
  EXPECT_EQ(abc.size()->intValue(), 3);
  EXPECT_EQ(abc.getEncodingCode()->intValue(), -2);
  EXPECT_EQ(abc.toString(), "abc");
  EXPECT_EQ(abc.toWideString(), u"abc");
  // The answer here is an empty pointer, unlike the character access below, which raises an error.
  EXPECT_FALSE(abc.getCharacters());
  ExpectNotImplemented([&] { abc.getCharacterAt(0); }, "getCharacterAt");
  ExpectNotImplemented([&] { abc.element({}); }, "element");
  ExpectNotImplemented([&] { abc.iterator(); }, "iterator");
  // Length counts bytes; the wide form decodes UTF-8.
  const CharacterStringImpl accented("caf\xc3\xa9 \xe4\xb8\xad");
  // Three letters, two bytes for the accented one, a space and three bytes for the last character
  // make 9, while the wide text has 6 units.
  EXPECT_EQ(accented.getLength()->intValue(), 9);
  EXPECT_EQ(accented.toWideString(), u"caf\u00e9 \u4e2d");
  // A byte that is not UTF-8 comes out as U+FFFD, without losing the rest.
  EXPECT_EQ(CharacterStringImpl("a\xff"
                                "b")
                .toWideString(),
            u"a\ufffdb");
  const CharacterStringImpl empty("");
  EXPECT_EQ(empty.getLength()->intValue(), 0);
  EXPECT_EQ(empty.toWideString(), u"");
}

// A half-open range, start included and end excluded, over the ten digits.
struct SubCase {
  int start, end;
  const char *expected;
};
// An end past the length is clipped, so 8..100 gives "89", and a start at or past the length gives
// an empty text. The comparison of end with start comes before the refusal of negative starts:
// -3..-5 is empty, but -1..3 throws.
const SubCase kSubCases[] = {
    {1, 3, "12"}, {8, 100, "89"}, {3, 3, ""},   {5, 2, ""}, {0, 10, "0123456789"},
    {10, 12, ""}, {12, 20, ""},   {-3, -5, ""},  // end not greater than start: empty, even with a negative start
};

TEST(CharSequence, SubSequencesClipAndRefuseNegativeStarts) {
  const datumline::CharSequence digits("0123456789");
  EXPECT_EQ(digits.length(), 10);
  for (const SubCase &c : kSubCases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    const boost::shared_ptr<java::lang::CharSequence> sub = digits.subSequence(c.start, c.end);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->length(), static_cast<int>(std::string(c.expected).size()));
    // The iterator-pair constructor widens the expected chars one by one, which is enough for
    // plain digits.
    EXPECT_EQ(sub->toString(), std::u16string(c.expected, c.expected + sub->length()));
  }
  EXPECT_THROW(digits.subSequence(-1, 3), std::out_of_range);
  EXPECT_EQ(digits.charAt(0), '0');
  EXPECT_EQ(digits.charAt(9), '9');
  // Valid positions run from 0 to length - 1. The length itself is refused, where a sub-sequence
  // starting there is simply empty.
  EXPECT_THROW(digits.charAt(10), std::out_of_range);
  EXPECT_THROW(digits.charAt(-1), std::out_of_range);
}

TEST(CharSequence, WidensEveryByteAndCopies) {
  // Each byte becomes the unit of the same value, with no UTF-8 decoding, so 0xE9 becomes U+00E9.
  // Bytes have to be widened as unsigned: a sign-extended 0x80 would come out as 0xFF80.
  const datumline::CharSequence bytes("A\x7f\x80\xe9\xff");
  EXPECT_EQ(bytes.toString(), std::u16string(u"A\u007f\u0080\u00e9\u00ff"));
  // A null pointer counts as empty text.
  EXPECT_EQ(datumline::CharSequence(nullptr).length(), 0);
  // The copy constructor copies; assignment copies nothing.
  const datumline::CharSequence copy(bytes);  // NOLINT(performance-unnecessary-copy-initialization): as tested
  EXPECT_EQ(copy.toString(), bytes.toString());
  datumline::CharSequence target("xyz");
  // Assignment returns its own target, as chaining expects, yet the target goes on holding "xyz".
  // Code that needs the text of another sequence has to construct a copy.
  EXPECT_EQ(&(target = bytes), &target);
  EXPECT_EQ(target.toString(), u"xyz");
}

TEST(Collections, IteratorsKeepTheirSnapshot) {
  using Texts = CollectionImpl<std::u16string>;
  boost::shared_ptr<Texts> texts(new Texts);
  // elements() hands out the underlying vector itself, so the test can change the collection while
  // iterators on it exist.
  texts->elements().push_back(u"a");
  texts->elements().push_back(u"b");
  const boost::shared_ptr<iso::basictypes::implementation::collections::Collection<std::u16string>> asCollection =
      texts;
  // The contents are captured when iterator() is called. This iterator sees a and b, although c
  // and d are pushed before it is first read.
  const boost::shared_ptr<java::util::Iterator<std::u16string>> before = asCollection->iterator();
  texts->elements().push_back(u"c");
  texts->elements().push_back(u"d");
  const boost::shared_ptr<java::util::Iterator<std::u16string>> after = asCollection->iterator();
  std::u16string seen;
  while (before->hasNext()) seen += before->next();
  EXPECT_EQ(seen, u"ab");
  // Reading past the end throws instead of returning an empty text, so callers have to ask
  // hasNext() first.
  EXPECT_THROW(before->next(), std::out_of_range);
  seen.clear();
  // Changing the collection after the second iterator was made does not
  // reach it either.
  texts->elements().clear();
  while (after->hasNext()) seen += after->next();
  EXPECT_EQ(seen, u"abcd");
  ExpectNotImplemented([&] { after->remove(); }, "remove");
  // The vector was cleared above, so an iterator made now has nothing to give, although the older
  // one still gave all four texts.
  EXPECT_FALSE(asCollection->iterator()->hasNext());
}

TEST(Collections, StoredElementsAreHandedOutAsTheExposedType) {
  using Stored = boost::shared_ptr<IntegerImpl>;
  using Exposed = boost::shared_ptr<Integer>;
  // The first parameter is what the vector holds and the second is what iterators return. Each
  // stored pointer is converted to the interface pointer on its way out.
  CollectionImpl<Stored, Exposed> numbers;
  numbers.elements().push_back(Stored(new IntegerImpl(7)));
  numbers.elements().push_back(Stored());
  const boost::shared_ptr<java::util::Iterator<Exposed>> it = numbers.iterator();
  ASSERT_TRUE(it->hasNext());
  const Exposed first = it->next();
  // The addresses match: conversion shares the stored object and does not clone it.
  EXPECT_EQ(first.get(), numbers.elements()[0].get());
  EXPECT_EQ(first->intValue(), 7);
  // The empty pointer still counts as an element, so hasNext() says nothing about whether the next
  // pointer can be dereferenced.
  ASSERT_TRUE(it->hasNext());
  EXPECT_FALSE(it->next());  // an empty stored pointer stays empty
  EXPECT_FALSE(it->hasNext());
}

TEST(Collections, SetsKeepOrderAndDuplicates) {
  // Despite its name the set neither sorts nor removes repeats. Three pushes with one repeat give
  // size 3, and iteration follows push order.
  boost::shared_ptr<SetImpl<std::u16string>> set(new SetImpl<std::u16string>);
  const boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> asSet = set;
  // The size is an Integer object and not a plain int, hence the extra intValue().
  EXPECT_EQ(asSet->size()->intValue(), 0);
  EXPECT_FALSE(asSet->iterator()->hasNext());
  set->elements().push_back(u"KPRJ");
  set->elements().push_back(u"EPSG");
  set->elements().push_back(u"KPRJ");
  EXPECT_EQ(asSet->size()->intValue(), 3);
  const boost::shared_ptr<java::util::Iterator<std::u16string>> it = asSet->iterator();
  EXPECT_EQ(it->next(), u"KPRJ");
  EXPECT_EQ(it->next(), u"EPSG");
  EXPECT_EQ(it->next(), u"KPRJ");
  EXPECT_FALSE(it->hasNext());
}

}  // namespace
