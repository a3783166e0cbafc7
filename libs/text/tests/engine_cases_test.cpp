// The one table of formatting cases (engine_cases.h) through the formatting
// constructor, which keeps a bad conversion as written.
#include "engine_cases.h"
#include "ostratext/Text.h"

#include <gtest/gtest.h>

namespace {

using OstraText::Text;

const auto kConstructor = [](const char16_t *format, auto... args) -> std::string {
  const Text t(format, true, args...);
  return engine_cases::ToUtf8(t.c_str());
};

TEST(EngineCases, FormattingConstructor) { engine_cases::RunFormatCases<char16_t>(kConstructor); }

TEST(EngineCases, FormattingConstructorKeepsBadConversionsAsWritten) {
  engine_cases::RunBadFormatCases<char16_t>(kConstructor, true);
}

}  // namespace
