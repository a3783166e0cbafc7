// Dictionaries: search, merge order (nested designs first), same-name adds,
// the changed flag, protected holders under concurrent creation, and the
// package dictionary.
#include "mif_test_support.h"

#include <atomic>
#include <thread>

namespace {

using namespace mif_test;

TEST(KmifDictionary, MergePutsNestedDesignsFirst) {
  // A built-in design, held by a plain pointer because the test does not own it.
  KMIF_DESIGN *string = Kmif_String_Design(nullptr);
  ASSERT_TRUE(string);
  DesignPtr object(kmif_DesignCreate(nullptr, KTXT_T("Kmif_MIFObject"), nullptr, KMIF_NESTED, KTXT_T("type"), string,
                                     KMIF_NESTED, KTXT_T("MIFDictionary"), string, KMIF_UCHAR | KMIF_COUNTED_POINTER,
                                     KTXT_T("MIFObject"), 0));
  ASSERT_TRUE(object);
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  Report err;
  KMIF_DESIGN *added = kmif_DictionaryAddDesign(d.get(), object.get(), &err);
  ASSERT_TRUE(added) << err.Joined();
  // The dictionary stores a copy, so object still belongs to its DesignPtr and the two are freed
  // separately.
  EXPECT_NE(added, object.get());
  EXPECT_EQ(added, d->last);
  // Kmif_String is nested twice but listed once, ahead of the design that needs it.
  EXPECT_EQ(DesignNames(d.get()), (std::vector<std::string>{"Kmif_String", "Kmif_MIFObject"}));
  // Both directions of the list are checked, because inserting in front of a design has to set
  // previous as well as next.
  EXPECT_EQ(d->first->previous, nullptr);
  EXPECT_EQ(d->first->next, d->last);
  EXPECT_EQ(d->last->previous, d->first);
}

// A nests B and C by name, and C nests B too: B must come before C.
TEST(KmifDictionary, DesignNamedByAnotherComesBeforeIt) {
  DictionaryPtr source(kmif_DictionaryCreate(nullptr));
  // B enters source before C and A refer to it, and C before A, so that each name can be found
  // there.
  ASSERT_TRUE(kmif_DesignCreate(source.get(), KTXT_T("B"), nullptr, KMIF_LONG, KTXT_T("b"), 0));
  ASSERT_TRUE(kmif_DesignCreate(source.get(), KTXT_T("C"), nullptr, KMIF_NESTED_BY_NAME, KTXT_T("c"), KTXT_T("B"), 0));
  DesignPtr a(kmif_DesignCreate(source.get(), KTXT_T("A"), nullptr, KMIF_NESTED_BY_NAME, KTXT_T("b"), KTXT_T("B"),
                                KMIF_NESTED_BY_NAME, KTXT_T("c"), KTXT_T("C"), 0));
  ASSERT_TRUE(a);
  // The copy carries B and C with it, which is how they reach d although d has no link to source.
  // release gives the pointer up without deleting; otherwise a and source would both free the
  // design.
  DesignPtr aCopy(kmif_DesignCopy(a.release(), nullptr));  // a belongs to source; work on a copy
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  ASSERT_TRUE(kmif_DictionaryAddDesign(d.get(), aCopy.get(), nullptr));
  EXPECT_EQ(DesignNames(d.get()), (std::vector<std::string>{"B", "C", "A"}));
  // And the text reads back.
  const std::string text = Encode(d.get());
  // The decoder looks up an o item among the designs it has already read, so this order is what
  // makes the text readable. With A in front, its oB would find nothing.
  EXPECT_EQ(text, "{1:lb,}B,{1:oB,c,}C,{1:oB,b,1:oC,c,}A,.");
  Report err;
  DictionaryPtr back(kmif_DictionaryDecodeFromString(T(text).c_str(), &err));
  ASSERT_TRUE(back) << err.Joined();
  EXPECT_EQ(DesignNames(back.get()), (std::vector<std::string>{"B", "C", "A"}));
}

TEST(KmifDictionary, SameNameAddChangesNothing) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  EXPECT_EQ(d->changed, 0);
  KMIF_DESIGN *first = kmif_DesignCreate(d.get(), KTXT_T("A"), nullptr, KMIF_LONG, KTXT_T("x"), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(d->changed, 1);
  // Cleared by hand, so that a later 1 could come just from the two adds that follow.
  d->changed = 0;
  // kmif_DesignCreate with the dictionary returns the existing design.
  KMIF_DESIGN *second =
      kmif_DesignCreate(d.get(), KTXT_T("A"), nullptr, KMIF_DOUBLE, KTXT_T("y"), KMIF_CHAR, KTXT_T("z"), 0);
  // The name alone decides. The double y and the char z are dropped and the caller gets the design
  // with the long x.
  EXPECT_EQ(second, first);
  DesignPtr other(kmif_DesignCreate(nullptr, KTXT_T("A"), nullptr, KMIF_SHORT, KTXT_T("q"), 0));
  // Nothing is taken over from other, which stays with its DesignPtr.
  EXPECT_EQ(kmif_DictionaryAddDesign(d.get(), other.get(), nullptr), first);
  EXPECT_EQ(d->changed, 0);
  EXPECT_EQ(DesignNames(d.get()), (std::vector<std::string>{"A"}));
  // The row still shows the 4-byte long of the first creation.
  EXPECT_EQ(Rows(first), (std::vector<ItemRow>{{"x", 0, 4, 0, 4, 1}}));
}

TEST(KmifDictionary, ChangedFlagFollowsAddsAndEncodings) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  ASSERT_TRUE(kmif_DesignCreate(d.get(), KTXT_T("A"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  EXPECT_EQ(d->changed, 1);
  Report err;
  // The length counts the final stop but no terminator. Measuring is enough to clear the flag,
  // even though no text is handed out.
  EXPECT_EQ(kmif_DictionaryEncodedLength(d.get(), &err), 10);  // {1:lx,}A,.
  EXPECT_EQ(d->changed, 0);
  ASSERT_TRUE(kmif_DesignCreate(d.get(), KTXT_T("B"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  EXPECT_EQ(d->changed, 1);
  TextPtr text(kmif_DictionaryEncodeToString(d.get(), &err));
  ASSERT_TRUE(text);
  EXPECT_EQ(d->changed, 0);
  // A failed encoding leaves the flag set.
  ASSERT_TRUE(kmif_DesignCreate(d.get(), KTXT_T("bad,name"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  EXPECT_EQ(d->changed, 1);
  // kmif_DesignCreate accepts a comma in a name, but in the text a comma ends a name, so the
  // refusal comes at encoding.
  EXPECT_FALSE(kmif_DictionaryEncodeToString(d.get(), &err));
  EXPECT_EQ(d->changed, 1);
}

TEST(KmifDictionary, SearchArgumentsAndMisses) {
  DictionaryPtr d(kmif_DictionaryCreate(nullptr));
  Report err;
  // A miss is an ordinary result: null without a report. A null argument also gives null but
  // leaves a report, so err is what tells the two apart.
  EXPECT_FALSE(kmif_DictionarySearchByName(d.get(), KTXT_T("A"), &err));
  EXPECT_FALSE(err);
  // The report names kmif_DictionarySearchByName, so this is a second name for the same search.
  // kmif_AddDesignToDictionary below likewise reports as kmif_DictionaryAddDesign.
  EXPECT_FALSE(kmif_FindDesignByName(nullptr, KTXT_T("A"), &err));
  EXPECT_EQ(err.Root(), "kmif_DictionarySearchByName 2417 NULL dictionary pointer");
  EXPECT_FALSE(kmif_DictionarySearchByName(d.get(), nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DictionarySearchByName 2422 NULL name");
  EXPECT_FALSE(kmif_AddDesignToDictionary(nullptr, nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DictionaryAddDesign 2196 Dictionary pointer is NULL");
  EXPECT_FALSE(kmif_DictionaryAddDesign(d.get(), nullptr, &err));
  // Lines runs from the outermost report to the root cause, so the caller's line stands before
  // that of the helper that found the null design.
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kmif_DictionaryAddDesign 2206 DesignPrepend failure NULL",
                                                   "DesignPrependIfUnique 2297 Input Design is NULL"}));
  // Names compare exactly.
  ASSERT_TRUE(kmif_DesignCreate(d.get(), KTXT_T("Abc"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  // Neither another case nor a mere prefix counts as a match.
  EXPECT_FALSE(kmif_DictionarySearchByName(d.get(), KTXT_T("abc"), nullptr));
  EXPECT_FALSE(kmif_DictionarySearchByName(d.get(), KTXT_T("Ab"), nullptr));
  EXPECT_TRUE(kmif_DictionarySearchByName(d.get(), KTXT_T("Abc"), nullptr));
  EXPECT_EQ(kmif_DictionaryDelete(nullptr, &err), 0);
}

// Holders whose mutexes are made and freed by the test, so that a fresh
// pair serves every repetition.
struct Holders {
  // The mutexes must exist before a holder is passed to a protected call.
  Holders() {
    kthr_MutexCreate(&dictionary.mutex);
    kthr_MutexCreate(&design.mutex);
  }
  ~Holders() {
    // Destroying the dictionary also frees the design that the design holder points to, so that
    // one gets no delete of its own. The mutexes go afterwards.
    kmif_DictionaryDestroy(dictionary.dictionary);
    kthr_MutexDestroy(&dictionary.mutex);
    kthr_MutexDestroy(&design.mutex);
  }
  // Both holders start out empty; the protected calls put the dictionary and the design in place
  // when they are first needed.
  _kmif_Dictionary_P dictionary{KTHR_MUTEX_NOT_CREATED, nullptr};
  _kmif_Design_P design{KTHR_MUTEX_NOT_CREATED, nullptr};
};

TEST(KmifProtected, SixteenThreadsMakeOneDesign) {
  Holders h;
  std::atomic<int> ready{0};
  std::vector<KMIF_DESIGN *> seen(16, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int t = 0; t < 16; ++t) {
    // t is captured by value because the loop goes on changing it while threads start. The rest is
    // shared by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      // A thread counts itself in and then spins until all 16 have arrived. Without this the first
      // could finish before the last starts, and the creations would hardly overlap.
      ready.fetch_add(1);
      while (ready.load() < 16) std::this_thread::yield();
      // The report pointer is local to the thread, so the callers share no error chain.
      Kerr_ErrorReport *err = nullptr;
      kmif_DesignCreateProtected(&h.dictionary, &h.design, KTXT_T("Shared"), &err, KMIF_LONG, KTXT_T("a"),
                                 KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("b"), 8, 0);
      kerr_DeleteErrorReportEx(&err);
      // A thread writes just its own element, so the vector needs no lock.
      seen[t] = h.design.design;
    });
  }
  // The results are read after the joins, when no thread can still write them.
  for (auto &t : threads) t.join();
  ASSERT_TRUE(h.design.design);
  // One shared pointer means that one creation won and the other callers were given its design.
  for (KMIF_DESIGN *d : seen) EXPECT_EQ(d, h.design.design);
  // A single entry shows that the losers of the race added no second design.
  EXPECT_EQ(DesignNames(h.dictionary.dictionary), (std::vector<std::string>{"Shared"}));
  Report err;
  TextPtr text(kmif_Dictionary_PEncodeToString(&h.dictionary, &err));
  ASSERT_TRUE(text) << err.Joined();
  EXPECT_EQ(Narrow(text.get()), "{1:la,8:cb,}Shared,.");
}

TEST(KmifProtected, HolderAddAndFetch) {
  Holders h;
  Report err;
  // The holder has no dictionary yet. That counts as a miss and not as an error.
  EXPECT_FALSE(kmif_Dictionary_PFetchDesign(&h.dictionary, KTXT_T("A"), &err));
  EXPECT_FALSE(err);
  DesignPtr a(kmif_DesignCreate(nullptr, KTXT_T("A"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  kmif_Dictionary_PAddDesign(&h.dictionary, a.get(), &err);
  EXPECT_FALSE(err) << err.Joined();
  KMIF_DESIGN *fetched = kmif_Dictionary_PFetchDesign(&h.dictionary, KTXT_T("A"), &err);
  ASSERT_TRUE(fetched);
  // The holder keeps a copy, as an unprotected dictionary does, so a stays with the test.
  EXPECT_NE(fetched, a.get());
  EXPECT_FALSE(kmif_Dictionary_PFetchDesign(&h.dictionary, nullptr, &err));
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"DesignFetch 10157 DesignFetch failed!",
                                                   "kmif_DictionarySearchByName 2422 NULL name"}));
  // A failed creation leaves the design holder empty.
  kmif_DesignCreateProtected(&h.dictionary, &h.design, KTXT_T("Bad"), &err, 99, KTXT_T("x"), 0);
  // Type code 99 is rejected while the items are read, so nothing was stored in the holder.
  EXPECT_EQ(h.design.design, nullptr);
  EXPECT_TRUE(err.Has("kmif_DesignCreateProtected 1460 kmif_DesignCreateVAPtr failed")) << err.Joined();
}

TEST(KmifProtected, ClassFormFreesItsDictionary) {
  auto holder = std::make_unique<KmifDictionaryP>();
  holder->mutex = KTHR_MUTEX_NOT_CREATED;  // the test makes and frees its mutex
  kthr_MutexCreate(&holder->mutex);
  DesignPtr a(kmif_DesignCreate(nullptr, KTXT_T("A"), nullptr, KMIF_LONG, KTXT_T("x"), 0));
  kmif_Dictionary_PAddDesign(holder.get(), a.get(), nullptr);
  // The first add created the dictionary inside the holder.
  ASSERT_TRUE(holder->dictionary);
  // The test made this mutex, so it frees it itself; the holder's destructor is left with the
  // dictionary.
  kthr_MutexDestroy(&holder->mutex);
  holder.reset();  // the leak checker of the sanitizer build sees the rest
}

// kmif_DesignCreateX also puts the design into the package dictionary, which
// the text decoder consults for designs found by name.
TEST(KmifPackage, CreateXDesignsReachTheDecoder) {
  Report err;
  DesignPtr x(kmif_DesignCreateX(nullptr, KTXT_T("MifTestPackaged"), &err, KMIF_DOUBLE, KTXT_T("v"), 0));
  ASSERT_TRUE(x) << err.Joined();
  // The text uses MifTestPackaged without defining it. A name unknown to the package would make
  // this decode fail, as the forward reference in the text tests does.
  DictionaryPtr d(kmif_DictionaryDecodeFromString(KTXT_T("{1:oMifTestPackaged,p,}User,."), &err));
  ASSERT_TRUE(d) << err.Joined();
  // The packaged design is merged into the result ahead of its user, so d is complete by itself.
  EXPECT_EQ(DesignNames(d.get()), (std::vector<std::string>{"MifTestPackaged", "User"}));
  // User holds one packaged record, a single double of 8 bytes.
  EXPECT_EQ(d->last->hostSize, 8);
  // A design named like a packaged one is replaced by the package's.
  DictionaryPtr o(kmif_DictionaryDecodeFromString(KTXT_T("{1:lq,}MifTestPackaged,."), &err));
  ASSERT_TRUE(o) << err.Joined();
  // The row has the double v in place of the long q from the text.
  EXPECT_EQ(Rows(o->first), (std::vector<ItemRow>{{"v", 0, 8, 0, 8, 1}}));
}

}  // namespace
