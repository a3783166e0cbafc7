// Taskloom threads, sleep and yield, and the primal-thread executor.
#include <atomic>
#include <exception>
#include <memory>

#include "kthr.h"
#include "taskloom/Thread.h"

namespace ostra {
namespace taskloom_ns {

// Shared by the Thread object and its running thread. The flags are final
// once exited is set; the message is written before exited and guarded for
// readers that ask while the thread still runs.
struct ThreadImpl {
  boost::function<void()> function;
  std::atomic<int> exited{0};
  std::atomic<bool> threw{false};
  std::string message;
  Kthr_Mutex messageLock = KTHR_MUTEX_NOT_CREATED;

  ThreadImpl() { kthr_MutexCreate(&messageLock); }
  ~ThreadImpl() { kthr_MutexDestroy(&messageLock); }

  void Finish(bool threwException, const std::string &text) {
    {
      KthrMutex hold(&messageLock);
      message = text;
    }
    threw.store(threwException);
    exited.store(1);
    exited.notify_all();
  }
};

namespace {

void threadBody(void *p) {
  std::unique_ptr<boost::shared_ptr<ThreadImpl>> share(static_cast<boost::shared_ptr<ThreadImpl> *>(p));
  ThreadImpl &impl = **share;
  try {
    impl.function();
  } catch (const std::exception &e) {
    impl.Finish(true, e.what());
    return;
  } catch (...) {
    impl.Finish(true, std::string());
    return;
  }
  impl.Finish(false, std::string());
}

void startThreadBody(void *p) {
  std::unique_ptr<boost::function<void()>> f(static_cast<boost::function<void()> *>(p));
  (*f)();
}

PrimalThreadExecutor g_executor;
std::atomic<bool> g_executorIsSet{false};

}  // namespace

Thread::Thread(const boost::function<void()> &f) : m_impl(new ThreadImpl) {
  m_impl->function = f;
  auto *share = new boost::shared_ptr<ThreadImpl>(m_impl);
  if (kthr_ThreadCreate(threadBody, share, 0) == 0) {
    // Spindle has reported the failure; the object ends at once so that
    // nothing waits for a thread that never ran.
    delete share;
    m_impl->Finish(true, "Thread creation failed");
  }
}

Thread::~Thread() {
  while (m_impl->exited.load() == 0) m_impl->exited.wait(0);
}

bool Thread::HasExited() const { return m_impl->exited.load() != 0; }

bool Thread::ThrewException() const { return m_impl->threw.load(); }

std::string Thread::GetExceptionMessage() const {
  KthrMutex hold(&m_impl->messageLock);
  return m_impl->message;
}

void StartThread(const boost::function<void()> &f) {
  auto *copy = new boost::function<void()>(f);
  if (kthr_ThreadCreate(startThreadBody, copy, 0) == 0) delete copy;
}

void Sleep(unsigned int milliseconds) { kthr_ThreadSleep(milliseconds); }

void Yield() { kthr_ThreadYield(); }

void SetPrimalThreadExecutor(const PrimalThreadExecutor &executor) {
  g_executor = executor;
  g_executorIsSet.store(true);
}

void RunInPrimalThread(const boost::function<void()> &f) {
  if (g_executorIsSet.load()) {
    g_executor(f);
  } else {
    f();
  }
}

bool PrimalThreadExecutorIsSet() { return g_executorIsSet.load(); }

}  // namespace taskloom_ns
}  // namespace ostra
