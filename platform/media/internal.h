// Internals of the media layer shared by its source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "media/control.h"
#include "media/dshow.h"

namespace plat::media {

// ---- What a file holds -------------------------------------------------------------------
struct StreamInfo {
  bool video = false;
  std::string codec;  // aac, mp3, wma, pcm | wmv, mjpeg, mpeg4, h264, msmpeg4, raw; else the caps name
  int width = 0, height = 0;
};
struct MediaInfo {
  HRESULT error = S_OK;   // failing: the file cannot be read or has no stream we know
  std::string container;  // mp4, avi, asf, mpa, adts, wav
  REFERENCE_TIME duration = -1;
  std::vector<StreamInfo> streams;
};
// Reads the file once (GStreamer's discoverer) and caches the answer per host path,
// size and modification time. Never null.
std::shared_ptr<const MediaInfo> Probe(const std::string& hostPath);
// The file's first video frame as RGB 565 (width x height, rows packed), decoded once
// and cached like Probe; empty when there is none.
struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint16_t> pixels;
};
std::shared_ptr<const Frame> FirstFrame(const std::string& hostPath);
// Initialises GStreamer once per process.
void EnsureGstreamer();

// ---- Pin types ---------------------------------------------------------------------------
struct PinType {
  enum Major { Stream, Audio, Video } major = Stream;
  std::string sub;  // container of a byte stream, codec of a compressed stream, pcm or rgb
  int stream = -1;  // index of the file's stream an elementary pin carries
};

// ---- The class registry --------------------------------------------------------------------
struct ClassEntry {
  CLSID clsid;
  std::u16string name;
  int merit = 0;                                 // order of trial in intelligent connect
  std::function<IUnknown*()> create;             // one reference for the caller
  std::function<bool(const PinType&)> accepts;   // filters that intelligent connect may insert
};

// A backend whose threads must end with the device, even if a program never
// released its graph.
class Stoppable {
 public:
  virtual void StopThreads() = 0;

 protected:
  ~Stoppable() = default;
};

// A graph's video window: it draws its current frame again over what is painted
// beneath it.
class VideoSurface {
 public:
  virtual void RepaintVideo(const std::vector<RECT>& screenArea) = 0;  // kernel lock held

 protected:
  ~VideoSurface() = default;
};

// Per-device state of the media layer.
class MediaState {
 public:
  explicit MediaState(Device& device);
  ~MediaState();
  Device& device;
  std::vector<ClassEntry> classes;  // installed, in merit order
  BackendKind backend = BackendKind::Auto;
  std::map<std::u16string, REFERENCE_TIME> simulatedDurations;  // folded device path
  std::map<std::u16string, REFERENCE_TIME> injectedErrors;      // folded device path
  Hooks hooks;
  std::map<std::uint64_t, std::pair<int, DWORD>> apartments;  // thread -> (count, model)
  std::uint16_t fallbackScreen[480 * 272] = {};
  std::vector<Stoppable*> live;  // under the kernel lock
  std::vector<VideoSurface*> surfaces;  // under the kernel lock
};
MediaState& State();  // of the current device
void AddLive(Stoppable* s);
void RemoveLive(Stoppable* s);
void AddSurface(VideoSurface* s);
void RemoveSurface(VideoSurface* s);
// Every video window draws again where the screen area was painted.
void RepaintVideoWindows(const std::vector<RECT>& screenArea);
void InstallDefaultClasses(MediaState& state);
void InstallDefaultHooks(MediaState& state);
std::vector<RECT> SubtractRects(std::vector<RECT> area, const RECT& cut);
std::u16string FoldPath(std::u16string_view path);

// ---- Backends ------------------------------------------------------------------------------
struct BackendSource {
  std::string host;
  std::u16string device;
  std::shared_ptr<const MediaInfo> info;
  REFERENCE_TIME duration = 0;
  int audioStream = -1;  // stream index rendered to the audio renderer, -1 none
  int videoStream = -1;
  REFERENCE_TIME errorAt = -1;  // injected stream error
};

// What a backend reports; called on any thread with no lock held.
class BackendOwner {
 public:
  virtual void OnBackendEvent(LONG code, LONG_PTR param1) = 0;
  // A decoded frame, RGB 565 rows of `stride` bytes.
  virtual void OnVideoFrame(const std::uint8_t* data, int width, int height, int stride) = 0;

 protected:
  ~BackendOwner() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual HRESULT Open() = 0;  // prepares playback, cued at position 0 and stopped
  virtual HRESULT SetState(FILTER_STATE state) = 0;
  // True when the last state change has completed, waiting at most timeoutMs.
  virtual bool Settled(DWORD timeoutMs) = 0;
  virtual REFERENCE_TIME Position() = 0;
  virtual HRESULT Seek(REFERENCE_TIME position) = 0;
  virtual void SetVolume(LONG hundredthsDb) = 0;
};

std::unique_ptr<Backend> MakeSimulatedBackend(BackendOwner& owner, const BackendSource& source);
std::unique_ptr<Backend> MakeGstBackend(BackendOwner& owner, const BackendSource& source);

// Linear gain of a volume in hundredths of a decibel (-10000 is silence).
double GainOf(LONG hundredthsDb);

// ---- Objects ---------------------------------------------------------------------------------
// Reference counting shared by the objects of the layer.
class RefCounted {
 public:
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

IUnknown* CreateFilterGraph();
IUnknown* CreateFilterOfClass(REFCLSID clsid);  // filters of the layer, null when not one of them

}  // namespace plat::media
