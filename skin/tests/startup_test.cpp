// Korvane's start with a skin file named by its configuration: a file that cannot be used
// leaves the built-in skin and is reported once, naming the file and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/time.h"
#include "platform/registry/registry.h"
#include "platform/user/testing.h"
#include "shell/ini_config.h"
#include "shell/main_form.h"
#include "shell/sb64.h"
#include "shell/tests/message_boxes.h"
#include "skin/skin_manager.h"
#include "skin/tests/skin_test_util.h"
#include "testsupport/temp_home.h"

namespace {

class SkinStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->ResetState();
    KvRegistryReload();
    KvClockSetVirtual(TRUE);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    dir_ = home_.path() + "/program/";
    std::filesystem::create_directories(dir_);
    TINIConfig::ResetModuleState(dir_);
    kvtest::WriteFile(dir_ + "config.html", "<html><body>config</body></html>");
  }
  void TearDown() override {
    delete form_;
    while (KvPumpMessages() > 0) {
    }
    TSkinManager::Shutdown();
    CoUninitialize();
    Application->ResetState();
    KvClockSetVirtual(FALSE);
    KvRegistryReload();
    TINIConfig::ResetModuleState("");
  }
  // The program started with Korvane.ini naming Skin; the message boxes of the start.
  std::vector<std::string> Start(const std::string& skin) {
    TSB64 codec;
    kvtest::WriteFile(dir_ + "Korvane.ini", "[general]\nskin=" + codec.Encode(skin) + "\n");
    KvMessageBoxLogClear();
    delete form_;
    form_ = nullptr;
    Application->CreateForm(form_);
    return shelltest::MessageBoxTexts();
  }

  kvtest::TempHome home_;
  std::string dir_;
  TMainForm* form_ = nullptr;
};

TEST_F(SkinStartTest, ABadSkinFileKeepsTheBuiltInSkinAndSaysWhy) {
  const std::string builtin(reinterpret_cast<const char*>(DefaultSkinData()), DefaultSkinSize());
  auto body = skinpack::Body(20000, {{"skin.ini", skinpack::ToBytes("[Personality]\n")}});
  for (int i = 4; i < 8; ++i) body[i] = 0xFF;  // a negative directory length
  const auto damaged = skinpack::Container(body);
  const auto older = skinpack::Container(skinpack::Body(10000, {}));
  const auto bomb = skintest::HostileSkins()[0].Container;
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    const char* reason;
  } cases[] = {
      {"missing.skn", "", "The file does not exist"},
      {"cut.skn", builtin.substr(0, 3), "LZH : Compressed data ends too early"},
      {"damaged.skn", std::string(damaged.begin(), damaged.end()), "Skin container: invalid directory length"},
      {"older.skn", std::string(older.begin(), older.end()), "This is Older Skin File\rPlease update to new version !"},
      {"refused.skn", std::string(bomb.begin(), bomb.end()), "is larger than [Button0] ButtonImage may be"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + c.name;
    if (!c.bytes.empty()) kvtest::WriteFile(path, c.bytes);
    const auto texts = Start(path);
    ASSERT_EQ(texts.size(), 1u) << c.name;
    EXPECT_EQ(texts[0].rfind("The skin file " + path + " cannot be used:\r", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(c.reason), std::string::npos) << texts[0];
    EXPECT_TRUE(form_->SkinData1->SkinLoaded()) << c.name;
    EXPECT_TRUE(form_->SkinData1->Active()) << c.name;
    EXPECT_EQ(form_->SkinData1->Border(2)->Map->Width(), 60) << c.name << ": the built-in caption";
  }
  // A good file: no message.
  kvtest::WriteFile(dir_ + "good.skn", builtin);
  EXPECT_TRUE(Start(dir_ + "good.skn").empty());
  EXPECT_TRUE(form_->SkinData1->SkinLoaded());
  // A skin file cut short after its size field loads as far as its entries survive.
  kvtest::WriteFile(dir_ + "half.skn", builtin.substr(0, builtin.size() / 2));
  EXPECT_TRUE(Start(dir_ + "half.skn").empty());
  EXPECT_TRUE(form_->SkinData1->SkinLoaded());
}

}  // namespace
