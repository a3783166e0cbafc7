// Sixteen threads at once: codes for equal and distinct records, CRSs from
// records, resolving codes and listing one factory object's catalogue.
#include "crsfactory_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

using namespace crsfactory_test;

TEST(CRSFactoryThreads, SixteenThreadsGetOneCodePerEqualRecordAndNoGaps) {
  constexpr int kThreads = 16;
  constexpr int kShared = 6;     // equal records every thread uses
  constexpr int kDistinct = 12;  // records of one thread only
  kprj::CRSFactory &factory = Factory();
  kprj::CRSFactory listed;  // one object for every thread, read for the first time by them

  using Holder = std::shared_ptr<ProjectionHolder>;
  auto fresh = [] { return std::make_shared<ProjectionHolder>(FreshTM().Release()); };
  std::vector<Holder> shared;
  shared.reserve(kShared);
  for (int i = 0; i < kShared; ++i) shared.push_back(fresh());
  std::vector<std::vector<Holder>> distinct(kThreads);
  for (auto &mine : distinct)
    for (int i = 0; i < kDistinct; ++i) mine.push_back(fresh());
  // Codes and CRSs of the shared records exist before the start, so the
  // numbers issued meanwhile are those of the distinct records alone.
  std::vector<std::u16string> sharedCodes;
  sharedCodes.reserve(shared.size());
  for (auto &p : shared) sharedCodes.push_back(factory.getTransientCode(p->GetData(), u"meters", nullptr, u"KPRJ"));
  for (auto &p : shared) {
    KtxtTextU units(u"meters");
    ElevationHolder none;
    factory.createCRS(*p, units, none);
  }
  ProjectionHolder before = FreshTM(), after = FreshTM();
  const long start = NumberOf(factory.getTransientCode(before.GetData(), u"", nullptr, u"KPRJ"));

  std::vector<std::vector<std::u16string>> seenShared(kThreads), seenDistinct(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kDistinct; ++round) {
          ProjectionHolder &p = *shared[(t + round) % kShared];
          seenShared[t].push_back(factory.getTransientCode(p.GetData(), u"meters", nullptr, u"KPRJ"));
          KtxtTextU units(u"meters");
          ElevationHolder none;
          const auto crs = factory.createCRS(p, units, none);
          if (kprj::CoordinateReferenceSystem::getImplementation(crs.get())->code() != seenShared[t].back())
            failures[t] = "CRS code differs";
          if (!factory.createCoordinateReferenceSystem(sharedCodes[round % kShared])) failures[t] = "not resolved";
          seenDistinct[t].push_back(
              factory.getTransientCode(distinct[t][round]->GetData(), u"meters", nullptr, u"KPRJ"));
          listed.getCategoryTitles();
          listed.getProjectedItemNames(u"Test Library");
          factory.findStandardCode(seenShared[t].back());
        }
      } catch (const std::exception &e) {
        failures[t] = e.what();
      }
    });
  for (auto &thread : threads) thread.join();
  const long end = NumberOf(factory.getTransientCode(after.GetData(), u"", nullptr, u"KPRJ"));

  for (const auto &failure : failures) EXPECT_EQ(failure, "");
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < kDistinct; ++round) EXPECT_EQ(seenShared[t][round], sharedCodes[(t + round) % kShared]);
  std::set<long> numbers;
  for (const auto &codes : seenDistinct)
    for (const auto &code : codes) numbers.insert(NumberOf(code));
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kDistinct));  // one code per record
  EXPECT_EQ(end - start - 1, kThreads * kDistinct);                      // and nothing in between
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(*numbers.begin(), start + 1);
  EXPECT_EQ(*numbers.rbegin(), end - 1);
  EXPECT_EQ(listed.getProjectedItemNames(u"Test Library").size(), 1u);
}
