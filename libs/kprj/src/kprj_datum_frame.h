// The error frame of the datum classes' operations: the body runs in a
// KerrException frame named after the source file and the operation;
// anything it throws is recorded under the operation's catch number (after
// the floating-point environment is reset), and a frame that holds a
// report when the body ends is thrown to the caller.
#pragma once

#include "KerrException.h"

#include <cfenv>
#include <exception>
#include <type_traits>
#include <utility>

namespace kprj_datum {

template <class Body>
auto InFrame(const char *source, const char *function, long catchNumber, Body &&body) {
  using Result = decltype(body(std::declval<KerrException &>()));
  KerrException frame(source, function);
  std::conditional_t<std::is_void_v<Result>, int, Result> result{};
  try {
    if constexpr (std::is_void_v<Result>)
      body(frame);
    else
      result = body(frame);
  } catch (OstraLog::Exception &caught) {
    std::fesetenv(FE_DFL_ENV);
    frame.Log(catchNumber, caught);
  } catch (std::exception &caught) {
    std::fesetenv(FE_DFL_ENV);
    frame.Log(catchNumber, caught.what());
  } catch (...) {
    std::fesetenv(FE_DFL_ENV);
    frame.Log(catchNumber);
  }
  if (!!frame) frame.Throw();
  if constexpr (!std::is_void_v<Result>) return result;
}

}  // namespace kprj_datum
