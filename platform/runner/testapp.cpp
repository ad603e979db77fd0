// A tiny program for the runner's tests: a full-screen blue window that marks each
// tap with a red square and traces it, and ends when it is closed, with exit code 0 or
// the one RUNNER_TESTAPP_EXIT_CODE gives.
// Beside it, as real programs have, a hidden top-level window created before it and a
// small one created after it on top: neither is its main window. Keys are traced, a
// held key's repeats and releases marked; Page Down asks a question in a message box and
// traces the answer.
// With RUNNER_TESTAPP_STUCK set it never ends: it ignores WM_CLOSE and goes on taking
// messages after WM_QUIT, as a program that is stuck would.
#include <cstdlib>

#include "runner/runner.h"
#include "win32.h"

namespace {

int gExitCode = 0;
POINT gLast{-100, -100};
HWND gMain = nullptr;
bool gStuck = false;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      gLast = {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      NKDbgPrintfW(u"tap %d,%d", static_cast<int>(gLast.x), static_cast<int>(gLast.y));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KEYDOWN:
      // A held key's further presses carry the previous-state bit.
      if (lParam & (1 << 30))
        NKDbgPrintfW(u"key %u repeat %u", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam & 0xFFFF));
      else
        NKDbgPrintfW(u"key %u", static_cast<unsigned>(wParam));
      if (wParam == VK_NEXT) {
        int answer = MessageBoxW(hwnd, u"Keep the marks you made on the screen? They go when the program ends.",
                                 u"Tiny Test", MB_YESNOCANCEL | MB_ICONQUESTION);
        NKDbgPrintfW(u"answer %d", answer);
      }
      return 0;
    case WM_KEYUP:
      NKDbgPrintfW(u"key %u up", static_cast<unsigned>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT all{0, 0, 480, 272};
      HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
      FillRect(dc, &all, blue);
      DeleteObject(blue);
      RECT mark{gLast.x - 5, gLast.y - 5, gLast.x + 5, gLast.y + 5};
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dc, &mark, red);
      DeleteObject(red);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      NKDbgPrintfW(hwnd == gMain ? u"close main" : u"close other");
      if (!gStuck) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (hwnd == gMain) PostQuitMessage(gExitCode);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

HWND Create(LPCWSTR title, DWORD style, int x, int y, int w, int h) {
  return CreateWindowExW(0, u"RunnerTest", title, WS_POPUP | style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

int Run() {
  gStuck = std::getenv("RUNNER_TESTAPP_STUCK") != nullptr;
  if (const char* code = std::getenv("RUNNER_TESTAPP_EXIT_CODE")) gExitCode = std::atoi(code);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"RunnerTest";
  RegisterClassW(&wc);
  Create(u"helper", 0, 0, 0, 10, 10);
  gMain = Create(u"Tiny Test", WS_VISIBLE, 0, 0, 480, 272);
  if (!gMain) return 1;
  Create(u"badge", WS_VISIBLE, 476, 268, 4, 4);
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0 && !gStuck) break;
    if (got <= 0) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

const bool registered = (plat::runner::SetProgramEntry(Run), true);

}  // namespace
