// The pump: each thread's transfers run on its own libcurl multi handle, driven from
// the idle hook of that thread's waits; what arrives becomes tasks that the thread's
// message-only window runs in order, so callbacks reach callers only inside their
// message loops. One message runs every task queued by then: a task posted while they
// run joins the batch, and one left waiting when a task enters a message loop of its
// own gets its message from the idle hook of that loop's wait.
#include <chrono>
#include <deque>
#include <memory>
#include <unordered_map>

#include "platform/base/idle.h"
#include "platform/base/trace.h"
#include "platform/inet/internal.h"
#include "platform/user/user.h"

namespace kv::inet {
namespace {

constexpr UINT kTaskMessage = WM_APP + 0x3A17;

struct Live {
  Exchange* exchange;
  std::function<void(CURLcode)> on_done;
};

struct Pump {
  CURLM* multi = nullptr;
  HWND window = nullptr;
  std::deque<std::function<void()>> tasks;
  std::unordered_map<CURL*, Live> live;
  bool in_hook = false;
  bool posted = false;
  bool message_queued = false;  // a task message is in the thread's queue
  bool in_batch = false;        // the window procedure runs tasks
  ~Pump() {
    for (auto& l : live) Curl()->multi_remove_handle(multi, l.first);
    if (multi) Curl()->multi_cleanup(multi);
  }
};

// The thread's pump. Other thread-local objects may still wait (and so run the idle hook)
// while the thread ends: the holder forgets the pump before freeing it.
struct PumpHolder {
  Pump* pump = nullptr;
  ~PumpHolder() {
    Pump* p = pump;
    pump = nullptr;
    delete p;
  }
  Pump* get() const { return pump; }
};
thread_local PumpHolder t_pump;

LRESULT TaskWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kTaskMessage) return DefWindowProcW(hwnd, msg, wp, lp);
  Pump* p = t_pump.get();
  if (!p) return 0;
  p->message_queued = false;
  const bool outer = p->in_batch;
  p->in_batch = true;
  while (!p->tasks.empty()) {
    std::function<void()> task = std::move(p->tasks.front());
    p->tasks.pop_front();
    task();
    p = t_pump.get();
    if (!p) return 0;
  }
  p->in_batch = outer;
  return 0;
}

void QueueMessage(Pump* p) {
  if (p->message_queued) return;
  p->message_queued = true;
  PostMessageW(p->window, kTaskMessage, 0, 0);
}

// Moves finished transfers out of the multi handle.
void Drain(Pump* p) {
  int left = 0;
  while (CURLMsg* m = Curl()->multi_info_read(p->multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    CURL* easy = m->easy_handle;
    CURLcode code = m->data.result;
    auto it = p->live.find(easy);
    Curl()->multi_remove_handle(p->multi, easy);
    if (it == p->live.end()) continue;
    auto done = std::move(it->second.on_done);
    p->live.erase(it);
    if (done) done(code);
  }
}

BOOL IdleHook(DWORD wait_ms) {
  Pump* p = t_pump.get();
  if (!p || p->in_hook) return FALSE;
  if (!p->tasks.empty() && !p->message_queued) {
    // Tasks left by a batch whose task now waits in a loop of its own.
    QueueMessage(p);
    return TRUE;
  }
  if (p->live.empty()) return FALSE;
  p->in_hook = true;
  p->posted = false;
  int running = 0;
  Curl()->multi_perform(p->multi, &running);
  Drain(p);
  if (wait_ms > 0) {
    if (!p->posted) TidyEasyHandles();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!p->posted && !p->live.empty()) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      int events = 0;
      Curl()->multi_poll(p->multi, nullptr, 0, static_cast<int>(left), &events);
      Curl()->multi_perform(p->multi, &running);
      Drain(p);
    }
  }
  p->in_hook = false;
  return TRUE;
}

Pump* ThisPump() {
  if (t_pump.pump) return t_pump.pump;
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TaskWindowProc;
    wc.lpszClassName = u"KvInetTasks";
    RegisterClassW(&wc);
    KvSetIdleHook(IdleHook);
    return true;
  }();
  (void)registered;
  auto p = std::make_unique<Pump>();
  p->multi = Curl() ? Curl()->multi_init() : nullptr;
  // A few connections a host, as browsers keep: a page's sheets, scripts and pictures
  // come in parallel, and the rest wait for a connection to come free.
  if (p->multi) Curl()->multi_setopt(p->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  p->window = CreateWindowExW(0, u"KvInetTasks", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  t_pump.pump = p.release();
  return t_pump.pump;
}

void Post(std::function<void()> task, bool front) {
  Pump* p = ThisPump();
  if (front) {
    p->tasks.push_front(std::move(task));
  } else {
    p->tasks.push_back(std::move(task));
  }
  p->posted = true;
  if (!p->in_batch) QueueMessage(p);
}

}  // namespace

void StartOnThread(Exchange* exchange, std::function<void(CURLcode)> on_done) {
  Pump* p = ThisPump();
  p->live[exchange->easy()] = Live{exchange, std::move(on_done)};
  Curl()->multi_add_handle(p->multi, exchange->easy());
  // The request goes out at once: the server works on it while this thread runs the
  // tasks queued before the answer can matter (the callbacks only record and post).
  if (p->in_hook) return;
  p->in_hook = true;
  int running = 0;
  Curl()->multi_perform(p->multi, &running);
  Drain(p);
  p->in_hook = false;
}

void StopOnThread(Exchange* exchange) {
  Pump* p = t_pump.get();
  if (!p || !exchange->easy()) return;
  auto it = p->live.find(exchange->easy());
  if (it == p->live.end()) return;
  Curl()->multi_remove_handle(p->multi, exchange->easy());
  p->live.erase(it);
}

void PostTask(std::function<void()> task) { Post(std::move(task), false); }
void PostTaskFront(std::function<void()> task) { Post(std::move(task), true); }

}  // namespace kv::inet
