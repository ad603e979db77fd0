// STAND-IN: see wizard_stand_in.h.
#include "wizard_stand_in.h"

#include "picture_ctrl.h"
#include "updater_app.h"
#include "updater_resource.h"

namespace {

constexpr UINT kPictureControlId = 1013;
constexpr int kPictureWidth = 460;
constexpr int kPictureHeight = 260;
constexpr UINT kWizardCaption = 35;

class CWizardStandIn : public CDialog {
 public:
  CWizardStandIn() : CDialog(IDD_UPDATE_WIZARD), m_picture(IDB_STEP_FALLBACK) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    CRect place;
    // Only the placeholder's top-left corner is used, turned from screen into dialog client
    // coordinates; the picture is always kPictureWidth by kPictureHeight, whatever the
    // placeholder's own size.
    if (CWnd* placeholder = GetDlgItem(IDC_PICTURE_PLACE)) {
      placeholder->GetWindowRect(&place);
      ScreenToClient(&place);
    }
    CRect rect(place.left, place.top, place.left + kPictureWidth, place.top + kPictureHeight);
    m_picture.Create(nullptr, u"Raw", WS_CHILD | WS_VISIBLE, rect, this, kPictureControlId);
    m_picture.SetPicture(u"#151");
    CString caption = FormatStringOrDefault(kWizardCaption, kDeviceModel) + u" - " + kUpdaterVersion;
    SetWindowText(caption);
    return TRUE;
  }

 private:
  CPictureCtrl m_picture;
};

}  // namespace

void RunUpdateWizard(CWinApp* app, const CString&) {
  CWizardStandIn wizard;
  // The wizard lives on this stack frame, so m_pMainWnd points at it only while DoModal runs and
  // is cleared before the object is destroyed, leaving no dangling main window.
  app->m_pMainWnd = &wizard;
  wizard.DoModal();
  app->m_pMainWnd = nullptr;
}
