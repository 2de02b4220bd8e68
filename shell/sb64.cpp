#include "shell/sb64.h"

#include <cstdint>

#include "framework/core/base64.h"

AnsiString TSB64::Encode(const AnsiString& Data) const {
  AnsiString out;
  out.reserve(Data.size() / 3 * 4 + 4);
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : Data) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
    bits &= (1u << count) - 1;  // only the waiting bits are kept
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  switch (out.size() % 3) {
    case 1:
      out += kPad;
      out += kPad;
      break;
    case 2: out += kPad; break;
    default: break;
  }
  return out;
}

bool TSB64::Decode(const AnsiString& Text, AnsiString& Dest) const {
  AnsiString out;
  if (!DecodeBase64(Text, out, {.StopAtStray = true, .PadEndsGroup = false, .Pad = kPad})) return false;
  Dest = std::move(out);
  return true;
}
