#include "framework/core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The forms in use: the standard one (strays skipped, "=" ends its group), the stopping
// one (strays stop it, "=" skipped) and one with an alphabet of its own.
TEST(Base64, DecodingForms) {
  const TBase64Form standard;
  const TBase64Form stopping{.StopAtStray = true, .PadEndsGroup = false};
  const std::string reversed(kBase64Alphabet.rbegin(), kBase64Alphabet.rend());
  const TBase64Form own{.Alphabet = reversed};
  struct Case {
    const char* text;
    const TBase64Form* form;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"TWFu", &standard, true, "Man"},
      {"TWE=", &standard, true, "Ma"},
      {"TQ==", &standard, true, "M"},
      {"TW\r\nF u\t", &standard, true, "Man"},  // line breaks and blanks are skipped
      {"TQ==TWFu", &standard, true, "MMan"},    // "=" ends its group only
      {"T", &standard, true, ""},               // a lone character gives no byte
      {"!!TWFu??", &standard, true, "Man"},
      {"", &standard, true, ""},
      {"//4=", &standard, true, "\xff\xfe"},
      {"TWFu", &stopping, true, "Man"},
      {"YQ=", &stopping, true, "a"},
      {"YQ==", &stopping, true, "a"},
      {"T=Q", &stopping, true, "M"},  // "=" skipped: its neighbours join
      {"Y.Q", &stopping, false, ""},  // stops at "." with what came before
      {"YWJj.Q", &stopping, false, "abc"},
      {"\xC0YQ", &stopping, false, ""},
      {"sp6R", &own, true, "Man"},
  };
  for (const auto& c : cases) {
    std::string out = "<";
    EXPECT_EQ(DecodeBase64(std::string_view(c.text), out, *c.form), c.ok) << c.text;
    EXPECT_EQ(out, "<" + c.bytes) << c.text;  // appended
  }
}

// Wide text decodes as its 8-bit form would; characters beyond 8 bits are strays.
TEST(Base64, WideText) {
  std::string out;
  EXPECT_TRUE(DecodeBase64(std::u16string_view(u"TW\u0154Fu\uFF21"), out));
  EXPECT_EQ(out, "Man");
  out.clear();
  EXPECT_FALSE(DecodeBase64(std::u16string_view(u"TW\u0154Fu"), out, {.StopAtStray = true}));
  EXPECT_EQ(out, "M");
}

}  // namespace
