#include "skinswitch_dlg.h"

#include "skin_package.h"
#include "skinswitch_resource.h"

namespace {

const UINT_PTR kCycleTimer = 1;
// The first tick inside this time after Start does nothing, so the first step never
// comes at once.
const DWORD kStartQuietMs = 1000;
const DWORD kLastSkinId = 11;
const WCHAR kPlayerKey[] = u"Software\\DUX";
const WCHAR kSkinIdValue[] = u"CurrentSkinID";

// By the boxes' item order; a box with no selection leaves the value as it was.
const UINT kIntervalsMs[] = {10000, 5000, 1000, 500};
const DWORD kCounts[] = {100000, 1000, 100, 10};

template <typename T, size_t N>
void TakeSelection(const CComboBox& box, const T (&choices)[N], T& value) {
  int selection = box.GetCurSel();
  if (selection >= 0 && static_cast<size_t>(selection) < N) value = choices[selection];
}

}  // namespace

SkinSwitchValues& SkinSwitchProgramValues() {
  static SkinSwitchValues values;
  return values;
}

BEGIN_MESSAGE_MAP(CSkinSwitchDlg, CDialog)
  ON_BN_CLICKED(IDC_START, &CSkinSwitchDlg::OnStart)
  ON_BN_CLICKED(IDC_STOP, &CSkinSwitchDlg::OnStop)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CSkinSwitchDlg::CSkinSwitchDlg(CWnd* parent) : CDialog(IDD_SKINSWITCH_DIALOG, parent) {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

void CSkinSwitchDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_COUNT, m_countBox);
  DDX_Control(dx, IDC_INTERVAL, m_intervalBox);
}

BOOL CSkinSwitchDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  CenterWindow();
  m_intervalBox.SetCurSel(1);  // "5s"
  m_countBox.SetCurSel(0);     // "100000"
  m_setSkinMessage = ::RegisterWindowMessageW(u"WM_TESSEL_SET_SKIN");
  return TRUE;
}

// Pressed again while cycling, it restarts with the new choices and the count as chosen.
void CSkinSwitchDlg::OnStart() {
  SkinSwitchValues& values = SkinSwitchProgramValues();
  values.startTick = ::GetTickCount();
  UpdateData(TRUE);
  TakeSelection(m_intervalBox, kIntervalsMs, values.intervalMs);
  TakeSelection(m_countBox, kCounts, values.remaining);
  SetTimer(kCycleTimer, values.intervalMs);
  GetDlgItem(IDC_START)->EnableWindow(FALSE);
}

void CSkinSwitchDlg::OnStop() {
  KillTimer(kCycleTimer);
  SkinSwitchProgramValues().player = nullptr;
  GetDlgItem(IDC_START)->EnableWindow(TRUE);
}

void CSkinSwitchDlg::StopCycling() {
  KillTimer(kCycleTimer);
  SkinSwitchProgramValues().player = nullptr;
  CDialog::OnCancel();
}

void CSkinSwitchDlg::OnTimer(UINT_PTR) {
  SkinSwitchValues& values = SkinSwitchProgramValues();
  if (::GetTickCount() - values.startTick < kStartQuietMs) return;
  // Until the player runs, ticks pass without using up the count.
  if (!values.player) values.player = ::FindWindowW(nullptr, u"DUX");
  if (!values.player) {
    Default();
    return;
  }
  if (values.remaining == 0) {
    OnStop();
    return;
  }
  StepSkin();
  --values.remaining;
  Default();
}

void CSkinSwitchDlg::StepSkin() {
  DWORD id = ReadHkcuDword(kPlayerKey, kSkinIdValue, 0) + 1;
  if (id > kLastSkinId) id = 0;
  WriteHkcuDword(kPlayerKey, kSkinIdValue, id);
  ::PostMessageW(SkinSwitchProgramValues().player, m_setSkinMessage, 0, 0);
}
