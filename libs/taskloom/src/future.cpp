// Futures: a ready flag that joiners sleep on until it is set; setting it
// wakes every joiner.
#include <atomic>
#include <stdexcept>

#include "future_access.h"

namespace ostra {
namespace taskloom_ns {

// The ready flag is also the word joiners sleep on. The joiner count lets
// MarkAsReady skip the wake-up call when nobody waits (the common case for
// work items nobody joins): a joiner counts itself before it tests the flag
// and MarkAsReady sets the flag before it reads the count, both sequentially
// consistent, so either the joiner sees the flag or the marker sees the
// joiner.
struct FutureBase::Record {
  std::atomic<int> ready{0};
  std::atomic<int> joiners{0};
  std::atomic<bool> failed{false};
  std::string failure;  // written before ready is set, read after

  // Returns false when the future was ready already.
  bool SetReady() {
    if (ready.exchange(1) == 1) return false;
    if (joiners.load() > 0) ready.notify_all();
    return true;
  }
};

FutureBase::FutureBase() : m_record(new Record) {}

FutureBase::~FutureBase() { delete m_record; }

bool FutureBase::IsReady() const { return m_record->ready.load() != 0; }

void FutureBase::Join() {
  if (IsReady()) return;
  Record &r = *m_record;
  r.joiners.fetch_add(1);
  while (r.ready.load() == 0) r.ready.wait(0);
  r.joiners.fetch_sub(1);
}

bool FutureBase::HasFailed() const { return IsReady() && m_record->failed.load(); }

std::string FutureBase::GetFailureMessage() const { return HasFailed() ? m_record->failure : std::string(); }

void FutureBase::MarkAsReady() {
  if (!m_record->SetReady()) throw std::logic_error("Future object marked as ready more than once.");
}

void FutureBase::MarkAsFailed(const std::string &message) {
  if (IsReady()) return;
  m_record->failure = message;
  m_record->failed.store(true);
  m_record->SetReady();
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
