// The shell's file information: a file's type name and icon, by its path on disk or, with
// SHGFI_USEFILEATTRIBUTES, by its name and the given attributes alone; and the special
// folders.
//
// Type names come from the registry's classes (HKEY_CLASSES_ROOT\.ext names a class whose
// default value is the type name); an extension without one is "<EXT> File", a name
// without extension "File", a folder "File Folder". Icons are new pictures the caller
// destroys with DestroyIcon: a page for files, a folder for folders, 32 x 32
// (SHGFI_LARGEICON) or 16 x 16 (SHGFI_SMALLICON). Only these flags are known: any other
// answers 0 with ERROR_NOT_SUPPORTED. A bad argument answers 0 with
// ERROR_INVALID_PARAMETER, a path that is not there (without SHGFI_USEFILEATTRIBUTES) 0
// with the error of GetFileAttributes. Success answers 1.
#pragma once

#include "platform/base/file.h"
#include "platform/user/user.h"

extern "C" {

#define SHGFI_LARGEICON 0x00000000
#define SHGFI_SMALLICON 0x00000001
#define SHGFI_USEFILEATTRIBUTES 0x00000010
#define SHGFI_ICON 0x00000100
#define SHGFI_TYPENAME 0x00000400

typedef struct _SHFILEINFOA {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  CHAR szDisplayName[MAX_PATH];
  CHAR szTypeName[80];
} SHFILEINFOA;

DWORD_PTR SHGetFileInfoA(LPCSTR path, DWORD file_attributes, SHFILEINFOA* info, UINT info_size, UINT flags);

// The shell's special folders that this system has, under $KORVANE_HOME: the desktop
// (CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY, "drive_c/Desktop"), My Documents
// ("drive_c/My Documents") and the favourites ("Favorites", where AddFavorite writes).
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_DESKTOPDIRECTORY 0x0010
// The folder's path (file-system name in the ANSI code page) into `path` (MAX_PATH
// characters). A folder that does not exist yet is made with `create`, else the answer is
// FALSE with ERROR_FILE_NOT_FOUND; any other folder number answers FALSE with
// ERROR_INVALID_PARAMETER, as does a null `path`.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);

}  // extern "C"
