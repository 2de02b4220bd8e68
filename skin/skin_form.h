// TSkinForm: the per-window skinner. It replaces the window procedure, owns the
// non-client area (borders, caption, caption buttons, menu bar row) and paints it from the
// skin, cuts the window region to the border shapes and holds the control skinners.
// Window co-ordinates here are relative to the window rectangle's top-left corner.
#pragma once

#include <memory>
#include <vector>

#include "framework/controls/forms.h"
#include "skin/skin_data.h"

class TSkinControl;
class TSkinScrollbar;
class TSkinForm;
class TMenu;
class TSkinMenuBar;
class TTimer;

// A clickable non-client object: caption buttons and menu-bar items.
class TNCObject {
 public:
  enum { kNormal = 1, kPressed = 2, kHot = 3 };
  explicit TNCObject(TSkinForm* AOwner) : Owner(AOwner) {}
  virtual ~TNCObject();
  virtual void MouseDown();
  virtual void MouseUp();
  virtual void MouseMove();
  virtual void MouseLeave();
  virtual void Paint() {}

  TSkinForm* Owner;
  TRect Rect{};
  bool Visible = true;
  int State = kNormal;
  bool Enabled = true;
};

class TWinSysButton : public TNCObject {
 public:
  TWinSysButton(TSkinForm* AOwner, TDataSkinSysButton* AElement) : TNCObject(AOwner), Element(AElement) {}
  void Paint() override;
  TDataSkinSysButton* Element;
};

class TMenuBtn : public TNCObject {
 public:
  using TNCObject::TNCObject;
  void Paint() override;
  TMenuItem* MenuItem = nullptr;
  int Index = 0;
  WideString Caption;
  bool ItemEnabled = true;
  HMENU Submenu = nullptr;
  UINT Command = 0;
};

class TSkinMenuBar {
 public:
  TSkinMenuBar(TSkinForm* AOwner, TSkinData* Data);
  // The window's menu read into the items (on NT 4 and Windows 95 the framework menu's own
  // top-level items), the menu then taken off the window.
  void ReadItems();
  void RefreshItems();
  void PaintBar(HDC DC, const TRect& Row);
  void LayoutBar();
  TMenuBtn* ItemAt(POINT Point);
  int StartX(int RowWidth, int Margin);
  TMenuBtn* FindAccelItem(WCHAR Ch);
  void OpenByPost(TMenuBtn* Item);
  // WM_MENUSELECT while a drop-down of the bar is open: the item it selected, or the close.
  void MenuSelect(WPARAM wParam, LPARAM lParam);

  std::vector<std::unique_ptr<TMenuBtn>> Items;
  TMainMenu* FrameworkMenu = nullptr;
  TRect BarRect{};
  TSkinData* SkinData;
  TSkinForm* Owner;
  TBitmap Background;
  int ItemCount = 0;
  bool Painting = false;
  HMENU MenuHandle = nullptr;

 private:
  void ReadFrameworkItems();
  int Margin(int RowWidth) const;
  void DrawCaption(HDC DC, const TMenuBtn& Item, const TRect& R);
};

class TSkinForm : public TComponent {
 public:
  enum TPhase { phCreated = 0, phRunning = 1, phReskinning = 3, phRemoving = 4, phResizing = 5, phDestroyed = 6 };
  explicit TSkinForm(TComponent* AOwner);
  ~TSkinForm() override;
  KV_CLASS_NAME(TSkinForm)

  void AttachForm(TSkinData* Data, TCustomForm* AForm);
  void AttachWindow(TSkinData* Data);
  // The manager's way back: restores the window and its standard frame.
  void Remove();
  // The window is going away: undoes the hooks only.
  void Detach();
  void Unskin();
  void LoadBorderMetrics();
  void BuildRegion();
  void DropRegion();
  void LoadIcon(TBitmap* Bitmap);
  void DrawIcon(HDC DC, const TRect& Rect);
  bool AddControl(TSkinControl* Control);
  void RemoveControl(TSkinControl* Control);
  void ClearControls();
  // Frees the skinners whose window is gone.
  void FreeDeadControls();
  // After a skin change: the form takes the new face colour, every control skinner refreshes.
  void RefreshControls();

  // The class mapping: which control gets which skinner.
  void SkinChildren();
  void SkinComponents(TComponent* Container);
  void SkinControlsOf(TWinControl* Control);
  void MapControl(TControl* Control, TControl* Parent);
  bool MapByName(const AnsiString& ClassName, TControl* Control);
  void SkinRawChildren(HWND Window);
  // A scrolled control's skinner started through its own entry.
  void AttachScrolled(TSkinScrollbar* Skinner, TWinControl* Control);
  // The scroll-bar skinner of Window replaced by a fresh one of the same kind.
  void RebuildScrollSkinner(HWND Window);
  void MapWindow(HWND Window);
  TSkinControl* FindControlSkinner(HWND Window);
  // The skinner in Controls that belongs to the framework control, or nullptr.
  TSkinControl* SkinnerOf(TControl* Control);
  void RepaintWindow();
  bool Attached() const { return new_proc_; }

  // Frame painting.
  void PaintFrame(HDC DC);
  void PaintBorder(int Index, const TRect& Rect, HDC DC);
  bool IsButtonVisible(TWinSysButton& Button);
  void LayoutButtons();
  void PaintCaption(HDC DC);
  void PaintTitle(HDC DC, const TRect& R);

  // Window co-ordinates of a screen point.
  POINT WindowPoint(POINT Screen);
  TWinSysButton* ButtonAt(POINT Point);
  bool OpenDropDown(TMenuBtn* Item);
  void SetHot(TNCObject* Object) { HotObject = Object; }

  // Fields named as the system names them.
  WideString CaptionSuffix = u"  ", CaptionPrefix = u" ";
  AnsiString ClassNameText;
  bool FrameSkinned = false;
  TRect ClientRect{};
  DWORD LastSysMenuTick = 0;
  DWORD DoubleClickTime = 0;
  HWND OwnerWindow = nullptr;
  HICON IconHandle = nullptr;
  int IconSize = 16;
  int LeftWidth = 0, TopHeight = 0, RightWidth = 0, BottomHeight = 0;
  TRect WindowRect{}, TitleRect{}, SizeDelta{};
  int MenuHeight = 0;
  bool MenuTracking = false;
  bool RightToLeft = false, Sizeable = false, UnicodeWindow = false, IsDialog = false, IsChild = false;
  HMENU MenuHandle = nullptr, SystemMenu = nullptr, TrackedPopup = nullptr;
  TColor SavedColor = 0;
  DWORD Style = 0;
  int RightButtonsWidth = 0;
  TNCObject* HotObject = nullptr;
  // A window without a framework form: the control skinner under the mouse, told
  // (CM_MOUSELEAVE) when the mouse has left it.
  TSkinControl* HotControl = nullptr;
  void LeaveHotControl();
  bool RegionOwned = false;
  HRGN Region = nullptr;
  TCustomForm* Form = nullptr;
  HWND Wnd = nullptr;
  TSkinData* SkinData = nullptr;
  std::unique_ptr<TSkinMenuBar> SkinMenu;
  std::vector<std::unique_ptr<TWinSysButton>> SysButtons;
  TBitmap IconBitmap, CaptionBitmap;
  TCanvas ControlCanvas;
  TFont CaptionFont;
  std::vector<TSkinControl*> Controls;
  int WindowWidth = 0, WindowHeight = 0, RegionWidth = 0, RegionHeight = 0;
  bool WindowActive = true;
  int MDIKind = 0;    // 0 ordinary, 1 MDI frame, 2 MDI child
  int FrameKind = 0;  // 0 sizeable, 1 single fixed, 2 no caption, 3 dialog frame
  int CaptionCaps = 0;
  int ShowState = 0;  // 0 normal, 1 maximised, 2 minimised
  int Phase = phCreated;
  AnsiString SkinName;
  // An MDI frame's client window, and MenuUpdate as it was at attach time.
  HWND MDIClientWnd = nullptr;
  bool SavedMenuUpdate = true;
  // An MDI frame whose active child is maximised.
  bool ActiveChildMaximized();
  // The skinned system menu (Tag 33333), built again on each drop-down.
  std::unique_ptr<TPopupMenu> SystemPopup;

 private:
  void AttachSkinner(TSkinControl* Skinner, TWinControl* Control, bool KeepColour);
  void AttachRaw(TSkinControl* Skinner, HWND Window);
  void SkinGroupButtons(TWinControl* Group, bool Checks);
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT ClientProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT ClientWndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  void SubclassClient();
  void UnsubclassClient();
  LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  LRESULT PassOn(UINT Msg, WPARAM wParam, LPARAM lParam);
  LRESULT Stage2(UINT Msg, WPARAM wParam, LPARAM lParam);
  LRESULT Stage3(UINT Msg, WPARAM wParam, LPARAM lParam);
  void DialogChar(TMessage& Message);
  void FormHook(TMessage& Message);
  void Start();
  void FitWindow(bool FromClient);
  LRESULT NcCalcSize(WPARAM wParam, LPARAM lParam);
  LRESULT NcHitTest(WPARAM wParam, LPARAM lParam);
  LRESULT NcMouse(UINT Msg, WPARAM wParam, LPARAM lParam);
  LRESULT SysCommand(WPARAM wParam, LPARAM lParam);
  LRESULT DrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT MeasureItem(WPARAM wParam, LPARAM lParam);
  // The popup menus among the container's components (forms among them visited too) get
  // their items drawn from the skin (On) or given back to the system (Off).
  void SetPopupOwnerDraw(TComponent* Container, bool On);
  // The skin's item painter and measurer on the items of Menu from nesting depth MinDepth
  // (1: the top level) on, or (Off) taken away again. OnlyUnpainted leaves items that paint
  // themselves; an application's own measurer always stays.
  void SetMenuItemsOwnerDraw(TMenu* Menu, bool On, int MinDepth, bool OnlyUnpainted);
  void RunAction(TWinSysButton& Button, POINT At);
  void MaximizeToggle();
  void MinimizeToggle();
  void ShowSystemMenu(POINT Screen);
  void BuildSystemPopup();
  void FreeSystemPopup();
  void LetGoOfWindow();
  void SystemMenuStyle(bool On);
  void ShowStateFromPlacement();
  void CheckHover();
  WideString WindowTextW();

  WNDPROC old_proc_ = nullptr;
  WNDPROC old_client_proc_ = nullptr;
  bool new_proc_ = false;
  TWndMethod old_form_proc_;
  bool form_hooked_ = false;
  std::unique_ptr<TTimer> hover_timer_;
  bool system_menu_taken_ = false;
  // A double-click on the icon button posted the close request; the release that ends it
  // must not ask again.
  bool icon_double_click_ = false;
};

// The highlighted item's background: the second of the five frames of the "MenuItem"
// image, its lowest rows when it is taller than Rect, the element's left and right margin
// parts kept and the middle stretched, drawn transparent (magenta) over Rect.
void PaintHighlightedItemBackground(TSkinData* Data, HDC DC, const TRect& Rect);
// An owner-drawn push button's face from the [Buttons] image over its bounds shrunk by
// one: frame 2 selected, 4 focused or hot, 1 a default button neither greyed nor disabled,
// nothing otherwise; the DC's text colour becomes the frame's colour when the skin gives
// one. Nothing while Skinner is not running or with xoToolbarButton.
void PaintOwnerDrawnButton(TSkinForm* Skinner, const DRAWITEMSTRUCT& Item);
// The system's check mark (OBM_CHECK) centred in Box, its pixels in Colour, the rest of
// Box left as it is.
void DrawSystemCheckMark(HDC DC, const TRect& Box, COLORREF Colour);

// The skinned-item painter for menu items drawn by a skinned window (WM_DRAWITEM); an item
// with an image of Images at ImageIndex draws it in its glyph box, whose width is the list's
// (16 without one); the default item's caption is bold; a right-to-left menu's item is
// laid out mirrored.
void PaintSkinMenuItem(TSkinData* Data, HDC DC, const TRect& Rect, const WideString& Caption, bool Selected,
                       bool Enabled, bool Checked, TBitmap* Background, TCustomImageList* Images = nullptr,
                       int ImageIndex = -1, bool Default = false, bool RightToLeft = false);
