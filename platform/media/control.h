// The control face of the media layer: what tests and the runner use to change the
// device's installed classes, steer the playback backend and observe the graph.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/dshow.h"

namespace plat::media {

// The class registry of the current device. A device starts with every class it
// carries installed; removing one makes CoCreateInstance (and intelligent connect)
// behave as on a device without it.
bool RemoveClass(REFCLSID clsid);
bool IsClassRegistered(REFCLSID clsid);
void RestoreDefaultClasses();

// Which backend new graphs use. Auto: the simulated one on a virtual-time device,
// GStreamer otherwise.
enum class BackendKind { Auto, Simulated, GStreamer };
void SetBackend(BackendKind kind);

// Simulated backend: the duration of a file (device path, compared without case) in
// place of the one read from the file itself.
void SetSimulatedDuration(const std::u16string& devicePath, REFERENCE_TIME duration);

// Playback of the file stops with a stream error (EC_ERRORABORT) when it reaches `at`
// (100 ns), in either backend. A negative `at` removes the fault.
void InjectStreamError(const std::u16string& devicePath, REFERENCE_TIME at);

// Where the graph's effects on the windowing side go. The defaults use the window
// manager when it is linked; tests may replace them.
struct Hooks {
  // Posting the notify window's message.
  std::function<void(HWND, UINT, WPARAM, LPARAM)> post;
  // Screen position of the owner window's client origin; false when there is no such window.
  std::function<bool(HWND owner, POINT* origin)> ownerOrigin;
  // The window the video window lies directly above in the z-order, taken as playback
  // starts or resumes: the topmost shown window that the owner's top-level window owns,
  // or null when none is shown.
  std::function<HWND(HWND owner)> videoLayer;
  // The parts of a screen rectangle where the video window (a child of `owner`, lying
  // above `layer`) may draw.
  std::function<std::vector<RECT>(HWND owner, HWND layer, const RECT& screenRect)> visibleParts;
  // The frame buffer video is drawn into (RGB 565, row 0 at the top).
  std::function<bool(std::uint16_t** pixels, int* width, int* height)> frameBuffer;
};
Hooks& CurrentHooks();  // of the current device; change under no lock, before playing

}  // namespace plat::media
