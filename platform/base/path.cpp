// Windows-style path mapping and the folders the platform hands out.
#include "platform/base/path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/internal.h"
#include "platform/base/sync.h"
#include "platform/base/time.h"

using kv::base::CopyOut;
using kv::base::Env;

namespace {

std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// $KORVANE_HOME (or its default), created; empty when it cannot be made.
std::string HomeUtf8() {
  std::string home = Env("KORVANE_HOME");
  if (home.empty()) {
    std::string user_home = Env("HOME");
    if (user_home.empty()) {
      if (const passwd* pw = getpwuid(getuid())) user_home = pw->pw_dir ? pw->pw_dir : "";
    }
    if (user_home.empty()) user_home = "/tmp";
    home = StripTrailingSlashes(user_home) + "/.local/share/korvane";
  }
  home = StripTrailingSlashes(home);
  if (!kv::base::MakeDirectories(home)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  return home;
}

std::string SystemUtf8() {
  std::string dir = Env("KORVANE_SYSTEM_DIR");
  if (dir.empty()) {
    std::string home = HomeUtf8();
    if (home.empty()) return {};
    dir = home + "/system";
  }
  dir = StripTrailingSlashes(dir);
  if (!kv::base::MakeDirectories(dir)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  return dir;
}

std::string TempUtf8() {
  std::string dir = Env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  dir = StripTrailingSlashes(dir);
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

bool IsDriveAt(std::string_view s, size_t i) {
  return s.size() >= i + 2 && ((s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z') && s[i + 1] == ':';
}

}  // namespace

namespace kv::base {
namespace {

// The components of `rel` ("/"-separated) appended to `base`: empty and "." components
// are dropped and ".." takes back the component before it, never more than `rel` added,
// so the result stays in `base`. A trailing separator stays.
std::string JoinConfined(std::string base, std::string_view rel) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  for (std::string_view part : parts) {
    if (!base.empty() && base.back() != '/') base += '/';
    base += part;
  }
  if (!rel.empty() && rel.back() == '/' && (base.empty() || base.back() != '/')) base += '/';
  return base;
}

// "$KORVANE_HOME/drive_x" for the drive letter `letter`, created; "" on error.
std::string DriveFolder(char letter) {
  std::string home = HomeUtf8();
  if (home.empty()) return {};
  std::string drive = home + "/drive_" + static_cast<char>(letter | 0x20);
  if (!MakeDirectories(drive)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  return drive;
}

// The name with "/" for every separator, the long-path prefix dropped; "" (last error
// set) for an empty or a network name.
std::string WithSlashes(std::string_view in) {
  if (in.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  // "\\?\C:\..." (long-path form) names a drive path.
  if (in.size() >= 4 && in[0] == '\\' && in[1] == '\\' && (in[2] == '?' || in[2] == '.') && in[3] == '\\' &&
      IsDriveAt(in, 4)) {
    in.remove_prefix(4);
  }
  if (in.size() >= 2 && IsSep(in[0]) && IsSep(in[1]) && (in[0] == '\\' || in[1] == '\\')) {
    SetLastError(ERROR_BAD_NETPATH);
    return {};
  }
  std::string s(in);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// A drive name ("x:..."; "/" separators) on its drive folder.
std::string MapDriveName(const std::string& s) {
  std::string drive = DriveFolder(s[0]);
  if (drive.empty()) return {};
  return JoinConfined(drive, std::string_view(s).substr(2));
}

}  // namespace

std::string MapUtf8Path(std::string_view in) {
  const bool backslash_rooted = !in.empty() && in[0] == '\\';
  std::string s = WithSlashes(in);
  if (s.empty()) return {};
  if (IsDriveAt(s, 0)) return MapDriveName(s);
  // "\x" is the root of the current drive; "/x" is a file-system name of the platform.
  if (backslash_rooted) {
    std::string drive = DriveFolder('c');
    return drive.empty() ? drive : JoinConfined(drive, s);
  }
  if (s[0] == '/') return s;
  std::string rel = JoinConfined(std::string(), s);
  if (rel.empty()) return ".";
  // A name given with a folder stays one ("./x", not a bare name that loaders search for).
  if (rel.find('/') == std::string::npos && s.find('/') != std::string::npos) rel.insert(0, "./");
  return rel;
}

std::string MapUtf8PathIn(std::string_view folder, std::string_view in) {
  std::string s = WithSlashes(in);
  if (s.empty()) return {};
  if (IsDriveAt(s, 0)) return MapDriveName(s);
  std::string base = StripTrailingSlashes(std::string(folder));
  if (s[0] != '/') return JoinConfined(base, s);
  // A rooted name inside the folder names that file; any other is on drive c.
  if (s.size() > base.size() && s.compare(0, base.size(), base) == 0 && s[base.size()] == '/')
    return JoinConfined(base, std::string_view(s).substr(base.size()));
  if (s == base) return base;
  std::string drive = DriveFolder('c');
  return drive.empty() ? drive : JoinConfined(drive, s);
}

}  // namespace kv::base

extern "C" {

DWORD KvMapPath(const char* windows_path, char* out, DWORD out_size) {
  std::string mapped = kv::base::MapAnsiPath(windows_path);
  if (mapped.empty()) return 0;
  return CopyOut(mapped, out, out_size);
}

DWORD KvMapPathIn(const char* folder, const char* windows_path, char* out, DWORD out_size) {
  if (!folder || !*folder || !windows_path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string mapped =
      kv::base::MapUtf8PathIn(kv::base::AnsiToUtf8(folder), kv::base::AnsiToUtf8(windows_path));
  if (mapped.empty()) return 0;
  return CopyOut(kv::base::Utf8ToAnsi(mapped), out, out_size);
}

const char* KvHomeDirectory(void) {
  thread_local std::string t_home;
  t_home = HomeUtf8();
  return t_home.c_str();
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) { return CopyOut(kv::base::Utf8ToAnsi(TempUtf8()), buffer, size); }

DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return CopyOut(kv::base::Utf8ToWide(TempUtf8()), buffer, size); }

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR temp_file_name) {
  if (!path || !temp_file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base(*path ? path : ".");
  if (!IsSep(base.back())) base.push_back('/');
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  auto name_for = [&](UINT n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return base + pre + hex + ".TMP";
  };
  auto deliver = [&](const std::string& name, UINT n) -> UINT {
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    CopyOut(name, temp_file_name, MAX_PATH);
    return n;
  };
  if (unique != 0) return deliver(name_for(unique), unique & 0xFFFF);
  UINT start = (GetTickCount() ^ static_cast<UINT>(getpid())) & 0xFFFF;
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = ((start + i) & 0xFFFF);
    if (n == 0) continue;
    std::string name = name_for(n);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return deliver(name, n);
    }
    DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_file_name) {
  if (!path || !temp_file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string p = kv::base::WideToUtf8(path);
  std::string pre = prefix ? kv::base::WideToUtf8(prefix) : std::string();
  char out[MAX_PATH * 4];
  std::string pa = kv::base::Utf8ToAnsi(p), pra = kv::base::Utf8ToAnsi(pre);
  UINT r = GetTempFileNameA(pa.c_str(), pra.c_str(), unique, out);
  if (r == 0) return 0;
  std::u16string w = kv::base::Utf8ToWide(kv::base::AnsiToUtf8(out));
  if (w.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  CopyOut(w, temp_file_name, MAX_PATH);
  return r;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::string dir = SystemUtf8();
  if (dir.empty()) return 0;
  return CopyOut(kv::base::Utf8ToAnsi(dir), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  std::string dir = SystemUtf8();
  if (dir.empty()) return 0;
  return CopyOut(kv::base::Utf8ToWide(dir), buffer, size);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return kv::base::FailErrno(errno);
  std::string s = kv::base::Utf8ToAnsi(cwd);
  free(cwd);
  return CopyOut(s, buffer, size);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return kv::base::FailErrno(errno);
  std::u16string s = kv::base::Utf8ToWide(cwd);
  free(cwd);
  return CopyOut(s, buffer, size);
}

static BOOL ChangeDirectory(const std::string& mapped) {
  if (mapped.empty()) return FALSE;
  if (chdir(mapped.c_str()) != 0) {
    int e = errno;
    return kv::base::Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : e == ENOTDIR ? ERROR_DIRECTORY : KvErrnoToError(e));
  }
  return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) { return ChangeDirectory(kv::base::MapAnsiPath(path)); }
BOOL SetCurrentDirectoryW(LPCWSTR path) { return ChangeDirectory(kv::base::MapWidePath(path)); }

}  // extern "C"
