// Threads, the thread registry and scheduling options.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "kthr.h"
#include "test_support.h"

using spindle_test::Gate;
using spindle_test::Settle;

namespace {

// State shared between a test and the thread it parks. It lives on the test's stack, so the test
// must open release and join the thread before the probe goes out of scope.
struct Probe {
  Gate release;
  // Ids start at 1, so a nonzero value also tells the test that the thread is running.
  std::atomic<int> selfId{0};
};

// Stores the id before waiting, so a test that sees selfId set knows the thread has started and
// stays alive until the gate opens.
void parkAndRecord(void *p) {
  auto *probe = static_cast<Probe *>(p);
  probe->selfId.store(kthr_ThreadSelf());
  probe->release.Wait();
}

// Checks exact steps of one: if started is 2, the foreign thread gets 3 on both calls and the
// later one 4. Another thread taking an id in between would break these sums.
TEST(KthrThreadIds, HandedOutInOrderAndKept) {
  EXPECT_EQ(spindle_test::g_mainThreadId, 1);
  EXPECT_EQ(kthr_ThreadSelf(), 1);

  Probe probe;
  const int started = kthr_ThreadCreate(parkAndRecord, &probe, 0);
  ASSERT_GT(started, 1);
  int foreignFirst = 0, foreignAgain = 0;
  std::thread([&] {
    foreignFirst = kthr_ThreadSelf();
    foreignAgain = kthr_ThreadSelf();
  }).join();
  // The parked thread may not have called kthr_ThreadSelf yet, so this holds only if its id was
  // taken at creation, not on its first call.
  EXPECT_EQ(foreignFirst, started + 1);
  EXPECT_EQ(foreignAgain, foreignFirst);
  probe.release.Open();
  EXPECT_EQ(kthr_ThreadJoin(started), 0);
  EXPECT_EQ(probe.selfId.load(), started);

  int later = 0;
  std::thread([&] { later = kthr_ThreadSelf(); }).join();
  EXPECT_EQ(later, foreignFirst + 1) << "ids are never reused";
}

TEST(KthrThreadJoin, WaitsForTheEnd) {
  std::atomic<int> done{0};
  const int id = kthr_ThreadCreate(
      [](void *p) {
        // Delays the store so that a join returning too early would find done still 0.
        Settle();
        static_cast<std::atomic<int> *>(p)->store(1);
      },
      &done, 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(kthr_ThreadJoin(id), 0);
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(kthr_ThreadJoin(id), 0) << "an ended thread joins at once";
  EXPECT_EQ(kthr_ThreadJoin(987654), 0) << "unknown id";
}

TEST(KthrThreadJoin, SeveralJoinersAllReturn) {
  Gate release;
  const int id = kthr_ThreadCreate([](void *g) { static_cast<Gate *>(g)->Wait(); }, &release, 0);
  ASSERT_NE(id, 0);
  std::atomic<int> returned{0};
  std::thread a([&] { returned += kthr_ThreadJoin(id) == 0; });
  std::thread b([&] { returned += kthr_ThreadJoin(id) == 0; });
  // Time for both joiners to block; without it the count of 0 below would say little, as they
  // might not have begun.
  Settle();
  EXPECT_EQ(returned.load(), 0);
  release.Open();
  a.join();
  b.join();
  EXPECT_EQ(returned.load(), 2);
}

TEST(KthrThreadJoin, NoWaitForItselfOrThreadsNotStartedHere) {
  // Id 1 is the main thread, which runs this test and was not started by kthr_ThreadCreate, so the
  // call must refuse instead of waiting.
  EXPECT_EQ(kthr_ThreadJoin(1), -1);
  std::atomic<int> selfJoin{0};
  const int id = kthr_ThreadCreate(
      [](void *p) { static_cast<std::atomic<int> *>(p)->store(kthr_ThreadJoin(kthr_ThreadSelf())); }, &selfJoin, 0);
  ASSERT_NE(id, 0);
  // Waits for the thread's end, after which selfJoin can be read. Its start value 0 differs from
  // -1, so the check also shows that the inner call ran.
  EXPECT_EQ(kthr_ThreadJoin(id), 0);
  EXPECT_EQ(selfJoin.load(), -1);
}

TEST(KthrThreadCreate, UnjoinedThreadsAreReleased) {
  // Started and never joined: each thread detaches itself at its end, so
  // many of them leave nothing behind (the sanitizer builds would report
  // the leaked thread records otherwise).
  std::atomic<int> ran{0};
  // The threads write to ran on this stack frame and nothing joins them, so the spin after the
  // loop must see all 50 additions before the test may return.
  for (int i = 0; i < 50; ++i)
    ASSERT_NE(kthr_ThreadCreate([](void *p) { static_cast<std::atomic<int> *>(p)->fetch_add(1); }, &ran, 0), 0);
  while (ran.load() < 50) std::this_thread::yield();
}

// Scheduling as the Get codes see it on a parked thread.
struct Sched {
  int policy = 0;
  const char *policyText = nullptr;
  double higher = 0, lower = 0;
};

// Passes codes paired with the address for each answer, closed by 0. For an unknown id the fields
// keep their defaults, as GetAnswersFixedCodes checks with its untouched value.
Sched ReadSched(int id) {
  Sched s;
  kthr_ThreadSchedParamsGet(id, KTHR_OPTION_POLICY, &s.policy, KTHR_OPTION_POLICY_STRING, &s.policyText,
                            KTHR_OPTION_GET_NEXT_HIGHER_PRIORITY_LEVEL, &s.higher,
                            KTHR_OPTION_GET_NEXT_LOWER_PRIORITY_LEVEL, &s.lower, 0);
  return s;
}

// One way to start a thread and what must follow. With started false, only the id 0 and the
// warning are compared; the policy and level fields are not looked at.
struct OptionCase {
  const char *name;
  std::function<int(Kthr_ThreadFunc, void *)> start;
  bool started;
  int policy;
  double higher, lower;  // the levels next to the thread's level index
  const char *warning;   // expected in standard error, or empty
};

// The refused rows show that one bad option stops the creation: the id is 0 even though the
// message says the option is ignored.
const OptionCase kOptionCases[] = {
    {"empty_list_inherits_normal", [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, 0); }, true, 13,
     0.75, 0.25, ""},
    {"medium_is_normal", [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, 3, 0); }, true, 13, 0.75, 0.25,
     ""},
    {"highest_is_index_11",
     [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, KTHR_OPTION_PRIORITY_HIGHEST, 0); }, true, 13,
     0.75, 0.75, ""},
    {"time_critical_is_15",
     [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, KTHR_OPTION_PRIORITY_TIME_CRITICAL, 0); }, true,
     13, 1.75, 1.75, ""},
    {"idle_is_1", [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, KTHR_OPTION_PRIORITY_IDLE, 0); },
     true, 13, -1.25, -1.25, ""},
    {"high_class_moves_level_to_13",
     [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, KTHR_OPTION_POLICY_HI_ROUND_ROBIN, 0); }, true, 14,
     0.75, 0.25, ""},
    {"idle_class",
     [](Kthr_ThreadFunc f, void *a) {
       return kthr_ThreadCreate(f, a, KTHR_OPTION_POLICY_LO_ROUND_ROBIN, KTHR_OPTION_PRIORITY_LOWEST, 0);
     },
     true, 15, 0.25, 0.25, ""},
    {"affinity_and_sharing_accepted",
     [](Kthr_ThreadFunc f, void *a) {
       static const int cpus[] = {1};
       // The affinity code takes two arguments, a count and an array; the sharing code after it
       // takes none.
       return kthr_ThreadCreate(f, a, KTHR_OPTION_PROCESSOR_AFFINITY, 1, cpus,
                                KTHR_OPTION_PARTICIPATE_IN_SHARING_GLOBAL_MUTEXES, 0);
     },
     true, 13, 0.75, 0.25, ""},
    {"two_priorities",
     [](Kthr_ThreadFunc f, void *a) {
       return kthr_ThreadCreate(f, a, KTHR_OPTION_PRIORITY_HIGHEST, KTHR_OPTION_PRIORITY_LOWEST, 0);
     },
     false, 0, 0, 0,
     "WARNING in getNewSchedParams:  Option KTHR_OPTION_PRIORITY_LOWEST is ignored since\nit would override a "
     "previous priority change in options list"},
    {"two_policies",
     [](Kthr_ThreadFunc f, void *a) {
       return kthr_ThreadCreate(f, a, KTHR_OPTION_POLICY_ROUND_ROBIN, KTHR_OPTION_POLICY_HI_ROUND_ROBIN, 0);
     },
     false, 0, 0, 0,
     "Option KTHR_OPTION_POLICY_HI_ROUND_ROBIN is ignored since\nit would override a previous policy change"},
    {"fifo_unavailable", [](Kthr_ThreadFunc f, void *a) { return kthr_ThreadCreate(f, a, KTHR_OPTION_POLICY_FIFO, 0); },
     false, 0, 0, 0, "Policy -1 specified with KTHR_OPTION_POLICY_FIFO\nis unavailable:  ignored"},
    {"get_code_in_list",
     [](Kthr_ThreadFunc f, void *a) {
       // A refused code takes no argument: 3 is read as the next code.
       return kthr_ThreadCreate(f, a, KTHR_OPTION_POLICY, KTHR_OPTION_PRIORITY_MEDIUM, 0);
     },
     false, 0, 0, 0, "Invalid option specified in option list (KTHR_OPTION_POLICY):  ignored"},
};

TEST(KthrThreadCreate, SchedulingOptions) {
  for (const auto &c : kOptionCases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    // Capture covers the start alone and ends before the branch below, so no path leaves it open
    // for the next case.
    testing::internal::CaptureStderr();
    const int id = c.start(parkAndRecord, &probe);
    const std::string err = testing::internal::GetCapturedStderr();
    // No thread exists here, so probe can be dropped without opening its gate or joining.
    if (!c.started) {
      EXPECT_EQ(id, 0);
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
      continue;
    }
    ASSERT_NE(id, 0) << err;
    EXPECT_EQ(err, "");
    while (probe.selfId.load() == 0) std::this_thread::yield();
    // Read while the thread is parked: the spin above shows that it has started, and the closed
    // gate keeps it from ending.
    const Sched s = ReadSched(id);
    EXPECT_EQ(s.policy, c.policy);
    EXPECT_DOUBLE_EQ(s.higher, c.higher);
    EXPECT_DOUBLE_EQ(s.lower, c.lower);
    probe.release.Open();
    EXPECT_EQ(kthr_ThreadJoin(id), 0);
  }
}

TEST(KthrThreadCreate, AffinityGoesToTheNewThread) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = -1;
  for (int p = 0; p < CPU_SETSIZE && first < 0; ++p)
    if (CPU_ISSET(p, &mine)) first = p;
  // With one usable processor the creator's own mask already has a count of 1, so the checks on
  // the new thread's mask would prove nothing.
  if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "needs two usable processors";

  struct Seen {
    cpu_set_t set;
  } seen{};
  // The option counts processors from 1 while cpu_set_t counts from 0: with first = 0 the list
  // holds 1, and bit 0 is expected below.
  const int cpus[] = {first + 1};
  // Process id 0 makes sched_getaffinity report on the calling thread, here the new one. As seen
  // starts zeroed, a failed call would show as a count of 0.
  const int id =
      kthr_ThreadCreate([](void *p) { sched_getaffinity(0, sizeof(cpu_set_t), &static_cast<Seen *>(p)->set); }, &seen,
                        KTHR_OPTION_PROCESSOR_AFFINITY, 1, cpus, 0);
  ASSERT_NE(id, 0);
  ASSERT_EQ(kthr_ThreadJoin(id), 0);
  EXPECT_EQ(CPU_COUNT(&seen.set), 1);
  EXPECT_TRUE(CPU_ISSET(first, &seen.set));
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&after, &mine)) << "the creator's affinity changed";
}

TEST(KthrThreadSchedParams, GetAnswersFixedCodes) {
  int available13 = -1, available12 = -1, specific = -1, c19 = -1, c20 = -1, c21 = -1, processors = -1;
  testing::internal::CaptureStderr();
  // An availability code takes a policy number and an address. KTHR_OPTION_PRIORITY_MEDIUM is
  // refused without using up an argument, and reading goes on: the processor count behind it must
  // still arrive.
  EXPECT_EQ(kthr_ThreadSchedParamsGet(
                0, KTHR_OPTION_CHECK_POLICY_AVAILABILITY, 13, &available13, KTHR_OPTION_CHECK_POLICY_AVAILABILITY, 12,
                &available12, KTHR_OPTION_CHECK_POLICY_AVAILABILITY_THREAD_SPECIFIC, 13, &specific, 19, &c19, 20, &c20,
                21, &c21, KTHR_OPTION_PRIORITY_MEDIUM, KTHR_OPTION_GET_NUMBER_OF_PROCESSORS, &processors, 0),
            0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(available13, 1);
  EXPECT_EQ(available12, 0);
  EXPECT_EQ(specific, 0);
  EXPECT_EQ(c19, 0);
  EXPECT_EQ(c20, 1);
  EXPECT_EQ(c21, 20);
  EXPECT_EQ(processors, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_NE(err.find("WARNING in kthr_ThreadSchedParamsGet:  Invalid option specified in option list "
                     "(KTHR_OPTION_PRIORITY_MEDIUM):  ignored"),
            std::string::npos)
      << err;

  int untouched = 42;
  EXPECT_EQ(kthr_ThreadSchedParamsGet(987654, KTHR_OPTION_POLICY, &untouched, 0), 0);
  EXPECT_EQ(untouched, 42);
}

TEST(KthrThreadSchedParams, SetAppliesButEntryKeepsStartValues) {
  Probe probe;
  const int id = kthr_ThreadCreate(parkAndRecord, &probe, 0);
  ASSERT_NE(id, 0);
  while (probe.selfId.load() == 0) std::this_thread::yield();
  EXPECT_EQ(kthr_ThreadSchedParamsSet(id, KTHR_OPTION_PRIORITY_LOWEST, 0), 1);
  // Get answers with the values from creation, so the level above is still the 0.75 of a thread
  // started with an empty list, although Set returned 1.
  EXPECT_EQ(ReadSched(id).policy, 13);
  EXPECT_DOUBLE_EQ(ReadSched(id).higher, 0.75);

  testing::internal::CaptureStderr();
  EXPECT_EQ(kthr_ThreadSchedParamsSet(id, KTHR_OPTION_POLICY_FIFO, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING in kthr_ThreadSchedParamsSet:  An inconsistency was found with the scheduling "
                     "parameters"),
            std::string::npos)
      << err;
  EXPECT_EQ(kthr_ThreadSchedParamsSet(987654, KTHR_OPTION_PRIORITY_LOWEST, 0), 0);
  probe.release.Open();
  EXPECT_EQ(kthr_ThreadJoin(id), 0);
}

TEST(KthrThreadSetName, NamesTheCallingThread) {
  char name[32] = {};
  std::thread([&] {
    kthr_ThreadSetName("spindle-worker-with-a-long-name");
    pthread_getname_np(pthread_self(), name, sizeof name);
  }).join();
  // Linux holds 15 characters and a closing null for a thread name, and the expected text is
  // exactly 15 long.
  EXPECT_STREQ(name, "spindle-worker-");
}

}  // namespace
