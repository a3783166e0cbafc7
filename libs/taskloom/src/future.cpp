// Futures: a semaphore that holds no unit until the future is ready. Each
// joiner takes the unit and gives it back, so every joiner returns.
#include <atomic>
#include <stdexcept>

#include "future_access.h"
#include "kthr.h"

namespace ostra {
namespace taskloom_ns {

struct FutureBase::Record {
  Kthr_Semaphore semaphore = KTHR_SEMAPHORE_NOT_CREATED;
  std::atomic<int> ready{0};
  std::atomic<bool> failed{false};
  std::string failure;  // written before ready is set, read after
};

FutureBase::FutureBase() : m_record(new Record) {
  kthr_SemaphoreCreate(&m_record->semaphore, 1);
  kthr_SemaphoreAcquire(&m_record->semaphore);
}

FutureBase::~FutureBase() {
  kthr_SemaphoreDestroy(&m_record->semaphore);
  delete m_record;
}

bool FutureBase::IsReady() const { return m_record->ready.load() != 0; }

void FutureBase::Join() {
  if (IsReady()) return;
  kthr_SemaphoreAcquire(&m_record->semaphore);
  kthr_SemaphoreRelease(&m_record->semaphore);
}

bool FutureBase::HasFailed() const { return IsReady() && m_record->failed.load(); }

std::string FutureBase::GetFailureMessage() const { return HasFailed() ? m_record->failure : std::string(); }

void FutureBase::MarkAsReady() {
  if (m_record->ready.exchange(1) == 1) throw std::logic_error("Future object marked as ready more than once.");
  kthr_SemaphoreRelease(&m_record->semaphore);
}

void FutureBase::MarkAsFailed(const std::string &message) {
  if (IsReady()) return;
  m_record->failure = message;
  m_record->failed.store(true);
  if (m_record->ready.exchange(1) == 1) return;
  kthr_SemaphoreRelease(&m_record->semaphore);
}

FutureVoid::FutureVoid(const boost::function<void()> &f) : m_function(f) {}

FutureVoid::~FutureVoid() = default;

void FutureVoid::operator()() {
  try {
    m_function();
  } catch (const std::exception &e) {
    MarkAsFailed(e.what());
    throw;
  } catch (...) {
    MarkAsFailed(std::string());
    throw;
  }
  MarkAsReady();
}

}  // namespace taskloom_ns
}  // namespace ostra
