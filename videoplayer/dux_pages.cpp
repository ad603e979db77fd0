// Building the four pages at start, the bindings of the router, the clock and the
// battery icon.
#include "dux_pages.h"

#include <memory>

#include "dux_app.h"
#include "dux_dlg.h"
#include "dux_messages.h"
#include "event_wiring.h"
#include "play_window.h"
#include "player.h"
#include "skin_controls_ex.h"
#include "skin_loader_ex.h"

namespace {

const UINT kClockResolutionMs = 5;
const size_t kTimerNameChars = 32;

void CreatePages(PageBuildContext& context) {
  CVideoPlayerApp& app = *context.app;
  CreatePage(app, context.dialog, std::make_unique<CSkinPage>(), u"browser");
  CreatePage(app, context.dialog, std::make_unique<CPlayWindow>(), u"play");
  CreatePage(app, context.dialog, std::make_unique<CSkinPage>(), u"control");
  CreatePage(app, context.dialog, std::make_unique<CSkinPage>(), u"mtp");
  app.Playback().playPage = FindPage(u"play");
  app.Playback().controlPage = FindPage(u"control");
  app.Delay() = DelayRecord{app.Player(), app.Playback().controlPage, app.Playback().playPage};
}

void LoadPageSkins(PageBuildContext& context) {
  ReadSkinSet(context);
  LoadPagePackage(context, u"browser", context.skinPath, context.browserFile);
  LoadPagePackage(context, u"play", context.skinPath, context.playFile);
  LoadPagePackage(context, u"control", context.skinPath, context.controlFile);
  LoadPagePackage(context, u"mtp", context.skinPath, context.mtpFile);
}

// The volumes: the first present one is scanned and shown at once.
void AddVolumes(PageBuildContext& context) {
  CVideoLibrary& library = context.app->Library();
  library.SetNotifyWindow(context.dialog->m_hWnd);
  if (library.HasVolumes()) return;
  library.AddVolume(VOLUME_NAND);
  library.AddVolume(VOLUME_SDMMC);
}

// The clock label belongs to the user-interface thread: the timer thread only asks the
// main dialog to refresh it.
void StartClock(PageBuildContext& context) {
  CVideoPlayerApp& app = *context.app;
  const HWND dialog = context.dialog->m_hWnd;
  if (g_pEventRouter)
    g_pEventRouter->Register(u"timer", 0, new CFunctionDelegate([dialog](DWORD, EventArg) {
                               ::PostMessageW(dialog, WM_UPDATE_CLOCK, 0, 0);
                             }));
  std::unique_ptr<WCHAR[]> name(new WCHAR[kTimerNameChars]());
  wcsncpy(name.get(), u"timer", kTimerNameChars - 1);
  app.ClockTimer() = timeSetEvent(CLOCK_TIMER_MS, kClockResolutionMs, OnClockTimer,
                                  reinterpret_cast<DWORD_PTR>(name.get()), TIME_PERIODIC);
  app.TimerNames().push_back(std::move(name));
}

}  // namespace

void BuildPages(PageBuildContext& context) {
  if (!context.app || !context.dialog) return;
  CreatePages(context);
  LoadPageSkins(context);
  BuildEventWiring(context);
  AddVolumes(context);
  StartClock(context);
}

void CALLBACK OnClockTimer(UINT, UINT, DWORD_PTR name, DWORD_PTR, DWORD_PTR) {
  PostEvent(reinterpret_cast<const WCHAR*>(name));
}

void StopPageTimers(CVideoPlayerApp& app) {
  if (app.ClockTimer()) timeKillEvent(app.ClockTimer());
  app.ClockTimer() = 0;
  if (CPlayer* player = app.Player()) player->StopDelayTimer();
}

void UpdateClockLabel(CSkinLabelEx* clock) {
  if (!clock) return;
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  WCHAR text[16] = {};
  swprintf(text, 16, u"%02d:%02d", now.wHour, now.wMinute);
  clock->SetText(text);
}

// Charging picture on AC power or while the battery charges; otherwise the level. A
// battery between its low and high marks has no flag at all, and shows its level too.
void UpdateBatteryIcon(CSkinProgressEx* battery) {
  if (!battery) return;
  SYSTEM_POWER_STATUS_EX status{};
  if (!::GetSystemPowerStatusEx(&status, TRUE) || status.BatteryFlag == BATTERY_FLAG_UNKNOWN) return;
  const bool charging = status.ACLineStatus == AC_LINE_ONLINE || status.BatteryFlag == BATTERY_FLAG_CHARGING;
  battery->SetValue(charging ? SKIN_PROGRESS_CHARGING : status.BatteryLifePercent);
}
