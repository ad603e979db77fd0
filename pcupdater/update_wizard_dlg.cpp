#include "update_wizard_dlg.h"

#include "copy_worker.h"
#include "device_locator.h"
#include "updater_app.h"
#include "updater_resource.h"

namespace {

// The step labels, in step order.
constexpr UINT kLabelIds[CUpdateWizardDlg::kStepCount] = {
    IDC_STEP_LABEL_1, IDC_STEP_LABEL_2, IDC_STEP_LABEL_3, IDC_STEP_LABEL_4,  IDC_STEP_LABEL_5, IDC_STEP_LABEL_6,
    IDC_STEP_LABEL_7, IDC_STEP_LABEL_8, IDC_STEP_LABEL_9, IDC_STEP_LABEL_10, IDC_STEP_LABEL_11};

// What each step shows: instruction and title strings, and its picture (none: hidden).
struct StepView {
  UINT instruction;
  UINT title;
  const char16_t* picture;
};
constexpr StepView kSteps[CUpdateWizardDlg::kStepCount] = {
    {2, 13, u"#151"},  {29, 30, u"#132"}, {3, 14, u"#153"},  {4, 15, u"#133"},
    {5, 16, u"#131"},  {7, 17, nullptr},  {28, 27, u"#147"}, {9, 19, u"#142"},
    {10, 20, u"#144"}, {11, 21, u"#145"}, {12, 22, nullptr},
};

constexpr int kSearchStep = 4;
constexpr int kCopyStep = 5;
constexpr int kLastInstructionStep = 9;

constexpr UINT kFinishText = 1;
constexpr UINT kLookingText = 6;
constexpr UINT kCardFoundInstruction = 7, kCardFoundTitle = 17;
constexpr UINT kNoDeviceInstruction = 8, kNoDeviceTitle = 18;
constexpr UINT kNoRoomInstruction = 38, kNoRoomTitle = 37;
constexpr UINT kCancelText = 23;
constexpr UINT kExtractionErrorText = 24;
constexpr UINT kCaptionText = 35;

// The disk interface path of the device holds its USB product identifier.
constexpr char16_t kDeviceProductText[] = u"roams+tune_rvn-750";

// How long a closing wizard waits for its worker to stop; one stuck in a long pass of
// the unzip library is left behind (the card is only touched after the passes).
constexpr DWORD kWorkerStopMs = 5000;

constexpr int kPictureWidth = 460;
constexpr int kPictureHeight = 260;

// Texts naming the device model carry "%1".
CString WizardText(UINT id) {
  for (UINT withModel : {2u, 6u, 13u, 27u, 30u, 35u, 38u})
    if (id == withModel) return FormatStringOrDefault(id, kDeviceModel);
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CUpdateWizardDlg, CDialog)
  ON_WM_QUERYDRAGICON()
  ON_BN_CLICKED(IDC_NEXT, &CUpdateWizardDlg::OnNext)
  ON_BN_CLICKED(IDC_BACK, &CUpdateWizardDlg::OnBack)
  ON_WM_DESTROY()
  ON_MESSAGE(WM_COPY_FINISHED, &CUpdateWizardDlg::OnCopyFinished)
END_MESSAGE_MAP()

CUpdateWizardDlg::CUpdateWizardDlg(const CString& tempFolder, CWnd* parent)
    : CDialog(IDD_UPDATE_WIZARD, parent), m_picture(IDB_STEP_FALLBACK), m_tempFolder(tempFolder) {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_UPDATER) : nullptr;
}

CUpdateWizardDlg::~CUpdateWizardDlg() { WaitForWorker(); }

void CUpdateWizardDlg::WaitForWorker() {
  if (!m_worker) return;
  if (m_job) m_job->cancel = true;
  if (WaitForSingleObject(*m_worker, kWorkerStopMs) != WAIT_OBJECT_0) {
    OutputDebugStringW(u"UpdateWizard: the copy did not stop; it is left to end with the program\n");
    m_worker = nullptr;  // still running: its object must outlive it
    return;
  }
  delete m_worker;
  m_worker = nullptr;
}

void CUpdateWizardDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_INSTRUCTION, g_wndInstructionText);
  DDX_Control(dx, IDC_TITLE, m_title);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, IDC_NEXT, m_next);
  DDX_Control(dx, IDC_BACK, m_back);
}

BOOL CUpdateWizardDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  CreateFonts();
  SetLabel(0, LabelLook::kCurrent);
  ShowTexts(kSteps[0].instruction, kSteps[0].title);
  m_title.SetFont(&m_boldFont);
  CreatePicture();
  ShowPicture(kSteps[0].picture);
  SetWindowText(WizardText(kCaptionText) + u" - " + kUpdaterVersion);
  SetDefID(IDC_NEXT);  // whatever a translated dialog marks
  return TRUE;
}

// Enter always means the wizard's default, Next or Finish, even when a click has left
// the focus on Back or Cancel: the instructions say "click Next", and the dialog
// manager's rule (Enter presses the focused push button) would repeat Back instead.
// Space still presses the focused button. Enter presses once however long it is held:
// its repeats press nothing, nor do those of an Enter held to answer the box before the
// wizard (the steps are instructions to read, and one of them writes the card).
BOOL CUpdateWizardDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    if (plat::user::TakeKey(m_hWnd, *msg) && !plat::user::IsKeyRepeat(*msg)) PressDefault();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CUpdateWizardDlg::PressDefault() {
  DWORD def = GetDefID();
  if (HIWORD(def) != DC_HASDEFID) return;
  UINT id = LOWORD(def);
  CWnd* button = GetDlgItem(id);
  if (!button || !button->IsWindowEnabled()) return;
  SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button->GetSafeHwnd()));
}

// The wizard has no OK button; the dialog manager's IDOK stands for Enter, and only
// Cancel, Finish and the close box end the wizard.
void CUpdateWizardDlg::OnOK() { PressDefault(); }

void CUpdateWizardDlg::CreateFonts() {
  LOGFONTW font{};
  CWnd* label = GetDlgItem(IDC_STEP_LABEL_1);
  if (CFont* labelFont = label ? label->GetFont() : nullptr) labelFont->GetLogFont(&font);
  m_plainFont.CreateFontIndirect(&font);
  font.lfWeight = FW_BOLD;
  m_boldFont.CreateFontIndirect(&font);
  font.lfWeight = FW_NORMAL;
  font.lfItalic = TRUE;
  m_italicFont.CreateFontIndirect(&font);
}

// Over the placeholder's top-left corner. It shares its id with the first label, which,
// made earlier, is the one the dialog finds by that id.
void CUpdateWizardDlg::CreatePicture() {
  CRect place;
  if (CWnd* placeholder = GetDlgItem(IDC_PICTURE_PLACE)) {
    placeholder->GetWindowRect(&place);
    ScreenToClient(&place);
  }
  CRect rect(place.left, place.top, place.left + kPictureWidth, place.top + kPictureHeight);
  m_picture.Create(nullptr, u"Raw", WS_CHILD | WS_VISIBLE, rect, this, IDC_STEP_LABEL_1);
}

HCURSOR CUpdateWizardDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void CUpdateWizardDlg::OnDestroy() {
  m_boldFont.DeleteObject();
  m_italicFont.DeleteObject();
  m_plainFont.DeleteObject();
  CDialog::OnDestroy();
}

void CUpdateWizardDlg::SetLabel(int step, LabelLook look) {
  CWnd* label = GetDlgItem(kLabelIds[step]);
  if (!label) return;  // a translated dialog without it
  label->EnableWindow(look != LabelLook::kAhead);
  label->SetFont(look == LabelLook::kCurrent  ? &m_boldFont
                 : look == LabelLook::kPassed ? &m_italicFont
                                              : &m_plainFont);
}

void CUpdateWizardDlg::ShowTexts(UINT instruction, UINT title) {
  CString instructionText = WizardText(instruction), titleText = WizardText(title);
  g_wndInstructionText.SetWindowText(instructionText);
  m_title.SetWindowText(titleText);
  CString trace;
  trace.Format(u"UpdateWizard: step %d: %s\n%s\n", m_nStep, titleText.GetString(), instructionText.GetString());
  OutputDebugStringW(trace);
}

void CUpdateWizardDlg::ShowPicture(LPCTSTR name) {
  if (name) m_picture.SetPicture(name);
  m_picture.ShowWindow(name ? SW_SHOW : SW_HIDE);
}

void CUpdateWizardDlg::ShowStep(int step) {
  ShowTexts(kSteps[step].instruction, kSteps[step].title);
  ShowPicture(kSteps[step].picture);
}

void CUpdateWizardDlg::EnableButton(UINT id, BOOL enable) {
  (id == IDC_NEXT ? m_next : id == IDC_BACK ? m_back : m_cancel).EnableWindow(enable);
}

// The labels and the step number move on; the texts are the caller's.
void CUpdateWizardDlg::Advance() {
  SetLabel(m_nStep, LabelLook::kPassed);
  ++m_nStep;
  SetLabel(m_nStep, LabelLook::kCurrent);
  EnableButton(IDC_BACK, TRUE);
}

void CUpdateWizardDlg::OnNext() {
  if (m_job) return;  // a click queued before Next was disabled
  switch (m_nStep) {
    case kSearchStep:
      SearchForCard();
      break;
    case kCopyStep:
      StartCopy();
      break;
    case kLastInstructionStep:
      ShowFinish();
      break;
    case kStepCount - 1:
      break;
    default:
      Advance();
      ShowStep(m_nStep);
  }
}

void CUpdateWizardDlg::SearchForCard() {
  EnableButton(IDC_NEXT, FALSE);
  m_title.SetWindowText(WizardText(kLookingText));
  ShowPicture(nullptr);
  m_cardRoot.Empty();  // a card found by an earlier search may have gone since
  Advance();

  CStringList drives;
  CString device = FindDeviceDiskNumber(kDeviceProductText);
  if (!device.IsEmpty()) GetDeviceDrives(device, drives);
  if (drives.IsEmpty()) {
    ShowTexts(kNoDeviceInstruction, kNoDeviceTitle);
  } else {
    CString drive = drives.GetHead();
    ULARGE_INTEGER freeToCaller{};
    if (GetDiskFreeSpaceExW(drive, &freeToCaller, nullptr, nullptr) && freeToCaller.QuadPart >= kRequiredFreeBytes) {
      m_cardRoot = drive;
      ShowTexts(kCardFoundInstruction, kCardFoundTitle);
      EnableButton(IDC_NEXT, TRUE);
    } else {
      ShowTexts(kNoRoomInstruction, kNoRoomTitle);
    }
  }
}

// Next and Back are off before the worker exists, so no second click can start another.
void CUpdateWizardDlg::StartCopy() {
  EnableButton(IDC_NEXT, FALSE);
  EnableButton(IDC_BACK, FALSE);
  WaitForWorker();  // the previous copy's thread, which has finished its work
  m_job = std::make_shared<CopyJob>();
  m_job->tempFolder = m_tempFolder;
  m_job->cardRoot = m_cardRoot;
  m_job->wizard = GetSafeHwnd();
  auto* param = new std::shared_ptr<CopyJob>(m_job);
  m_worker = AfxBeginThread(CopyWorkerThread, param, THREAD_PRIORITY_TIME_CRITICAL, 0, CREATE_SUSPENDED);
  if (!m_worker) {
    delete param;
    m_job.reset();
    EnableButton(IDC_NEXT, TRUE);
    EnableButton(IDC_BACK, TRUE);
    return;
  }
  m_worker->m_bAutoDelete = FALSE;  // kept to be waited for
  m_worker->ResumeThread();
}

LRESULT CUpdateWizardDlg::OnCopyFinished(WPARAM, LPARAM) {
  if (!m_job) return 0;
  const CopyResult result = m_job->result;
  m_job.reset();
  switch (result.outcome) {
    case CopyOutcome::kCopied:
      // The device's data kept apart by the undo of an earlier copy: the user must know where.
      if (const CString notice = CopyNoticeText(result); !notice.IsEmpty())
        MessageBox(notice, nullptr, MB_OK | MB_ICONINFORMATION);
      Advance();
      ShowStep(m_nStep);
      break;
    case CopyOutcome::kCancelled:  // the dialog closes now
      ShowStep(m_nStep);
      break;
    case CopyOutcome::kExtractionFailed:
      MessageBox(WizardText(kExtractionErrorText) + CopyRepairText(result), nullptr, MB_OK | MB_ICONERROR);
      ShowStep(m_nStep);
      break;
    default:
      MessageBox(CopyFailureText(result), nullptr, MB_OK | MB_ICONERROR);
      ShowStep(m_nStep);
      break;
  }
  EnableButton(IDC_NEXT, TRUE);
  EnableButton(IDC_BACK, TRUE);
  if (m_closeAfterCopy) CDialog::OnCancel();
  return 0;
}

void CUpdateWizardDlg::ShowFinish() {
  EnableButton(IDC_NEXT, FALSE);
  m_cancel.SetWindowText(WizardText(kFinishText));
  SetDefID(IDCANCEL);
  Advance();
  ShowStep(m_nStep);
}

void CUpdateWizardDlg::OnBack() {
  if (m_job || m_nStep == 0) return;
  SetLabel(m_nStep, LabelLook::kAhead);
  --m_nStep;
  SetLabel(m_nStep, LabelLook::kCurrent);
  ShowStep(m_nStep);
  if (m_nStep == kSearchStep) EnableButton(IDC_NEXT, TRUE);
  if (m_nStep == kLastInstructionStep) {
    EnableButton(IDC_NEXT, TRUE);
    m_cancel.SetWindowText(WizardText(kCancelText));
    SetDefID(IDC_NEXT);
  }
  if (m_nStep == 0) EnableButton(IDC_BACK, FALSE);
}

// Cancel, Finish and the close box. A running copy is cancelled; the dialog stays until
// the worker has stopped (between two entries or steps) and left the card as it was.
void CUpdateWizardDlg::OnCancel() {
  if (m_job) {
    m_job->cancel = true;
    m_closeAfterCopy = true;
    EnableButton(IDCANCEL, FALSE);
    return;
  }
  CDialog::OnCancel();
}
