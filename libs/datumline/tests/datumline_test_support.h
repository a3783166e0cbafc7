// Checks shared by the Datumline tests.
#ifndef DATUMLINE_TEST_SUPPORT_H
#define DATUMLINE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace datumline_test {

// The call throws std::runtime_error with "Not Implemented".
inline void ExpectNotImplemented(const std::function<void()> &call, const char *name) {
  SCOPED_TRACE(name);
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Not Implemented");
  }
}

// The message of the exception the call throws; empty when it throws none.
template <class F>
std::string ErrorOf(F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

}  // namespace datumline_test

#endif
