// A tiny program for the runner's tests: a full-screen blue window that marks each
// tap with a red square and traces it.
#include "runner/runner.h"
#include "win32.h"

namespace {

POINT gLast{-100, -100};

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      gLast = {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      NKDbgPrintfW(u"tap %d,%d", static_cast<int>(gLast.x), static_cast<int>(gLast.y));
      InvalidateRect(hwnd, nullptr, TRUE);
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
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

int Run() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"RunnerTest";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"RunnerTest", u"runner_testapp", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr,
                              nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

const bool registered = (plat::runner::SetProgramEntry(Run), true);

}  // namespace
