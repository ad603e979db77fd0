// The video player's skinned list: four rows of a list model, the selected row over a
// selection picture with its text paged when too long, and a scroll bar beside it. The
// list owns no data; the model gives the rows and hears which one the user chose.
#pragma once

#include "skin_controls_ex.h"

#define GENERIC_LIST_TIMER 2530
#define GENERIC_LIST_SCROLLBAR_ID 65535

class CGenericLstView;

class CListModel {
 public:
  CListModel() = default;
  // Leaves no view pointing at a model that is gone.
  virtual ~CListModel();
  CListModel(const CListModel&) = delete;
  CListModel& operator=(const CListModel&) = delete;

  virtual void OnItemChosen(int index) = 0;
  virtual int GetCount() = 0;
  virtual CString GetItem(int index) = 0;
  virtual CString GetPath(int index) = 0;

  // Detaches from a previous view first.
  void Attach(CGenericLstView* view);
  // The view forgets the model, and the model the view.
  void Detach();
  // The attached view re-reads its page of rows.
  void Refresh();
  CGenericLstView* GetView() const { return m_pView; }
  // For a view that is gone already: only the model's side is cleared.
  void ForgetView() { m_pView = nullptr; }

 private:
  friend class CGenericLstView;
  CGenericLstView* m_pView = nullptr;
};

class CGenericLstView : public CSkinStaticBase,
                        public CSkinTextControl,
                        public IScrollState,
                        public CSkinListLook {
  DECLARE_DYNCREATE(CGenericLstView)

 public:
  CGenericLstView();
  ~CGenericLstView() override;

  using CSkinStaticBase::Create;
  // Once the window exists: skin, selection picture, background cut from the page's,
  // the rows a page, then the scroll bar created and skinned. FALSE without a window.
  BOOL Create(const CSkinListCtrlItem* item, const CDibImage* pageBackground, CSkinPackageEx* package,
              int visibleRows);
  // The same at a skin switch, the scroll bar kept.
  BOOL Reskin(const CSkinListCtrlItem* item, const CDibImage* pageBackground, CSkinPackageEx* package,
              int visibleRows);
  int LoadSkin(const CSkinListCtrlItem* item);
  BOOL CreateScrollBar();

  void SetModel(CListModel* model);
  void ClearModel();
  CListModel* GetModel() const { return m_pModel; }

  // The page keys, `count` times (0 counts as once).
  void PageUp(int count);
  void PageDown(int count);
  // The keys. They reach the list only through its page's key event ("browser_keydown"):
  // the list takes no WM_KEYDOWN of its own, which would make every press act twice.
  void KeyAction(int repeat, UINT key);
  void Activate();

  virtual void DrawRow(HDC hdc, int index);
  virtual void OnSpare() {}
  int GetItemCount() const override { return m_nItemCount; }
  int GetVisibleRows() const override { return m_nVisibleRows; }
  int GetSelectedIndex() const override { return m_nSelected; }

  // The row under a client point, or -1.
  int HitTest(POINT point) const;
  int GetTopIndex() const { return m_nTopIndex; }
  // A full redraw through one memory bitmap.
  void RedrawAll(HDC hdc);

  CListModel* m_pModel = nullptr;
  int m_nItemCount = 0;
  CStringArray m_saRows;  // one page of row texts from the top row on
  CSkinScrollBarEx m_scrollBar;
  CDibImageEx m_dibBackground;
  CDibImageEx m_dibSelection;

 protected:
  BOOL ApplySkin(const CSkinListCtrlItem* item, const CDibImage* pageBackground, CSkinPackageEx* package,
                 int visibleRows);
  void SkinScrollBar(const CSkinListCtrlItem* item, CSkinPackageEx* package);
  void RefreshModel();
  CString RowText(int index) const;
  int RowHeight() const;
  // A full redraw on the window's own DC, then the scroll bar.
  void RedrawNow();
  void ReadRows();
  // FALSE when the move is refused (already at the first or the last row).
  bool LineUp(int n);
  bool LineDown(int n);
  void PageUpBy(int n);
  void PageDownBy(int n);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnSetTextColor(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetTextBkColor(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetBkColor(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};
