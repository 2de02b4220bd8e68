// "Shlwapi.dll", the auto-complete object and the URL history source (shell_autocomplete.h).
#include "platform/user/shell_autocomplete.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/internal.h"
#include "platform/base/module.h"
#include "platform/com/builtin.h"
#include "platform/com/unknown.h"
#include "platform/inet/urlhist.h"
#include "platform/registry/registry.h"
#include "platform/user/edit.h"
#include "platform/user/listbox.h"

namespace {

constexpr int kSuggestRows = 8;

bool IsEdit(HWND hwnd) {
  char name[16] = {};
  return IsWindow(hwnd) && GetClassNameA(hwnd, name, sizeof name) > 0 && kv::base::EqualsNoCase(name, "Edit");
}

std::u16string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
  n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithNoCase(const std::u16string& s, const std::u16string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

LPOLESTR TaskCopy(const std::u16string& s) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
  if (out) std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
  return out;
}

// ---- The sources --------------------------------------------------------------------------------

// What a source lists: the typed URLs, the history store's addresses, the names of the
// folder being typed.
struct SourceKinds {
  bool typed = true, visited = true, files = false;
};

std::vector<std::u16string> Urls(SourceKinds kinds) {
  std::vector<std::u16string> urls;
  auto add = [&urls](const std::u16string& url) {
    if (!url.empty() && std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  };
  HKEY key = nullptr;
  if (kinds.typed && RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\TypedURLs", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    for (int i = 1; i <= 25; ++i) {
      char value[2048];
      DWORD size = sizeof value - 1, type = 0;
      const std::string name = "Url" + std::to_string(i);
      if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ))
        continue;
      value[std::min<DWORD>(size, sizeof value - 1)] = '\0';
      add(kv::AnsiToWide(value));
    }
    RegCloseKey(key);
  }
  IUrlHistoryStg* history = nullptr;
  if (kinds.visited && SUCCEEDED(CoCreateInstance(CLSID_CUrlHistory, nullptr, CLSCTX_INPROC_SERVER, IID_IUrlHistoryStg,
                                 reinterpret_cast<void**>(&history)))) {
    IEnumSTATURL* visits = nullptr;
    if (SUCCEEDED(history->EnumUrls(&visits))) {
      STATURL stat{};
      stat.cbSize = sizeof stat;
      ULONG got = 0;
      while (visits->Next(1, &stat, &got) == S_OK && got == 1) {
        if (stat.pwcsUrl) add(stat.pwcsUrl);
        CoTaskMemFree(stat.pwcsUrl);
        CoTaskMemFree(stat.pwcsTitle);
        stat = STATURL{};
        stat.cbSize = sizeof stat;
      }
      visits->Release();
    }
    history->Release();
  }
  return urls;
}

// A folder the text names: a drive ("c:\", "c:/") or the root ("\", "/") first.
bool IsFolderPath(const std::u16string& root) {
  const bool drive = root.size() >= 3 && ((root[0] | 0x20) >= u'a' && (root[0] | 0x20) <= u'z') && root[1] == u':' &&
                     (root[2] == u'\\' || root[2] == u'/');
  return drive || (!root.empty() && (root[0] == u'\\' || root[0] == u'/'));
}

// The names in folder `root` (ending in a separator), each as root + name, sorted.
std::vector<std::u16string> FolderEntries(const std::u16string& root) {
  std::vector<std::u16string> names;
  if (!IsFolderPath(root)) return names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((root + u"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::u16string name = found.cFileName;
    if (name != u"." && name != u"..") names.push_back(root + name);
  } while (FindNextFileW(find, &found) && names.size() < 4096);
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// The URL lists and the names of the folder last expanded.
class ShellSource final : public IEnumString, public IACList {
 public:
  explicit ShellSource(SourceKinds kinds = {}) : kinds_(kinds) { Reset(); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumString)) {
      *object = static_cast<IEnumString*>(this);
    } else if (IsEqualIID(riid, IID_IACList) && kinds_.files) {
      *object = static_cast<IACList*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT Next(ULONG count, LPOLESTR* items, ULONG* fetched) override {
    if (!items || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < entries_.size()) items[n++] = TaskCopy(entries_[at_++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = entries_.size() - at_;
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    entries_ = Urls(kinds_);
    if (kinds_.files)
      for (std::u16string& name : FolderEntries(root_)) entries_.push_back(std::move(name));
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumString** out) override {
    if (!out) return E_POINTER;
    auto* copy = new ShellSource(kinds_, entries_);
    copy->root_ = root_;
    copy->at_ = at_;
    *out = copy;
    return S_OK;
  }
  HRESULT Expand(LPCOLESTR root) override {
    root_ = root ? root : u"";
    return S_OK;
  }

 private:
  ShellSource(SourceKinds kinds, std::vector<std::u16string> entries) : kinds_(kinds), entries_(std::move(entries)) {}
  virtual ~ShellSource() = default;
  std::atomic<ULONG> refs_{1};
  SourceKinds kinds_;
  std::u16string root_;
  std::vector<std::u16string> entries_;
  size_t at_ = 0;
};


// ---- The auto-complete object ----------------------------------------------------------------------

class AutoComplete;
std::map<HWND, AutoComplete*>& Completers() {
  static auto* map = new std::map<HWND, AutoComplete*>;  // GUI thread only
  return *map;
}

class AutoComplete final : public kv::RefCounted<IAutoComplete2> {
 public:
  bool Accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_IAutoComplete) || IsEqualIID(riid, IID_IAutoComplete2);
  }
  HRESULT Init(HWND edit, IUnknown* source, LPCOLESTR, LPCOLESTR) override {
    if (edit_) return E_UNEXPECTED;
    if (!IsEdit(edit) || !source || Completers().count(edit)) return E_INVALIDARG;
    IEnumString* strings = nullptr;
    if (FAILED(source->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&strings)))) return E_INVALIDARG;
    source_ = strings;
    edit_ = edit;
    Completers()[edit] = this;
    AddRef();  // the edit keeps the object until it is destroyed
    previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
    return S_OK;
  }
  HRESULT Enable(BOOL enable) override {
    enabled_ = enable != FALSE;
    if (!enabled_) HideList();
    return S_OK;
  }
  HRESULT SetOptions(DWORD flags) override {
    options_ = flags;
    if (!(flags & ACO_AUTOSUGGEST)) HideList();
    return S_OK;
  }
  HRESULT GetOptions(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = options_;
    return S_OK;
  }

  static AutoComplete* Of(HWND edit) {
    auto it = Completers().find(edit);
    return it == Completers().end() ? nullptr : it->second;
  }

 private:
  ~AutoComplete() override {
    if (list_) DestroyWindow(list_);
    if (source_) source_->Release();
  }

  static LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    AutoComplete* self = Of(hwnd);
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    return self->Handle(msg, wp, lp);
  }

  LRESULT Pass(UINT msg, WPARAM wp, LPARAM lp) { return CallWindowProcA(previous_, edit_, msg, wp, lp); }

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_KEYDOWN:
        if (ListShown() && ListKey(static_cast<int>(wp))) return 0;
        if (!ListShown() && enabled_ && (options_ & ACO_UPDOWNKEYDROPSLIST) && (wp == VK_DOWN || wp == VK_UP)) {
          typed_ = WindowText(edit_);
          ShowList(Entries(typed_, true));
          return 0;
        }
        break;
      case WM_CHAR: {
        if (wp == VK_TAB && ListShown() && (options_ & ACO_USETAB)) return 0;  // the key moved in the list
        if (wp == VK_RETURN || wp == VK_ESCAPE) break;
        const LRESULT result = Pass(msg, wp, lp);
        if (enabled_) Complete(wp != VK_BACK && wp >= 0x20);
        return result;
      }
      case WM_KILLFOCUS: HideList(); break;
      case WM_NCDESTROY: {
        const LRESULT result = Pass(msg, wp, lp);
        Detach();
        return result;
      }
      default: break;
    }
    return Pass(msg, wp, lp);
  }

  void Detach() {
    HWND edit = edit_;
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    Completers().erase(edit);
    HideList();
    Release();
  }

  // The source's entries in source order, each once, after telling a folder source which
  // folder the text is in.
  std::vector<std::u16string> Entries(const std::u16string& typed, bool all) {
    std::vector<std::u16string> entries;
    if (!source_ || (typed.empty() && !all)) return entries;
    IACList* folders = nullptr;
    if (SUCCEEDED(source_->QueryInterface(IID_IACList, reinterpret_cast<void**>(&folders))) && folders) {
      const size_t cut = typed.find_last_of(u"\\/");
      folders->Expand(cut == std::u16string::npos ? u"" : typed.substr(0, cut + 1).c_str());
      folders->Release();
    }
    source_->Reset();
    LPOLESTR item = nullptr;
    ULONG got = 0;
    while (source_->Next(1, &item, &got) == S_OK && got == 1) {
      if (item) {
        std::u16string entry(item);
        CoTaskMemFree(item);
        if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(std::move(entry));
      }
      item = nullptr;
    }
    return entries;
  }

  // A text that is only the start of a common prefix matches nothing (ACO_FILTERPREFIXES).
  static bool OnlyACommonPrefix(const std::u16string& typed) {
    for (const char16_t* prefix : {u"http://", u"https://", u"www.", u"http://www.", u"https://www."})
      if (StartsWithNoCase(prefix, typed)) return true;
    return false;
  }

  // Whether `entry` (longer than `typed`) is a match: it begins with the text, or with
  // ACO_WORDFILTER one of its words does.
  bool Matches(const std::u16string& entry, const std::u16string& typed) const {
    if (entry.size() <= typed.size()) return false;
    if (StartsWithNoCase(entry, typed)) return true;
    if (!(options_ & ACO_WORDFILTER)) return false;
    static const std::u16string kBreaks = u" ./\\:-_?=&";
    for (size_t i = 1; i + typed.size() <= entry.size(); ++i)
      if (kBreaks.find(entry[i - 1]) != std::u16string::npos && kBreaks.find(entry[i]) == std::u16string::npos &&
          StartsWithNoCase(entry.substr(i), typed))
        return true;
    return false;
  }

  // The entries that match `typed`, in source order.
  std::vector<std::u16string> Matching(const std::u16string& typed) {
    std::vector<std::u16string> found;
    if (typed.empty() || ((options_ & ACO_FILTERPREFIXES) && OnlyACommonPrefix(typed))) return found;
    for (std::u16string& entry : Entries(typed, false))
      if (Matches(entry, typed)) found.push_back(std::move(entry));
    return found;
  }

  void Complete(bool typed_char) {
    const std::u16string text = WindowText(edit_);
    DWORD start = 0, end = 0;
    SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const bool at_end = start == end && end == text.size();
    const std::vector<std::u16string> found = Matching(text);
    typed_ = text;
    // Appending takes an entry that goes on from the text itself.
    auto appendable = std::find_if(found.begin(), found.end(),
                                   [&text](const std::u16string& e) { return StartsWithNoCase(e, text); });
    if ((options_ & ACO_AUTOAPPEND) && typed_char && at_end && appendable != found.end()) {
      SetWindowTextW(edit_, appendable->c_str());
      SendMessageA(edit_, EM_SETSEL, text.size(), appendable->size());
    }
    if (options_ & ACO_AUTOSUGGEST) {
      if (text.empty())
        HideList();
      else
        ShowList((options_ & ACO_NOPREFIXFILTERING) ? Entries(text, true) : found);
    }
  }

  // "Search for '<text>'": the last entry of the list with ACO_SEARCH.
  std::u16string SearchEntry() const { return u"Search for '" + typed_ + u"'"; }
  bool IsSearchEntry(int index) const {
    return (options_ & ACO_SEARCH) && search_shown_ &&
           index == static_cast<int>(SendMessageA(list_, LB_GETCOUNT, 0, 0)) - 1;
  }

  bool ListShown() const { return list_ && IsWindowVisible(list_); }

  void ShowList(std::vector<std::u16string> found) {
    search_shown_ = (options_ & ACO_SEARCH) && !typed_.empty();
    if (search_shown_) found.push_back(SearchEntry());
    if (found.empty()) {
      HideList();
      return;
    }
    RECT r{};
    GetWindowRect(edit_, &r);
    const int rows = std::min<int>(static_cast<int>(found.size()), kSuggestRows);
    const DWORD reading = (options_ & ACO_RTLREADING) ? WS_EX_RTLREADING : 0;
    if (list_ && (static_cast<DWORD>(GetWindowLongA(list_, GWL_EXSTYLE)) & WS_EX_RTLREADING) != reading)
      SetWindowLongA(list_, GWL_EXSTYLE, (GetWindowLongA(list_, GWL_EXSTYLE) & ~WS_EX_RTLREADING) | reading);
    if (!list_) {
      list_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | reading, "ListBox", "",
                              WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, 0, 0, 0,
                              GetAncestor(edit_, GA_ROOT), nullptr, nullptr, nullptr);
      if (!list_) return;
      Lists()[list_] = this;
      list_previous_ =
          reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc)));
    }
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    for (const std::u16string& entry : found) SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    const int row = std::max(1, static_cast<int>(SendMessageA(list_, LB_GETITEMHEIGHT, 0, 0)));
    SetWindowPos(list_, HWND_TOPMOST, r.left, r.bottom, r.right - r.left, rows * row + 2,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }

  void HideList() {
    if (list_) ShowWindow(list_, SW_HIDE);
  }

  // Puts entry `index` of the list into the edit, all of it selected after the caret (the
  // search entry puts back the text).
  void Take(int index) {
    if (IsSearchEntry(index)) {
      SetWindowTextW(edit_, typed_.c_str());
      SendMessageA(edit_, EM_SETSEL, typed_.size(), typed_.size());
      return;
    }
    const int n = static_cast<int>(SendMessageA(list_, LB_GETTEXTLEN, index, 0));
    if (n < 0) return;
    std::u16string entry(static_cast<size_t>(n) + 1, u'\0');
    SendMessageW(list_, LB_GETTEXT, index, reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(static_cast<size_t>(n));
    SetWindowTextW(edit_, entry.c_str());
    SendMessageA(edit_, EM_SETSEL, entry.size(), entry.size());
  }

  // The keys of the shown list; true when the key is used up.
  bool ListKey(int key) {
    const int count = static_cast<int>(SendMessageA(list_, LB_GETCOUNT, 0, 0));
    const int at = static_cast<int>(SendMessageA(list_, LB_GETCURSEL, 0, 0));
    if (key == VK_TAB) {
      if (!(options_ & ACO_USETAB)) return false;
      key = GetKeyState(VK_SHIFT) < 0 ? VK_UP : VK_DOWN;
    }
    switch (key) {
      case VK_DOWN:
      case VK_UP: {
        int next = key == VK_DOWN ? at + 1 : (at < 0 ? count - 1 : at - 1);
        if (next >= count || next < 0) {
          // Past either end: back to what was typed.
          SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
          SetWindowTextW(edit_, typed_.c_str());
          SendMessageA(edit_, EM_SETSEL, typed_.size(), typed_.size());
          return true;
        }
        SendMessageA(list_, LB_SETCURSEL, next, 0);
        Take(next);
        return true;
      }
      case VK_RETURN:
        if (at >= 0) Take(at);
        HideList();
        return false;  // the edit's owner still sees Enter
      case VK_ESCAPE:
        HideList();
        SetWindowTextW(edit_, typed_.c_str());
        SendMessageA(edit_, EM_SETSEL, typed_.size(), typed_.size());
        return true;
      default: return false;
    }
  }

  // The suggestion lists, never destroyed (windows may go during exit).
  static std::map<HWND, AutoComplete*>& Lists() {
    static auto* lists = new std::map<HWND, AutoComplete*>;
    return *lists;
  }

  static LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto it = Lists().find(hwnd);
    if (it == Lists().end()) return DefWindowProcA(hwnd, msg, wp, lp);
    AutoComplete* self = it->second;
    WNDPROC previous = self->list_previous_;
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;  // the edit keeps the focus
    if (msg == WM_NCDESTROY) {
      Lists().erase(it);
      self->list_ = nullptr;
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      return CallWindowProcA(previous, hwnd, msg, wp, lp);
    }
    const LRESULT result = CallWindowProcA(previous, hwnd, msg, wp, lp);
    if (msg == WM_LBUTTONDOWN) {
      // The entry under the press is taken at once; the edit keeps (or gets back) the focus.
      if (GetCapture() == hwnd) ReleaseCapture();
      const int at = static_cast<int>(SendMessageA(hwnd, LB_GETCURSEL, 0, 0));
      if (GetFocus() != self->edit_) SetFocus(self->edit_);
      if (at >= 0) self->Take(at);
      self->HideList();
    }
    return result;
  }

  HWND edit_ = nullptr;
  WNDPROC previous_ = nullptr;
  IEnumString* source_ = nullptr;
  DWORD options_ = ACO_AUTOAPPEND;
  bool enabled_ = true;
  std::u16string typed_;  // the text as typed, before anything was appended or taken
  bool search_shown_ = false;
  HWND list_ = nullptr;
  WNDPROC list_previous_ = nullptr;
};

}  // namespace

extern "C" {

HRESULT DllGetVersion(DLLVERSIONINFO* info) {
  if (!info || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 2900;
  info->dwPlatformID = DLLVER_PLATFORM_NT;
  return S_OK;
}

HRESULT SHAutoComplete(HWND edit, DWORD flags) {
  if (!IsEdit(edit)) return E_INVALIDARG;
  DWORD options = ACO_AUTOSUGGEST;
  if (flags & SHACF_AUTOSUGGEST_FORCE_OFF) options &= ~static_cast<DWORD>(ACO_AUTOSUGGEST);
  if (flags & SHACF_AUTOAPPEND_FORCE_ON) options |= ACO_AUTOAPPEND;
  if (flags & SHACF_AUTOSUGGEST_FORCE_ON) options |= ACO_AUTOSUGGEST;
  if (flags & SHACF_USETAB) options |= ACO_USETAB;
  if (AutoComplete* existing = AutoComplete::Of(edit)) return existing->SetOptions(options);
  IAutoComplete2* complete = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER, IID_IAutoComplete2,
                                reinterpret_cast<void**>(&complete));
  if (FAILED(hr)) {
    // Without COM on this thread the object is made directly.
    complete = new AutoComplete;
  }
  complete->SetOptions(options);
  SourceKinds kinds{(flags & SHACF_URLMRU) != 0, (flags & SHACF_URLHISTORY) != 0, (flags & SHACF_FILESYSTEM) != 0};
  if (!(flags & (SHACF_URLALL | SHACF_FILESYSTEM))) kinds = SourceKinds{true, true, true};
  IEnumString* source = new ShellSource(kinds);
  hr = complete->Init(edit, source, nullptr, nullptr);
  source->Release();
  complete->Release();
  return hr;
}

}  // extern "C"

namespace {

#define KV_EXPORT(name) \
  { #name, reinterpret_cast < void*>(&name) }

const KvExport kShlwapi[] = {KV_EXPORT(DllGetVersion), KV_EXPORT(SHAutoComplete)};

struct Registration {
  Registration() {
    KvRegisterBuiltinModule("Shlwapi.dll", kShlwapi, sizeof(kShlwapi) / sizeof(kShlwapi[0]));
    kv::RegisterBuiltinClass<AutoComplete, CLSID_AutoComplete>();
    kv::RegisterBuiltinClass<ShellSource, CLSID_ACLHistory>();
  }
} g_registration;

}  // namespace
