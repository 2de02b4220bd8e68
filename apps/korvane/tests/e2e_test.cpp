// Korvane end to end: the real program, started as a clerk starts it, against the sample
// invoicing server, driven from this process through the drive channel (windows, typed
// text, clicks, message boxes, screenshots). Each test has its own KORVANE_HOME, its own
// program folder (a copy of the program with its local pages and Korvane.ini) and its
// own server on a free port.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/user/user.h"
#include "shell/sb64.h"
#include "testsupport/drive_client.h"
#include "testsupport/temp_home.h"
#include "testsupport/xclient.h"
#include "testsupport/xvfb.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ChildProcess;
using kvtest::DriveClient;
using kvtest::DriveWindow;

// A file's text, "" while it does not exist.
std::string Text(const std::string& path) { return fs::exists(path) ? kvtest::ReadFile(path) : ""; }

// The end of a program's output, for failure messages.
std::string Tail(const std::string& path) {
  std::string text = Text(path);
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

std::string Encoded(const std::string& value) {
  return std::string(TSB64().Encode(AnsiString(value.c_str())).c_str());
}

// Pages the tests add to a copy of the sample site.
const std::map<std::string, std::string> kTestPages = {
    // A close handler whose result is the page's query: ?1, ?"1", ?true, ?0, ?"yes", ?none.
    {"e2e/close.html",
     "<html><head><title>close</title></head><body><p id='state'>ready</p><script>\n"
     "var q = decodeURIComponent(location.href.split('?')[1]);\n"
     "function onClosing(code) { document.getElementById('state').innerText = 'asked ' + code;\n"
     "  if (q != 'none') return eval(q); }\n"
     "window.external.SetCloseHandler('onClosing');\n"
     "</script></body></html>"},
    // A navigation-error handler (it leaves the address in the program folder's
    // handled.ini), then a navigation to a page the server does not have.
    // A login page whose script never ends.
    {"e2e/loop.html",
     "<html><head><title>loop</title></head><body><script>while (true) {}</script>"
     "<p id='after'>after the loop</p></body></html>"},
    // A page that keeps its thread busy: 40 ms of script in every 50.
    {"e2e/busy.html",
     "<html><head><title>busy</title></head><body><input id='field' size='40'><p id='ticks'>0</p><script>\n"
     "var ticks = 0;\n"
     "setInterval(function () { var end = new Date().getTime() + 40; while (new Date().getTime() < end) {}\n"
     "  document.getElementById('ticks').innerText = ++ticks; }, 50);\n"
     "</script></body></html>"},
    // A form a clerk fills in: the page logs focus, clicks and changes into #log.
    {"e2e/form.html",
     "<html><head><title>form</title><script>\n"
     "function log(s) { var p = document.getElementById('log'); p.innerText = p.innerText + s + ','; }\n"
     "</script></head><body onload=\"log('load')\"><p id='log'></p>\n"
     "<input id='first' onfocus='log(this.id)'> <input id='second' tabindex='1' onfocus='log(this.id)'>\n"
     "<input id='off' disabled onfocus='log(this.id)' value='disabled'>\n"
     "<select id='rate' onfocus='log(this.id)' onchange=\"log('change:' + this.selectedIndex)\">"
     "<option>0%<option>6%<option>13%<option>17%</select>\n"
     "<label id='paidlabel' for='paid'>Paid in full</label> "
     "<input type='checkbox' id='paid' onfocus='log(this.id)' onclick=\"log('paid:' + this.checked)\">\n"
     "<a id='next' href='/e2e/other.html' onfocus='log(this.id)'>next</a></body></html>"},
    {"e2e/other.html", "<html><head><title>other</title></head><body><p id='here'>other</p></body></html>"},
    // Fields a clerk edits: a tax ID with a typo, an empty one, a text area.
    {"e2e/fields.html",
     "<html><head><title>fields</title></head><body>"
     "<input id='tax' size='24' value='91310000MA1FL0XXXX'><br><input id='other' size='24'><br>"
     "<textarea id='notes' rows='3' cols='24'></textarea></body></html>"},
    {"e2e/naverr.html",
     "<html><head><title>naverr</title></head><body><script>\n"
     "function onNavError(url) { window.external.SaveConfig('handled.ini', '#e2e,url=' + url, 0); }\n"
     "window.external.SetNavigateErrorHandler('onNavError');\n"
     "setTimeout(function () { location.href = '/e2e/missing.html'; }, 10);\n"
     "</script></body></html>"},
};

class KorvaneE2E : public ::testing::Test {
 protected:
  kvtest::TempHome home;
  std::string bin = fs::current_path().string();
  std::string program = home / "program";
  std::string site = home / "site";
  std::string print_dir = home / "print";
  std::string boxes = home / "boxes.txt";
  int port = 0;
  std::unique_ptr<ChildProcess> server;

  void SetUp() override {
    fs::create_directories(program);
    fs::create_directories(print_dir);
    // The program's folder: the program itself (its folder is where it finds its pages and
    // Korvane.ini) and the local pages.
    fs::copy_file(bin + "/Korvane", program + "/Korvane");
    for (const char* page : {"config.html", "404.html", "500.html", "unknownerror.html"})
      fs::copy_file(bin + "/" + page, program + "/" + page);
    fs::copy(bin + "/invoicing_site", site, fs::copy_options::recursive);
    for (auto& [path, text] : kTestPages) {
      fs::create_directories(fs::path(site + "/" + path).parent_path());
      kvtest::WriteFile(site + "/" + path, text);
    }
    ChildProcess reg({bin + "/regsvr", bin + "/Zorbel.ocx"}, {}, home / "regsvr.txt");
    ASSERT_EQ(reg.Wait(), 0) << Text(home / "regsvr.txt");
    StartServer();
  }

  void StartServer() {
    std::string out = home / "server.txt";
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin + "/invoicing_server", "--port", "0", "--site", site},
        std::vector<std::string>{}, out);
    // Its first line is the login page's address, "http://127.0.0.1:PORT/...".
    ASSERT_TRUE(DriveClient::WaitFor([&] {
      std::string text = Text(out);
      size_t at = text.find("127.0.0.1:");
      if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
      port = std::atoi(text.c_str() + at + 10);
      return port > 0;
    })) << "the sample server did not start: " << Text(out);
  }

  // Korvane.ini with these values (encoded as the program stores them); an empty map
  // writes a file with nothing in it.
  void WriteConfig(const std::map<std::string, std::string>& values) {
    std::string ini = "[general]\n";
    for (auto& [key, value] : values) ini += key + "=" + Encoded(value) + "\n";
    kvtest::WriteFile(program + "/Korvane.ini", ini);
  }
  std::map<std::string, std::string> CompleteConfig(const std::string& login = "/Quabo/login/init.html") {
    return {{"Version", "1.2.0.0"},       {"ServerURL", "http://127.0.0.1"},
            {"ServerPort", std::to_string(port)}, {"IndexPageURI", "/Quabo/login/home.html"},
            {"LoginPageURI", login},      {"LogoutPageURI", "/Quabo/login/Logout.html"}};
  }

  // One run of the program, with its drive channel connected.
  struct Run {
    std::unique_ptr<ChildProcess> process;
    DriveClient drive;
    std::string output;
  };
  // Headless unless `headless` is empty: then on the display DISPLAY names.
  std::unique_ptr<Run> Start(const std::string& name = "korvane", const std::string& headless = "1") {
    auto run = std::make_unique<Run>();
    std::string socket = home / (name + ".sock");
    run->output = home / (name + ".txt");
    run->process = std::make_unique<ChildProcess>(
        std::vector<std::string>{program + "/Korvane"},
        std::vector<std::string>{"KORVANE_DRIVE=" + socket, "KORVANE_MSGBOX_LOG=" + boxes,
                                 "KORVANE_HEADLESS=" + headless, "KORVANE_PRINT_DIR=" + print_dir},
        run->output);
    EXPECT_TRUE(run->drive.Connect(socket)) << "Korvane never listened: " << Text(run->output);
    return run;
  }

  // The main window (the visible top-level window of the form's class).
  static DriveWindow MainWindow(DriveClient& drive) {
    for (auto& w : drive.Windows())
      if (w.visible && w.cls == "TMainForm") return w;
    return {};
  }
  static std::string Url(DriveClient& drive) {
    auto r = drive.Command("url");
    return r.ok && !r.lines.empty() ? kvtest::DriveUnescape(r.lines[0]) : "";
  }
  static std::string Dom(DriveClient& drive) {
    std::string text;
    for (auto& l : drive.Command("dom").lines) text += kvtest::DriveUnescape(l) + "\n";
    return text;
  }
  // The text of the element with that id as the document's tree shows it ("" when absent).
  static std::string ElementText(DriveClient& drive, const std::string& id) {
    std::istringstream lines(Dom(drive));
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find('#' + id);
      if (at == std::string::npos || (at + id.size() + 1 < line.size() && line[at + id.size() + 1] != ' ')) continue;
      std::string text;
      if (!std::getline(lines, text)) return "";
      size_t open = text.find('"'), close = text.rfind('"');
      return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : "";
    }
    return "";
  }
  // Waits until the shown document's address ends with `tail`, the document is complete
  // and the caption is set. Until it is complete its style sheet may still arrive and move
  // every field: a click aimed at a box read earlier lands beside the field.
  static bool WaitForPage(DriveClient& drive, const std::string& tail) {
    return DriveClient::WaitFor([&] {
      std::string url = Url(drive);
      if (url.size() < tail.size() || url.compare(url.size() - tail.size(), tail.size(), tail) != 0) return false;
      auto state = drive.Command("state");
      return state.ok && !state.lines.empty() && state.lines[0] == "complete" && MainWindow(drive).hwnd != 0;
    });
  }
  // A click in the middle of the shown document's element.
  static bool ClickElement(DriveClient& drive, const std::string& id) {
    auto r = drive.Command("element " + id);
    if (!r.ok || r.lines.empty()) return false;
    long l, t, rr, b;
    if (std::sscanf(r.lines[0].c_str(), "%ld %ld %ld %ld", &l, &t, &rr, &b) != 4) return false;
    return drive.Command("click " + std::to_string((l + rr) / 2) + " " + std::to_string((t + b) / 2)).ok;
  }
  // The value of the text field with that id as the document's tree shows it.
  static std::string FieldValue(DriveClient& drive, const std::string& id) {
    std::istringstream lines(Dom(drive));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("input#" + id + " ") == std::string::npos) continue;
      size_t open = line.find("value=\""), close = line.rfind('"');
      return open != std::string::npos && close > open + 6 ? line.substr(open + 7, close - open - 7) : "";
    }
    return "";
  }
  std::vector<std::vector<std::string>> Boxes() {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(boxes);
    for (std::string line; std::getline(in, line);) out.push_back(kvtest::DriveFields(line));
    return out;
  }
  void Shot(DriveClient& drive, const std::string& name) {
    DriveWindow w = MainWindow(drive);
    if (w.hwnd) drive.Command("screenshot " + w.Handle() + " " + (home / (name + ".png")));
  }
};

TEST_F(KorvaneE2E, AnIncompleteConfigurationOpensTheConfigurationPageAndSavingItEndsTheProgram) {
  WriteConfig({});
  auto run = Start();
  ASSERT_TRUE(WaitForPage(run->drive, "/config.html")) << Url(run->drive);
  DriveWindow w = MainWindow(run->drive);
  EXPECT_EQ(w.caption, "配置运行参数");
  // 450 x 300 centred; the skin's frame, thicker than the platform's, then keeps the client
  // area and grows the window by a few pixels.
  EXPECT_NEAR(w.width, 450, 4);
  EXPECT_NEAR(w.height, 300, 4);
  EXPECT_NEAR(w.left + w.width / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
  EXPECT_NEAR(w.top + w.height / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 2);
  EXPECT_FALSE(w.style & WS_THICKFRAME) << "a dialog border";

  // The clerk puts the server's port in place of the default one and saves.
  ASSERT_TRUE(ClickElement(run->drive, "ServerPort"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run->drive.Command("key 8").ok);
  ASSERT_TRUE(run->drive.Command("type " + std::to_string(port)).ok);
  ASSERT_TRUE(ClickElement(run->drive, "_CONFIG_SAVE_BUTTON"));
  EXPECT_EQ(run->process->Wait(), 0) << "a complete configuration ends the program\n" << Tail(run->output);
  auto boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back()[1].substr(0, 12), std::string("系统参数保存成功").substr(0, 12));
  std::string ini = kvtest::ReadFile(program + "/Korvane.ini");
  for (auto& [key, value] : CompleteConfig())
    EXPECT_NE(ini.find(key + "=" + Encoded(value)), std::string::npos) << key << " in\n" << ini;
}

TEST_F(KorvaneE2E, SavingAnIncompleteConfigurationSaysSoAndStays) {
  WriteConfig({});
  auto run = Start();
  ASSERT_TRUE(WaitForPage(run->drive, "/config.html"));
  ASSERT_TRUE(ClickElement(run->drive, "Version"));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(run->drive.Command("key 8").ok);
  ASSERT_TRUE(ClickElement(run->drive, "_CONFIG_SAVE_BUTTON"));
  ASSERT_TRUE(DriveClient::WaitFor([&] { return Boxes().size() >= 2; }));
  auto boxes = Boxes();
  EXPECT_EQ(boxes[1][1], "配置参数不完整，请重新配置。");
  EXPECT_TRUE(run->process->Running());
}

// 1,000 characters, ASCII and Chinese mixed, as a clerk's invoice lines read.
std::string ThousandCharacters() {
  const std::u16string line = u"Invoice 发票 No.4711 客户王会计 amount 3450.00 税率 13, ";
  std::u16string text;
  while (text.size() < 1000) text += line;
  text.resize(1000);
  return kv::WideToUtf8(text);
}

// Where the text that arrived first differs from the text typed, for failure messages.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::u16string g = kv::Utf8ToWide(got), w = kv::Utf8ToWide(want);
  size_t same = 0;
  while (same < g.size() && same < w.size() && g[same] == w[same]) ++same;
  return std::to_string(g.size()) + " of " + std::to_string(w.size()) + " characters arrived, the first " +
         std::to_string(same) + " in order, then \"" + kv::WideToUtf8(g.substr(same, 24)) + "\" where \"" +
         kv::WideToUtf8(w.substr(same, 24)) + "\" was typed";
}

// Threads that keep every processor busy while they live (below normal priority, as a
// build on the same machine runs).
class Busy {
 public:
  Busy() {
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      hogs_.emplace_back([this] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        unsigned long n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n * 31 + 7;
        spent_ += n;
      });
  }
  ~Busy() {
    stop_ = true;
    for (auto& t : hogs_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> spent_{0};
  std::vector<std::thread> hogs_;
};

TEST_F(KorvaneE2E, ThousandCharactersTypedIntoABusyPageArriveInOrder) {
  WriteConfig(CompleteConfig("/e2e/busy.html"));
  auto run = Start();
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/busy.html")) << Url(drive);
  ASSERT_TRUE(ClickElement(drive, "field"));
  std::string text = ThousandCharacters();
  {
    Busy busy;
    // In commands of 40 characters, each taken while the page's script may be running.
    std::u16string wide = kv::Utf8ToWide(text);
    for (size_t at = 0; at < wide.size(); at += 40)
      ASSERT_TRUE(drive.Command("type " + kv::WideToUtf8(wide.substr(at, 40))).ok);
    EXPECT_TRUE(DriveClient::WaitFor([&] { return FieldValue(drive, "field").size() >= text.size(); }));
  }
  std::string got = FieldValue(drive, "field");
  EXPECT_TRUE(got == text) << FirstDifference(got, text);
  EXPECT_NE(ElementText(drive, "ticks"), "0") << "the page's script ran meanwhile";
}

TEST_F(KorvaneE2E, ACompleteConfigurationLogsInAndPrintsAnInvoice) {
  WriteConfig(CompleteConfig());
  auto run = Start();
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/Quabo/login/init.html")) << Url(drive);
  DriveWindow w = MainWindow(drive);
  EXPECT_EQ(w.caption, "登录");
  EXPECT_NEAR(w.width, 450, 4);
  EXPECT_NEAR(w.height, 300, 4);
  Shot(drive, "1-login");

  ASSERT_TRUE(ClickElement(drive, "user"));
  ASSERT_TRUE(drive.Command("type 王会计").ok);
  ASSERT_TRUE(ClickElement(drive, "password"));
  ASSERT_TRUE(drive.Command("type 123456").ok);
  ASSERT_TRUE(ClickElement(drive, "enter"));
  ASSERT_TRUE(WaitForPage(drive, "/Quabo/login/home.html")) << Url(drive);
  ASSERT_TRUE(DriveClient::WaitFor([&] { return (MainWindow(drive).style & WS_MAXIMIZE) != 0; }))
      << "the login cookie makes the window maximised";
  w = MainWindow(drive);
  EXPECT_TRUE(w.style & WS_THICKFRAME) << "sizeable";
  DriveWindow status, progress;
  for (auto& c : drive.Windows("children " + w.Handle())) {
    if (c.cls == "TStatusBar") status = c;
    if (c.cls == "TProgressBar") progress = c;
  }
  EXPECT_TRUE(status.visible);
  EXPECT_TRUE(progress.visible);
  EXPECT_GE(progress.top, status.top) << "the progress bar lies in the status bar";
  EXPECT_EQ(progress.left, status.left + 500 + 2) << "beside the first panel";
  Shot(drive, "2-home");

  ASSERT_TRUE(ClickElement(drive, "print"));
  ASSERT_TRUE(WaitForPage(drive, "/Quabo/invoice/print.html?id=1")) << Url(drive);
  ASSERT_TRUE(DriveClient::WaitFor([&] { return ElementText(drive, "result").find("已送打印机") != std::string::npos; }))
      << ElementText(drive, "result");
  Shot(drive, "3-printed");
  bool pdf = false;
  for (auto& e : fs::directory_iterator(print_dir)) pdf = pdf || e.path().extension() == ".pdf";
  EXPECT_TRUE(pdf) << "the invoice is in the print folder";

  // Closing asks the page, whose handler asks the clerk; OK closes, and the history goes.
  EXPECT_NE(Text(home / "inet/history").find("/Quabo/login/home.html"), std::string::npos);
  ASSERT_TRUE(drive.Command("msgbox-answer 1").ok);
  ASSERT_TRUE(drive.Command("close " + MainWindow(drive).Handle()).ok);
  EXPECT_EQ(run->process->Wait(), 0) << Tail(run->output);
  auto boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back()[1], "确定要退出发票开具系统吗？");
  EXPECT_EQ(Text(home / "inet/history").find("/Quabo/"), std::string::npos) << "the history is empty";
}

TEST_F(KorvaneE2E, FailedNavigationsShowTheLocalPages) {
  struct Case {
    const char* login;
    const char* page;
    bool stop_server;
  } cases[] = {
      {"/e2e/no-such-page.html", "/404.html", false},
      {"/Quabo/error/500", "/500.html", false},
      {"/Quabo/error/cut", "/unknownerror.html", false},
      {"/Quabo/login/init.html", "/config.html", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.login);
    if (c.stop_server) server->Stop();
    WriteConfig(CompleteConfig(c.login));
    auto run = Start(std::string("korvane") + std::to_string(&c - cases));
    EXPECT_TRUE(WaitForPage(run->drive, c.page)) << Url(run->drive);
  }
}

TEST_F(KorvaneE2E, ALoginPageThatLoopsIsStoppedAndTheWindowAnswersAgain) {
  WriteConfig(CompleteConfig("/e2e/loop.html"));
  auto run = Start();
  // The script is stopped at its deadline (5 s of its CPU); the page then completes and
  // the drive channel, which the loop held up, answers.
  ASSERT_TRUE(WaitForPage(run->drive, "/e2e/loop.html")) << Url(run->drive) << Tail(run->output);
  EXPECT_EQ("after the loop", ElementText(run->drive, "after"));
  EXPECT_NE(0u, MainWindow(run->drive).hwnd);
}

TEST_F(KorvaneE2E, ANavigationErrorHandlerIsAllThatRuns) {
  WriteConfig(CompleteConfig("/e2e/naverr.html"));
  auto run = Start();
  std::string handled = program + "/handled.ini";
  ASSERT_TRUE(DriveClient::WaitFor([&] { return !Text(handled).empty(); })) << "the handler never ran";
  EXPECT_NE(Text(handled).find("/e2e/missing.html"), std::string::npos) << Text(handled);
  EXPECT_EQ(Url(run->drive).find("404.html"), std::string::npos) << "the local page is not shown";
}

TEST_F(KorvaneE2E, TheCloseHandlersAnswerDecides) {
  struct Case {
    const char* result;
    bool closes;
  } cases[] = {{"1", true}, {"%221%22", true}, {"true", false}, {"0", false}, {"%22yes%22", false}, {"none", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.result);
    WriteConfig(CompleteConfig(std::string("/e2e/close.html?") + c.result));
    auto run = Start(std::string("close") + std::to_string(&c - cases));
    ASSERT_TRUE(WaitForPage(run->drive, std::string("?") + c.result));
    ASSERT_TRUE(run->drive.Command("close " + MainWindow(run->drive).Handle()).ok);
    if (c.closes) {
      EXPECT_EQ(run->process->Wait(), 0) << Tail(run->output);
    } else {
      ASSERT_TRUE(DriveClient::WaitFor([&] { return ElementText(run->drive, "state") == "asked 0"; }))
          << ElementText(run->drive, "state");
      EXPECT_TRUE(run->process->Running());
      EXPECT_NE(MainWindow(run->drive).hwnd, 0u);
    }
  }
}

// The drive channel's keys and clicks pass the program's own message loop, as the
// desktop's do: through the form to the hosted browser.
TEST_F(KorvaneE2E, AClerkMovesThroughAFormWithTabChoosesFromADropDownAndGoesBack) {
  WriteConfig(CompleteConfig("/e2e/form.html"));
  auto run = Start();
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/form.html")) << Url(drive);
  auto key = [&](int vk, const char* how = nullptr) {
    ASSERT_TRUE(drive.Command("key " + std::to_string(vk) + (how ? std::string(" ") + how : "")).ok);
  };
  auto log_is = [&](const std::string& want) {
    return DriveClient::WaitFor([&] { return ElementText(drive, "log") == want; });
  };
  ASSERT_TRUE(log_is("load,"));
  // Tab: the positive tabindex first, then document order; the disabled field is skipped.
  for (int i = 0; i < 5; ++i) key(VK_TAB);
  EXPECT_TRUE(log_is("load,second,first,rate,paid,next,")) << ElementText(drive, "log");

  // The select's list drops on a click, and a click on its third row chooses.
  auto shown_list = [&] {
    for (auto& w : drive.Windows())
      if (w.visible && w.cls == "ComboLBox") return w;
    return DriveWindow{};
  };
  ASSERT_TRUE(ClickElement(drive, "rate"));
  DriveWindow list;
  ASSERT_TRUE(DriveClient::WaitFor([&] { return (list = shown_list()).hwnd != 0; }));
  int row = (list.height - 2) / 4;
  ASSERT_TRUE(drive.Command("click " + std::to_string(list.left + list.width / 2) + " " +
                            std::to_string(list.top + 1 + row * 2 + row / 2))
                  .ok);
  EXPECT_TRUE(DriveClient::WaitFor([&] { return shown_list().hwnd == 0; }));
  EXPECT_TRUE(log_is("load,second,first,rate,paid,next,rate,change:2,")) << ElementText(drive, "log");
  // Alt+Down drops it again; Down and Enter choose the next row: one change.
  key(VK_MENU, "down");
  key(VK_DOWN);
  key(VK_MENU, "up");
  ASSERT_TRUE(DriveClient::WaitFor([&] { return shown_list().hwnd != 0; }));
  key(VK_DOWN);
  key(VK_RETURN);
  EXPECT_TRUE(log_is("load,second,first,rate,paid,next,rate,change:2,change:3,"))
      << ElementText(drive, "log") << Tail(run->output);

  // The label checks its box; the disabled field takes no focus.
  ASSERT_TRUE(ClickElement(drive, "paidlabel"));
  ASSERT_TRUE(ClickElement(drive, "off"));
  EXPECT_TRUE(log_is("load,second,first,rate,paid,next,rate,change:2,change:3,paid,paid:true,"))
      << ElementText(drive, "log");

  // F5 loads the page again and its load handler runs.
  key(VK_F5);
  EXPECT_TRUE(log_is("load,")) << ElementText(drive, "log");

  // Alt+Left goes back.
  ASSERT_TRUE(ClickElement(drive, "next"));
  ASSERT_TRUE(WaitForPage(drive, "/e2e/other.html")) << Url(drive);
  key(VK_MENU, "down");
  key(VK_LEFT);
  key(VK_MENU, "up");
  EXPECT_TRUE(WaitForPage(drive, "/e2e/form.html")) << Url(drive);
}

// Korvane on a real X server (a private Xvfb), used as a clerk uses it: the pointer and
// the keyboard are the X server's (xdotool), the drive channel only looks.
class KorvaneOnScreen : public KorvaneE2E {
 protected:
  kvtest::Xvfb xvfb;
  std::string display;

  void SetUp() override {
    if (!kvtest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (!kvtest::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    if (const char* d = std::getenv("DISPLAY")) display = d;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    KorvaneE2E::SetUp();
  }
  void TearDown() override {
    if (display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display.c_str(), 1);
  }

  static bool XdoTool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = kvtest::Spawn(all);
    int status;
    return pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // A click of the X pointer at the middle of the shown document's element.
  // The login window (the desktop shows the login page's caption) in its place on the X
  // screen: its X window, or 0 when it did not get there in time.
  static unsigned long LoginWindowInPlace(DriveClient& drive, xtest::XClient& x) {
    unsigned long xw = 0;
    const bool placed = DriveClient::WaitFor([&] {
      DriveWindow w = MainWindow(drive);
      xw = x.Find("登录");
      xtest::Box b = xw ? x.Rect(xw) : xtest::Box{};
      return xw && b.left == w.left && b.top == w.top && b.right - b.left == w.width;
    });
    return placed ? xw : 0;
  }
  static bool ClickOnScreen(DriveClient& drive, const std::string& id) {
    auto r = drive.Command("element " + id);
    long l, t, rr, b;
    if (!r.ok || r.lines.empty() || std::sscanf(r.lines[0].c_str(), "%ld %ld %ld %ld", &l, &t, &rr, &b) != 4)
      return false;
    return XdoTool({"mousemove", std::to_string((l + rr) / 2), std::to_string((t + b) / 2), "click", "1"});
  }
  // Whether the X server shows the window's pixels as the program's own screenshot of it
  // has them (tried a few times: a caret may blink between the two).
  bool ShowsItsPixels(xtest::XClient& x, DriveClient& drive, unsigned long xw, int* differ) {
    DriveWindow w = MainWindow(drive);
    std::string png = home / "window.png";
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!drive.Command("screenshot " + w.Handle() + " " + png).ok) return false;
      std::vector<uint32_t> got;
      if (!x.Pixels(xw, w.width, w.height, &got)) return false;
      cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
      *differ = -1;
      if (cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(shot) == w.width &&
          cairo_image_surface_get_height(shot) == w.height) {
        const unsigned char* data = cairo_image_surface_get_data(shot);
        int stride = cairo_image_surface_get_stride(shot);
        *differ = 0;
        for (int y = 0; y < w.height; ++y)
          for (int i = 0; i < w.width; ++i)
            if ((reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[i] & 0xFFFFFFu) !=
                got[size_t(y) * size_t(w.width) + size_t(i)])
              ++*differ;
      }
      cairo_surface_destroy(shot);
      if (*differ == 0) return true;
      usleep(100000);
    }
    return false;
  }
  // The element's box on the screen, as the drive channel gives it.
  static bool ElementBox(DriveClient& drive, const std::string& id, xtest::Box* box) {
    auto r = drive.Command("element " + id);
    return r.ok && !r.lines.empty() &&
           std::sscanf(r.lines[0].c_str(), "%d %d %d %d", &box->left, &box->top, &box->right, &box->bottom) == 4;
  }
  // Where the caret blinks: the screen box of the main window's pixels on the X screen that
  // change between grabs within about 2 s; false when none change.
  static bool Blinking(xtest::XClient& x, DriveClient& drive, unsigned long xw, xtest::Box* bar) {
    DriveWindow w = MainWindow(drive);
    std::vector<uint32_t> first, now;
    if (!x.Pixels(xw, w.width, w.height, &first)) return false;
    int min_x = 1 << 20, max_x = -1, min_y = 1 << 20, max_y = -1;
    for (int grab = 0; grab < 12 && max_x < 0; ++grab) {
      usleep(150000);
      if (!x.Pixels(xw, w.width, w.height, &now)) return false;
      for (int y = 0; y < w.height; ++y)
        for (int i = 0; i < w.width; ++i)
          if (now[size_t(y) * size_t(w.width) + size_t(i)] != first[size_t(y) * size_t(w.width) + size_t(i)]) {
            min_x = std::min(min_x, i), max_x = std::max(max_x, i);
            min_y = std::min(min_y, y), max_y = std::max(max_y, y);
          }
    }
    *bar = {min_x + w.left, min_y + w.top, max_x + w.left, max_y + w.top};
    return max_x >= 0;
  }
  // The whole X screen as a PNG file.
  static bool SaveScreen(xtest::XClient& x, const std::string& path) {
    xtest::Box b = x.Rect(x.Root());
    int width = b.right - b.left, height = b.bottom - b.top;
    std::vector<uint32_t> px;
    if (!x.Pixels(x.Root(), width, height, &px)) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
      std::memcpy(data + size_t(y) * size_t(stride), px.data() + size_t(y) * size_t(width), size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
  }
};

// Typed through the X server's keyboard, a key every 12 ms, while every processor is busy.
// The characters no key gives (the Chinese ones) come from spare keys bound to them for the
// whole typing: a key remapped for each press, as some typing tools do, reads wrong in any
// client that reads it after the next remap.
TEST_F(KorvaneOnScreen, ThousandCharactersTypedIntoABusyPageArriveInOrder) {
  WriteConfig(CompleteConfig("/e2e/busy.html"));
  auto run = Start("screen", "");
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/busy.html")) << Url(drive);
  xtest::XClient x;
  ASSERT_TRUE(x.ok());
  // The login window (its caption on the desktop is the login page's) is in its place on
  // the X screen.
  ASSERT_NE(0UL, LoginWindowInPlace(drive, x)) << Tail(run->output);
  ASSERT_TRUE(ClickOnScreen(drive, "field"));
  std::string text = ThousandCharacters();
  {
    Busy busy;
    ASSERT_TRUE(x.Type(kv::Utf8ToWide(text), 12));
    // On a machine far busier than the test makes it, the keys keep arriving after the
    // typing: waited for while the value still grows.
    size_t seen = 0;
    for (;;) {
      const bool grew = DriveClient::WaitFor([&] {
        const size_t now = FieldValue(drive, "field").size();
        if (now == seen) return false;
        seen = now;
        return true;
      });
      if (!grew || seen >= text.size()) break;  // all in, or 20 s without a character
    }
  }
  std::string got = FieldValue(drive, "field");
  EXPECT_TRUE(got == text) << FirstDifference(got, text);
  EXPECT_NE(ElementText(drive, "ticks"), "0") << "the page's script ran meanwhile";
}

TEST_F(KorvaneOnScreen, TabAndTheDropDownAnswerTheDesktopsKeyboardAndPointer) {
  WriteConfig(CompleteConfig("/e2e/form.html"));
  auto run = Start("screen", "");
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/form.html")) << Url(drive);
  xtest::XClient x;
  ASSERT_TRUE(x.ok());
  // The login window (the desktop shows the login caption) is in its place on the screen.
  ASSERT_NE(0UL, LoginWindowInPlace(drive, x)) << Tail(run->output);
  auto log_is = [&](const std::string& want) {
    return DriveClient::WaitFor([&] { return ElementText(drive, "log") == want; });
  };
  ASSERT_TRUE(log_is("load,"));
  ASSERT_TRUE(ClickOnScreen(drive, "first"));
  ASSERT_TRUE(XdoTool({"key", "--delay", "50", "Tab", "Tab", "shift+Tab"}));
  EXPECT_TRUE(log_is("load,first,rate,paid,rate,")) << ElementText(drive, "log");

  // The list drops on the X pointer's click, and a click on its last row chooses; the
  // keyboard then comes back to the window.
  ASSERT_TRUE(ClickOnScreen(drive, "rate"));
  DriveWindow list;
  ASSERT_TRUE(DriveClient::WaitFor([&] {
    for (auto& w : drive.Windows())
      if (w.visible && w.cls == "ComboLBox") list = w;
    return list.hwnd != 0;
  }));
  int row = (list.height - 2) / 4;
  ASSERT_TRUE(XdoTool({"mousemove", std::to_string(list.left + list.width / 2),
                       std::to_string(list.top + 1 + row * 3 + row / 2), "click", "1"}));
  EXPECT_TRUE(log_is("load,first,rate,paid,rate,change:3,")) << ElementText(drive, "log");
  // The keyboard: Up changes the closed list; Alt+Down drops it, Up and Return choose.
  ASSERT_TRUE(XdoTool({"key", "--delay", "50", "Up", "alt+Down", "Up", "Return"}));
  EXPECT_TRUE(log_is("load,first,rate,paid,rate,change:3,change:2,change:1,")) << ElementText(drive, "log");
}

// The select's list drops above every window on the X screen: another program's window
// lying where the list drops is covered by it.
TEST_F(KorvaneOnScreen, TheDropDownListLiesAboveOtherWindows) {
  WriteConfig(CompleteConfig("/e2e/form.html"));
  auto run = Start("screen", "");
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/form.html")) << Url(drive);
  xtest::XClient x;
  ASSERT_TRUE(x.ok());
  ASSERT_NE(0UL, LoginWindowInPlace(drive, x)) << Tail(run->output);
  auto r = drive.Command("element rate");
  long l = 0, t = 0, rr = 0, bb = 0;
  ASSERT_TRUE(r.ok && !r.lines.empty() && std::sscanf(r.lines[0].c_str(), "%ld %ld %ld %ld", &l, &t, &rr, &bb) == 4);
  // Another program's window over the place below the select, on top of Korvane's.
  unsigned long other = x.Cover({int(l) - 20, int(bb) + 1, int(rr) + 40, int(bb) + 200});
  ASSERT_NE(other, 0u);
  ASSERT_EQ(x.TopAt(int(l + rr) / 2, int(bb) + 20), other);

  ASSERT_TRUE(ClickOnScreen(drive, "rate"));
  DriveWindow list;
  ASSERT_TRUE(DriveClient::WaitFor([&] {
    for (auto& w : drive.Windows())
      if (w.visible && w.cls == "ComboLBox") list = w;
    return list.hwnd != 0;
  }));
  // The X window on top at the list's middle is the list's own, where the list is.
  unsigned long top = 0;
  ASSERT_TRUE(DriveClient::WaitFor([&] {
    top = x.TopAt(list.left + list.width / 2, list.top + list.height / 2);
    return top != 0 && top != other;
  })) << "the list lies under the other window";
  xtest::Box b = x.Rect(top);
  EXPECT_EQ(b.left, list.left);
  EXPECT_EQ(b.top, list.top);
  EXPECT_EQ(b.right - b.left, list.width);
  EXPECT_EQ(b.bottom - b.top, list.height);
  EXPECT_GT(x.StackIndex(top), x.StackIndex(other));
  // Escape closes it; the other window shows there again.
  ASSERT_TRUE(XdoTool({"key", "Escape"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return x.TopAt(list.left + list.width / 2, list.top + list.height / 2) == other; }));
}

// The clerk mends a field with the X keyboard, sees the caret blink in it, and carries
// text both ways through the desktop's clipboard (read and set with xclip).
TEST_F(KorvaneOnScreen, AFieldIsMendedAndItsTextGoesThroughTheDesktopClipboard) {
  if (!kvtest::OnPath("xclip")) GTEST_SKIP() << "xclip is not installed (Debian package xclip)";
  WriteConfig(CompleteConfig("/e2e/fields.html"));
  auto run = Start("screen", "");
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/fields.html")) << Url(drive);
  xtest::XClient x;
  ASSERT_TRUE(x.ok());
  const unsigned long xw = LoginWindowInPlace(drive, x);
  ASSERT_NE(0UL, xw) << Tail(run->output);
  int differ = -1;
  ASSERT_TRUE(ShowsItsPixels(x, drive, xw, &differ)) << differ << " pixels differ";

  // The last four characters selected with Shift+Left and typed over.
  ASSERT_TRUE(ClickOnScreen(drive, "tax"));
  ASSERT_TRUE(XdoTool({"key", "--delay", "30", "End", "shift+Left", "shift+Left", "shift+Left", "shift+Left"}));
  ASSERT_TRUE(XdoTool({"type", "--delay", "30", "1234"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return FieldValue(drive, "tax") == "91310000MA1FL01234"; }))
      << FieldValue(drive, "tax");

  // The caret blinks inside the field: between grabs of the X window's pixels only a thin
  // upright bar within the field's box changes.
  auto r = drive.Command("element tax");
  long l = 0, t = 0, rr = 0, bb = 0;
  ASSERT_TRUE(r.ok && !r.lines.empty() && std::sscanf(r.lines[0].c_str(), "%ld %ld %ld %ld", &l, &t, &rr, &bb) == 4);
  DriveWindow w = MainWindow(drive);
  std::vector<uint32_t> first, now;
  ASSERT_TRUE(x.Pixels(xw, w.width, w.height, &first));
  long min_x = 1 << 20, max_x = -1, min_y = 1 << 20, max_y = -1;
  for (int grab = 0; grab < 12 && max_x < 0; ++grab) {
    usleep(150000);
    ASSERT_TRUE(x.Pixels(xw, w.width, w.height, &now));
    for (long y = 0; y < w.height; ++y)
      for (long i = 0; i < w.width; ++i)
        if (now[size_t(y) * size_t(w.width) + size_t(i)] != first[size_t(y) * size_t(w.width) + size_t(i)]) {
          min_x = std::min(min_x, i), max_x = std::max(max_x, i);
          min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
  }
  ASSERT_GE(max_x, 0) << "nothing blinks";
  EXPECT_LE(max_x - min_x, 2) << "a bar, not more";
  EXPECT_GE(max_y - min_y, 8) << "a line high";
  EXPECT_GT(min_x + w.left, l);
  EXPECT_LT(max_x + w.left, rr);
  EXPECT_GE(min_y + w.top, t);
  EXPECT_LE(max_y + w.top, bb);

  // Ctrl+A, Ctrl+C: the desktop's clipboard has the field's text.
  ASSERT_TRUE(XdoTool({"key", "--delay", "30", "ctrl+a", "ctrl+c"}));
  std::string pasted = home / "clip.txt";
  EXPECT_TRUE(DriveClient::WaitFor([&] {
    ChildProcess out({"/bin/sh", "-c", "exec xclip -o -selection clipboard"}, {}, pasted);
    return out.Wait() == 0 && Text(pasted) == "91310000MA1FL01234";
  })) << Text(pasted);

  // Text another program puts on the desktop's clipboard pastes with Ctrl+V and Shift+Insert.
  std::string source = home / "source.txt";
  kvtest::WriteFile(source, "外部 text");
  ChildProcess in({"/bin/sh", "-c", "exec xclip -i -selection clipboard '" + source + "'"}, {}, home / "xclip.txt");
  ASSERT_EQ(in.Wait(), 0);
  ASSERT_TRUE(ClickOnScreen(drive, "other"));
  ASSERT_TRUE(XdoTool({"key", "--delay", "30", "ctrl+v", "shift+Insert"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return FieldValue(drive, "other") == "外部 text外部 text"; }))
      << FieldValue(drive, "other");

  // A double-click of the X pointer on the tax ID (one word) selects it; typing replaces it.
  auto tax = drive.Command("element tax");
  ASSERT_TRUE(tax.ok && !tax.lines.empty() &&
              std::sscanf(tax.lines[0].c_str(), "%ld %ld %ld %ld", &l, &t, &rr, &bb) == 4);
  ASSERT_TRUE(XdoTool({"mousemove", std::to_string((l + rr) / 2), std::to_string((t + bb) / 2), "click", "--repeat",
                       "2", "--delay", "60", "1"}));
  ASSERT_TRUE(XdoTool({"type", "--delay", "30", "X"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return FieldValue(drive, "tax") == "X"; })) << FieldValue(drive, "tax");
}

// A value longer than its field and more lines than a text area shows: the X screen shows
// the caret where the clerk types, at the end of the long value and on the text area's
// last line; the wheel scrolls the text area.
TEST_F(KorvaneOnScreen, ALongFieldAndATextAreaScrollToTheCaretOnTheScreen) {
  WriteConfig(CompleteConfig("/e2e/fields.html"));
  auto run = Start("screen", "");
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/e2e/fields.html")) << Url(drive);
  xtest::XClient x;
  ASSERT_TRUE(x.ok());
  const unsigned long xw = LoginWindowInPlace(drive, x);
  ASSERT_NE(0UL, xw) << Tail(run->output);
  xtest::Box field{}, area{}, bar{};
  ASSERT_TRUE(ElementBox(drive, "other", &field));
  ASSERT_TRUE(ElementBox(drive, "notes", &area));

  // Three times what the field shows: the caret blinks inside it, past its middle.
  const std::string value = "0123456789 abcdefghij ABCDEFGHIJ 0123456789 abcdefghij ABCDEFGHIJ 0123456789";
  ASSERT_TRUE(ClickOnScreen(drive, "other"));
  ASSERT_TRUE(XdoTool({"type", "--delay", "20", value}));
  ASSERT_TRUE(DriveClient::WaitFor([&] { return FieldValue(drive, "other") == value; })) << FieldValue(drive, "other");
  ASSERT_TRUE(Blinking(x, drive, xw, &bar)) << "no caret blinks";
  EXPECT_GT(bar.left, (field.left + field.right) / 2) << "the caret at the value's end is in view";
  EXPECT_LT(bar.right, field.right);
  EXPECT_GE(bar.top, field.top);
  EXPECT_LE(bar.bottom, field.bottom);
  // Home scrolls back: the caret at the field's left.
  ASSERT_TRUE(XdoTool({"key", "Home"}));
  ASSERT_TRUE(DriveClient::WaitFor([&] { return Blinking(x, drive, xw, &bar) && bar.left < field.left + 8; }))
      << bar.left << " " << field.left;

  // Ten lines in a text area of three: the caret on the last line, in the area's lower part.
  ASSERT_TRUE(ClickOnScreen(drive, "notes"));
  ASSERT_TRUE(x.Type(u"line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9", 20));
  ASSERT_TRUE(DriveClient::WaitFor([&] { return Dom(drive).find("line 8\\nline 9") != std::string::npos; })) << Dom(drive);
  const int third = (area.bottom - area.top) / 3;
  ASSERT_TRUE(Blinking(x, drive, xw, &bar)) << "no caret blinks";
  EXPECT_GT(bar.top, area.top + third) << "the last line is in view";
  EXPECT_LT(bar.bottom, area.bottom);
  // Ctrl+Home shows the first line, Ctrl+End the last again.
  ASSERT_TRUE(XdoTool({"key", "ctrl+Home"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return Blinking(x, drive, xw, &bar) && bar.bottom < area.top + third + 4; }))
      << bar.top << " " << area.top;
  ASSERT_TRUE(XdoTool({"key", "ctrl+End"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return Blinking(x, drive, xw, &bar) && bar.top > area.top + third; }))
      << bar.top << " " << area.top;
  // The wheel turned up over the area scrolls the caret's line out of view; typing brings
  // it back.
  ASSERT_TRUE(XdoTool({"mousemove", std::to_string((area.left + area.right) / 2),
                       std::to_string((area.top + area.bottom) / 2), "click", "--repeat", "4", "--delay", "60", "4"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return !Blinking(x, drive, xw, &bar); })) << "the caret still shows";
  ASSERT_TRUE(XdoTool({"type", "!"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] { return Blinking(x, drive, xw, &bar) && bar.top > area.top + third; }))
      << bar.top << " " << area.top;
}

TEST_F(KorvaneOnScreen, AClerkLogsInWithThePointerAndTheKeyboard) {
  WriteConfig(CompleteConfig());
  auto run = Start("screen", "");
  DriveClient& drive = run->drive;
  ASSERT_TRUE(WaitForPage(drive, "/Quabo/login/init.html")) << Url(drive);
  xtest::XClient x;
  ASSERT_TRUE(x.ok());

  // The login window is an X window at its place, showing what the program drew.
  unsigned long xw = 0;
  ASSERT_TRUE(DriveClient::WaitFor([&] { return (xw = x.Find("登录")) != 0; })) << Tail(run->output);
  DriveWindow w = MainWindow(drive);
  xtest::Box box = x.Rect(xw);
  EXPECT_EQ(box.left, w.left);
  EXPECT_EQ(box.top, w.top);
  EXPECT_EQ(box.right - box.left, w.width);
  EXPECT_EQ(box.bottom - box.top, w.height);
  int differ = -1;
  EXPECT_TRUE(ShowsItsPixels(x, drive, xw, &differ)) << differ << " pixels differ";

  // The clerk types a Chinese name (the input method's text) and the password.
  ASSERT_TRUE(ClickOnScreen(drive, "user"));
  ASSERT_TRUE(XdoTool({"type", "--delay", "300", "王会计"}));
  ASSERT_TRUE(ClickOnScreen(drive, "password"));
  ASSERT_TRUE(XdoTool({"type", "--delay", "30", "123456"}));
  EXPECT_TRUE(DriveClient::WaitFor([&] {
    std::string dom = Dom(drive);
    return dom.find("王会计") != std::string::npos && dom.find("123456") != std::string::npos;
  })) << Dom(drive);
  std::string screen = home / "login-screen.png";
  EXPECT_TRUE(SaveScreen(x, screen));
  if (const char* keep = std::getenv("KORVANE_SCREEN_SHOT")) fs::copy_file(screen, keep, fs::copy_options::overwrite_existing);

  // Entering logs in: the home page, the window maximised over the X screen.
  ASSERT_TRUE(ClickOnScreen(drive, "enter"));
  ASSERT_TRUE(WaitForPage(drive, "/Quabo/login/home.html")) << Url(drive);
  ASSERT_TRUE(DriveClient::WaitFor([&] { return (MainWindow(drive).style & WS_MAXIMIZE) != 0; }));
  w = MainWindow(drive);
  EXPECT_TRUE(DriveClient::WaitFor([&] {
    unsigned long now = x.Find(w.caption.c_str());
    xtest::Box b = now ? x.Rect(now) : xtest::Box{};
    return now && b.left == w.left && b.top == w.top && b.right - b.left == w.width;
  })) << w.caption;

  // Alt+F4 asks the page, whose handler asks the clerk, who clicks the box's OK.
  ASSERT_TRUE(XdoTool({"key", "alt+F4"}));
  DriveWindow ok;
  // The box is clicked once the X screen shows it at its place: a click before the X
  // window is mapped there lands on whatever lay beneath.
  ASSERT_TRUE(DriveClient::WaitFor([&] {
    for (auto& b : drive.Windows()) {
      unsigned long bx = b.visible && b.cls == "#32770" ? x.Find(b.caption.c_str()) : 0;
      xtest::Box at = bx ? x.Rect(bx) : xtest::Box{};
      if (bx && at.left == b.left && at.top == b.top && at.right - at.left == b.width)
        for (auto& c : drive.Windows("children " + b.Handle()))
          if (c.cls == "Button" && c.visible && c.caption == "确定") {
            ok = c;
            return true;
          }
    }
    return false;
  })) << "no box asks on the screen";
  ASSERT_TRUE(XdoTool({"mousemove", std::to_string(ok.left + ok.width / 2), std::to_string(ok.top + ok.height / 2),
                       "click", "1"}));
  EXPECT_EQ(run->process->Wait(), 0) << Tail(run->output);
  auto boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back()[1], "确定要退出发票开具系统吗？");
}

}  // namespace
