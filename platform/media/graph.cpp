// The filter graph manager.
#include "media/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace plat::media {

// The caller receives the creation reference, through the IGraphBuilder view.
IUnknown* CreateFilterGraph() { return static_cast<IGraphBuilder*>(new FilterGraphImpl()); }

// The graph registers itself at construction and unregisters first thing in the destructor.
FilterGraphImpl::FilterGraphImpl() { AddSurface(this); }

FilterGraphImpl::~FilterGraphImpl() {
  RemoveSurface(this);
  // The backend goes first: after this no backend thread calls back.
  backend_.reset();
  // Works on a copy because RemoveFilterLocked erases from filters_. Removing each filter unlinks
  // its pins and drops the graph's reference on it.
  std::vector<FilterBase*> filters = filters_;
  for (auto* f : filters) RemoveFilterLocked(f);
  if (eventHandle_) CloseHandle(eventHandle_);
}

// Each interface is handed out as a cast of this one object, with a single AddRef. IMediaEvent and
// IMediaEventEx share the IMediaEventEx view.
STDMETHODIMP FilterGraphImpl::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  void* p = nullptr;
  if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
    p = static_cast<IGraphBuilder*>(this);
  else if (riid == IID_IMediaControl)
    p = static_cast<IMediaControl*>(this);
  else if (riid == IID_IMediaSeeking)
    p = static_cast<IMediaSeeking*>(this);
  else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
    p = static_cast<IMediaEventEx*>(this);
  else if (riid == IID_IBasicAudio)
    p = static_cast<IBasicAudio*>(this);
  else if (riid == IID_IVideoWindow)
    p = static_cast<IVideoWindow*>(this);
  *ppv = p;
  if (!p) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// state_ is read under the kernel lock because backend callbacks and the waiting calls touch it
// under that lock.
bool FilterGraphImpl::IsActive() const {
  auto lock = LockKernel();
  return state_ != State_Stopped;
}

// Sets a flag only; EnsureBackend rebuilds the backend on its next call rather than right away.
void FilterGraphImpl::TopologyChanged() {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  dirty_ = true;
}

// ---- Building ------------------------------------------------------------------------------

FilterBase* FilterGraphImpl::FindEntry(IBaseFilter* filter) const {
  // Compares IBaseFilter pointers, so it finds only filters that were passed in through that same
  // interface view.
  for (auto* f : filters_)
    if (static_cast<IBaseFilter*>(f) == filter) return f;
  return nullptr;
}

// Makes a free name and adds the filter. A taken name gets a numbered suffix, so a second "Video
// Renderer" becomes "Video Renderer 0001", then "Video Renderer 0002", and so on. The graph takes
// its own reference and marks the topology dirty.
HRESULT FilterGraphImpl::AddFilterLocked(FilterBase* f, std::u16string name) {
  HRESULT result = S_OK;
  auto taken = [&](const std::u16string& n) {
    return std::any_of(filters_.begin(), filters_.end(), [&](FilterBase* g) { return g->name() == n; });
  };
  if (taken(name)) {
    // Documented behaviour: a unique name is made and the call still succeeds.
    for (int i = 1;; ++i) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, " %04d", i);
      std::u16string candidate = name + plat::FromUtf8(suffix);
      if (!taken(candidate)) {
        name = candidate;
        break;
      }
    }
    result = VFW_S_DUPLICATE_NAME;
  }
  f->AddRef();
  filters_.push_back(f);
  f->JoinFilterGraph(AsFilterGraph(), name.c_str());
  dirty_ = true;
  return result;
}

STDMETHODIMP FilterGraphImpl::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  auto* f = dynamic_cast<FilterBase*>(filter);
  if (!f) return E_INVALIDARG;
  // Refuses a filter already in this or any other graph.
  if (FindEntry(filter) || f->graph()) return VFW_E_DUPLICATE_NAME;
  if (IsActive()) return VFW_E_NOT_STOPPED;
  std::u16string n = name ? std::u16string(name) : std::u16string();
  // With no name given, the filter takes its class's installed name. If several entries share the
  // class id, the last one wins.
  if (n.empty()) {
    CLSID clsid;
    f->GetClassID(&clsid);
    // The kernel lock is taken while opMutex_ is already held, which is the same order used
    // throughout this file.
    auto lock = LockKernel();
    for (const auto& e : State().classes)
      if (e.clsid == clsid) n = e.name;
  }
  return AddFilterLocked(f, n);
}

// Unlinking comes first, and for a splitter it cascades downstream. The filter then leaves the
// graph, and Release comes last because it may destroy the filter.
void FilterGraphImpl::RemoveFilterLocked(FilterBase* f) {
  // Pins of a filter leaving the graph are disconnected whatever the state.
  for (auto* p : f->Pins()) p->Unlink();
  filters_.erase(std::remove(filters_.begin(), filters_.end(), f), filters_.end());
  f->JoinFilterGraph(nullptr, nullptr);
  f->Release();
  dirty_ = true;
}

STDMETHODIMP FilterGraphImpl::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  FilterBase* f = FindEntry(filter);
  if (!f) return VFW_E_NOT_FOUND;
  // Only a stopped graph loses filters through this call; the destructor and the render rollback
  // use RemoveFilterLocked directly.
  if (IsActive()) return VFW_E_NOT_STOPPED;
  RemoveFilterLocked(f);
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::EnumFilters(IEnumFilters** out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  // Newest first, as the graph manager lists them.
  std::vector<IBaseFilter*> items(filters_.rbegin(), filters_.rend());
  *out = NewFilterEnumerator(items);
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::FindFilterByName(LPCWSTR name, IBaseFilter** out) {
  if (!name || !out) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  *out = nullptr;
  for (auto* f : filters_) {
    if (f->name() == name) {
      *out = f;
      f->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// Joins exactly these two pins with no filter inserted between them. The media type is passed
// through, but PinImpl::Connect ignores it.
STDMETHODIMP FilterGraphImpl::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
  if (!out || !in) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  return out->Connect(in, mt);
}

STDMETHODIMP FilterGraphImpl::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  return pin->Disconnect();
}

// The installed classes whose filters take a pin of type t, in merit order.
std::vector<ClassEntry> FilterGraphImpl::ClassesAccepting(const PinType& t) {
  // Copies the class list under the kernel lock, then runs the acceptance tests on the copy after
  // the lock is released. Each test builds a throwaway filter.
  std::vector<ClassEntry> classes;
  {
    auto lock = LockKernel();
    classes = State().classes;
  }
  // Entries without a test are dropped along with those that refuse the type.
  auto refuses = [&](const ClassEntry& e) { return !e.accepts || !e.accepts(t); };
  classes.erase(std::remove_if(classes.begin(), classes.end(), refuses), classes.end());
  return classes;
}

// Makes a filter of an installed class and adds it under the class's name; the graph
// holds the only reference. Null when the class gives no filter of ours.
FilterBase* FilterGraphImpl::AddFilterOfClass(const ClassEntry& e) {
  // Reference counts, traced step by step: create gives 1, QueryInterface makes 2, releasing u
  // makes 1, joining the graph makes 2, and the final Release leaves the graph's 1. Anything that
  // is not one of our filters is released and skipped.
  IUnknown* u = e.create();
  if (!u) return nullptr;
  IBaseFilter* bf = nullptr;
  u->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&bf));
  u->Release();
  auto* f = dynamic_cast<FilterBase*>(bf);
  if (!f) {
    if (bf) bf->Release();
    return nullptr;
  }
  AddFilterLocked(f, e.name);
  f->Release();
  return f;
}

STDMETHODIMP FilterGraphImpl::Connect(IPin* out, IPin* in) {
  if (!out || !in) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  // Tries a direct link first. Only a type refusal moves on to an inserted filter; any other
  // failure is returned as it is.
  HRESULT hr = out->Connect(in, nullptr);
  if (hr != VFW_E_TYPE_NOT_ACCEPTED) return hr;
  // Intelligent connect: one registered filter in between.
  auto* o = dynamic_cast<PinImpl*>(out);
  auto* i = dynamic_cast<PinImpl*>(in);
  if (!o || !i) return hr;
  // Tries each accepting class in merit order as a single filter in between. The out pin goes to
  // the new filter's first pin, which is its input, and one of the filter's outputs must then take
  // the in pin.
  for (const auto& e : ClassesAccepting(o->Type())) {
    FilterBase* f = AddFilterOfClass(e);
    if (!f) continue;
    auto pins = f->Pins();
    if (!pins.empty() && SUCCEEDED(o->Connect(pins.front(), nullptr))) {
      for (auto* p : f->Pins())
        if (p->dir() == PINDIR_OUTPUT && SUCCEEDED(p->Connect(i, nullptr))) return S_OK;
    }
    // Removing the failed filter also unlinks the out pin from it, so the next class starts from a
    // free pin.
    RemoveFilterLocked(f);
  }
  return VFW_E_CANNOT_CONNECT;
}

// Renders only the outputs that are still free. Splitter outputs exist only once the splitter's
// input is linked, so this runs after the link is made.
HRESULT FilterGraphImpl::RenderOutputs(FilterBase* f, int depth) {
  std::vector<PinImpl*> outs;
  for (auto* p : f->Pins())
    if (p->dir() == PINDIR_OUTPUT && !p->peer()) outs.push_back(p);
  if (outs.empty()) return S_OK;
  int rendered = 0;
  bool audioFailed = false, videoFailed = false, otherFailed = false;
  HRESULT last = S_OK;
  for (auto* p : outs) {
    HRESULT hr = RenderPin(p, depth);
    if (SUCCEEDED(hr)) {
      ++rendered;
      continue;
    }
    last = hr;
    PinType t = p->Type();
    (t.major == PinType::Audio ? audioFailed : t.major == PinType::Video ? videoFailed : otherFailed) = true;
  }
  // If nothing rendered, the last failure is returned. A failure on a pin that is neither audio
  // nor video, or on both audio and video, gives a partial render.
  if (rendered == 0) return last;
  if (otherFailed || (audioFailed && videoFailed)) return VFW_S_PARTIAL_RENDER;
  if (audioFailed) return VFW_S_AUDIO_NOT_RENDERED;
  if (videoFailed) return VFW_S_VIDEO_NOT_RENDERED;
  return S_OK;
}

HRESULT FilterGraphImpl::RenderPin(PinImpl* out, int depth) {
  // The depth cap stops the search from building unbounded chains; each filter added on the way
  // raises the depth by one.
  if (depth > 8) return VFW_E_CANNOT_RENDER;
  if (out->peer()) return VFW_E_ALREADY_CONNECTED;
  PinType t = out->Type();
  // A reader that could not name its container reports its own probe error instead of a generic
  // one.
  if (t.major == PinType::Stream && t.sub.empty()) {
    auto* reader = dynamic_cast<ReaderFilter*>(&out->owner());
    HRESULT e = reader ? reader->Info()->error : S_OK;
    return e != S_OK ? e : VFW_E_UNSUPPORTED_STREAM;
  }
  HRESULT firstFailure = S_OK;
  // Filters already in the graph come first, in the order they were added.
  std::vector<FilterBase*> existing = filters_;
  for (auto* f : existing) {
    if (f == &out->owner() || std::find(filters_.begin(), filters_.end(), f) == filters_.end()) continue;
    if (!f->Accepts(t)) continue;
    for (auto* in : f->Pins()) {
      if (in->dir() != PINDIR_INPUT || in->peer()) continue;
      HRESULT hr = out->Connect(in, nullptr);
      if (FAILED(hr)) {
        if (firstFailure == S_OK) firstFailure = hr;
        continue;
      }
      hr = RenderOutputs(f, depth + 1);
      if (SUCCEEDED(hr)) return hr;
      // The rest of the chain failed, so the link is undone and only the first free input of this
      // filter is tried.
      out->Disconnect();
      break;
    }
  }
  // Then the installed classes, by merit.
  for (const auto& e : ClassesAccepting(t)) {
    FilterBase* f = AddFilterOfClass(e);
    if (!f) continue;
    auto pins = f->Pins();
    // A new filter's first pin is its input, because Pins lists inputs first.
    HRESULT hr = pins.empty() ? VFW_E_CANNOT_CONNECT : out->Connect(pins.front(), nullptr);
    if (SUCCEEDED(hr)) {
      hr = RenderOutputs(f, depth + 1);
      if (SUCCEEDED(hr)) return hr;
    }
    if (firstFailure == S_OK) firstFailure = hr;
    RemoveFilterLocked(f);
  }
  // For a byte stream the first real failure, such as a splitter's probe error, says more than a
  // generic error does.
  if (t.major == PinType::Stream) return firstFailure != S_OK ? firstFailure : VFW_E_UNSUPPORTED_STREAM;
  return VFW_E_CANNOT_RENDER;
}

STDMETHODIMP FilterGraphImpl::Render(IPin* out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  auto* p = dynamic_cast<PinImpl*>(out);
  // The pin's filter must be in this graph, found by pointer identity.
  if (!p || !FindEntry(&p->owner())) return VFW_E_NOT_IN_GRAPH;
  if (p->dir() != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (IsActive()) return VFW_E_NOT_STOPPED;
  return RenderPin(p, 0);
}

STDMETHODIMP FilterGraphImpl::AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** out) {
  if (!file || !out) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  *out = nullptr;
  // The new reader starts with one reference. The graph takes a second, and the first goes to the
  // caller.
  auto* reader = new ReaderFilter();
  HRESULT hr = reader->Load(file, nullptr);
  if (FAILED(hr)) {
    reader->Release();
    return hr;
  }
  // The reader's name defaults to the file path, and a taken name gets a suffix as in
  // AddFilterLocked.
  AddFilterLocked(reader, filterName ? filterName : file);
  *out = reader;  // the caller gets the creation reference
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (IsActive()) return VFW_E_NOT_STOPPED;
  std::vector<FilterBase*> before = filters_;
  IBaseFilter* source = nullptr;
  // opMutex_ is recursive, so the nested public call can take it again.
  HRESULT hr = AddSourceFilter(file, file, &source);
  if (FAILED(hr)) return hr;
  hr = RenderOutputs(static_cast<ReaderFilter*>(source), 0);
  source->Release();
  if (FAILED(hr)) {
    // A failed render leaves the graph as it was.
    std::vector<FilterBase*> now = filters_;
    for (auto* f : now)
      if (std::find(before.begin(), before.end(), f) == before.end()) RemoveFilterLocked(f);
  }
  return hr;
}

// ---- The backend -----------------------------------------------------------------------------

bool FilterGraphImpl::HasRenderer(FilterRole role) const {
  // A renderer counts as present as soon as it is in the graph, whether or not it is connected.
  return std::any_of(filters_.begin(), filters_.end(), [&](FilterBase* f) { return f->role() == role; });
}

namespace {
// Walks the connected outputs downstream, carrying the stream index. A splitter's output sets the
// index, and decoders copy it. The first audio and video renderers reached record the index of the
// stream that feeds them.
void Walk(FilterBase* f, int stream, BackendSource* src, int depth) {
  if (depth > 16) return;
  if (f->role() == FilterRole::AudioRenderer && src->audioStream < 0) src->audioStream = stream;
  if (f->role() == FilterRole::VideoRenderer && src->videoStream < 0) src->videoStream = stream;
  for (auto* p : f->Pins()) {
    if (p->dir() != PINDIR_OUTPUT || !p->peer()) continue;
    PinType t = p->Type();
    Walk(&p->peer()->owner(), t.stream >= 0 ? t.stream : stream, src, depth + 1);
  }
}
}  // namespace

// Uses the first loaded reader, in the order readers were added, that feeds at least one renderer.
// A simulated duration or injected error stored for the folded device path overrides what the
// probe gave.
bool FilterGraphImpl::FindSource(BackendSource* out) const {
  for (auto* f : filters_) {
    auto* reader = dynamic_cast<ReaderFilter*>(f);
    if (!reader || reader->hostPath().empty()) continue;
    BackendSource src;
    Walk(reader, -1, &src, 0);
    if (src.audioStream < 0 && src.videoStream < 0) continue;
    src.host = reader->hostPath();
    src.device = reader->devicePath();
    src.info = reader->Info();
    src.duration = std::max<REFERENCE_TIME>(0, src.info->duration);
    auto lock = LockKernel();
    auto& st = State();
    auto key = FoldPath(src.device);
    auto d = st.simulatedDurations.find(key);
    if (d != st.simulatedDurations.end()) src.duration = d->second;
    auto e = st.injectedErrors.find(key);
    if (e != st.injectedErrors.end()) src.errorAt = e->second;
    *out = src;
    return true;
  }
  return false;
}

HRESULT FilterGraphImpl::EnsureBackend() {
  // The backend is rebuilt only after a topology change. The old backend is dropped before the new
  // source is looked up.
  if (!dirty_) return S_OK;
  backend_.reset();
  dirty_ = false;
  hasSource_ = FindSource(&source_);
  if (!hasSource_) return S_OK;
  // A stop position that was never set, or that lies past the new duration, becomes the full
  // duration.
  if (stop_ < 0 || stop_ > source_.duration) stop_ = source_.duration;
  BackendKind kind;
  {
    auto lock = LockKernel();
    kind = State().backend;
    // Auto picks the simulated backend when the device runs on virtual time, and GStreamer
    // otherwise.
    if (kind == BackendKind::Auto)
      kind = CurrentDevice().options().virtualTime ? BackendKind::Simulated : BackendKind::GStreamer;
  }
  auto backend = kind == BackendKind::Simulated ? MakeSimulatedBackend(*this, source_) : MakeGstBackend(*this, source_);
  HRESULT hr = backend->Open();
  if (FAILED(hr)) {
    // The graph stays dirty so that the next call tries again.
    dirty_ = true;
    return hr;
  }
  // The new backend takes over the stored volume and position, so a rebuild keeps what the caller
  // set before.
  backend->SetVolume(volume_);
  if (pos_ > 0) backend->Seek(pos_);
  backend_ = std::move(backend);
  return S_OK;
}

HRESULT FilterGraphImpl::ChangeState(FILTER_STATE target) {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  HRESULT hr = EnsureBackend();
  if (FAILED(hr)) return hr;
  FILTER_STATE previous;
  {
    // The new state holds before the backend moves, so that its first events count.
    auto lock = LockKernel();
    previous = state_;
    // Starting from stopped clears the one-time flags, so the first frame, error and completion of
    // the new run each raise their event again.
    if (previous == State_Stopped && target != State_Stopped) {
      frameShown_ = false;
      aborted_ = false;
      completed_ = false;
    }
    // Starting or running again puts the picture on top of what its owner shows now;
    // whatever is shown later comes above it.
    if (target == State_Running || (previous == State_Stopped && target != State_Stopped)) {
      auto& hooks = State().hooks;
      layer_ = owner_ && hooks.videoLayer ? hooks.videoLayer(reinterpret_cast<HWND>(owner_)) : nullptr;
    }
    state_ = target;
  }
  if (backend_) {
    hr = backend_->SetState(target);
    if (FAILED(hr)) {
      auto lock = LockKernel();
      // If the backend refuses, the previous state is restored and the filters keep their old
      // state.
      state_ = previous;
      return hr;
    }
  }
  auto lock = LockKernel();
  for (auto* f : filters_) f->state = target;
  // Indexed by the FILTER_STATE value: stopped 0, paused 1, running 2.
  static const char* const kOps[] = {"stop", "pause", "run"};
  plat::Log("media", {{"op", kOps[target]}, {"path", hasSource_ ? source_.device : std::u16string()}});
  return S_OK;
}

// ---- IMediaControl ---------------------------------------------------------------------------

STDMETHODIMP FilterGraphImpl::Run() { return ChangeState(State_Running); }
STDMETHODIMP FilterGraphImpl::Pause() { return ChangeState(State_Paused); }
STDMETHODIMP FilterGraphImpl::Stop() { return ChangeState(State_Stopped); }

STDMETHODIMP FilterGraphImpl::GetState(LONG msTimeout, OAFilterState* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  {
    auto lock = LockKernel();
    *state = state_;
  }
  // The state reported is the target state, even when the backend has not reached it within the
  // timeout.
  if (backend_ && !backend_->Settled(static_cast<DWORD>(msTimeout))) return VFW_S_STATE_INTERMEDIATE;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::StopWhenReady() {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  // Pauses, waits without limit for the backend to settle, then stops.
  HRESULT hr = ChangeState(State_Paused);
  if (FAILED(hr)) return hr;
  if (backend_) backend_->Settled(INFINITE);
  return ChangeState(State_Stopped);
}

// ---- IMediaSeeking ---------------------------------------------------------------------------

namespace {
// Absolute and relative seeking plus the position and duration queries; no rate change is offered,
// and SetRate accepts only 1.0.
constexpr DWORD kCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
bool IsMediaTime(const GUID* f) { return *f == TIME_FORMAT_MEDIA_TIME; }
}  // namespace

STDMETHODIMP FilterGraphImpl::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = kCaps;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  // Keeps only the supported bits. All supported gives S_OK, some gives S_FALSE with the remainder
  // written back, and none gives E_FAIL.
  DWORD asked = *caps;
  *caps &= kCaps;
  if (*caps == asked) return S_OK;
  return *caps ? S_FALSE : E_FAIL;
}
STDMETHODIMP FilterGraphImpl::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return IsMediaTime(format) ? S_OK : S_FALSE;
}
STDMETHODIMP FilterGraphImpl::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return IsMediaTime(format) ? S_OK : S_FALSE;
}
STDMETHODIMP FilterGraphImpl::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  if (IsActive()) return VFW_E_WRONG_STATE;
  // TIME_FORMAT_NONE is accepted as well as media time, since it means the default format.
  return IsMediaTime(format) || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

REFERENCE_TIME FilterGraphImpl::DurationLocked() {
  // Returns -1 when the graph has no rendered file; callers turn that into E_NOTIMPL.
  EnsureBackend();
  return hasSource_ ? source_.duration : -1;
}

REFERENCE_TIME FilterGraphImpl::PositionLocked() {
  EnsureBackend();
  REFERENCE_TIME p = backend_ ? backend_->Position() : pos_;
  // Whatever the backend reports is held within 0 to the duration.
  return hasSource_ ? std::clamp<REFERENCE_TIME>(p, 0, source_.duration) : p;
}

STDMETHODIMP FilterGraphImpl::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  REFERENCE_TIME d = DurationLocked();
  if (d < 0) return E_NOTIMPL;
  *duration = d;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (DurationLocked() < 0) return E_NOTIMPL;
  *stop = stop_;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (DurationLocked() < 0) return E_NOTIMPL;
  *current = PositionLocked();
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format means the current one, and only media time is ever used, so conversion copies
  // the value unchanged.
  bool t = !targetFormat || IsMediaTime(targetFormat) || *targetFormat == TIME_FORMAT_NONE;
  bool s = !sourceFormat || IsMediaTime(sourceFormat) || *sourceFormat == TIME_FORMAT_NONE;
  if (!t || !s) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
  if ((how != AM_SEEKING_NoPositioning && !current) || (stopHow != AM_SEEKING_NoPositioning && !stop))
    return E_POINTER;
  REFERENCE_TIME duration = DurationLocked();
  if (duration < 0) return E_NOTIMPL;
  // A relative stop is added to the stored stop and clamped. With a duration of 100, a stop of 80
  // and +30, the stop becomes 100.
  if (stopHow == AM_SEEKING_AbsolutePositioning)
    stop_ = std::clamp<REFERENCE_TIME>(*stop, 0, duration);
  else if (stopHow == AM_SEEKING_RelativePositioning)
    stop_ = std::clamp<REFERENCE_TIME>(stop_ + *stop, 0, duration);
  if (how == AM_SEEKING_NoPositioning) return S_OK;
  REFERENCE_TIME target = *current;
  if (how == AM_SEEKING_RelativePositioning || how == AM_SEEKING_IncrementalPositioning)
    target += PositionLocked();
  // Relative and incremental seeks add the current position. A target below zero is refused; one
  // past the end is cut to the duration.
  if (target < 0) return E_INVALIDARG;
  target = std::min(target, duration);
  if (backend_) {
    HRESULT hr = backend_->Seek(target);
    // The backend seeks first, so if it fails pos_ keeps its old value.
    if (FAILED(hr)) return hr;
  }
  pos_ = target;
  {
    auto lock = LockKernel();
    // Clearing completed_ lets a later EC_COMPLETE be counted again.
    completed_ = false;
    plat::Log("media", {{"op", "seek"}, {"path", source_.device}, {"value", static_cast<long long>(target / 10000)}});
  }
  if (currentFlags & AM_SEEKING_ReturnTime) *current = target;
  if ((stopFlags & AM_SEEKING_ReturnTime) && stop) *stop = stop_;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::GetPositions(LONGLONG* current, LONGLONG* stop) {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (DurationLocked() < 0) return E_NOTIMPL;
  if (current) *current = PositionLocked();
  if (stop) *stop = stop_;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  REFERENCE_TIME d = DurationLocked();
  if (d < 0) return E_NOTIMPL;
  if (earliest) *earliest = 0;
  if (latest) *latest = d;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }
STDMETHODIMP FilterGraphImpl::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// ---- Events ----------------------------------------------------------------------------------

void FilterGraphImpl::QueueEvent(LONG code, LONG_PTR p1, LONG_PTR p2) {
  // Both callers hold the kernel lock here. The handle is manual-reset, so it stays signalled
  // until GetEvent empties the queue.
  events_.push_back({code, p1, p2});
  if (eventHandle_) SetEvent(eventHandle_);
  if (notifyHwnd_ && !(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY)) {
    auto& hooks = State().hooks;
    // The window message carries 0 as wParam and the caller's instance data as lParam.
    if (hooks.post) hooks.post(reinterpret_cast<HWND>(notifyHwnd_), static_cast<UINT>(notifyMsg_), 0, notifyParam_);
  }
  plat::Notify();
}

void FilterGraphImpl::OnBackendEvent(LONG code, LONG_PTR param1) {
  auto lock = LockKernel();
  if (code == EC_COMPLETE) {
    // Each of these events is queued at most once per run. EC_COMPLETE is dropped after a stop,
    // and the frame and abort flags reset only when starting from stopped.
    if (completed_ || state_ == State_Stopped) return;
    completed_ = true;
    plat::Log("media", {{"op", "complete"}, {"path", source_.device}});
  } else if (code == EC_VIDEOFRAMEREADY) {
    if (frameShown_) return;
    frameShown_ = true;
  } else if (code == EC_ERRORABORT) {
    if (aborted_) return;
    aborted_ = true;
    plat::Log("media", {{"op", "error"}, {"path", source_.device}, {"value", static_cast<long long>(param1)}});
  }
  QueueEvent(code, param1, 0);
}

STDMETHODIMP FilterGraphImpl::GetEventHandle(OAEVENT* handle) {
  if (!handle) return E_POINTER;
  auto lock = LockKernel();
  if (!eventHandle_) {
    // Manual-reset, and created already signalled if events are waiting.
    eventHandle_ = CreateEventW(nullptr, TRUE, events_.empty() ? FALSE : TRUE, nullptr);
    if (!eventHandle_) return E_OUTOFMEMORY;
  }
  *handle = reinterpret_cast<OAEVENT>(eventHandle_);
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  auto lock = LockKernel();
  if (events_.empty() && msTimeout != 0) {
    // Waits up to the timeout for an event. A timeout of -1 becomes INFINITE when cast to DWORD.
    plat::WaitUntil(lock, [this] { return !events_.empty(); }, plat::DeadlineAfter(static_cast<DWORD>(msTimeout)));
  }
  if (events_.empty()) {
    *code = 0;
    *param1 = *param2 = 0;
    // On timeout all three outputs are zeroed and E_ABORT is returned.
    return E_ABORT;
  }
  Event e = events_.front();
  events_.pop_front();
  if (events_.empty() && eventHandle_) ResetEvent(eventHandle_);
  *code = e.code;
  *param1 = e.p1;
  *param2 = e.p2;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  auto lock = LockKernel();
  // Only a running graph can be waited on. The wait ends on completion, on an abort, or when the
  // state changes, and a state change with neither flag set gives E_ABORT.
  if (state_ != State_Running) return VFW_E_WRONG_STATE;
  plat::WaitUntil(lock, [this] { return completed_ || aborted_ || state_ != State_Running; },
                  plat::DeadlineAfter(static_cast<DWORD>(msTimeout)));
  if (completed_) *code = EC_COMPLETE;
  else if (aborted_) *code = EC_ERRORABORT;
  else return E_ABORT;
  return S_OK;
}

STDMETHODIMP FilterGraphImpl::SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instanceData) {
  auto lock = LockKernel();
  notifyHwnd_ = hwnd;
  notifyMsg_ = msg;
  notifyParam_ = instanceData;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::SetNotifyFlags(LONG flags) {
  // The only flag accepted is AM_MEDIAEVENT_NONOTIFY, which turns off the window message but not
  // the event handle.
  if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  auto lock = LockKernel();
  notifyFlags_ = flags;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::GetNotifyFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  auto lock = LockKernel();
  *flags = notifyFlags_;
  return S_OK;
}

// ---- IBasicAudio -----------------------------------------------------------------------------

double GainOf(LONG hundredthsDb) {
  // Converts hundredths of a decibel to an amplitude factor, 10^(v/2000). For example, -2000 gives
  // 0.1. At -10000 or below the result is silence.
  if (hundredthsDb <= -10000) return 0.0;
  return std::pow(10.0, hundredthsDb / 2000.0);
}

STDMETHODIMP FilterGraphImpl::put_Volume(LONG volume) {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (!HasRenderer(FilterRole::AudioRenderer)) return E_NOTIMPL;
  // The volume range is -10000 (silent) to 0 (full). It is stored and also passed to the backend,
  // so it survives a rebuild.
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  volume_ = volume;
  if (backend_) backend_->SetVolume(volume);
  plat::Log("media", {{"op", "volume"}, {"path", source_.device}, {"value", static_cast<int>(volume)}});
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::get_Volume(LONG* volume) {
  if (!volume) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (!HasRenderer(FilterRole::AudioRenderer)) return E_NOTIMPL;
  *volume = volume_;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::put_Balance(LONG balance) {
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (!HasRenderer(FilterRole::AudioRenderer)) return E_NOTIMPL;
  if (balance < -10000 || balance > 10000) return E_INVALIDARG;
  // Balance is only stored and read back; no backend receives it.
  balance_ = balance;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::get_Balance(LONG* balance) {
  if (!balance) return E_POINTER;
  std::lock_guard<std::recursive_mutex> op(opMutex_);
  if (!HasRenderer(FilterRole::AudioRenderer)) return E_NOTIMPL;
  *balance = balance_;
  return S_OK;
}

// ---- IVideoWindow ----------------------------------------------------------------------------
// The graph manager forwards these to its video renderer; without one they fail.

#define NAV_NEED_VIDEO()                                                        \
  std::lock_guard<std::recursive_mutex> op(opMutex_);                          \
  if (!HasRenderer(FilterRole::VideoRenderer)) return E_NOINTERFACE;           \
  auto lock = LockKernel()

STDMETHODIMP FilterGraphImpl::put_Caption(BSTR) {
  // The caption is accepted and discarded.
  NAV_NEED_VIDEO();
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::put_WindowStyle(LONG style) {
  NAV_NEED_VIDEO();
  style_ = style;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::get_WindowStyle(LONG* style) {
  if (!style) return E_POINTER;
  NAV_NEED_VIDEO();
  *style = style_;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::put_Visible(LONG visible) {
  NAV_NEED_VIDEO();
  visible_ = visible != OAFALSE;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::get_Visible(LONG* visible) {
  if (!visible) return E_POINTER;
  NAV_NEED_VIDEO();
  *visible = visible_ ? OATRUE : OAFALSE;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::put_Owner(OAHWND owner) {
  NAV_NEED_VIDEO();
  owner_ = owner;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::get_Owner(OAHWND* owner) {
  if (!owner) return E_POINTER;
  NAV_NEED_VIDEO();
  *owner = owner_;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::put_MessageDrain(OAHWND drain) {
  NAV_NEED_VIDEO();
  drain_ = drain;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::get_MessageDrain(OAHWND* drain) {
  if (!drain) return E_POINTER;
  NAV_NEED_VIDEO();
  *drain = drain_;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  NAV_NEED_VIDEO();
  // Far beyond any screen; keeps the arithmetic of drawing in range.
  constexpr LONG kLimit = 1 << 15;
  if (width < 0 || height < 0 || width > kLimit || height > kLimit || left < -kLimit || left > kLimit ||
      top < -kLimit || top > kLimit)
    return E_INVALIDARG;
  rect_ = {left, top, left + width, top + height};
  rectSet_ = true;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  NAV_NEED_VIDEO();
  RECT r = rect_;
  // Until a position is set, the window reports the whole frame buffer, or 480 by 272 when no
  // frame buffer hook is installed.
  if (!rectSet_) {
    std::uint16_t* px = nullptr;
    int w = 480, h = 272;
    auto& hooks = State().hooks;
    if (hooks.frameBuffer) hooks.frameBuffer(&px, &w, &h);
    r = {0, 0, w, h};
  }
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return S_OK;
}
STDMETHODIMP FilterGraphImpl::put_FullScreenMode(LONG) {
  NAV_NEED_VIDEO();
  return E_NOTIMPL;
}
STDMETHODIMP FilterGraphImpl::get_FullScreenMode(LONG* mode) {
  if (!mode) return E_POINTER;
  NAV_NEED_VIDEO();
  *mode = OAFALSE;
  return S_OK;
}

void FilterGraphImpl::OnVideoFrame(const std::uint8_t* data, int width, int height, int stride) {
  // Pixels are two bytes each, so a row's stride must cover at least width * 2 bytes.
  if (width <= 0 || height <= 0 || stride < width * 2) return;
  auto lock = LockKernel();
  // Kept, rows packed, so that the video window can draw it again when painted over.
  const size_t row = static_cast<size_t>(width);
  // Rows are packed to width pixels. With a width of 320 and a stride of 700, each row copies its
  // first 640 bytes.
  frame_.resize(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(frame_.data() + static_cast<size_t>(y) * row, data + static_cast<size_t>(y) * stride, row * 2);
  frameWidth_ = width;
  frameHeight_ = height;
  DrawFrameLocked(nullptr);
  // The first frame shown after a start raises EC_VIDEOFRAMEREADY once.
  if (!frameShown_) {
    frameShown_ = true;
    QueueEvent(EC_VIDEOFRAMEREADY, 0, 0);
  }
  plat::Notify();
}

// A running video stays above what is painted beneath it, as on the device, whatever the
// rate its frames come at. A paused picture is left to the program, which may show its
// own windows over it.
void FilterGraphImpl::RepaintVideo(const std::vector<RECT>& screenArea) {
  // Redraws only within the given screen areas, and only while running.
  if (state_ == State_Running && !frame_.empty()) DrawFrameLocked(&screenArea);
}

void FilterGraphImpl::DrawFrameLocked(const std::vector<RECT>* within) {
  auto& hooks = State().hooks;
  if (!visible_ || !hooks.frameBuffer || frame_.empty()) return;
  std::uint16_t* fb = nullptr;
  int fw = 0, fh = 0;
  if (!hooks.frameBuffer(&fb, &fw, &fh) || !fb || fw <= 0 || fh <= 0) return;
  const int width = frameWidth_, height = frameHeight_;
  RECT dst;
  // A set rectangle is moved by the owner's origin. If that origin cannot be found, nothing is
  // drawn.
  if (rectSet_) {
    POINT origin{0, 0};
    if (owner_ && hooks.ownerOrigin && !hooks.ownerOrigin(reinterpret_cast<HWND>(owner_), &origin)) return;
    dst = {origin.x + rect_.left, origin.y + rect_.top, origin.x + rect_.right, origin.y + rect_.bottom};
  } else {
    // The device's renderer fills the display, keeping the picture's shape.
    double scale = std::min(static_cast<double>(fw) / width, static_cast<double>(fh) / height);
    int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));
    dst = {(fw - w) / 2, (fh - h) / 2, (fw - w) / 2 + w, (fh - h) / 2 + h};
  }
  std::vector<RECT> parts;
  // Only the parts of the owner window not covered above the video's layer are drawn. Without the
  // hook, the whole target is drawn.
  if (owner_ && hooks.visibleParts)
    parts = hooks.visibleParts(reinterpret_cast<HWND>(owner_), layer_, dst);
  else
    parts.push_back(dst);
  if (within) {
    std::vector<RECT> limited;
    for (const RECT& part : parts)
      for (const RECT& area : *within) {
        RECT both{std::max(part.left, area.left), std::max(part.top, area.top), std::min(part.right, area.right),
                  std::min(part.bottom, area.bottom)};
        // Keeps the overlap of every visible part with every repaint area, and drops the empty
        // ones.
        if (both.left < both.right && both.top < both.bottom) limited.push_back(both);
      }
    parts = std::move(limited);
  }
  LONG dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  for (RECT c : parts) {
    // Each part is clipped to the target and to the frame buffer, so nothing is written outside
    // either.
    c.left = std::max({c.left, dst.left, LONG{0}});
    c.top = std::max({c.top, dst.top, LONG{0}});
    c.right = std::min({c.right, dst.right, static_cast<LONG>(fw)});
    c.bottom = std::min({c.bottom, dst.bottom, static_cast<LONG>(fh)});
    for (LONG y = c.top; y < c.bottom; ++y) {
      // Nearest-pixel scaling maps each destination row and column back to the source frame in
      // proportion.
      int sy = static_cast<int>(static_cast<long long>(y - dst.top) * height / dh);
      const std::uint16_t* row = frame_.data() + static_cast<size_t>(sy) * width;
      std::uint16_t* out = fb + static_cast<size_t>(y) * fw;
      for (LONG x = c.left; x < c.right; ++x) out[x] = row[static_cast<long long>(x - dst.left) * width / dw];
    }
  }
}

}  // namespace plat::media
