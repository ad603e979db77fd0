// COM apartments, object creation over the device's class registry, and helpers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "kernel/device.h"
#include "kernel/sched.h"
#include "kernel/text.h"
#include "media/internal.h"

namespace plat::media {

// Installs the default classes and hooks, then registers a shutdown step. That step copies the
// live list under the kernel lock and calls StopThreads outside it. StopThreads takes the kernel
// lock itself and may join a thread, and working on a copy keeps the loop unaffected when
// RemoveLive edits the list meanwhile.
MediaState::MediaState(Device& d) : device(d) {
  InstallDefaultClasses(*this);
  InstallDefaultHooks(*this);
  d.AtShutdown([this] {
    std::vector<Stoppable*> live;
    {
      auto lock = LockKernel();
      live = this->live;
    }
    for (auto* s : live) s->StopThreads();
  });
}

void AddLive(Stoppable* s) {
  auto lock = LockKernel();
  State().live.push_back(s);
}

void RemoveLive(Stoppable* s) {
  // With no current device there is no MediaState to edit, so the call does nothing.
  if (!HasDevice()) return;  // the device ended first and stopped it already
  auto lock = LockKernel();
  auto* state = CurrentDevice().Find<MediaState>();
  // Erase-remove drops every entry equal to `s`; a pointer that is not listed leaves the list
  // unchanged.
  if (state) state->live.erase(std::remove(state->live.begin(), state->live.end(), s), state->live.end());
}
void AddSurface(VideoSurface* s) {
  auto lock = LockKernel();
  State().surfaces.push_back(s);
}

void RemoveSurface(VideoSurface* s) {
  if (!HasDevice()) return;
  auto lock = LockKernel();
  auto* state = CurrentDevice().Find<MediaState>();
  if (state)
    state->surfaces.erase(std::remove(state->surfaces.begin(), state->surfaces.end(), s), state->surfaces.end());
}

// Runs under the kernel lock for the whole pass, so each listed surface repaints while no surface
// can be added or removed.
void RepaintVideoWindows(const std::vector<RECT>& screenArea) {
  auto lock = LockKernel();
  auto* state = CurrentDevice().Find<MediaState>();
  if (!state) return;
  for (VideoSurface* s : state->surfaces) s->RepaintVideo(screenArea);
}

MediaState::~MediaState() = default;

MediaState& State() { return CurrentDevice().Get<MediaState>(); }

// Folds only ASCII capitals and turns every slash into a backslash, so "SD/Clip.MP4" becomes
// "sd\clip.mp4". The duration and error maps are keyed by this form, so any spelling of one path
// reaches one entry.
std::u16string FoldPath(std::u16string_view path) {
  std::u16string out(path);
  for (auto& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c == u'/') c = u'\\';
  }
  return out;
}

namespace {
// Apartments are keyed by this hash of the calling thread's id, so each thread keeps its own count
// and model.
std::uint64_t ThreadKey() { return std::hash<std::thread::id>()(std::this_thread::get_id()); }
}  // namespace

// Erases only the first entry with this identifier and reports whether one was found.
bool RemoveClass(REFCLSID clsid) {
  auto lock = LockKernel();
  auto& classes = State().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (it->clsid == clsid) {
      classes.erase(it);
      return true;
    }
  }
  return false;
}

bool IsClassRegistered(REFCLSID clsid) {
  auto lock = LockKernel();
  for (const auto& e : State().classes)
    if (e.clsid == clsid) return true;
  return false;
}

// Clearing first drops every entry, including any added beyond the defaults, before the defaults
// go back in.
void RestoreDefaultClasses() {
  auto lock = LockKernel();
  State().classes.clear();
  InstallDefaultClasses(State());
}

void SetBackend(BackendKind kind) {
  auto lock = LockKernel();
  State().backend = kind;
}

void SetSimulatedDuration(const std::u16string& devicePath, REFERENCE_TIME duration) {
  auto lock = LockKernel();
  State().simulatedDurations[FoldPath(devicePath)] = duration;
}

// A negative `at` erases the entry; any other value adds or replaces it.
void InjectStreamError(const std::u16string& devicePath, REFERENCE_TIME at) {
  auto lock = LockKernel();
  if (at < 0)
    State().injectedErrors.erase(FoldPath(devicePath));
  else
    State().injectedErrors[FoldPath(devicePath)] = at;
}

Hooks& CurrentHooks() { return State().hooks; }

}  // namespace plat::media

using namespace plat::media;

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  // Only the apartment-threaded bit is kept, so COINIT_MULTITHREADED and the other flags all give
  // model 0.
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  auto lock = plat::LockKernel();
  auto& apt = State().apartments[ThreadKey()];
  // `first` is the nesting count and `second` the model. A repeat call in the same model gives
  // S_FALSE and raises the count; a call in the other model gives RPC_E_CHANGED_MODE and leaves
  // both unchanged.
  if (apt.first > 0) {
    if (apt.second != model) return RPC_E_CHANGED_MODE;
    ++apt.first;
    return S_FALSE;
  }
  apt = {1, model};
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  auto lock = plat::LockKernel();
  auto& apts = State().apartments;
  auto it = apts.find(ThreadKey());
  if (it == apts.end()) return;
  // An entry is removed once its count falls to zero; a thread with no entry is ignored.
  if (--it->second.first <= 0) apts.erase(it);
}

// Checks run in this order: a null ppv, the thread's apartment, the class and the in-process bit,
// then aggregation. The factory is copied out under the lock but called after it is released. If
// several entries match, the last one is used.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::function<IUnknown*()> create;
  {
    auto lock = plat::LockKernel();
    auto& state = State();
    if (!state.apartments.count(ThreadKey())) return CO_E_NOTINITIALIZED;
    for (const auto& e : state.classes)
      if (e.clsid == clsid) create = e.create;
  }
  if (!create || !(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  IUnknown* object = create();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  // Dropping the reference create() returned leaves the caller only the one QueryInterface added;
  // on E_NOINTERFACE that Release is the last one.
  object->Release();
  return hr;
}

// A zero size is raised to one byte, so a successful call returns a pointer that is not null.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(LPVOID p) { std::free(p); }

int StringFromGUID2(REFGUID g, LPWSTR out, int cchMax) {
  // The text takes 38 characters plus the NUL, and all 39 are copied, so the result is terminated
  // and the count includes the NUL.
  if (!out || cchMax < 39) return 0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  for (int i = 0; i < 39; ++i) out[i] = static_cast<WCHAR>(buf[i]);
  return 39;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  std::string s = plat::ToUtf8(text);
  unsigned d[11];
  char close = 0;
  // The length check and the trailing %c both reject text that lacks the closing brace or carries
  // extra characters; a string one digit short is 37 long and fails at once.
  if (s.size() != 38 ||
      std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                  &d[6], &d[7], &d[8], &d[9], &d[10], &close) != 12 ||
      close != '}')
    return static_cast<HRESULT>(0x800401F3u);  // CO_E_CLASSSTRING
  clsid->Data1 = d[0];
  clsid->Data2 = static_cast<WORD>(d[1]);
  clsid->Data3 = static_cast<WORD>(d[2]);
  for (int i = 0; i < 8; ++i) clsid->Data4[i] = static_cast<BYTE>(d[3 + i]);
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // pbFormat is freed only when cbFormat is nonzero. Both fields and pUnk are cleared afterwards,
  // so a second call does nothing.
  if (mt.cbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}
void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  // A null pointer is ignored; otherwise the contents are freed before the block itself.
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}
