// Crafted input for the converters and the text class: any bytes as UTF-8,
// as UTF-16 units and as UTF-32 values, into destinations of every kind of
// size. Checks that nothing is written past a destination and that a
// reported length fits what was written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostratext/Text.h"
#include "ostratext/kutf.h"

namespace {

template <class D, class S, class F>
void Convert(F convert, const S* src, int32_t n, int32_t capacity) {
  std::vector<D> dest(static_cast<size_t>(capacity) + 4, D(0x5A));
  int32_t length = -1;
  int status = 0;
  convert(dest.data(), capacity, &length, src, n, 1, &status);
  for (size_t i = static_cast<size_t>(capacity); i < dest.size(); ++i) {
    if (dest[i] != D(0x5A)) __builtin_trap();  // written past the capacity
  }
  if (status == 0 && (length < 0 || length >= capacity + 1)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto n8 = static_cast<int32_t>(size);
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  std::u32string values(size / 4, U'\0');
  std::memcpy(values.data(), data, values.size() * 4);
  const auto n16 = static_cast<int32_t>(units.size());
  const auto n32 = static_cast<int32_t>(values.size());

  for (int32_t capacity : {0, 1, 3, n8 / 2, n8, 2 * n8 + 2, 4 * n8 + 4}) {
    Convert<char16_t>(kutf_ConvertUTF8TextToUTF16Text, bytes.data(), n8, capacity);
    Convert<char32_t>(kutf_ConvertUTF8TextToUTF32Text, bytes.data(), n8, capacity);
    Convert<char>(kutf_ConvertUTF16TextToUTF8Text, units.data(), n16, capacity);
    Convert<char32_t>(kutf_ConvertUTF16TextToUTF32Text, units.data(), n16, capacity);
    Convert<char16_t>(kutf_ConvertUTF32TextToUTF16Text, values.data(), n32, capacity);
    Convert<char>(kutf_ConvertUTF32TextToUTF8Text, values.data(), n32, capacity);
  }

  // The text class over the same input; conversion failures may raise.
  try {
    const OstraText::Text fromBytes(bytes.c_str());
    const OstraText::Text fromUnits(units);
    for (const OstraText::Text* t : {&fromBytes, &fromUnits}) {
      std::vector<char> out(static_cast<size_t>(t->get_EncodingSize(OstraText::UTF8, true)));
      try {
        t->ToUTF8(out.data(), static_cast<int>(out.size()), true);
      } catch (const std::exception&) {
      }
      int position = 0;
      for (int guard = 0; position < t->get_Length() && guard <= t->get_Length(); ++guard) {
        t->FindToken(OstraText::Text(u" ,\xD800"), &position);
      }
      (void)t->ToDouble();
      (void)t->ToInteger();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
