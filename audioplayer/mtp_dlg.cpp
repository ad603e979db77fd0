/*
 * Implements a skinned dialog, CMtpModeDlg, that loads its skin package from m_szSkinPath both in
 * OnInitDialog and on WM_SKIN_CHANGED. After each load, ApplySkin reloads the background bitmap
 * and skins the one label whose id is "showinfo". OnPaint draws that bitmap, and OnEraseBkgnd
 * skips the default erase.
 */
#include "mtp_dlg.h"

#include "orb_resource.h"
#include "skin_helpers.h"

BEGIN_MESSAGE_MAP(CMtpModeDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_SKIN_CHANGED, &CMtpModeDlg::OnSkinChanged)
END_MESSAGE_MAP()

CMtpModeDlg::CMtpModeDlg() : CDialog(IDD_MTP_DIALOG) { m_szSkinPath[0] = 0; }

BOOL CMtpModeDlg::Create() { return CDialog::Create(IDD_MTP_DIALOG, nullptr); }

void CMtpModeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MTP_SHOWINFO, m_lblInfo);
}

void CMtpModeDlg::ApplySkin() {
  // The previous bitmap is released before loading the new main image.
  m_dibBackground.Destroy();
  m_dibBackground.LoadBmpFile(m_package.m_szMainImage);
  ForEachElement(m_package, [this](CSkinElement* element) {
    // Only a label element whose id is "showinfo" (compared without case) is applied to m_lblInfo.
    if (element->GetType() != SKIN_ELEMENT_LABEL || _wcsicmp(element->m_szId, u"showinfo") != 0) return;
    m_lblInfo.SetAlign(1);
    m_lblInfo.SetStyle(1);
    m_lblInfo.SetStyle(5);
    m_lblInfo.LoadSkin(static_cast<CSkinLabelElement*>(element));
    m_lblInfo.SetBackgroundBitmap(&m_dibBackground);
  });
}

BOOL CMtpModeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_package.Clear();
  CSkinLoader loader;
  if (!loader.Load(&m_package, m_szSkinPath)) {
    MessageBox(u"LoadMTPSkinPackage Failed", AfxGetAppName(), MB_OK);
    return FALSE;
  }
  ApplySkin();
  m_lblInfo.SetText(u"");
  // m_rcMain is offset by the parent's window origin, so it is placed relative to the parent.
  RECT r = m_package.m_rcMain;
  if (CWnd* parent = GetParent()) {
    RECT p;
    parent->GetWindowRect(&p);
    r.left += p.left;
    r.right += p.left;
    r.top += p.top;
    r.bottom += p.top;
  }
  SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
  return TRUE;
}

LRESULT CMtpModeDlg::OnSkinChanged(WPARAM, LPARAM) {
  m_package.Clear();
  CSkinLoader loader;
  if (!loader.Load(&m_package, m_szSkinPath)) {
    MessageBox(u"ChangeMTPSkinPackage Failed", AfxGetAppName(), MB_OK);
    return 0;
  }
  ApplySkin();
  if (CDC* dc = GetDC()) {
    // Draws the new background at once, before the full redraw of the dialog and its children.
    if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc->GetSafeHdc(), 0, 0);
    ReleaseDC(dc);
  }
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return 0;
}

void CMtpModeDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

// Returning 0 leaves the background unerased; OnPaint draws the bitmap instead.
BOOL CMtpModeDlg::OnEraseBkgnd(CDC*) { return 0; }
