// Dictionary text: the worked texts, round trips of every code and flag,
// the edge cases, partial success, the package override, decoding from a
// handle (read-ahead given back) and every decoding error by a crafted text.
#include "mif_test_support.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace mif_test;

// Collects the chains printed through the error dispatcher.
class PrintedReports {
 public:
  // The previous function and its data are saved before the new pair goes in, so the destructor
  // can put them back. this is registered as the data pointer, so the object must stay at its
  // address while it is installed.
  PrintedReports() {
    kerr_GetAltErrorFunction(&m_oldFunction, &m_oldData);
    kerr_SetAltErrorFunction(&PrintedReports::Receive, this);
  }
  ~PrintedReports() { kerr_SetAltErrorFunction(m_oldFunction, m_oldData); }
  const std::vector<std::string> &Lines() const { return m_lines; }

 private:
  // Static, because the dispatcher takes a plain function pointer; the object comes back through
  // data. The chain is walked from the outermost report to the root cause and copied into strings,
  // since nothing here keeps it alive. A line reads function, number, severity, message.
  static void Receive(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
    auto *self = static_cast<PrintedReports *>(data);
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
      self->m_lines.push_back(Narrow(r->function) + " " + std::to_string(r->number) + " " +
                              std::to_string(r->severity) + " " + Narrow(r->message));
  }
  Kerr_AltErrorFunction m_oldFunction = nullptr;
  void *m_oldData = nullptr;
  // Grows over the object's whole life, so the first chain printed starts at element 0.
  std::vector<std::string> m_lines;
};

// A failed decode comes back as an empty pointer with the chain in err. The text passes through
// c_str, so it ends at its first zero byte.
DictionaryPtr Decode(const std::string &text, Report &err) {
  return DictionaryPtr(kmif_DictionaryDecodeFromString(T(text).c_str(), &err));
}

TEST(KmifText, WorkedTextsEncodeExactly) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  ASSERT_TRUE(kmif_DesignCreate(d.get(), KTXT_T("Khfa_HeaderTag"), nullptr, KMIF_CHAR | KMIF_FIXED_ARRAY,
                                KTXT_T("label"), 16, KMIF_ULONG, KTXT_T("headerPtr"), 0));
  // An item is its count, a colon, a type letter and its name with a comma. The closing brace is
  // followed by the design's name and another comma: 16 characters give 16:clabel, and one ulong
  // gives 1:LheaderPtr. The full stop ends the dictionary and makes the length 41.
  const std::string tag = "{16:clabel,1:LheaderPtr,}Khfa_HeaderTag,";
  EXPECT_EQ(tag.size(), 40u);
  EXPECT_EQ(Encode(d.get()), tag + ".");
  EXPECT_EQ(kmif_DictionaryEncodedLength(d.get(), nullptr), 41);

  ASSERT_EQ(kmif_Init(nullptr), 1);
  DictionaryPtr m(kmif_DictionaryCreate(nullptr));
  KMIF_DESIGN *string = Kmif_String_Design(nullptr);
  ASSERT_TRUE(kmif_DesignCreate(m.get(), KTXT_T("Kmif_MIFObject"), nullptr, KMIF_NESTED, KTXT_T("type"), string,
                                KMIF_NESTED, KTXT_T("MIFDictionary"), string, KMIF_UCHAR | KMIF_COUNTED_POINTER,
                                KTXT_T("MIFObject"), 0));
  // Kmif_String is written out three times: as an entry of its own and inline after each x, since
  // KMIF_NESTED puts the whole design into the item. A counted pointer has count 0 and the marker
  // p.
  const std::string object =
      "{0:pcstring,}Kmif_String,{1:x{0:pcstring,}Kmif_String,type,1:x{0:pcstring,}Kmif_String,MIFDictionary,0:"
      "pCMIFObject,}Kmif_MIFObject,.";
  EXPECT_EQ(object.size(), 132u);
  EXPECT_EQ(Encode(m.get()), object);

  DictionaryPtr e(kmif_DictionaryCreate(nullptr));
  // Two terminators close this call: the null pointer ends the enumeration names and the 0 ends
  // the items. In the text the names need no terminator, because e4: states their number first.
  ASSERT_TRUE(kmif_DesignCreate(e.get(), KTXT_T("E"), nullptr, KMIF_ENUM, KTXT_T("objecttype"),
                                KTXT_T("KGDA_SCALAR_OBJECT"), KTXT_T("KGDA_TABLE_OBJECT"), KTXT_T("KGDA_MATRIX_OBJECT"),
                                KTXT_T("KGDA_RASTER_OBJECT"), static_cast<const Ktxt_TChar *>(nullptr), 0));
  EXPECT_EQ(Encode(e.get()),
            "{1:e4:KGDA_SCALAR_OBJECT,KGDA_TABLE_OBJECT,KGDA_MATRIX_OBJECT,KGDA_RASTER_OBJECT,objecttype,}E,.");
}

// Every code, marker and kind of nesting survives encode and decode with
// its text and its layout.
TEST(KmifText, EveryCodeFlagAndNestingRoundTrips) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  KMIF_DESIGN *inner =
      kmif_DesignCreate(d.get(), KTXT_T("Inner"), nullptr, KMIF_DOUBLE, KTXT_T("x"), KMIF_BIT1, KTXT_T("flag"), 0);
  // This design stays outside d, so the merge has to bring it in when the design that nests it is
  // created.
  DesignPtr inline1(kmif_DesignCreate(nullptr, KTXT_T("Inline"), nullptr, KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("n"), 4,
                                      KMIF_NESTED, KTXT_T("deeper"), inner, 0));
  ASSERT_TRUE(inner && inline1);
  // Many items are named after their own code, so 1:CC in the text is the letter C followed by the
  // name C. The blanks, parentheses and braces in the other names are deliberate: a comma ends a
  // name, and these characters must pass unchanged.
  KMIF_DESIGN *all = kmif_DesignCreate(
      d.get(), KTXT_T("All Codes (1)"), nullptr, KMIF_NESTED, KTXT_T("x"), inline1.get(), KMIF_NESTED_BY_NAME,
      KTXT_T("o"), KTXT_T("Inner"), KMIF_ENUM, KTXT_T("e"), KTXT_T("A"), KTXT_T("B {x}"),
      static_cast<const Ktxt_TChar *>(nullptr), KMIF_BIT1 | KMIF_FIXED_ARRAY, KTXT_T("1"), 10, KMIF_BIT2, KTXT_T("2"),
      KMIF_BIT4, KTXT_T("4"), KMIF_UCHAR, KTXT_T("C"), KMIF_CHAR, KTXT_T("c"), KMIF_USHORT, KTXT_T("S"), KMIF_SHORT,
      KTXT_T("s"), KMIF_ULONG, KTXT_T("L"), KMIF_LONG, KTXT_T("l"), KMIF_FLOAT, KTXT_T("f"), KMIF_DOUBLE, KTXT_T("d"),
      KMIF_COMPLEX, KTXT_T("m"), KMIF_DCOMPLEX, KTXT_T("M"), KMIF_BASEDATA, KTXT_T("b"), KMIF_TIME, KTXT_T("t"),
      KMIF_INT, KTXT_T("i"), KMIF_CHAR | KMIF_COUNTED_POINTER, KTXT_T("pc"), KMIF_LONG | KMIF_POINTER, KTXT_T("*l"),
      KMIF_NESTED | KMIF_POINTER | KMIF_FIXED_ARRAY, KTXT_T("*x"), inline1.get(), 3,
      KMIF_NESTED_BY_NAME | KMIF_COUNTED_POINTER, KTXT_T("po"), KTXT_T("Inner"),
      KMIF_BASEDATA | KMIF_COUNTED_POINTER | KMIF_FIXED_ARRAY, KTXT_T("pb"), 2, KMIF_ENUM | KMIF_POINTER, KTXT_T("*e"),
      static_cast<const Ktxt_TChar *>(nullptr), 0);
  ASSERT_TRUE(all);
  const std::string text = Encode(d.get());
  // The markers can be read off here: 0:p is a counted pointer, * a plain pointer, and 3:* or 2:p
  // combines the marker with a fixed length. e0: is an enumeration without names.
  EXPECT_EQ(text,
            "{1:dx,1:1flag,}Inner,"
            "{1:lnumrows,1:lnumcolumns,1:e13:KGDA_TYPE_U1,KGDA_TYPE_U2,KGDA_TYPE_U4,KGDA_TYPE_U8,KGDA_TYPE_S8,"
            "KGDA_TYPE_U16,KGDA_TYPE_S16,KGDA_TYPE_U32,KGDA_TYPE_S32,KGDA_TYPE_F32,KGDA_TYPE_F64,KGDA_TYPE_C64,"
            "KGDA_TYPE_C128,datatype,1:e4:KGDA_SCALAR_OBJECT,KGDA_TABLE_OBJECT,KGDA_MATRIX_OBJECT,"
            "KGDA_RASTER_OBJECT,objecttype,}Kgda_BaseData,"
            "{4:cn,1:x{1:dx,1:1flag,}Inner,deeper,}Inline,"
            "{1:x{4:cn,1:x{1:dx,1:1flag,}Inner,deeper,}Inline,x,1:oInner,o,1:e2:A,B {x},e,10:11,1:22,1:44,1:CC,"
            "1:cc,1:SS,1:ss,1:LL,1:ll,1:ff,1:dd,1:mm,1:MM,1:bb,1:tt,1:ii,0:pcpc,1:*l*l,3:*x{4:cn,1:x{1:dx,1:1flag,}"
            "Inner,deeper,}Inline,*x,0:poInner,po,2:pbpb,1:*e0:*e,}All Codes (1),.")
      << "(the merge adds the nested designs, base data's included, before All)";
  Report err;
  DictionaryPtr back = Decode(text, err);
  ASSERT_TRUE(back) << err.Joined();
  EXPECT_EQ(Encode(back.get()), text);
  EXPECT_EQ(DesignNames(back.get()), DesignNames(d.get()));
  KMIF_DESIGN *allBack = kmif_DictionarySearchByName(back.get(), KTXT_T("All Codes (1)"), nullptr);
  ASSERT_TRUE(allBack);
  // Equal texts alone would not show that the decoder worked out the same layout, so items, sizes
  // and alignment are compared as well.
  EXPECT_EQ(Rows(allBack), Rows(all));
  EXPECT_EQ(allBack->hostSize, all->hostSize);
  EXPECT_EQ(allBack->fileSize, all->fileSize);
  EXPECT_EQ(allBack->alignment, all->alignment);
  // The loop ends with the shorter list; a difference in length is already caught by the
  // comparison of the rows.
  for (const KMIF_ITEM *a = all->items, *b = allBack->items; a && b; a = a->next, b = b->next) {
    SCOPED_TRACE(Narrow(a->name));
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->pointer, b->pointer);
    EXPECT_EQ(a->countedPointer, b->countedPointer);
    EXPECT_EQ(a->numEnumNames, b->numEnumNames);
    // Presence is enough here, since the equal texts already cover what the nested designs
    // contain.
    EXPECT_EQ(a->design != nullptr, b->design != nullptr);
  }
}

TEST(KmifText, EdgeCases) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> designs;
    std::string reencoded;
  };
  // The last column differs where the decoder is more lenient than the encoder: a missing count
  // reads as 0 and is written as 0, and 007 comes back as 7. In {1:l}{x,} the item is called }{x,
  // because once a name has begun a brace is an ordinary character. Text after the full stop is
  // ignored.
  const Case cases[] = {
      {"empty dictionary", ".", {}, "."},
      {"design without items", "{}A,.", {"A"}, "{}A,."},
      {"count without digits", "{:lx,}A,.", {"A"}, "{0:lx,}A,."},
      {"name with braces", "{1:l}{x,}A{,.", {"A{"}, "{1:l}{x,}A{,."},
      {"leading zeros", "{007:cn,}A,.", {"A"}, "{7:cn,}A,."},
      {"text after the end", "{}A,.{garbage", {"A"}, "{}A,."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report err;
    DictionaryPtr d = Decode(c.text, err);
    ASSERT_TRUE(d) << err.Joined();
    EXPECT_EQ(DesignNames(d.get()), c.designs);
    EXPECT_EQ(Encode(d.get()), c.reencoded);
  }
  Report err;
  // A design without items has no widest member to take its alignment from, so alignment and both
  // sizes are 0.
  DictionaryPtr d = Decode("{}A,.", err);
  EXPECT_EQ(d->first->alignment, 0);
  EXPECT_EQ(d->first->hostSize, 0);
  EXPECT_EQ(d->first->fileSize, 0);
  EXPECT_EQ(d->changed, 1);  // merges set it; loaders clear it
  // The decoder's name buffer grows to 32 bytes, then doubles.
  EXPECT_EQ(d->nameBufferSize, 32);
  DictionaryPtr longName = Decode("{1:l" + std::string(100, 'n') + ",}A,.", err);
  ASSERT_TRUE(longName) << err.Joined();
  // A name of 100 characters does not fit in 32 or 64, so two doublings lead to 128.
  EXPECT_EQ(longName->nameBufferSize, 128);
  EXPECT_EQ(Rows(longName->first).front().name, std::string(100, 'n'));
  DictionaryPtr empty(kmif_DictionaryCreate(nullptr));
  // An empty dictionary still encodes to its full stop.
  EXPECT_EQ(kmif_DictionaryEncodedLength(empty.get(), nullptr), 1);
  // A null dictionary has length 0 and leaves no report, while a failed measurement returns 0 with
  // one. Callers who must tell them apart need err.
  EXPECT_EQ(kmif_DictionaryEncodedLength(nullptr, &err), 0);
  EXPECT_FALSE(err);
  // Encoding, unlike measuring, treats a null dictionary as an error.
  EXPECT_FALSE(kmif_DictionaryEncodeToString(nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DictionaryEncodeToString 2561 Args");
}

TEST(KmifText, PartialSuccessPrintsItsMessage) {
  // Must be installed before the decode, because the message of a partial success goes to the
  // dispatcher and not into err.
  PrintedReports printed;
  Report err;
  DictionaryPtr d = Decode("{1:la,}A,{1:lb,}B,", err);  // no final "."
  ASSERT_TRUE(d) << err.Joined();
  EXPECT_FALSE(err);
  EXPECT_EQ(DesignNames(d.get()), (std::vector<std::string>{"A", "B"}));
  ASSERT_GE(printed.Lines().size(), 2u);
  // The number after the report number is the severity. This line is the outer report; the next is
  // its cause, which met the zero at the end of the string where a brace or a full stop was due.
  EXPECT_EQ(printed.Lines()[0], "kmif_DictionaryDecode 3297 0 kmif_DecodeDesign failed");
  EXPECT_EQ(printed.Lines()[1], "kmif_DecodeDesign 3418 2 Illegal object definition; start char = ?, 0x00");

  // Without a design read the same text fails.
  DictionaryPtr none = Decode("{1:la,}A", err);
  // The text ends before the comma that would close the name A, so no design is complete and there
  // is nothing to return.
  EXPECT_FALSE(none);
  EXPECT_EQ(err.Lines().front(), "kmif_DictionaryDecodeFromString 3132 kmif_DictionaryDecode failed");
  // The number differs from the 3297 above: total failure and partial success are reported from
  // two places.
  EXPECT_TRUE(err.Has("kmif_DictionaryDecode 3289 kmif_DecodeDesign failed")) << err.Joined();
}

TEST(KmifText, BuiltInDesignsOverrideTheirText) {
  Report err;
  // Both texts for Kmif_String are well formed but wrong, one as an entry and one inline, so a
  // design taken from the text would show up in the rows.
  DictionaryPtr d = Decode("{1:lbogus,}Kmif_String,{1:x{1:dz,}Kmif_String,s,}User,.", err);
  ASSERT_TRUE(d) << err.Joined();
  ASSERT_EQ(DesignNames(d.get()), (std::vector<std::string>{"Kmif_String", "User"}));
  // The built-in item is a counted pointer: 16 bytes in memory on a 64-bit host and 8 in the file.
  // The bogus long would give 4 and 4.
  EXPECT_EQ(Rows(d->first), (std::vector<ItemRow>{{"string", 0, 16, 0, 8, 0}}));
  EXPECT_EQ(d->first->items->type, KMIF_CHAR);
  // An inline design takes the built-in one too.
  EXPECT_EQ(Rows(d->last->items->design), (std::vector<ItemRow>{{"string", 0, 16, 0, 8, 0}}));
  // User is laid out around the built-in design; with the double z from its text it would be 8
  // bytes.
  EXPECT_EQ(d->last->hostSize, 16);
}

TEST(KmifText, DecodingIntoADictionaryKeepsItsDesigns) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  KMIF_DESIGN *a = kmif_DesignCreate(d.get(), KTXT_T("A"), nullptr, KMIF_DOUBLE, KTXT_T("kept"), 0);
  ASSERT_TRUE(a);
  // A failing text after one good design still adds that design.
  PrintedReports printed;
  // A is already in d with other items, B is new, and C fails on the unknown letter q after both
  // have been read.
  const std::string text = "{1:lnew,}A,{1:lb,}B,{1:qz,}C,.";
  Report err;
  char path[] = "/tmp/mif_text_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used for its unique name. The descriptor is closed, as the file is opened again by
  // path below.
  close(fd);
  // The stream is a temporary and closes at the end of this statement, so the text is in the file
  // before kfio_Open reads it.
  std::ofstream(path, std::ios::binary) << text;
  _kfio_FdRec *handle = kfio_Open(T(path).c_str(), KTXT_T("rb"), &err);
  ASSERT_TRUE(handle) << err.Joined();
  // Success returns the dictionary that was passed in, so the result must not go into a second
  // DictionaryPtr.
  EXPECT_EQ(kmif_DecodeDictionary(handle, d.get(), &err), d.get());
  kfio_Close(handle, nullptr);
  unlink(path);
  EXPECT_EQ(DesignNames(d.get()), (std::vector<std::string>{"A", "B"}));
  // Same pointer and same items: the A of the text was dropped, and pointers taken before the
  // decode remain valid.
  EXPECT_EQ(kmif_DictionarySearchByName(d.get(), KTXT_T("A"), nullptr), a);
  EXPECT_EQ(Rows(a), (std::vector<ItemRow>{{"kept", 0, 8, 0, 8, 1}}));
  EXPECT_FALSE(printed.Lines().empty());
}

// After a handle decode the next read returns the byte after ".", wherever
// the text ends within the reader's 1024-byte blocks.
TEST(KmifText, HandleDecodeGivesBackReadAhead) {
  // The text is pad + 9 characters long. Counted from where decoding starts, 1010 gives 1019, five
  // short of the first block's end; 1023 gives 1032, eight into the second block; 3000 gives 3009,
  // inside the third. Pad 0 also covers an empty item name.
  for (size_t pad : {0u, 10u, 1010u, 1023u, 3000u}) {
    SCOPED_TRACE(pad);
    std::string text = "{1:l" + std::string(pad, 'n') + ",}A,.";
    const std::string prefix = "HEAD";
    char path[] = "/tmp/mif_text_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The 2000 bytes after Z make sure that the reader has taken more than the text and has
    // something to give back.
    std::ofstream(path, std::ios::binary) << prefix << text << "Z" << std::string(2000, 'y');
    Report err;
    _kfio_FdRec *handle = kfio_Open(T(path).c_str(), KTXT_T("rb"), &err);
    ASSERT_TRUE(handle) << err.Joined();
    // Decoding starts behind HEAD, so a position restored relative to the start of the file would
    // be four bytes off.
    kfio_Seek(handle, static_cast<int32_t>(prefix.size()), 0, nullptr);
    DictionaryPtr d(kmif_DecodeDictionary(handle, nullptr, &err));
    ASSERT_TRUE(d) << err.Joined();
    // With pad 10 this is 4 + 19 = 23, the place of the Z.
    EXPECT_EQ(kfio_Tell(handle, nullptr), static_cast<int32_t>(prefix.size() + text.size()));
    char next = 0;
    EXPECT_EQ(kfio_ReadSeq(handle, &next, 1, nullptr), 1);
    EXPECT_EQ(next, 'Z');
    kfio_Close(handle, nullptr);
    unlink(path);
  }
}

TEST(KmifText, EncodeToHandleWritesTheText) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  ASSERT_TRUE(kmif_DesignCreate(d.get(), KTXT_T("A"), nullptr, KMIF_LONG | KMIF_POINTER, KTXT_T("x"), 0));
  char path[] = "/tmp/mif_text_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  Report err;
  _kfio_FdRec *handle = kfio_Open(T(path).c_str(), KTXT_T("w+b"), &err);
  ASSERT_TRUE(handle) << err.Joined();
  // Two bytes stand before the text, to show that encoding writes at the current position and that
  // they are not part of the returned 11.
  kfio_WriteSeq(handle, "ab", 2, nullptr);
  EXPECT_EQ(kmif_EncodeDictionary(handle, d.get(), &err), 11);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(d->changed, 0);
  // Closed before the file is read through a second stream, so that buffered bytes are on disk.
  kfio_Close(handle, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "ab{1:*lx,}A,.");
  unlink(path);
  // A failure returns -1 here, where the length function returns 0.
  EXPECT_EQ(kmif_EncodeDictionary(nullptr, d.get(), &err), -1);
  EXPECT_EQ(err.Root(), "kmif_EncodeDictionary 2639 Args");
}

// The encoder refuses what the decoder would refuse.
TEST(KmifText, EncoderRefusesUnreadableNames) {
  struct Case {
    const char *name;
    DesignPtr design;
    std::string root;
  };
  // Built by hand, since the name needs a code above 127 and its own terminator.
  const Ktxt_TChar nonAscii[] = {'n', static_cast<Ktxt_TChar>(0xE9), 0};
  std::vector<Case> cases;
  // DesignPtr can be moved but not copied, so the cases are pushed one at a time; an initializer
  // list would have to copy them.
  cases.push_back({"comma in design name",
                   DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("a,b"), nullptr, KMIF_LONG, KTXT_T("x"), 0)),
                   "kmif_EncodeDesign 2783 Illegal design name"});
  cases.push_back({"control character in item name",
                   DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("A"), nullptr, KMIF_LONG, KTXT_T("x\ty"), 0)),
                   "kmif_EncodeItem 2838 Illegal item name"});
  cases.push_back({"non-ASCII item name",
                   DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("A"), nullptr, KMIF_LONG, nonAscii, 0)),
                   "kmif_EncodeItem 2838 Illegal item name"});
  cases.push_back({"comma in enumeration name",
                   DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("A"), nullptr, KMIF_ENUM, KTXT_T("e"), KTXT_T("P,Q"),
                                               static_cast<const Ktxt_TChar *>(nullptr), 0)),
                   "kmif_EncodeItem 2839 Illegal enumeration name"});
  // Inline nesting deeper than the decoder takes.
  DesignPtr deep(kmif_DesignCreate(nullptr, KTXT_T("D"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  // Each round wraps the last design in another one. The new design is created before reset
  // deletes the old, which works because it keeps a copy of what it nests. After 65 rounds there
  // is one inline level more than the decoder accepts.
  for (int i = 0; i < 65; ++i)
    deep.reset(kmif_DesignCreate(nullptr, KTXT_T("D"), nullptr, KMIF_NESTED, KTXT_T("n"), deep.get(), 0));
  cases.push_back({"nesting too deep", std::move(deep), "kmif_EncodeDesign 2786 Nesting too deep"});
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.design);
    DictionaryPtr d(kmif_DictionaryCreate(nullptr));
    // The dictionary accepts such designs; the encoder is the one that refuses them.
    ASSERT_TRUE(kmif_DictionaryAddDesign(d.get(), c.design.get(), nullptr));
    Report err;
    EXPECT_FALSE(kmif_DictionaryEncodeToString(d.get(), &err));
    EXPECT_EQ(err.Root(), c.root) << err.Joined();
    // The string encoder measures first, so a bad name stops it in the length pass, before a text
    // is made.
    EXPECT_EQ(err.Lines().front(), "kmif_DictionaryEncodeToString 2564 kmif_DictionaryEncodedLength failed");
    EXPECT_EQ(kmif_DictionaryEncodedLength(d.get(), &err), 0);
    EXPECT_EQ(err.Lines().front(), "kmif_DictionaryEncodedLength 2681 DictionaryEncode fail");
    // A failed encoding must not pass for a saved one, so the flag set by the add is still there.
    EXPECT_EQ(d->changed, 1);
  }
}

// Builds a design with depth inline levels around a plain one. Nested(0) is {1:lv,}N, and
// Nested(1) is {1:x{1:lv,}N,n,}N, with the comma after the last N. The caller appends the full
// stop.
std::string Nested(int depth) {
  std::string s = "{1:lv,}N,";
  for (int i = 0; i < depth; ++i) s = std::string("{1:x").append(s).append("n,}N,");
  return s;
}

// Each decoding failure, reached by a small text: the outermost report of
// the decode, and the root cause.
TEST(KmifText, DecodingErrorsByCraftedText) {
  struct Case {
    const char *name;
    std::string text;
    std::string root;
    std::string via;  // a report between, or empty
  };
  // Some neighbours differ in a single point. 2147483648 is one too many for a signed 32-bit
  // count; 2147483647 can be read, but that many longs of 4 bytes overflow the size. B in
  // {1:oB,b,} is defined too late to be found. A full stop may stand between designs but not where
  // an inline design must begin. The two-byte letter after A is refused at its first byte, 0xc3.
  const Case cases[] = {
      {"empty text", "", "kmif_DecodeDesign 3418 Illegal object definition; start char = ?, 0x00", ""},
      {"bad start", "x", "kmif_DecodeDesign 3418 Illegal object definition; start char = x, 0x78",
       "kmif_DictionaryDecode 3289 kmif_DecodeDesign failed"},
      {"non-numeric count", "{1a:lx,}A,.", "kmif_DecodeCount 3948 Non-numeric character a (0x61) for count",
       "kmif_DecodeItem 3475 kmif_DecodeItemCount failed"},
      {"count beyond 32 bits", "{2147483648:lx,}A,.", "kmif_DecodeCount 3949 Count too large", ""},
      {"largest count", "{2147483647:lx,}A,.", "SetSizes 1920 Design too large",
       "kmif_DecodeDesign 3395 SetSizes failed"},
      {"unknown letter", "{1:qx,}A,.", "kmif_DecodeItem 3520 Unknown item letter q (0x71)",
       "kmif_DecodeDesign 3380 kmif_DecodeItem failed"},
      {"unknown letter after marker", "{1:p!x,}A,.", "kmif_DecodeItem 3520 Unknown item letter ! (0x21)", ""},
      {"non-numeric enum count", "{1:e2x:", "kmif_DecodeEnumCount 3911 Non-numeric character x (0x78) for count",
       "kmif_DecodeItem 3679 kmif_DecodeEnumCount failed"},
      {"too many enumeration names", "{1:e40000:", "kmif_DecodeEnumCount 3912 Count too large", ""},
      {"non-printable in name", "{1:lx\x01y,}A,.", "kmif_DecodeName 3870 Non-printable character ? (0x01) for name",
       "kmif_DecodeItem 3809 kmif_DecodeName failed"},
      {"non-ASCII design name", "{}A\xC3\xA9,.", "kmif_DecodeName 3870 Non-printable character ? (0xc3) for name",
       "kmif_DecodeDesign 3401 kmif_DecodeName failed"},
      {"bad enumeration name", "{1:e1:\x02", "kmif_DecodeName 3870 Non-printable character ? (0x02) for name",
       "kmif_DecodeItem 3695 kmif_DecodeName failed"},
      {"name runs into the end", "{1:lname", "kmif_DecodeName 3870 Non-printable character ? (0x00) for name", ""},
      {"design named before it is defined", "{1:oB,b,}A,{}B,.", "kmif_DesignCopy 1 Invalid source design",
       "kmif_DecodeItem 3733 kmif_DesignCopy failed"},
      {"bad design name after o", "{1:oB\x7F", "kmif_DecodeName 3870 Non-printable character ? (0x7f) for name",
       "kmif_DecodeItem 3708 kmif_DecodeName failed"},
      {"end marker inside an inline design", "{1:x.",
       "kmif_DecodeDesign 3418 Illegal object definition; start char = ., 0x2e",
       "kmif_DecodeItem 3746 kmif_DecodeDesign failed"},
      {"inline nesting too deep", Nested(65) + ".", "kmif_DecodeItem 3750 Nesting too deep", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report err;
    DictionaryPtr d = Decode(c.text, err);
    // No text here completes a design before its error; otherwise the result would be a partial
    // success and not null.
    EXPECT_FALSE(d);
    EXPECT_EQ(err.Lines().front(), "kmif_DictionaryDecodeFromString 3132 kmif_DictionaryDecode failed");
    EXPECT_TRUE(err.Has("kmif_DictionaryDecode 3289 kmif_DecodeDesign failed")) << err.Joined();
    EXPECT_EQ(err.Root(), c.root) << err.Joined();
    // An empty via means that the case has no extra report to look for.
    if (!c.via.empty()) {
      EXPECT_TRUE(err.Has(c.via)) << err.Joined();
    }
  }
  // The deepest nesting that the encoder writes is read back.
  Report err;
  // 64 inline levels are the limit and 65 failed above, as they do in the encoder. The levels
  // share the name N, so the dictionary holds one design, the outermost, and gives back the same
  // text.
  DictionaryPtr deepest = Decode(Nested(64) + ".", err);
  ASSERT_TRUE(deepest) << err.Joined();
  EXPECT_EQ(Encode(deepest.get()), Nested(64) + ".");

  EXPECT_FALSE(kmif_DictionaryDecodeFromString(nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DictionaryDecodeFromString 3115 Missing dictionary string");
}

// A file that ends early fails at the reader, whichever read meets the end.
TEST(KmifText, FileEndingEarlyFailsAtTheReader) {
  struct Case {
    std::string text;
    std::string site;  // the read that met the end
  };
  // Each text stops where a different part of the decoder wants its next character: the start of a
  // design, the count, the type letter, the letter after a marker, the number of enumeration names
  // and a name.
  const Case cases[] = {
      {"", "kmif_DecodeDesign 3350 readFunc failed"},         {"{1", "kmif_DecodeCount 3935 readFunc failed"},
      {"{1:", "kmif_DecodeItem 3496 readFunc failed"},        {"{1:p", "kmif_DecodeItem 3511 readFunc failed"},
      {"{1:e2", "kmif_DecodeEnumCount 3904 readFunc failed"}, {"{1:lx,}A", "kmif_DecodeName 3837 readFunc failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char path[] = "/tmp/mif_text_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The file has no terminating zero. A string decode meets that zero and complains about a
    // character, while here the read itself fails.
    std::ofstream(path, std::ios::binary) << c.text;
    Report err;
    _kfio_FdRec *handle = kfio_Open(T(path).c_str(), KTXT_T("rb"), &err);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(kmif_DecodeDictionary(handle, nullptr, &err));
    EXPECT_EQ(err.Lines().front(), "kmif_DecodeDictionary 3236 kmif_DictionaryDecode failed");
    EXPECT_TRUE(err.Has(c.site)) << err.Joined();
    // The root is the same in all six cases; the site checked above is what tells them apart.
    EXPECT_EQ(err.Root(), "moreEfficientDictionaryReader 3174 End of file reached reading dictionary");
    kfio_Close(handle, nullptr);
    unlink(path);
  }
  Report err;
  // A null handle is refused before a reader is set up, with a report of its own.
  EXPECT_FALSE(kmif_DecodeDictionary(nullptr, nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DecodeDictionary 3230 Args");
}

}  // namespace
