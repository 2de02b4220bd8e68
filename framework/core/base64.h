// Base64 decoding in the forms the programs use. Each alphabet character adds 6 bits and
// every 8 bits waiting make a byte (most significant first); bits left at the end are
// dropped. A form says what the pad and the characters outside the alphabet do.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct TBase64Form {
  // A character outside the alphabet (and not the pad) is skipped, or stops the decoding.
  bool StopAtStray = false;
  // The pad ends its four-character group (the bits waiting are dropped), or is skipped.
  bool PadEndsGroup = true;
  char Pad = '=';
  std::string_view Alphabet = kBase64Alphabet;  // 64 distinct 8-bit characters
};

// Appends the bytes of `text` to `out`. False when a stray character stopped it (only with
// StopAtStray); `out` then holds what came before it.
bool DecodeBase64(std::string_view text, std::string& out, const TBase64Form& form = {});
bool DecodeBase64(std::u16string_view text, std::string& out, const TBase64Form& form = {});
