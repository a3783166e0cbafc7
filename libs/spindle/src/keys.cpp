// Thread-local keys over pthread keys, with the list of key callbacks that
// kthr threads run when their function returns.
//
// The callback list is guarded by a recursive lock held while the callbacks
// run, so a callback may itself set values or destroy keys. The list is made
// on first use and deliberately never freed: keys may still be used by
// other libraries' static destructors at exit.
#include <pthread.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "spindle_internal.h"

struct _kthr_KeyStruct {
  uint32_t index;  // KTHR_KEY_OUT_OF_INDEXES when no key could be had
  pthread_key_t key;
};

namespace {

struct CallbackList {
  std::recursive_mutex lock;
  std::vector<std::pair<Kthr_Key, Kthr_KeyCallback>> items;
};

CallbackList &callbackList() {
  static CallbackList *list = new CallbackList;
  return *list;
}

bool usable(Kthr_Key key) { return key != nullptr && key->index != KTHR_KEY_OUT_OF_INDEXES; }

// Clears the calling thread's value and hands the old one to the callback.
void runCallback(Kthr_Key key, Kthr_KeyCallback callback) {
  if (!usable(key)) return;
  void *value = pthread_getspecific(key->key);
  if (value == nullptr) return;
  pthread_setspecific(key->key, nullptr);
  if (callback != nullptr) callback(value);
}

}  // namespace

extern "C" {

uint32_t kthr_KeyCreate(Kthr_Key *key) {
  auto *k = new (std::nothrow) _kthr_KeyStruct{KTHR_KEY_OUT_OF_INDEXES, {}};
  if (k == nullptr) return KTHR_KEY_OUT_OF_INDEXES;
  if (pthread_key_create(&k->key, nullptr) == 0 && k->key != KTHR_KEY_OUT_OF_INDEXES) k->index = k->key;
  if (key != nullptr) *key = k;
  return k->index;
}

uint32_t kthr_KeyCreateWithCallback(Kthr_Key *key, Kthr_KeyCallback callback) {
  const uint32_t index = kthr_KeyCreate(key);
  if (key != nullptr && *key != nullptr) {
    CallbackList &list = callbackList();
    std::lock_guard<std::recursive_mutex> hold(list.lock);
    list.items.emplace_back(*key, callback);
  }
  return index;
}

int kthr_KeySetSpecificValue(Kthr_Key key, void *value) {
  if (!usable(key)) return 0;
  return pthread_setspecific(key->key, value) == 0 ? 1 : 0;
}

void *kthr_KeyGetSpecificValue(Kthr_Key key) {
  if (!usable(key)) return nullptr;
  return pthread_getspecific(key->key);
}

void kthr_KeyDeleteCallback(Kthr_Key key) {
  if (key == nullptr) return;
  CallbackList &list = callbackList();
  std::lock_guard<std::recursive_mutex> hold(list.lock);
  for (const auto &item : list.items) {
    if (item.first == key) {
      runCallback(key, item.second);
      break;
    }
  }
  // Looked up again: the callback may have changed the list.
  for (auto it = list.items.begin(); it != list.items.end(); ++it) {
    if (it->first == key) {
      list.items.erase(it);
      break;
    }
  }
}

void kthr_KeyDestroy(Kthr_Key key) {
  if (key == nullptr) return;
  kthr_KeyDeleteCallback(key);
  if (usable(key)) pthread_key_delete(key->key);
  delete key;
}

void kthr_ThreadSpecificDataCallbacksExecute(void) {
  CallbackList &list = callbackList();
  std::lock_guard<std::recursive_mutex> hold(list.lock);
  for (size_t i = 0; i < list.items.size(); ++i) {
    const auto item = list.items[i];
    runCallback(item.first, item.second);
  }
}

}  // extern "C"
