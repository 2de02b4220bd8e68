// The built-in "SHDOCLC.DLL" and LoadMenu over the menu resources of built-in modules.
#include "platform/user/resource_menus.h"

#include <vector>

#include "platform/base/error.h"
#include "platform/base/module.h"

namespace {

struct Item {
  UINT id;  // 0: a separator
  const char16_t* text;
};
constexpr Item kSeparator{0, nullptr};

struct PopUp {
  const char16_t* name;
  std::vector<Item> items;
};

// The page's own items, shown on the page and on a table. Each pop-up's access keys differ.
std::vector<Item> PageItems() {
  return {{kBrowseCmdBack, u"&Back"},
          {kBrowseCmdForward, u"F&orward"},
          kSeparator,
          {kBrowseCmdSaveBackground, u"Sa&ve Background As..."},
          {kBrowseCmdSetAsBackground, u"Set as Back&ground"},
          {kBrowseCmdCopyBackground, u"&Copy Background"},
          {kBrowseCmdSetAsDesktopItem, u"Set as &Desktop Item..."},
          kSeparator,
          {kBrowseCmdSelectAll, u"Select &All"},
          {kBrowseCmdPaste, u"Pa&ste"},
          kSeparator,
          {kBrowseCmdCreateShortcut, u"Create Shor&tcut"},
          {kBrowseCmdAddToFavorites, u"Add to &Favorites..."},
          {kBrowseCmdViewSource, u"View So&urce"},
          kSeparator,
          {kBrowseCmdEncoding, u"E&ncoding"},
          kSeparator,
          {kBrowseCmdPrint, u"&Print..."},
          {kBrowseCmdRefresh, u"&Refresh"},
          kSeparator,
          {kBrowseCmdProperties, u"Propert&ies"}};
}

const std::vector<PopUp>& ContextMenus() {
  static const auto* menus = new std::vector<PopUp>{
      {u"Default", PageItems()},
      {u"Image",
       {{kBrowseCmdShowPicture, u"Sho&w Picture"},
        {kBrowseCmdSavePicture, u"&Save Picture As..."},
        {kBrowseCmdEmailPicture, u"E-&mail Picture..."},
        {kBrowseCmdPrintPicture, u"Pr&int Picture..."},
        {kBrowseCmdMyPictures, u"&Go to My Pictures"},
        {kBrowseCmdSetAsBackground, u"Set as Bac&kground"},
        {kBrowseCmdSetAsDesktopItem, u"Set as &Desktop Item..."},
        kSeparator,
        {kBrowseCmdCut, u"Cu&t"},
        {kBrowseCmdCopy, u"&Copy"},
        {kBrowseCmdPaste, u"&Paste"},
        kSeparator,
        {kBrowseCmdAddToFavorites, u"Add to &Favorites..."},
        kSeparator,
        {kBrowseCmdProperties, u"P&roperties"}}},
      {u"Control",
       {{kBrowseCmdUndo, u"&Undo"},
        kSeparator,
        {kBrowseCmdCut, u"Cu&t"},
        {kBrowseCmdCopy, u"&Copy"},
        {kBrowseCmdPaste, u"&Paste"},
        {kBrowseCmdDelete, u"&Delete"},
        kSeparator,
        {kBrowseCmdSelectAll, u"Select &All"}}},
      {u"Table", PageItems()},
      {u"Text Select",
       {{kBrowseCmdCut, u"Cu&t"},
        {kBrowseCmdCopy, u"&Copy"},
        {kBrowseCmdPaste, u"&Paste"},
        {kBrowseCmdSelectAll, u"Select &All"},
        kSeparator,
        {kBrowseCmdPrint, u"P&rint..."}}},
      {u"Anchor",
       {{kBrowseCmdOpenLink, u"&Open"},
        {kBrowseCmdOpenNewWindow, u"Open in &New Window"},
        {kBrowseCmdSaveTarget, u"Save T&arget As..."},
        {kBrowseCmdPrintTarget, u"&Print Target"},
        kSeparator,
        {kBrowseCmdCut, u"Cu&t"},
        {kBrowseCmdCopy, u"&Copy"},
        {kBrowseCmdCopyShortcut, u"Copy &Shortcut"},
        {kBrowseCmdPaste, u"Past&e"},
        kSeparator,
        {kBrowseCmdAddToFavorites, u"Add to &Favorites..."},
        kSeparator,
        {kBrowseCmdProperties, u"P&roperties"}}},
  };
  return *menus;
}

HMODULE BrowserResources() { return GetModuleHandleA("SHDOCLC.DLL"); }

// Menus are named by number only: a string name is no resource of ours.
HMENU LoadMenuNamed(HINSTANCE instance, const void* name) {
  const bool ours = instance && instance == BrowserResources();
  if (!ours || !IS_INTRESOURCE(name) || reinterpret_cast<ULONG_PTR>(name) != kBrowseContextMenus) {
    SetLastError(ours ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  HMENU bar = CreateMenu();
  for (const PopUp& p : ContextMenus()) {
    HMENU popup = CreatePopupMenu();
    for (const Item& i : p.items) AppendMenuW(popup, i.id ? MF_STRING : MF_SEPARATOR, i.id, i.text);
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), p.name);
  }
  return bar;
}

struct Registration {
  Registration() { KvRegisterBuiltinModule("SHDOCLC.DLL", nullptr, 0); }
} registration;

}  // namespace

extern "C" {

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) { return LoadMenuNamed(instance, name); }
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) { return LoadMenuNamed(instance, name); }

}  // extern "C"
