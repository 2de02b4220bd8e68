// Fetches started as soon as a page's markup names them: the style sheets, scripts and
// pictures of a parsed document are requested together, before the script walk (which
// stops at each external script) or the layout asks for them. The walk and the layout
// still ask in their own order; StartLoad hands each such request the fetch under way.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/dom/internal.h"
#include "platform/browser/load/loader.h"
#include "platform/browser/load/task.h"
#include "platform/browser/load/url.h"

namespace kv::browser {
namespace {

// At most this many fetches a page starts early; the rest wait to be asked for.
constexpr size_t kMostEarly = 64;

// One early fetch: its events are kept until a load of the same URL takes it over, then
// given to that load's events (the kept ones first) as they come.
struct Early final : LoadEvents {
  const void* owner = nullptr;
  std::thread::id thread;
  std::unique_ptr<Load> load;
  LoadEvents* taker = nullptr;
  bool headers_seen = false, responded = false, ended = false;
  std::string headers;
  int status = 0;
  std::string type, final_url;
  uint64_t length = 0;
  std::string body;
  HRESULT failure = S_OK;

  void OnHeaders(const std::string& raw) override {
    if (taker) return taker->OnHeaders(raw);
    headers_seen = true;
    headers = raw;
  }
  void OnResponse(int s, const std::string& t, const std::string& u, uint64_t n) override {
    if (taker) return taker->OnResponse(s, t, u, n);
    responded = true;
    status = s;
    type = t;
    final_url = u;
    length = n;
  }
  void OnData(const uint8_t* data, size_t size) override {
    if (taker) return taker->OnData(data, size);
    body.append(reinterpret_cast<const char*>(data), size);
  }
  void OnDirectory(const std::vector<DirectoryEntry>&) override {}
  void OnComplete() override {
    ended = true;
    if (taker) taker->OnComplete();
  }
  void OnFailure(HRESULT code) override {
    ended = true;
    failure = code;
    if (taker) taker->OnFailure(code);
  }
};

// The fetches not yet taken, by URL.
std::mutex g_lock;
std::multimap<std::string, std::shared_ptr<Early>>& Table() {
  static auto* table = new std::multimap<std::string, std::shared_ptr<Early>>;
  return *table;
}

// The load a consumer gets for a fetch under way: what came so far in one task, then the
// rest as it comes.
class TakenLoad final : public Load {
 public:
  TakenLoad(std::shared_ptr<Early> early, LoadEvents* events)
      : early_(std::move(early)), alive_(std::make_shared<bool>(true)) {
    PostTask([early = early_, events, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      auto live = [&] { return !alive.expired(); };
      if (early->headers_seen) events->OnHeaders(early->headers);
      if (!live()) return;
      if (early->responded) events->OnResponse(early->status, early->type, early->final_url, early->length);
      if (!live()) return;
      if (!early->body.empty()) {
        std::string body = std::move(early->body);
        early->body.clear();
        if (PastBodyCap(events, body.size())) {
          early->load.reset();
          events->OnFailure(INET_E_DOWNLOAD_FAILURE);
          return;
        }
        events->OnData(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        if (!live()) return;
      }
      if (early->ended) {
        if (early->failure == S_OK)
          events->OnComplete();
        else
          events->OnFailure(early->failure);
        return;
      }
      early->taker = events;
    });
  }
  ~TakenLoad() override { Cancel(); }
  void Cancel() override {
    alive_.reset();
    early_->taker = nullptr;
    if (early_->load) early_->load->Cancel();
  }

 private:
  std::shared_ptr<Early> early_;
  std::shared_ptr<bool> alive_;
};

bool Pending(const std::string& url) {
  std::lock_guard<std::mutex> g(g_lock);
  auto range = Table().equal_range(url);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->thread == std::this_thread::get_id()) return true;
  return false;
}

}  // namespace

void FetchEarly(const void* owner, const Node* root, const std::string& url, const std::string& user_agent,
                bool scripts, bool images, LoadRequest::CacheUse cache_use) {
  if (!root) return;
  std::vector<std::string> urls;
  std::vector<const Node*> stack{root};
  while (!stack.empty() && urls.size() < kMostEarly) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->kind == Node::kElement) {
      const std::string* ref = nullptr;
      if (n->tag == "link" && n->Attr("href") && Lower(n->AttrOr("rel")) == "stylesheet")
        ref = n->Attr("href");
      else if (n->tag == "script" && scripts && !(n->Attr("for") && n->Attr("event")))
        ref = n->Attr("src");
      else if (n->tag == "img" && images)
        ref = n->Attr("src");
      if (ref && !ref->empty()) {
        std::string target = ResolveUrl(url, *ref);
        std::string scheme = UrlScheme(target);
        if ((scheme == "http" || scheme == "https") && std::find(urls.begin(), urls.end(), target) == urls.end())
          urls.push_back(target);
      }
    }
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
  }
  for (const std::string& target : urls) {
    if (Pending(target)) continue;  // one fetch a URL
    auto early = std::make_shared<Early>();
    early->owner = owner;
    early->thread = std::this_thread::get_id();
    LoadRequest request;
    request.url = target;
    request.referer = url;
    request.user_agent = user_agent;
    request.cache_use = cache_use;
    early->load = StartLoad(request, early.get());  // not listed yet, so not taken over
    std::lock_guard<std::mutex> g(g_lock);
    Table().emplace(target, std::move(early));
  }
}

void ForgetEarly(const void* owner) {
  std::vector<std::shared_ptr<Early>> gone;  // cancelled outside the lock
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto& table = Table();
    for (auto it = table.begin(); it != table.end();) {
      if (it->second->owner == owner && it->second->thread == std::this_thread::get_id()) {
        gone.push_back(std::move(it->second));
        it = table.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& e : gone) e->load.reset();
}

std::unique_ptr<Load> TakeEarly(const LoadRequest& request, LoadEvents* events) {
  // Only a page's plain requests: not one that answers a 401 through its host, streams to a
  // file, stays out of the cache or asks for a fresh copy.
  if (request.method != "GET" || !request.body.empty() || !request.headers.empty() || request.host ||
      request.no_cache_write || request.cache_use != LoadRequest::CacheUse::kNormal || events->body_cap == 0)
    return nullptr;
  std::shared_ptr<Early> early;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto& table = Table();
    auto range = table.equal_range(request.url);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second->thread == std::this_thread::get_id()) {
        early = std::move(it->second);
        table.erase(it);
        break;
      }
  }
  if (!early) return nullptr;
  return std::make_unique<TakenLoad>(std::move(early), events);
}

}  // namespace kv::browser
