// The cookie store: cookies parsed from "Set-cookie" and "Set-cookie2" answers, checked
// against the answering host, kept per domain and name, and sent back in "Cookie".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/threads.h"
#include "http_client/tcp.h"

class TNetCookies;

class TNetNetscapeCookie : public TObject {
 public:
  TNetNetscapeCookie() = default;
  KV_CLASS_NAME(TNetNetscapeCookie)

  // Parses a cookie text (only when it differs from the last one parsed).
  void Parse(const std::string& text);
  virtual std::string ServerCookie() const;
  virtual void SetExpires(const std::string& value);
  std::string ClientCookie() const { return CookieName + "=" + CookieValue; }
  virtual bool IsValidCookie(const std::string& host) const;

  std::string RawText, CookieDomain, ExpiryText, CookieName, CookiePath;
  bool SecureOnly = false;
  std::string CookieValue;
  int CookieKind = 0;

 protected:
  // Attributes after the first, names upper-cased: "NAME=value" or "FLAG".
  virtual void ParseAttributes(const std::vector<std::string>& attributes);
  static std::string Attribute(const std::vector<std::string>& attributes, const std::string& name,
                               bool* present = nullptr);
  static bool Flag(const std::vector<std::string>& attributes, const std::string& name);
};

class TNetCookieRFC2109 : public TNetNetscapeCookie {
 public:
  TNetCookieRFC2109() { CookieKind = 1; }
  KV_CLASS_NAME(TNetCookieRFC2109)

  std::string ServerCookie() const override;
  void SetExpires(const std::string& value) override;
  // Takes the source's server-form text and kind, and keeps its expiry.
  void AssignCookie(const TNetCookieRFC2109& source);

  int64_t MaxAgeSeconds = -1;
  std::string VersionText, CommentText;

 protected:
  void ParseAttributes(const std::vector<std::string>& attributes) override;
};

class TNetCookieRFC2965 : public TNetCookieRFC2109 {
 public:
  TNetCookieRFC2965() { CookieKind = 2; }
  KV_CLASS_NAME(TNetCookieRFC2965)

  int PortCount() const { return static_cast<int>(PortNumbers.size()); }
  int Ports(int i) const { return PortNumbers.at(static_cast<size_t>(i)); }
  void SetPort(int i, int value);

  std::string CommentUrl;
  bool DiscardFlag = false;
  std::vector<int> PortNumbers;

 protected:
  void ParseAttributes(const std::vector<std::string>& attributes) override;
};

// Every cookie of a store, with the index domain -> cookies by name.
class TNetCookies : public TObject {
 public:
  TNetCookies() = default;
  ~TNetCookies() override;
  KV_CLASS_NAME(TNetCookies)

  int Count() const { return static_cast<int>(items_.size()); }
  TNetCookieRFC2109* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TNetCookieRFC2109* Add(std::unique_ptr<TNetCookieRFC2109> cookie);
  // Takes a cookie out of the store and its index, and frees it.
  void Delete(TNetCookieRFC2109* cookie);

  void LockCookieListForReading() { lock_.BeginRead(); }
  void UnlockCookieListForReading() { lock_.EndRead(); }
  void LockCookieListForWriting() { lock_.BeginWrite(); }
  void UnlockCookieListForWriting() { lock_.EndWrite(); }

  struct DomainEntry {
    std::string Domain;
    std::vector<TNetCookieRFC2109*> Cookies;  // in order of arrival
  };
  std::vector<DomainEntry>& Domains() { return domains_; }
  DomainEntry* FindDomain(const std::string& domain);

 private:
  std::vector<std::unique_ptr<TNetCookieRFC2109>> items_;
  std::vector<DomainEntry> domains_;
  TMultiReadExclusiveWriteSynchronizer lock_;
};

using TOnManagerEvent = std::function<void(TObject* ASender, TNetCookies* ACookieCollection)>;
using TOnNewCookieEvent = std::function<void(TObject* ASender, TNetCookieRFC2109* ACookie, bool& VAccept)>;

class TNetCookieManager : public TNetBaseComponent {
 public:
  explicit TNetCookieManager(TComponent* AOwner);
  ~TNetCookieManager() override;
  KV_CLASS_NAME(TNetCookieManager)

  // "Set-cookie" and "Set-cookie2" values answered by `host`.
  // `request_path` (the folder of the URL that answered) is the path of a cookie that
  // names none.
  void AddCookie(const std::string& text, const std::string& host, const std::string& request_path = "/");
  void AddCookie2(const std::string& text, const std::string& host, const std::string& request_path = "/");
  // The "Cookie" header value for a URL; secure cookies only when `secure` is true.
  std::string GenerateCookieList(const std::string& url, bool secure);
  void CleanupCookieList();
  TNetCookies& CookieCollection() { return cookies_; }

  TOnManagerEvent OnCreate, OnDestroy;
  TOnNewCookieEvent OnNewCookie;

 private:
  void TakeCookie(std::unique_ptr<TNetCookieRFC2109> cookie, const std::string& text, const std::string& host,
                  const std::string& request_path);
  TNetCookies cookies_;
};
