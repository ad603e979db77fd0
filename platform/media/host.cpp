// Where the graph meets the windowing side: the notify window's messages and the
// video window's place on the screen.
#include <algorithm>

#include "media/internal.h"

#ifdef NAV_MEDIA_WITH_USER
#include "gdi/screen.h"
#include "user/user.h"
#endif

namespace plat::media {

namespace {

// r minus cut, as up to four rectangles.
void Subtract(const RECT& r, const RECT& cut, std::vector<RECT>& out) {
  RECT c{std::max(r.left, cut.left), std::max(r.top, cut.top), std::min(r.right, cut.right),
         std::min(r.bottom, cut.bottom)};
  if (c.left >= c.right || c.top >= c.bottom) {
    out.push_back(r);
    return;
  }
  if (r.top < c.top) out.push_back({r.left, r.top, r.right, c.top});
  if (c.bottom < r.bottom) out.push_back({r.left, c.bottom, r.right, r.bottom});
  if (r.left < c.left) out.push_back({r.left, c.top, c.left, c.bottom});
  if (c.right < r.right) out.push_back({c.right, c.top, r.right, c.bottom});
}

#ifdef NAV_MEDIA_WITH_USER
HWND TopLevelOf(HWND w) {
  while (w && (GetWindowLongW(w, GWL_STYLE) & WS_CHILD)) w = GetParent(w);
  return w;
}
#endif

}  // namespace

std::vector<RECT> SubtractRects(std::vector<RECT> area, const RECT& cut) {
  std::vector<RECT> out;
  for (const auto& r : area) Subtract(r, cut, out);
  return out;
}

void InstallDefaultHooks(MediaState& state) {
  Hooks& h = state.hooks;
#ifdef NAV_MEDIA_WITH_USER
  h.post = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) { PostMessageW(hwnd, msg, w, l); };
  h.ownerOrigin = [](HWND owner, POINT* origin) {
    *origin = {0, 0};
    return IsWindow(owner) && ClientToScreen(owner, origin);
  };
  h.videoLayer = [](HWND owner) -> HWND {
    HWND root = TopLevelOf(owner), layer = nullptr;
    for (HWND w = root ? GetWindow(root, GW_HWNDPREV) : nullptr; w; w = GetWindow(w, GW_HWNDPREV))
      if (GetWindow(w, GW_OWNER) == root && IsWindowVisible(w)) layer = w;
    return layer;
  };
  h.visibleParts = [](HWND owner, HWND layer, const RECT& rect) {
    // The video window is a child of its owner: hidden with it, and covered by every
    // top-level window above the owner's own, except the ones that window owns up to
    // the video's layer. Those lie beneath the picture, but their controls over it: a
    // player's page shows its title over the video until it hides it. A page shown or a
    // box opened since the video started lies above it.
    std::vector<RECT> parts;
    if (!IsWindowVisible(owner)) return parts;
    parts.push_back(rect);
    HWND root = TopLevelOf(owner);
    auto cover = [&parts](HWND w) {
      RECT r;
      if (IsWindowVisible(w) && GetWindowRect(w, &r)) parts = SubtractRects(parts, r);
    };
    bool beneath = layer && IsWindow(layer) && GetWindow(layer, GW_OWNER) == root;
    for (HWND w = root ? GetWindow(root, GW_HWNDPREV) : nullptr; w && !parts.empty(); w = GetWindow(w, GW_HWNDPREV)) {
      if (!beneath || GetWindow(w, GW_OWNER) != root) {
        cover(w);
      } else if (IsWindowVisible(w)) {
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) cover(c);
      }
      if (w == layer) beneath = false;
    }
    return parts;
  };
  // What is painted beneath a video window gets its frame drawn over it again.
  plat::user::SetPaintObserver([](HWND, const std::vector<RECT>& area) { RepaintVideoWindows(area); });
  h.frameBuffer = [](std::uint16_t** pixels, int* width, int* height) {
    auto& screen = plat::gdi::Screen::Current();
    *pixels = screen.pixels();
    *width = screen.width();
    *height = screen.height();
    return *pixels != nullptr;
  };
#else
  // Without a window manager: nothing to post to, and a screen of our own.
  h.post = [](HWND, UINT, WPARAM, LPARAM) {};
  h.ownerOrigin = [](HWND, POINT* origin) {
    *origin = {0, 0};
    return true;
  };
  MediaState* s = &state;
  h.frameBuffer = [s](std::uint16_t** pixels, int* width, int* height) {
    *pixels = s->fallbackScreen;
    *width = 480;
    *height = 272;
    return true;
  };
#endif
}

}  // namespace plat::media
