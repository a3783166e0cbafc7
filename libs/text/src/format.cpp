// The formatting constructor's front end of the toolkit's one formatter
// (text_engine.h), with the wide rules of this platform: %s/%c take the wide
// type, %hs/%S and %hc/%C 8-bit (UTF-8) text, l means 32 bits. A bad
// conversion is kept as written and %n writes nothing, as Text.h promises.
#include "format.h"

#include "text_engine.h"

namespace OstraText::detail {

std::u16string FormatWide(const char16_t* format, va_list args) {
  std::u16string out;
  basalt_engine::StringSink<char16_t> sink(out);
  basalt_engine::FormatV(sink, format, args, basalt_engine::BadConversion::kKeepAsWritten);
  return out;
}

}  // namespace OstraText::detail
