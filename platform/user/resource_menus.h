// Menu resources of the built-in modules, loaded with LoadMenu.
//
// The built-in "SHDOCLC.DLL" is the browser control's resource module. Its menu 24641
// (kBrowseContextMenus) holds the control's context menus: a menu bar with one pop-up per
// context kind, at the kind's position (0 the page, 1 an image, 2 a form control, 3 a
// table, 4 selected text, 5 a link). Items carry the commands below; "Encoding" is an
// item of its own (kBrowseCmdEncoding) that a host may give a sub-menu.
#pragma once

#include "platform/user/user.h"

extern "C" {

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// A new menu built from the module's menu resource `name` (a MAKEINTRESOURCE number);
// the caller destroys it. NULL with ERROR_RESOURCE_DATA_NOT_FOUND for a module without
// menu resources, ERROR_RESOURCE_NAME_NOT_FOUND for a name the module does not hold.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

}  // extern "C"

constexpr WORD kBrowseContextMenus = 24641;

// The context menus' commands.
enum : UINT {
  kBrowseCmdCopy = 15,
  kBrowseCmdCut = 16,
  kBrowseCmdDelete = 17,
  kBrowseCmdPaste = 26,
  kBrowseCmdPrint = 27,
  kBrowseCmdProperties = 28,
  kBrowseCmdSelectAll = 31,
  kBrowseCmdUndo = 43,
  kBrowseCmdOpenLink = 2136,
  kBrowseCmdOpenNewWindow = 2137,
  kBrowseCmdViewSource = 2139,
  kBrowseCmdAddToFavorites = 2261,
  kBrowseCmdCopyShortcut = 2262,
  kBrowseCmdSaveBackground = 2263,
  kBrowseCmdSetAsBackground = 2264,
  kBrowseCmdCopyBackground = 2265,
  kBrowseCmdCreateShortcut = 2266,
  kBrowseCmdSaveTarget = 2268,
  kBrowseCmdPrintTarget = 2269,
  kBrowseCmdShowPicture = 2270,
  kBrowseCmdSavePicture = 2271,
  kBrowseCmdEmailPicture = 2272,
  kBrowseCmdPrintPicture = 2273,
  kBrowseCmdMyPictures = 2274,
  kBrowseCmdSetAsDesktopItem = 2278,
  kBrowseCmdBack = 2282,
  kBrowseCmdForward = 2283,
  kBrowseCmdEncoding = 2292,
  kBrowseCmdRefresh = 2300,
};
