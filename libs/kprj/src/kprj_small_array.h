// count objects for one call: made in place for the small calls (one point
// above all, where a heap block per array shows in the time), else held in
// one heap array. Every object is value-initialised either way.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kprj_small {

template <class T, size_t Local>
class SmallArray {
 public:
  explicit SmallArray(size_t count) : m_count(count) {
    if (count > Local) {
      m_heap.reset(new T[count]());
      m_data = m_heap.get();
      return;
    }
    m_data = reinterpret_cast<T *>(m_local);
    for (size_t i = 0; i < count; ++i) new (m_data + i) T();
  }
  ~SmallArray() {
    if (!m_heap)
      for (size_t i = 0; i < m_count; ++i) m_data[i].~T();
  }
  SmallArray(const SmallArray &) = delete;
  SmallArray &operator=(const SmallArray &) = delete;

  T *data() { return m_data; }
  const T *data() const { return m_data; }
  T &operator[](size_t i) { return m_data[i]; }
  const T &operator[](size_t i) const { return m_data[i]; }

 private:
  alignas(T) unsigned char m_local[Local * sizeof(T)];
  std::unique_ptr<T[]> m_heap;
  size_t m_count;
  T *m_data = nullptr;
};

}  // namespace kprj_small
