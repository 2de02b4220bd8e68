// Windows-style paths on a POSIX file system, and the folders the platform hands out.
//
// Mapping: "\" is a separator like "/"; a drive prefix "X:" (any letter case) maps to the
// folder $KORVANE_HOME/drive_x (created on demand), so "c:\a\b.txt" is
// "$KORVANE_HOME/drive_c/a/b.txt"; "\\?\" in front of a drive path is dropped; a name
// rooted at "\" is on drive c. ".." never climbs above a drive's root, nor above the
// current folder in a relative name; "." and empty components are dropped. A name that
// starts with "/" is a file-system name and stays as it is. UNC paths
// ("\\server\share") are not supported (ERROR_BAD_NETPATH). The input is in the ANSI
// code page, the result is the file-system name (UTF-8).
//
// $KORVANE_HOME defaults to ~/.local/share/korvane; it is read anew on every use.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

extern "C" {

// Maps `windows_path` into `out`. Returns the length without the terminator, or the size
// needed (terminator included) when `out_size` is too small, or 0 on error (last error
// set: ERROR_INVALID_PARAMETER for a null path, ERROR_PATH_NOT_FOUND for an empty one).
DWORD KvMapPath(const char* windows_path, char* out, DWORD out_size);

// Maps a name that a document or a person gave, with `folder` (a file-system folder)
// standing for the current folder: drive names as KvMapPath maps them; a relative name is
// under `folder`; a rooted name ("\x" or "/x") inside `folder` names that file, any other
// is on drive c. ".." never climbs above a drive's root or `folder`, so the result names
// nothing outside the virtual drives and `folder`. The result is in the ANSI code page,
// as the platform's file functions take it; lengths and errors as KvMapPath (and
// ERROR_INVALID_PARAMETER for a missing or empty folder).
DWORD KvMapPathIn(const char* folder, const char* windows_path, char* out, DWORD out_size);

// $KORVANE_HOME without a trailing "/" (created on demand). The text stays valid until
// the next call on the same thread.
const char* KvHomeDirectory(void);

// The temporary folder: $TMPDIR or /tmp, ending in "/". Returns the length without the
// terminator, or the size needed (terminator included) when `size` is too small.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// "<path>/<up to 3 chars of prefix><hex unique>.TMP" into `temp_file_name` (MAX_PATH
// chars). `unique` 0: a fresh name is chosen and the (empty) file created. Returns the
// number used, 0 on error.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR temp_file_name);
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_file_name);

// The system folder: $KORVANE_SYSTEM_DIR, or $KORVANE_HOME/system (created on demand),
// WITHOUT a trailing separator, as the platform gives it. The Windows folder is the same
// folder. Same length rules as GetTempPath.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);

}  // extern "C"

namespace kv {

namespace detail {
// The text `map(out, size)` gives under KvMapPath's length rules, or "" on error.
template <class Map>
std::string MappedText(Map map) {
  char small[512];
  DWORD n = map(small, static_cast<DWORD>(sizeof small));
  if (n == 0) return {};
  if (n < sizeof small) return std::string(small, n);
  std::string out(n, '\0');
  DWORD m = map(out.data(), n);
  if (m == 0 || m >= n) return {};
  out.resize(m);
  return out;
}
}  // namespace detail

// Mapped path, or "" on error (last error set).
inline std::string MapPath(std::string_view windows_path) {
  std::string in(windows_path);
  return detail::MappedText([&](char* out, DWORD size) { return KvMapPath(in.c_str(), out, size); });
}

// KvMapPathIn's result, or "" on error (last error set).
inline std::string MapPathIn(const std::string& folder, const std::string& windows_path) {
  return detail::MappedText(
      [&](char* out, DWORD size) { return KvMapPathIn(folder.c_str(), windows_path.c_str(), out, size); });
}

}  // namespace kv
