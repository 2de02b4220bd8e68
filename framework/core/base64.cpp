#include "framework/core/base64.h"

#include <array>
#include <cstdint>

namespace {

using TIndex = std::array<int8_t, 256>;

// Alphabet index of every byte, -1 outside it.
constexpr TIndex MakeIndex(std::string_view alphabet) {
  TIndex index{};
  for (auto& i : index) i = -1;
  for (size_t i = 0; i < alphabet.size() && i < 64; ++i)
    index[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return index;
}

constexpr TIndex kStandardIndex = MakeIndex(kBase64Alphabet);

template <class Char>
bool Decode(std::basic_string_view<Char> text, std::string& out, const TBase64Form& form) {
  const TIndex index = form.Alphabet == kBase64Alphabet ? kStandardIndex : MakeIndex(form.Alphabet);
  out.reserve(out.size() + text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (Char ch : text) {
    const auto c = static_cast<std::make_unsigned_t<Char>>(ch);
    const int value = c < 256 ? index[c] : -1;
    if (value < 0) {
      if (c == static_cast<unsigned char>(form.Pad)) {
        if (form.PadEndsGroup) bits = count = 0;
        continue;
      }
      if (form.StopAtStray) return false;
      continue;
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
    bits &= (1u << count) - 1;
  }
  return true;
}

}  // namespace

bool DecodeBase64(std::string_view text, std::string& out, const TBase64Form& form) { return Decode(text, out, form); }

bool DecodeBase64(std::u16string_view text, std::string& out, const TBase64Form& form) {
  return Decode(text, out, form);
}
