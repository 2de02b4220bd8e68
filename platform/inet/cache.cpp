// The URL cache: http(s) responses are written (a file and a record in
// $KORVANE_HOME/inet/cache/) and read back by the HTTP caching rules: a fresh response
// served without a request, a stale one revalidated with its validators, no-store never
// written, Vary compared; the bodies' total is bounded, least recently used out first.
// The find functions walk snapshots of content, cookie and history entries.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/internal.h"
#include "platform/base/kobject.h"
#include "platform/base/path.h"
#include "platform/inet/internal.h"

namespace kv::inet {
namespace {

constexpr uint64_t kCacheLimit = 50ull << 20;
uint64_t g_cache_limit = kCacheLimit;

// FNV-1a over a body: a record names its file's digest, so a file that is not what was
// written (a writer killed midway, a file replaced) is never served.
std::string Digest(std::string_view body) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The cache key: the URL without its fragment.
std::string KeyOf(const std::string& url) { return url.substr(0, url.find('#')); }

// Seconds since 1970 of FILETIME ticks.
int64_t UnixSeconds(ULONGLONG filetime) {
  return (static_cast<int64_t>(filetime) - 116444736000000000ll) / 10000000;
}

// An HTTP date as seconds since 1970; -1 when it is not one.
int64_t HttpDate(const std::string& text) {
  if (text.empty() || !Curl()) return -1;
  return static_cast<int64_t>(Curl()->getdate(text.c_str(), nullptr));
}

// The response's Cache-Control directives (names in lower case, values unquoted), from
// every such header.
std::vector<std::pair<std::string, std::string>> Directives(const Response& r, std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string v;
  for (size_t i = 0; r.Header(header, &v, i); ++i) {
    size_t start = 0;
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      std::string part = Trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!part.empty()) {
        size_t eq = part.find('=');
        std::string value = eq == std::string::npos ? "" : Trim(part.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        out.emplace_back(Lower(Trim(part.substr(0, eq))), value);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

bool HasDirective(const std::vector<std::pair<std::string, std::string>>& d, std::string_view name,
                  std::string* value = nullptr) {
  for (const auto& [n, v] : d)
    if (n == name) {
      if (value) *value = v;
      return true;
    }
  return false;
}

// A stored head back as a response (status line and header lines).
Response ParseHead(const std::string& raw, const std::string& url) {
  Response r;
  r.url = url;
  size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    size_t end = raw.find("\r\n", start);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(start, end - start);
    start = end + 2;
    if (first) {
      first = false;
      size_t sp = line.find(' ');
      r.version = line.substr(0, sp);
      if (sp == std::string::npos) break;
      r.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
      size_t sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string::npos) r.reason = line.substr(sp2 + 1);
      continue;
    }
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon != std::string::npos) r.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return r;
}

// The value a request of `spec` sends in header `name` ("" when none), as Exchange
// makes it: what a stored response's Vary is compared with.
std::string RequestValue(const RequestSpec& spec, const std::string& name) {
  for (const auto& h : spec.extra_headers) {
    size_t colon = h.find(':');
    if (colon != std::string::npos && Lower(Trim(h.substr(0, colon))) == name) return Trim(h.substr(colon + 1));
  }
  if (name == "user-agent") return spec.user_agent;
  if (name == "referer") return spec.referer;
  if (name == "accept-language") return "zh-cn";
  if (name == "accept-encoding") return "gzip";
  if (name == "cookie") {
    UrlParts url;
    if (spec.cookies && ParseUrl(spec.url, &url) == 0) return CookieHeader(url, false);
  }
  return std::string();
}

// The request headers a response varies on, with the values a request sent (`value`
// gives them by lower-case name): "name: value" lines. False for "Vary: *" (the response
// matches no later request).
bool VaryValues(const Response& r, const std::function<std::string(const std::string&)>& value, std::string* out) {
  out->clear();
  for (const auto& [name, unused] : Directives(r, "Vary")) {
    if (name == "*") return false;
    *out += name + ": " + value(name) + "\n";
  }
  return true;
}

// How long a response stays fresh, in seconds, and whether it must be revalidated on
// every use (no-cache): explicit max-age, else Expires less Date, else a tenth of the
// time since Last-Modified (at most a day).
int64_t FreshnessLifetime(const Response& r, int64_t response_time, bool* always_validate) {
  auto cc = Directives(r, "Cache-Control");
  std::string v;
  *always_validate = HasDirective(cc, "no-cache");
  std::string pragma;
  if (!HasDirective(cc, "max-age") && r.Header("Pragma", &pragma) && Lower(pragma).find("no-cache") != std::string::npos)
    *always_validate = true;
  if (HasDirective(cc, "max-age", &v)) {
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    return end != v.c_str() && *end == 0 && n > 0 ? n : 0;
  }
  std::string date_text;
  int64_t date = r.Header("Date", &date_text) ? HttpDate(date_text) : -1;
  if (date < 0) date = response_time;
  if (r.Header("Expires", &v)) {
    int64_t expires = HttpDate(v);
    return expires > date ? expires - date : 0;  // an invalid date is already expired
  }
  if (r.Header("Last-Modified", &v)) {
    int64_t modified = HttpDate(v);
    if (modified >= 0 && modified < date) return std::min<int64_t>((date - modified) / 10, 24 * 3600);
  }
  return 0;
}

// The response's age now: the larger of its Age and its apparent age when stored, plus
// the time it has been stored.
int64_t CurrentAge(const Response& r, int64_t response_time, int64_t now) {
  std::string v;
  int64_t date = r.Header("Date", &v) ? HttpDate(v) : -1;
  int64_t apparent = date >= 0 ? std::max<int64_t>(0, response_time - date) : 0;
  int64_t age = r.Header("Age", &v) ? std::max<long long>(0, std::strtoll(v.c_str(), nullptr, 10)) : 0;
  return std::max(apparent, age) + std::max<int64_t>(0, now - response_time);
}

// Body files are written plainly and the index replaced by a rename, neither synced to
// disk: the digest catches a body that is not whole, and a lost cache is refetched.
bool WriteWhole(const std::string& path, std::string_view data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

// A request whose caller set a validator itself (a script revalidating what it holds):
// it goes to the server as it is, and the answer, a 304 too, is the caller's.
bool Conditional(const RequestSpec& spec) {
  static const char* const kValidators[] = {"if-none-match", "if-modified-since", "if-match", "if-unmodified-since",
                                            "if-range"};
  for (const auto& h : spec.extra_headers) {
    const std::string name = Lower(Trim(std::string_view(h).substr(0, h.find(':'))));
    for (const char* v : kValidators)
      if (name == v) return true;
  }
  return false;
}

class ContentStore final : public HomeStore {
 public:
  void Put(const Response& r, const std::string& body, const std::string& request_head) {
    // A 304 (to validators the caller sent itself) has no body to stand for the URL: the
    // entry stored before stays.
    if (r.status == 304) return;
    const std::string key = KeyOf(r.url);
    // The request's head read as a response's: its header lines are what counts.
    const Response sent = ParseHead(request_head, std::string());
    auto value = [&](const std::string& name) {
      std::string v;
      sent.Header(name, &v);
      return v;
    };
    std::string vary;
    bool storable = !HasDirective(Directives(r, "Cache-Control"), "no-store") &&
                    !HasDirective(Directives(sent, "Cache-Control"), "no-store") && VaryValues(r, value, &vary) &&
                    body.size() <= g_cache_limit;
    if (!storable) {
      if (Remove(key)) Save();
      return;
    }
    CacheEntry e;
    e.url = key;
    e.extension = Extension(r);
    e.type = NORMAL_CACHE_ENTRY;
    e.size = body.size();
    e.headers = r.RawCrlf();
    e.modified = e.accessed = e.synced = NowFileTime();
    e.use_count = 1;
    e.vary = vary;
    e.digest = Digest(body);
    std::string name = std::to_string(e.synced) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial_) +
                       "." + e.extension;
    e.local_file = Folder() + name;
    kv::base::MakeDirectories(Folder());
    if (!WriteWhole(e.local_file, body)) return;
    Remove(key);
    entries_.push_back(e);
    total_ += e.size;
    // Least recently used first out: entries are kept in the order of their last use.
    while (total_ > g_cache_limit && entries_.size() > 1) Erase(entries_.begin());
    Save();
  }

  CacheLookup Lookup(const RequestSpec& spec, CacheRead mode) {
    CacheLookup out;
    const std::string method = spec.method.empty() ? "GET" : spec.method;
    if (method != "GET" || mode == CacheRead::kBypass || !spec.user.empty() || Conditional(spec)) return out;
    auto it = Find(KeyOf(spec.url));
    if (it == entries_.end()) return out;
    Response stored = ParseHead(it->headers, spec.url);
    std::string vary;
    auto value = [&](const std::string& name) { return RequestValue(spec, name); };
    if (stored.status != 200 || !VaryValues(stored, value, &vary) || vary != it->vary) return out;
    std::string body = ReadStore(it->local_file);
    if (body.size() != it->size || Digest(body) != it->digest) {
      Erase(it);  // torn: fetched again
      Save();
      return out;
    }
    Response asked;
    for (const auto& h : spec.extra_headers) {
      size_t colon = h.find(':');
      if (colon != std::string::npos) asked.headers.emplace_back(Trim(h.substr(0, colon)), Trim(h.substr(colon + 1)));
    }
    bool always_validate = false;
    const int64_t stored_at = UnixSeconds(it->synced), now = UnixSeconds(NowFileTime());
    const int64_t lifetime = FreshnessLifetime(stored, stored_at, &always_validate);
    const bool fresh = mode == CacheRead::kNormal && !always_validate &&
                       !HasDirective(Directives(asked, "Cache-Control"), "no-cache") &&
                       !HasDirective(Directives(asked, "Pragma"), "no-cache") &&
                       CurrentAge(stored, stored_at, now) < lifetime;
    std::string etag, modified;
    if (stored.Header("ETag", &etag)) out.validators.push_back("If-None-Match: " + etag);
    if (stored.Header("Last-Modified", &modified)) out.validators.push_back("If-Modified-Since: " + modified);
    if (!fresh && out.validators.empty()) return out;
    out.kind = fresh ? CacheLookup::kFresh : CacheLookup::kStale;
    out.response = std::move(stored);
    out.body = std::move(body);
    if (fresh) Touch(it, false);
    return out;
  }

  // A 304's headers merged into the stored head, which is stored again with its age
  // restarted; the merged response.
  Response Revalidated(const Response& stored, const Response& not_modified) {
    Response merged = stored;
    static const char* const kKept[] = {"content-length", "content-encoding", "transfer-encoding", "content-range"};
    for (const auto& [name, value] : not_modified.headers) {
      const std::string lower = Lower(name);
      if (std::any_of(std::begin(kKept), std::end(kKept), [&](const char* k) { return lower == k; })) continue;
      merged.headers.erase(std::remove_if(merged.headers.begin(), merged.headers.end(),
                                          [&](const auto& h) { return Lower(h.first) == lower; }),
                           merged.headers.end());
    }
    for (const auto& [name, value] : not_modified.headers) {
      const std::string lower = Lower(name);
      if (std::none_of(std::begin(kKept), std::end(kKept), [&](const char* k) { return lower == k; }))
        merged.headers.emplace_back(name, value);
    }
    auto it = Find(KeyOf(stored.url));
    if (it != entries_.end()) {
      it->headers = merged.RawCrlf();
      Touch(it, true);
    }
    return merged;
  }

  std::vector<CacheEntry> Entries() const { return entries_; }

  bool Delete(const std::string& url) {
    if (!Remove(url)) return false;
    Save();
    return true;
  }

 private:
  static std::string Folder() { return StorePath("cache/"); }

  static std::string Extension(const Response& r) {
    UrlParts parts;
    if (ParseUrl(r.url, &parts) == 0) {
      size_t slash = parts.path.rfind('/');
      size_t dot = parts.path.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = Lower(parts.path.substr(dot + 1));
        bool ok = !ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
        if (ok) return ext;
      }
    }
    std::string mime = r.MimeType();
    if (mime == "text/html" || mime.empty()) return "htm";
    if (mime == "image/gif") return "gif";
    if (mime == "image/jpeg") return "jpg";
    if (mime == "image/png") return "png";
    if (mime == "text/plain") return "txt";
    if (mime == "text/css") return "css";
    if (mime.find("javascript") != std::string::npos) return "js";
    return "bin";
  }

  std::vector<CacheEntry>::iterator Find(const std::string& url) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const CacheEntry& e) { return e.url == url; });
  }

  // A use: counted, and the entry moved to the most recently used end.
  void Touch(std::vector<CacheEntry>::iterator it, bool revalidated) {
    CacheEntry e = std::move(*it);
    entries_.erase(it);
    e.accessed = NowFileTime();
    if (revalidated) e.synced = e.accessed;
    ++e.use_count;
    ++e.hit_rate;
    e.record.clear();
    entries_.push_back(std::move(e));
    Save();
  }

  void Erase(std::vector<CacheEntry>::iterator it) {
    unlink(it->local_file.c_str());
    total_ -= std::min(total_, it->size);
    entries_.erase(it);
  }

  bool Remove(const std::string& url) {
    auto it = Find(url);
    if (it == entries_.end()) return false;
    Erase(it);
    return true;
  }

  void DropRecords() override {
    entries_.clear();
    total_ = 0;
  }
  void LoadRecords() override {
    for (const auto& f : ReadRecords(Folder() + "index")) {
      if (f.size() != 14 || f[0].empty()) continue;
      CacheEntry e;
      e.url = f[0];
      e.local_file = Folder() + f[1];
      e.type = static_cast<DWORD>(std::strtoul(f[2].c_str(), nullptr, 10));
      e.use_count = static_cast<DWORD>(std::strtoul(f[3].c_str(), nullptr, 10));
      e.hit_rate = static_cast<DWORD>(std::strtoul(f[4].c_str(), nullptr, 10));
      e.size = std::strtoull(f[5].c_str(), nullptr, 10);
      e.modified = std::strtoull(f[6].c_str(), nullptr, 10);
      e.expires = std::strtoull(f[7].c_str(), nullptr, 10);
      e.accessed = std::strtoull(f[8].c_str(), nullptr, 10);
      e.synced = std::strtoull(f[9].c_str(), nullptr, 10);
      e.headers = f[10];
      e.extension = f[11];
      e.vary = f[12];
      e.digest = f[13];
      if (f[1].find('/') != std::string::npos) continue;  // records name files of this folder only
      total_ += e.size;
      entries_.push_back(e);
    }
  }

  // The whole index is written again after every change (a kill mid-write leaves the old
  // one); each entry's line is made once and kept until the entry changes, so a store of
  // thousands of entries costs a copy per reply, not thousands of escaped lines.
  void Save() {
    std::string text;
    for (auto& e : entries_) {
      if (e.record.empty()) {
        std::string file = e.local_file.substr(e.local_file.rfind('/') + 1);
        e.record = EscapeField(e.url) + "\t" + EscapeField(file) + "\t" + std::to_string(e.type) + "\t" +
                   std::to_string(e.use_count) + "\t" + std::to_string(e.hit_rate) + "\t" + std::to_string(e.size) +
                   "\t" + std::to_string(e.modified) + "\t" + std::to_string(e.expires) + "\t" +
                   std::to_string(e.accessed) + "\t" + std::to_string(e.synced) + "\t" + EscapeField(e.headers) +
                   "\t" + EscapeField(e.extension) + "\t" + EscapeField(e.vary) + "\t" + EscapeField(e.digest) + "\n";
      }
      text += e.record;
    }
    kv::base::MakeDirectories(Folder());
    const std::string index = Folder() + "index", temp = index + "." + std::to_string(getpid()) + ".tmp";
    if (!WriteWhole(temp, text) || rename(temp.c_str(), index.c_str()) != 0) unlink(temp.c_str());
  }

  std::vector<CacheEntry> entries_;  // least recently used first
  uint64_t total_ = 0;               // the bytes of their bodies
  unsigned long serial_ = 0;
};

ContentStore& Content() {
  static auto* store = new ContentStore;
  return *store;
}

// A find handle: a snapshot and a position.
class CacheFind final : public KObject {
 public:
  std::vector<CacheEntry> entries;
  size_t next = 0;
};

std::vector<CacheEntry> Snapshot(const char* pattern, DWORD filter) {
  std::vector<CacheEntry> all;
  auto add = [&](std::vector<CacheEntry> part) { all.insert(all.end(), part.begin(), part.end()); };
  if (!pattern) {
    add(ContentCacheEntries());
    add(CookieCacheEntries());
    add(HistoryCacheEntries());
  } else if (kv::base::EqualsNoCase(pattern, "Cookie:")) {
    add(CookieCacheEntries());
  } else if (kv::base::EqualsNoCase(pattern, "Visited:")) {
    add(HistoryCacheEntries());
  } else if (!*pattern) {
    add(ContentCacheEntries());
  } else {
    add(ContentCacheEntries());
    add(CookieCacheEntries());
    add(HistoryCacheEntries());
    std::string prefix = kv::AnsiToUtf8(pattern);
    all.erase(
        std::remove_if(all.begin(), all.end(), [&](const CacheEntry& e) { return !StartsWithNoCase(e.url, prefix); }),
        all.end());
  }
  all.erase(std::remove_if(all.begin(), all.end(), [&](const CacheEntry& e) { return (e.type & filter) == 0; }),
            all.end());
  return all;
}

// Copies one entry into the caller's record; false with the last error set.
bool Fill(const CacheEntry& e, INTERNET_CACHE_ENTRY_INFOA* info, DWORD* size) {
  const std::string url = kv::Utf8ToAnsi(e.url), file = kv::Utf8ToAnsi(e.local_file), ext = e.extension;
  const size_t need =
      sizeof(INTERNET_CACHE_ENTRY_INFOA) + url.size() + 1 + file.size() + 1 + e.headers.size() + 1 + ext.size() + 1;
  if (!info || *size < need) {
    *size = static_cast<DWORD>(need);
    return kv::base::Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memset(info, 0, sizeof *info);
  info->dwStructSize = sizeof *info;
  char* p = reinterpret_cast<char*>(info + 1);
  auto put = [&](const std::string& s) {
    char* start = p;
    std::memcpy(p, s.c_str(), s.size() + 1);
    p += s.size() + 1;
    return start;
  };
  info->lpszSourceUrlName = put(url);
  info->lpszLocalFileName = put(file);
  info->lpHeaderInfo = put(e.headers);
  info->dwHeaderInfoSize = static_cast<DWORD>(e.headers.size());
  info->lpszFileExtension = put(ext);
  info->CacheEntryType = e.type;
  info->dwUseCount = e.use_count;
  info->dwHitRate = e.hit_rate;
  info->dwSizeLow = static_cast<DWORD>(e.size);
  info->dwSizeHigh = static_cast<DWORD>(e.size >> 32);
  info->LastModifiedTime = ToFileTime(e.modified);
  info->ExpireTime = ToFileTime(e.expires);
  info->LastAccessTime = ToFileTime(e.accessed);
  info->LastSyncTime = ToFileTime(e.synced);
  *size = static_cast<DWORD>(need);
  return true;
}

CacheFind* FindOf(HANDLE handle) {
  KObject* o = KvHandleGet(handle);
  if (!o) return nullptr;
  auto* f = dynamic_cast<CacheFind*>(o);
  if (!f) {
    o->Release();
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return f;
}

}  // namespace

void CacheResponse(const Response& response, const std::string& body, const std::string& request_head) {
  Content().With([&] { Content().Put(response, body, request_head); });
}

CacheLookup LookupCache(const RequestSpec& spec, CacheRead mode) {
  return Content().With([&] { return Content().Lookup(spec, mode); });
}

Response CacheRevalidated(const Response& stored, const Response& not_modified) {
  return Content().With([&] { return Content().Revalidated(stored, not_modified); });
}


std::vector<CacheEntry> ContentCacheEntries() {
  return Content().With([&] { return Content().Entries(); });
}

bool DeleteContentEntry(const std::string& url) {
  return Content().With([&] { return Content().Delete(url); });
}

void ResetCache() { Content().Reset(); }

}  // namespace kv::inet

using kv::inet::CacheFind;

extern "C" {

HANDLE FindFirstUrlCacheEntryExA(LPCSTR pattern, DWORD, DWORD filter, GROUPID group, INTERNET_CACHE_ENTRY_INFOA* info,
                                 LPDWORD size, LPVOID, LPDWORD, LPVOID) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<kv::inet::CacheEntry> entries;
  if (group == 0) entries = kv::inet::Snapshot(pattern, filter);
  if (entries.empty()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return nullptr;
  }
  if (!kv::inet::Fill(entries[0], info, size)) return nullptr;
  auto* find = new CacheFind;
  find->entries = std::move(entries);
  find->next = 1;
  return KvHandleInsert(find);
}

BOOL FindNextUrlCacheEntryExA(HANDLE handle, INTERNET_CACHE_ENTRY_INFOA* info, LPDWORD size, LPVOID, LPDWORD, LPVOID) {
  if (!size) return kv::base::Fail(ERROR_INVALID_PARAMETER);
  CacheFind* find = kv::inet::FindOf(handle);
  if (!find) return FALSE;
  kv::KRef<CacheFind> hold(find);
  if (find->next >= find->entries.size()) return kv::base::Fail(ERROR_NO_MORE_ITEMS);
  if (!kv::inet::Fill(find->entries[find->next], info, size)) return FALSE;
  ++find->next;
  return TRUE;
}

BOOL FindCloseUrlCache(HANDLE handle) {
  if (!handle) return kv::base::Fail(ERROR_INVALID_HANDLE);
  CacheFind* find = kv::inet::FindOf(handle);
  if (!find) return FALSE;
  find->Release();
  return KvHandleClose(handle);
}

BOOL DeleteUrlCacheEntryA(LPCSTR url) {
  if (!url || !*url) return kv::base::Fail(ERROR_INVALID_PARAMETER);
  std::string u = kv::AnsiToUtf8(url);
  bool done = kv::inet::StartsWithNoCase(u, "Cookie:")    ? kv::inet::DeleteCookieEntry(u)
              : kv::inet::StartsWithNoCase(u, "Visited:") ? kv::inet::DeleteHistoryEntry(u)
                                                          : kv::inet::DeleteContentEntry(u);
  return done ? TRUE : kv::base::Fail(ERROR_FILE_NOT_FOUND);
}

BOOL DeleteUrlCacheEntryW(LPCWSTR url) {
  if (!url) return kv::base::Fail(ERROR_INVALID_PARAMETER);
  std::string a = kv::WideToAnsi(url);
  return DeleteUrlCacheEntryA(a.c_str());
}

BOOL DeleteUrlCacheEntry(LPCSTR url) { return DeleteUrlCacheEntryA(url); }

void KvInetSetCacheLimit(unsigned long long bytes) {
  kv::inet::Content().With([&] { kv::inet::g_cache_limit = bytes ? bytes : kv::inet::kCacheLimit; });
}

HANDLE FindFirstUrlCacheGroup(DWORD, DWORD, LPVOID, DWORD, GROUPID*, LPVOID) {
  SetLastError(ERROR_NO_MORE_ITEMS);
  return nullptr;
}

BOOL FindNextUrlCacheGroup(HANDLE, GROUPID*, LPVOID) { return kv::base::Fail(ERROR_NO_MORE_ITEMS); }

BOOL GetUrlCacheGroupAttributeA(GROUPID, DWORD, DWORD, LPVOID, LPDWORD, LPVOID) {
  return kv::base::Fail(ERROR_FILE_NOT_FOUND);
}

BOOL SetUrlCacheGroupAttributeA(GROUPID, DWORD, DWORD, LPVOID, LPVOID) { return kv::base::Fail(ERROR_FILE_NOT_FOUND); }

}  // extern "C"
