// The error frame of the datum classes' operations: the body runs in a
// KerrException frame named after the source file and the operation;
// anything it throws is recorded under the operation's catch number (after
// the floating-point environment is reset), and a frame that holds a
// report when the body ends is thrown to the caller.
#pragma once

#include "KerrException.h"

#include <cfenv>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kprj_datum {

// A body that takes no frame reports through none of its own: its frame is
// made only when it throws (a frame costs two heap texts), with the same
// reports as the eager form.
template <class Body, std::enable_if_t<std::is_invocable_v<Body &>, int> = 0>
auto InFrame(const char *source, const char *function, long catchNumber, Body &&body) {
  using Result = decltype(body());
  std::optional<KerrException> frame;
  std::conditional_t<std::is_void_v<Result>, int, Result> result{};
  try {
    if constexpr (std::is_void_v<Result>) body();
    else result = body();
  } catch (...) {
    frame.emplace(source, function);
    KerrBoundaryCatch(*frame, catchNumber);
  }
  if (frame && !!*frame) frame->Throw();
  if constexpr (!std::is_void_v<Result>) return result;
}

template <class Body, std::enable_if_t<!std::is_invocable_v<Body &>, int> = 0>
auto InFrame(const char *source, const char *function, long catchNumber, Body &&body) {
  using Result = decltype(body(std::declval<KerrException &>()));
  KerrException frame(source, function);
  std::conditional_t<std::is_void_v<Result>, int, Result> result{};
  try {
    if constexpr (std::is_void_v<Result>) body(frame);
    else result = body(frame);
  } catch (...) {
    KerrBoundaryCatch(frame, catchNumber);
  }
  if (!!frame) frame.Throw();
  if constexpr (!std::is_void_v<Result>) return result;
}

}  // namespace kprj_datum
