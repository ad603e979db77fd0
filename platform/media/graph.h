// The filter graph manager: graph building, control, seeking, events, audio volume
// and the video window, over one playback backend per graph.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/filters.h"

namespace plat::media {

IEnumPins* NewPinEnumerator(const std::vector<PinImpl*>& pins);
IEnumFilters* NewFilterEnumerator(const std::vector<IBaseFilter*>& filters);

// One object carries every graph interface and shares one reference count across them. Backend
// threads call in through BackendOwner and the window system calls in through VideoSurface, so the
// fields below are split by lock. Fields listed under the kernel lock are the ones those threads
// read, and fields under opMutex_ are touched only by graph operations.
class FilterGraphImpl final : public IGraphBuilder,
                              public IMediaControl,
                              public IMediaSeeking,
                              public IMediaEventEx,
                              public IBasicAudio,
                              public IVideoWindow,
                              public BackendOwner,
                              public VideoSurface,
                              public RefCounted {
 public:
  FilterGraphImpl();
  ~FilterGraphImpl() override;
  // Returns null for any IFilterGraph that is not backed by this class, because it relies on
  // dynamic_cast rather than a blind cast.
  static FilterGraphImpl* From(IFilterGraph* graph) { return dynamic_cast<FilterGraphImpl*>(graph); }
  // The cast goes through IGraphBuilder so the compiler picks one base path to IFilterGraph out of
  // the several interface bases.
  IFilterGraph* AsFilterGraph() { return static_cast<IGraphBuilder*>(this); }
  bool IsActive() const;  // paused or running
  void TopologyChanged();

  // IUnknown
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  // Every interface's AddRef and Release land here, so whichever interface a caller holds counts
  // toward the same object lifetime.
  STDMETHOD_(ULONG, AddRef)() override { return AddRefImpl(); }
  STDMETHOD_(ULONG, Release)() override { return ReleaseImpl(); }
  // IFilterGraph
  STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHOD(RemoveFilter)(IBaseFilter* filter) override;
  STDMETHOD(EnumFilters)(IEnumFilters** out) override;
  STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** out) override;
  STDMETHOD(ConnectDirect)(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
  STDMETHOD(Reconnect)(IPin* pin) override { return E_NOTIMPL; }
  STDMETHOD(Disconnect)(IPin* pin) override;
  // These accept the call and report success without changing any graph state.
  STDMETHOD(SetDefaultSyncSource)() override { return S_OK; }
  // IGraphBuilder
  STDMETHOD(Connect)(IPin* out, IPin* in) override;
  STDMETHOD(Render)(IPin* out) override;
  STDMETHOD(RenderFile)(LPCWSTR file, LPCWSTR playList) override;
  STDMETHOD(AddSourceFilter)(LPCWSTR file, LPCWSTR filterName, IBaseFilter** out) override;
  // Like the other no-op members, these three only return S_OK.
  STDMETHOD(SetLogFile)(DWORD_PTR) override { return S_OK; }
  STDMETHOD(Abort)() override { return S_OK; }
  STDMETHOD(ShouldOperationContinue)() override { return S_OK; }
  // IMediaControl
  STDMETHOD(Run)() override;
  STDMETHOD(Pause)() override;
  STDMETHOD(Stop)() override;
  STDMETHOD(GetState)(LONG msTimeout, OAFilterState* state) override;
  // Forwards with a null playlist, so both RenderFile overloads share one path.
  STDMETHOD(RenderFile)(BSTR file) override { return RenderFile(file, nullptr); }
  STDMETHOD(StopWhenReady)() override;
  // IMediaSeeking
  STDMETHOD(GetCapabilities)(DWORD* caps) override;
  STDMETHOD(CheckCapabilities)(DWORD* caps) override;
  STDMETHOD(IsFormatSupported)(const GUID* format) override;
  STDMETHOD(QueryPreferredFormat)(GUID* format) override;
  STDMETHOD(GetTimeFormat)(GUID* format) override;
  STDMETHOD(IsUsingTimeFormat)(const GUID* format) override;
  STDMETHOD(SetTimeFormat)(const GUID* format) override;
  STDMETHOD(GetDuration)(LONGLONG* duration) override;
  STDMETHOD(GetStopPosition)(LONGLONG* stop) override;
  STDMETHOD(GetCurrentPosition)(LONGLONG* current) override;
  STDMETHOD(ConvertTimeFormat)(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                               const GUID* sourceFormat) override;
  STDMETHOD(SetPositions)(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHOD(GetPositions)(LONGLONG* current, LONGLONG* stop) override;
  STDMETHOD(GetAvailable)(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHOD(SetRate)(double rate) override;
  STDMETHOD(GetRate)(double* rate) override;
  STDMETHOD(GetPreroll)(LONGLONG* preroll) override;
  // IMediaEventEx
  STDMETHOD(GetEventHandle)(OAEVENT* handle) override;
  STDMETHOD(GetEvent)(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
  STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* code) override;
  // The event-handling calls are no-ops. FreeEventParams frees nothing, because the queued Event
  // holds only plain integer parameters.
  STDMETHOD(CancelDefaultHandling)(LONG) override { return S_OK; }
  STDMETHOD(RestoreDefaultHandling)(LONG) override { return S_OK; }
  STDMETHOD(FreeEventParams)(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG msg, LONG_PTR instanceData) override;
  STDMETHOD(SetNotifyFlags)(LONG flags) override;
  STDMETHOD(GetNotifyFlags)(LONG* flags) override;
  // IBasicAudio
  STDMETHOD(put_Volume)(LONG volume) override;
  STDMETHOD(get_Volume)(LONG* volume) override;
  STDMETHOD(put_Balance)(LONG balance) override;
  STDMETHOD(get_Balance)(LONG* balance) override;
  // IVideoWindow
  STDMETHOD(put_Caption)(BSTR) override;
  STDMETHOD(put_WindowStyle)(LONG style) override;
  STDMETHOD(get_WindowStyle)(LONG* style) override;
  STDMETHOD(put_Visible)(LONG visible) override;
  STDMETHOD(get_Visible)(LONG* visible) override;
  STDMETHOD(put_Owner)(OAHWND owner) override;
  STDMETHOD(get_Owner)(OAHWND* owner) override;
  STDMETHOD(put_MessageDrain)(OAHWND drain) override;
  STDMETHOD(get_MessageDrain)(OAHWND* drain) override;
  STDMETHOD(SetWindowPosition)(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHOD(GetWindowPosition)(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHOD(put_FullScreenMode)(LONG) override;
  STDMETHOD(get_FullScreenMode)(LONG* mode) override;

  // BackendOwner
  void OnBackendEvent(LONG code, LONG_PTR param1) override;
  void OnVideoFrame(const std::uint8_t* data, int width, int height, int stride) override;
  // VideoSurface (kernel lock held)
  void RepaintVideo(const std::vector<RECT>& screenArea) override;

 private:
  // One queued notification, holding the code and the two parameters that GetEvent hands back.
  struct Event {
    LONG code;
    LONG_PTR p1, p2;
  };
  FilterBase* FindEntry(IBaseFilter* filter) const;
  HRESULT RenderPin(PinImpl* out, int depth);
  HRESULT RenderOutputs(FilterBase* f, int depth);
  HRESULT AddFilterLocked(FilterBase* f, std::u16string name);
  // Static, so finding the classes that accept a pin type reads no graph state.
  static std::vector<ClassEntry> ClassesAccepting(const PinType& t);
  FilterBase* AddFilterOfClass(const ClassEntry& e);
  void RemoveFilterLocked(FilterBase* f);
  bool HasRenderer(FilterRole role) const;
  bool FindSource(BackendSource* out) const;
  HRESULT EnsureBackend();
  HRESULT ChangeState(FILTER_STATE target);
  void QueueEvent(LONG code, LONG_PTR p1, LONG_PTR p2);  // kernel lock held
  // Draws the kept frame where the video window may draw, only `within` that part of
  // the screen when given.
  void DrawFrameLocked(const std::vector<RECT>* within);
  REFERENCE_TIME DurationLocked();
  REFERENCE_TIME PositionLocked();

  // The mutex is recursive so a graph method already holding it can call another public method
  // that locks it again on the same thread. One example is the BSTR RenderFile calling the
  // two-argument overload.
  mutable std::recursive_mutex opMutex_;  // graph operations, never held by backend threads
  std::vector<FilterBase*> filters_;      // each holds one reference

  // Under the kernel lock (read by backend threads):
  FILTER_STATE state_ = State_Stopped;
  // Kept as a deque so events added at the back can be taken from the front in arrival order.
  std::deque<Event> events_;
  HANDLE eventHandle_ = nullptr;
  // The window, message and instance data given to SetNotifyWindow.
  OAHWND notifyHwnd_ = 0;
  LONG notifyMsg_ = 0;
  LONG_PTR notifyParam_ = 0;
  LONG notifyFlags_ = 0;
  bool completed_ = false;
  bool aborted_ = false;
  bool frameShown_ = false;
  // Packed rows mean the stride equals the width. A 320 by 240 frame therefore holds 76800 values.
  std::vector<std::uint16_t> frame_;  // the last frame, RGB 565 rows packed
  // Both stay 0 until the first frame arrives through OnVideoFrame.
  int frameWidth_ = 0, frameHeight_ = 0;
  OAHWND owner_ = 0, drain_ = 0;
  HWND layer_ = nullptr;  // the window the video lies above, taken as it starts or runs
  LONG style_ = 0;
  // The video counts as visible until put_Visible says otherwise.
  bool visible_ = true;
  bool rectSet_ = false;
  // The rectangle stays all zero until rectSet_ becomes true, so it should be read only after that
  // flag is set.
  RECT rect_{0, 0, 0, 0};

  // Under opMutex_:
  std::unique_ptr<Backend> backend_;
  // Starts true so that a freshly built graph counts as changed before its first use.
  bool dirty_ = true;
  bool hasSource_ = false;
  // Only meaningful while hasSource_ is true, and it is filled by FindSource.
  BackendSource source_;
  REFERENCE_TIME pos_ = 0;  // while no backend exists
  REFERENCE_TIME stop_ = -1;
  // Both start at 0, which in IBasicAudio units is full volume and a centred balance. They live
  // under opMutex_ with the backend, not under the kernel lock.
  LONG volume_ = 0, balance_ = 0;
};

}  // namespace plat::media
