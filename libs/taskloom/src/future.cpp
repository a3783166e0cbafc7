// Futures: a ready flag that joiners sleep on until it is set; setting it
// wakes every joiner.
#include <atomic>
#include <stdexcept>

#include "future_access.h"

namespace ostra {
namespace taskloom_ns {

// The joiner count lets SetReady skip the wake-up call when nobody waits
// (the common case for work items nobody joins): a joiner counts itself
// before it tests the flag and SetReady sets the flag before it reads the
// count, both sequentially consistent, so either the joiner sees the flag or
// the marker sees the joiner.
bool FutureBase::SetReady() {
  if (m_ready.exchange(1) == 1) return false;
  if (m_joiners.load() > 0) m_ready.notify_all();
  return true;
}

FutureBase::FutureBase() = default;

FutureBase::~FutureBase() = default;

bool FutureBase::IsReady() const { return m_ready.load() != 0; }

void FutureBase::Join() {
  if (IsReady()) return;
  m_joiners.fetch_add(1);
  while (m_ready.load() == 0) m_ready.wait(0);
  m_joiners.fetch_sub(1);
}

bool FutureBase::HasFailed() const { return IsReady() && m_failed.load(); }

std::string FutureBase::GetFailureMessage() const { return HasFailed() ? m_failure : std::string(); }

void FutureBase::MarkAsReady() {
  if (!SetReady()) throw std::logic_error("Future object marked as ready more than once.");
}

void FutureBase::MarkAsFailed(const std::string &message) {
  if (IsReady()) return;
  m_failure = message;
  m_failed.store(true);
  SetReady();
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
