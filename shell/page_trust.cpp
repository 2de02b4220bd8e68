#include "shell/page_trust.h"

#include <cctype>
#include <optional>
#include <string>

#include "platform/base/codepage.h"
#include "shell/ini_config.h"

namespace korvane {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct TOrigin {
  std::string Scheme, Host;
  int Port = 0;
  bool operator==(const TOrigin&) const = default;
};

// Scheme, host and port of an http or https URL (the port by default when absent).
std::optional<TOrigin> OriginOf(const std::string& url) {
  const size_t mark = url.find("://");
  if (mark == std::string::npos) return std::nullopt;
  TOrigin o;
  o.Scheme = Lower(url.substr(0, mark));
  if (o.Scheme != "http" && o.Scheme != "https") return std::nullopt;
  std::string authority = url.substr(mark + 3, url.find_first_of("/?#\\", mark + 3) - (mark + 3));
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  size_t colon = std::string::npos;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      colon = close + 1;
    }
  } else {
    colon = authority.find(':');
  }
  o.Host = Lower(authority.substr(0, colon));
  const std::string port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
  if (o.Host.empty() || port.size() > 5) return std::nullopt;
  for (char c : port)
    if (c < '0' || c > '9') return std::nullopt;
  o.Port = port.empty() ? (o.Scheme == "https" ? 443 : 80) : std::stoi(port);
  return o;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The file-system path of a "file:" URL (percent escapes decoded), or nullopt.
std::optional<std::string> LocalPath(const std::string& url) {
  std::string rest;
  if (Lower(url.substr(0, 8)) == "file:///") {
    rest = url.substr(7);
  } else if (Lower(url.substr(0, 17)) == "file://localhost/") {
    rest = url.substr(16);
  } else {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    int hi = 0, lo = 0;
    if (rest[i] == '%' && i + 2 < rest.size() && (hi = HexDigit(rest[i + 1])) >= 0 &&
        (lo = HexDigit(rest[i + 2])) >= 0) {
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

}  // namespace

bool IsTrustedPage(const AnsiString& URL) {
  const std::string url = kv::AnsiToUtf8(URL);
  if (std::optional<std::string> path = LocalPath(url)) {
    const size_t slash = path->rfind('/');
    const std::string name = path->substr(slash + 1);
    return path->substr(0, slash + 1) == kv::AnsiToUtf8(TINIConfig::ProgramDirectory()) && !name.empty() &&
           name != "." && name != ".." && name.find('\\') == std::string::npos;
  }
  const std::optional<TOrigin> page = OriginOf(url);
  if (!page || !TINIConfig::ConfigFileExists()) return false;
  const std::optional<TOrigin> server = OriginOf(kv::AnsiToUtf8(TINIConfig().BuildURL("")));
  return server && *server == *page;
}

}  // namespace korvane
