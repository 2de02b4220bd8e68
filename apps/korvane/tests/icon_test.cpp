// The program's icon, and Korvane's skinned caption showing it in its icon button.
#include <gtest/gtest.h>

#include "apps/korvane/program_icon.h"
#include "skin/skin_form.h"
#include "skin/tests/skinned_desktop.h"

namespace {

TEST(ProgramIcon, OneIconThatTheSkinnedCaptionShows) {
  TSkinData* data = skintest::StartSkinnedDesktop();
  ASSERT_NE(data, nullptr);
  const HICON icon = ProgramIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ProgramIcon(), icon);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  auto* form = new TForm(nullptr);
  form->SetCaption("T");
  form->SetBounds(100, 80, 400, 300);
  form->SetIcon(icon);
  form->Show();
  KvPumpMessages();
  TSkinForm* s = TSkinManager::Instance()->FindSkinned(form->Handle());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->IconHandle, icon);
  // The icon button shows the sheet's white, which the caption itself never has there.
  RECT button{};
  for (auto& b : s->SysButtons)
    if (b->Element->Action == 3) button = b->Rect;
  ASSERT_GT(button.right, button.left);
  bool white = false;
  for (int y = button.top; y < button.bottom; ++y)
    for (int x = button.left; x < button.right; ++x)
      white = white || KvWindowGetPixel(form->Handle(), x, y) == RGB(255, 255, 255);
  EXPECT_TRUE(white);
  delete form;
  skintest::EndSkinnedDesktop(data);
}

}  // namespace
