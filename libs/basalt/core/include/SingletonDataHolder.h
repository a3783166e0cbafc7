// The toolkit's process-wide holder of one shared object, made on first use
// together with a mutex cell that guards it.
//
//   using Holder = ostra::Basalt::SingletonDataHolder<MyData>;
//   Holder &Data() {
//     static Holder::Slot slot;              // or `new Holder::Slot` to keep it
//     return Holder::Instance(slot, [] { return new MyData; });
//   }
//   ...
//   Holder::Access data(Data());             // locks until the end of scope
//   data->Change();
//
// The first Instance call for a slot, also when several threads make it at
// once, allocates the holder, creates its mutex (kthr_MutexCreate on a cell
// holding 1), stores it in the slot and then attaches what the creator
// returns. Later calls return the same holder. A creator that is empty
// raises boost::bad_function_call ("call to empty boost::function"), one that
// throws passes its exception on; either way the slot stays empty and the
// next call tries again. A creator that returns null raises std::bad_alloc.
//
// A slot that is a plain static is released when the library is unloaded:
// the holder's destructor destroys the mutex and releases the data. A slot
// made with new and never freed keeps the data for the whole process (the
// log channel does that, so that destructors printing at exit still reach
// it). Access never calls back into the holder, so one access per thread at
// a time; the mutex is not recursive.
#ifndef BASALT_SINGLETONDATAHOLDER_H
#define BASALT_SINGLETONDATAHOLDER_H

#include "kthr.h"

#include <basalt_build.h>

#include <boost/function.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace ostra {
namespace Basalt {
BASALT_NS_BEGIN

// A run-once cell that a throwing creator leaves unset, so the next call
// tries again. (std::call_once promises the same, but its pthread_once base
// does not reset under every runtime: ThreadSanitizer's hangs the retry.)
struct OnceCell {
  std::atomic<bool> done{false};
  std::mutex mutex;
};

// Creation on first use, once per process.
struct SimpleInitPolicy {
  template <class F>
  static void Init(OnceCell &once, F &&make) {
    if (once.done.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(once.mutex);
    if (once.done.load(std::memory_order_relaxed)) return;
    std::forward<F>(make)();  // an exception leaves the cell unset
    once.done.store(true, std::memory_order_release);
  }
};

// The non-template part: the mutex cell.
class BASALT_API SingletonDataHolderBase {
 public:
  // Sets the cell to 1 and creates the mutex.
  SingletonDataHolderBase();
  SingletonDataHolderBase(const SingletonDataHolderBase &) = delete;
  SingletonDataHolderBase &operator=(const SingletonDataHolderBase &) = delete;
  // Destroys the mutex; it must not be held.
  virtual ~SingletonDataHolderBase();

  Kthr_Mutex *MutexCell() { return &m_mutex; }

 private:
  Kthr_Mutex m_mutex;
};

template <class T, class InitPolicy = SimpleInitPolicy>
class SingletonDataHolder : public SingletonDataHolderBase {
 public:
  using Creator = boost::function<T *()>;

  // Where a singleton lives: the once cell and the owning pointer.
  struct Slot {
    OnceCell once;
    std::shared_ptr<SingletonDataHolder> holder;
  };

  // The holder of the slot, made on the first call with the creator.
  static SingletonDataHolder &Instance(Slot &slot, const Creator &create) {
    InitPolicy::Init(slot.once, [&slot, &create] {
      std::shared_ptr<SingletonDataHolder> holder(new SingletonDataHolder);
      T *data = create();  // an empty creator throws boost::bad_function_call
      if (!data) throw std::bad_alloc();
      holder->m_data.reset(data);
      slot.holder = std::move(holder);
    });
    return *slot.holder;
  }

  // A new reference to the data, without the lock.
  std::shared_ptr<T> Data() const { return m_data; }

  // Holds the holder's mutex and a reference to the data while it lives.
  class Access {
   public:
    explicit Access(SingletonDataHolder &holder) : m_lock(holder.MutexCell()), m_data(holder.m_data) {}
    Access(const Access &) = delete;
    Access &operator=(const Access &) = delete;
    ~Access() {
      m_data.reset();  // released before the unlock
    }
    T &operator*() const { return *m_data; }
    T *operator->() const { return m_data.get(); }

   private:
    KthrMutex m_lock;
    std::shared_ptr<T> m_data;
  };

 private:
  SingletonDataHolder() = default;
  std::shared_ptr<T> m_data;
};

BASALT_NS_END
}  // namespace Basalt
}  // namespace ostra

#endif
