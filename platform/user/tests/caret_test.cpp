// The caret in the owner's pixels: shown, out of the way of painting, and gone with its
// owner (its blinking on a real screen is seen by the on-screen field test).
#include "platform/base/error.h"
#include "platform/user/testing.h"
#include "platform/user/tests/user_test_util.h"

namespace kvtest {
namespace {

class CaretTest : public UserTest {};

TEST_F(CaretTest, ShowsHidesAndStaysOutOfPainting) {
  HWND h = Top(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  KvPumpMessages();
  const COLORREF paper = KvWindowGetPixel(h, 11, 12);
  const COLORREF inverted = paper ^ 0xFFFFFF;
  ASSERT_TRUE(CreateCaret(h, nullptr, 2, 14));
  ASSERT_TRUE(SetCaretPos(10, 5));
  EXPECT_EQ(KvWindowGetPixel(h, 11, 12), paper) << "a new caret starts hidden";
  ASSERT_TRUE(ShowCaret(h));
  EXPECT_EQ(KvWindowGetPixel(h, 11, 12), inverted);
  EXPECT_EQ(KvWindowGetPixel(h, 12, 12), paper) << "two pixels wide";
  POINT at{};
  ASSERT_TRUE(GetCaretPos(&at));
  EXPECT_EQ(at.x, 10);

  // Headless it does not blink (no timer keeps the queue busy); the blink time is kept.
  ASSERT_TRUE(SetCaretBlinkTime(200));
  EXPECT_EQ(GetCaretBlinkTime(), 200u);
  KvClockAdvance(1000);
  KvPumpMessages();
  EXPECT_EQ(KvWindowGetPixel(h, 11, 12), inverted);

  // A paint over it does not leave half a caret: it is back, whole, after EndPaint.
  InvalidateRect(h, nullptr, TRUE);
  KvPumpMessages();
  EXPECT_EQ(KvWindowGetPixel(h, 11, 12), inverted);
  EXPECT_EQ(KvWindowGetPixel(h, 11, 4), paper);

  // Moving shows it at once at the new place; hiding nests.
  ASSERT_TRUE(SetCaretPos(40, 40));
  EXPECT_EQ(KvWindowGetPixel(h, 11, 12), paper);
  EXPECT_EQ(KvWindowGetPixel(h, 41, 45), inverted);
  ASSERT_TRUE(HideCaret(h));
  ASSERT_TRUE(HideCaret(nullptr));
  EXPECT_EQ(KvWindowGetPixel(h, 41, 45), paper);
  ShowCaret(h);
  EXPECT_EQ(KvWindowGetPixel(h, 41, 45), paper) << "still hidden once";
  ShowCaret(h);
  EXPECT_EQ(KvWindowGetPixel(h, 41, 45), inverted);
  ASSERT_TRUE(DestroyCaret());
  EXPECT_EQ(KvWindowGetPixel(h, 41, 45), paper);
  EXPECT_FALSE(DestroyCaret());
  SetCaretBlinkTime(530);
}

TEST_F(CaretTest, RefusesOtherWindowsAndGoesWithItsOwner) {
  HWND h = Top(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  HWND other = Top(WS_POPUP | WS_VISIBLE, 60, 0, 50, 50);
  EXPECT_FALSE(ShowCaret(h)) << "no caret yet";
  EXPECT_FALSE(SetCaretPos(1, 1));
  EXPECT_FALSE(CreateCaret(reinterpret_cast<HWND>(0x7777), nullptr, 1, 1));
  ASSERT_TRUE(CreateCaret(h, nullptr, 0, 0));
  EXPECT_FALSE(ShowCaret(other));
  EXPECT_FALSE(GetCaretPos(nullptr));
  EXPECT_FALSE(SetCaretBlinkTime(0));
  DestroyWindow(h);
  POINT at{};
  EXPECT_FALSE(GetCaretPos(&at)) << "the caret went with its window";
  EXPECT_FALSE(ShowCaret(nullptr));
}

}  // namespace
}  // namespace kvtest
