// A pool of lookup states (an open file with what was read through it)
// for an object that answers lookups from several threads at once.
//
// A lookup takes a state for its call (Lease), uses it without a lock and
// gives it back; a call that finds no free state makes one, so the pool
// holds as many states as calls ever ran at once. The lock is held only
// while a state is taken or given back. States go with the pool; the pool
// is not copied with its owner (a copy starts with none).
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kprj_lookup_pool {

template <class State>
class Pool {
 public:
  Pool() = default;
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  class Lease {
   public:
    Lease(Pool &pool, std::unique_ptr<State> state) : m_pool(pool), m_state(std::move(state)) {}
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    ~Lease() { m_pool.GiveBack(std::move(m_state)); }
    State &operator*() const { return *m_state; }
    State *operator->() const { return m_state.get(); }

   private:
    Pool &m_pool;
    std::unique_ptr<State> m_state;
  };

  // A free state, or a new one.
  Lease Take() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_free.empty()) {
        std::unique_ptr<State> state = std::move(m_free.back());
        m_free.pop_back();
        return Lease(*this, std::move(state));
      }
    }
    return Lease(*this, std::make_unique<State>());
  }

  // Drops every state; the owner's lookups must have ended.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_free.clear();
  }

 private:
  void GiveBack(std::unique_ptr<State> state) {
    if (!state) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_free.push_back(std::move(state));
  }

  std::mutex m_lock;
  std::vector<std::unique_ptr<State>> m_free;
};

}  // namespace kprj_lookup_pool
