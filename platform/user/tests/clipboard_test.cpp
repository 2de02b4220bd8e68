// The in-process clipboard: formats by name, the opener's ownership and the data it frees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/base/global_memory.h"
#include "platform/user/clipboard.h"

namespace {

TEST(ClipboardStandIn, FormatsByNameAndOwnership) {
  UINT gif = RegisterClipboardFormatA("GIF Image");
  EXPECT_GE(gif, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatA("gif image"), gif);
  EXPECT_NE(RegisterClipboardFormatA("Other"), gif);
  EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
  char name[32];
  EXPECT_EQ(GetClipboardFormatNameA(gif, name, sizeof name), 9);
  EXPECT_STREQ(name, "GIF Image");

  EXPECT_EQ(SetClipboardData(gif, GlobalAlloc(GHND, 4)), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::thread other([] { EXPECT_FALSE(OpenClipboard(nullptr)); });
  other.join();
  HGLOBAL stray = GlobalAlloc(GHND, 4);
  EXPECT_EQ(SetClipboardData(gif, stray), nullptr) << "not emptied by this opener";
  GlobalFree(stray);
  DWORD blocks = KvGlobalBlockCount();
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL data = GlobalAlloc(GHND, 4);
  EXPECT_EQ(SetClipboardData(gif, data), data);
  EXPECT_TRUE(IsClipboardFormatAvailable(gif));
  EXPECT_EQ(GetClipboardData(gif), data);
  EXPECT_EQ(EnumClipboardFormats(0), gif);
  EXPECT_EQ(EnumClipboardFormats(gif), 0u);
  ASSERT_TRUE(EmptyClipboard());  // frees the block it owned
  EXPECT_EQ(KvGlobalBlockCount(), blocks);
  EXPECT_FALSE(IsClipboardFormatAvailable(gif));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
}

}  // namespace

namespace {

std::string Bytes(HANDLE h) {
  auto p = static_cast<const char*>(GlobalLock(h));
  std::string s(p, GlobalSize(h));
  GlobalUnlock(h);
  return s;
}

TEST(ClipboardStandIn, TextFormatsStandForEachOther) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  const char16_t text[] = u"caf\u00e9 \u53d1\u7968";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  std::memcpy(GlobalLock(h), text, sizeof text);
  GlobalUnlock(h);
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, h), h);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  HANDLE ansi = GetClipboardData(CF_TEXT);
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(Bytes(ansi), kv::WideToAnsi(u"caf\u00e9 \u53d1\u7968") + '\0');
  // Text set in a code page answers as Unicode; the Unicode text set before is gone.
  std::string gbk = kv::WideToAnsi(u"\u91d1\u989d") + '\0';
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, gbk.size());
  std::memcpy(GlobalLock(a), gbk.data(), gbk.size());
  GlobalUnlock(a);
  ASSERT_EQ(SetClipboardData(CF_TEXT, a), a);
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"\u91d1\u989d");
  GlobalUnlock(wide);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  CloseClipboard();
}

}  // namespace
