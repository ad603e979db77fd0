// The video player's skinned controls: variants of the framework's label, scroll bar,
// slider, button and level bar that take their records from the video player's loader,
// load every picture through the page's skin package, and report through the event
// router or the main window. Each keeps the framework control's behaviour and holds only
// what differs.
#pragma once

#include "dib_image_ex.h"
#include "event_router.h"
#include "framework/skin_controls.h"
#include "skin_loader_ex.h"

// ---- CSkinLabelEx ---------------------------------------------------------------------------------

class CSkinLabelEx : public CSkinLabel {
 public:
  CSkinLabelEx();
  ~CSkinLabelEx() override;

  // Position, text colour, Latin face (CJK "MS Ming") and size of the record; fonts
  // rebuilt; window moved without changing the Z order. Returns 0.
  int LoadSkin(const CSkinLabelItem* item);
  // Copies the label's rectangle of the page background; the page invalidates.
  void SetBackgroundBitmap(const CDibImage* picture);
  using CSkinLabel::SetText;

 protected:
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

// ---- CSkinScrollBarEx -----------------------------------------------------------------------------

// What a scroll bar asks of the list beside it.
class IScrollState {
 public:
  virtual int GetItemCount() const = 0;
  virtual int GetVisibleRows() const = 0;
  virtual int GetSelectedIndex() const = 0;

 protected:
  ~IScrollState() = default;
};

class CSkinScrollBarEx : public CSkinScrollBar {
 public:
  CSkinScrollBarEx();
  ~CSkinScrollBarEx() override;

  // The list view's record of six image fields: thumb middle, track, the undrawn
  // picture, top cap, bottom cap, grip. The window goes to the record's rectangle,
  // hidden. Returns TRUE.
  BOOL LoadSkin(const CSkinSliderItem* item, CSkinPackageEx* package);
  void Draw(HDC hdc) override;
  void SetOwner(IScrollState* owner) { m_pOwner = owner; }

  IScrollState* m_pOwner = nullptr;
};

// ---- CSkinSliderEx --------------------------------------------------------------------------------

class CSkinSliderEx : public CSkinSlider {
 public:
  CSkinSliderEx();
  ~CSkinSliderEx() override;

  // As the framework slider's skin, every picture through the package; also takes the
  // record's display-only flag. Returns 0.
  int LoadSkin(const CSkinSliderItem* item, CSkinPackageEx* package);
  void SetDisplayOnly(BOOL displayOnly) { m_bDisplayOnly = displayOnly; }

  // The event argument: the position in the high 16 bits, the control id in the low.
  static EventArg MakeEventArg(int pos, int id);

  BOOL m_bDisplayOnly = FALSE;  // shows a value, takes no pen input

 protected:
  void NotifyMoving() override;
  void NotifyReleased() override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// ---- CSkinButtonEx --------------------------------------------------------------------------------

class CSkinButtonEx : public CSkinButton {
 public:
  CSkinButtonEx();
  ~CSkinButtonEx() override;

  // Strip from the record's image through the package, shape from its fourth quarter,
  // window one quarter wide at the record's left and top. Returns 0.
  int LoadSkin(const CSkinButtonItem* item, CSkinPackageEx* package);
  void SetToggle(BOOL toggle) { m_nType = toggle ? 1 : 0; }
  BOOL IsChecked() const { return m_bChecked; }

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// ---- CSkinProgressEx ------------------------------------------------------------------------------

// The battery icon's value for its charging picture.
#define SKIN_PROGRESS_CHARGING 255

class CSkinProgressEx : public CSkinProgress {
 public:
  CSkinProgressEx();
  ~CSkinProgressEx() override;

  // Background from `image`, fill from `main_image`, both through the package; the
  // window at the record's left and top with the background's size, shown. Returns 0.
  int LoadSkin(const CSkinBitmapItem* item, CSkinPackageEx* package);
  using CSkinProgress::SetValue;
};
