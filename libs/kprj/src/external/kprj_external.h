// Inside the external projections: the shared states that the parameter
// blocks of program and library records point to, and the two starters
// that kprj_ExternalInit chooses between.
//
// A record's parameter block is one pointer (a kprj_ParametersCreate block
// freed as plain memory) to the shared state; every copy of the record
// gets a block of its own pointing to the same state, whose reference
// count counts the blocks. The last quit ends the program or the library's
// projection and deletes the state.
#pragma once

#include "kprj/kprj_xprojection.h"
#include "kprj_xprocess.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace kprj_external {

// A started program. mutex serialises whole commands (write and reply),
// so that copies used from several threads never read each other's
// replies.
struct ExternalProcess {
  std::mutex mutex;
  std::unique_ptr<kprj_xprocess::Child> child;
  double timeout = 30;
  std::atomic<long> references{0};
};

// A projection started in a library instance.
struct ExternalDll {
  intptr_t handle = 0;                          // what the library's init returned
  Kprj_XProjectionEntries *instance = nullptr;  // the process's instance, never freed
  std::atomic<long> references{0};
};

// The state a parameter block points to (NULL for an empty block).
template <class State>
State *StateOf(const void *block) {
  return block ? *static_cast<State *const *>(block) : nullptr;
}

// Empties a parameter block and drops its reference to the state: the state
// when that was the last reference (the caller ends and deletes it), else
// NULL.
template <class State>
State *ReleaseState(void *block) {
  State *state = StateOf<State>(block);
  if (!state) return nullptr;
  *static_cast<State **>(block) = nullptr;
  if (state->references.fetch_sub(1) != 1) return nullptr;
  return state;
}

// The timeout of reads and writes in seconds (the environment's value, or
// 30), read when a program starts.
double TimeoutSeconds();

Kprj_MapProjection *initializeExternalExecutable(const Ktxt_TChar *path, KINT_INITTOOLKITDATA *context,
                                                 const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
Kprj_MapProjection *initializeDLL(const Ktxt_TChar *path, const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);

}  // namespace kprj_external
