// The DirectShow-style playback interfaces the players use: the filter graph and its
// control, seeking, event, audio and video-window interfaces, filters and pins.
#pragma once

#include "media/com.h"

// ---- Result codes ----------------------------------------------------------------------
#define VFW_E_INVALIDMEDIATYPE static_cast<HRESULT>(0x80040200u)
// VFW_E codes all have the severity bit set, so FAILED holds for each of them.
#define VFW_E_ALREADY_CONNECTED static_cast<HRESULT>(0x80040204u)
#define VFW_E_FILTER_ACTIVE static_cast<HRESULT>(0x80040205u)
#define VFW_E_NO_ACCEPTABLE_TYPES static_cast<HRESULT>(0x80040207u)
#define VFW_E_INVALID_DIRECTION static_cast<HRESULT>(0x80040208u)
#define VFW_E_NOT_CONNECTED static_cast<HRESULT>(0x80040209u)
#define VFW_E_NOT_FOUND static_cast<HRESULT>(0x80040216u)
#define VFW_E_CANNOT_CONNECT static_cast<HRESULT>(0x80040217u)
#define VFW_E_CANNOT_RENDER static_cast<HRESULT>(0x80040218u)
#define VFW_E_NOT_STOPPED static_cast<HRESULT>(0x80040224u)
#define VFW_E_WRONG_STATE static_cast<HRESULT>(0x80040227u)
#define VFW_E_TYPE_NOT_ACCEPTED static_cast<HRESULT>(0x8004022Au)
#define VFW_E_DUPLICATE_NAME static_cast<HRESULT>(0x8004022Du)
// Same code as VFW_E_DUPLICATE_NAME except that the severity bit is clear, so SUCCEEDED treats it
// as a success: the two differ only in bit 31.
#define VFW_S_DUPLICATE_NAME static_cast<HRESULT>(0x0004022Du)
#define VFW_E_TIMEOUT static_cast<HRESULT>(0x8004022Eu)
#define VFW_E_INVALID_FILE_FORMAT static_cast<HRESULT>(0x8004022Fu)
// A success code, as the result test checks, so callers testing only SUCCEEDED take it as success.
#define VFW_S_STATE_INTERMEDIATE static_cast<HRESULT>(0x00040237u)
#define VFW_E_UNKNOWN_FILE_TYPE static_cast<HRESULT>(0x80040240u)
// Like the other VFW_S codes these have the top bit clear, so a build that renders only some
// streams still passes SUCCEEDED; compare against the exact code to tell the cases apart.
#define VFW_S_PARTIAL_RENDER static_cast<HRESULT>(0x00040242u)
#define VFW_S_AUDIO_NOT_RENDERED static_cast<HRESULT>(0x00040258u)
#define VFW_S_VIDEO_NOT_RENDERED static_cast<HRESULT>(0x00040257u)
#define VFW_E_NO_DECOMPRESSOR static_cast<HRESULT>(0x80040255u)
#define VFW_E_NOT_IN_GRAPH static_cast<HRESULT>(0x8004025Fu)
#define VFW_E_NO_TIME_FORMAT static_cast<HRESULT>(0x80040261u)
#define VFW_E_UNSUPPORTED_STREAM static_cast<HRESULT>(0x80040265u)

// ---- Identifiers -------------------------------------------------------------------------
extern const IID IID_IPersist;
// Interface identifiers compared by QueryInterface implementations; the values are defined
// elsewhere, and the test checks several against their published text forms.
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumFilters;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IFileSourceFilter;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaEventEx;
extern const IID IID_IBasicAudio;
extern const IID IID_IVideoWindow;

// Class identifiers that CoCreateInstance looks up in the device's class registry; whether a class
// can be created depends on what is installed there, not on its declaration here.
extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AsyncReader;
extern const CLSID CLSID_VideoRenderer;
extern const CLSID CLSID_AudioRender;
extern const CLSID CLSID_DSoundRender;
extern const CLSID CLSID_MPEG1Splitter;
extern const CLSID CLSID_CMpegAudioCodec;
extern const CLSID CLSID_WAVEParser;
// Filters the device carries under its own class identifiers.
extern const CLSID CLSID_AACParser;      // {0B212A6A-B2BE-472E-807A-D46B232F8991}
extern const CLSID CLSID_AACDecoder;     // {6AC7C19E-8CA0-4E3D-9A9F-2881DE29E0AC}, AAC / MPEG-4 audio
extern const CLSID CLSID_MPEG4Splitter;  // {D405A87A-E7E0-498C-AC13-771FE10D91DE}
extern const CLSID CLSID_AVISplitter;    // {AEC2A3DC-E38D-43C8-BA25-66B8F3430671}

// Time formats taken by the IMediaSeeking format methods.
extern const GUID TIME_FORMAT_NONE;
extern const GUID TIME_FORMAT_FRAME;
extern const GUID TIME_FORMAT_BYTE;
extern const GUID TIME_FORMAT_SAMPLE;
extern const GUID TIME_FORMAT_FIELD;
extern const GUID TIME_FORMAT_MEDIA_TIME;

// ---- Types -----------------------------------------------------------------------------
using REFERENCE_TIME = LONGLONG;  // 100 ns units
using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using BSTR = WCHAR*;
// OATRUE is -1, all bits set, not 1, so test a LONG flag against OAFALSE rather than comparing it
// with OATRUE.
#define OATRUE (-1)
#define OAFALSE (0)

// The simulated backend advances its position only in State_Running. Leaving State_Stopped clears
// its end-of-stream mark and queues the first video frame again.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Sizes, in WCHARs and terminator included, of the fixed name arrays in FILTER_INFO and PIN_INFO.
#define MAX_FILTER_NAME 128
#define MAX_PIN_NAME 128

// pbFormat holds cbFormat bytes from CoTaskMemAlloc and pUnk holds a reference; FreeMediaType
// releases both and clears the fields.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// Forward declarations let the info structs and interfaces below refer to each other before their
// definitions.
struct IFilterGraph;
struct IBaseFilter;
struct IPin;

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // AddRef'ed for the caller when not null
};
struct PIN_INFO {
  IBaseFilter* pFilter;  // AddRef'ed for the caller
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

// Seeking capabilities and flags.
#define AM_SEEKING_CanSeekAbsolute 0x1
#define AM_SEEKING_CanSeekForwards 0x2
#define AM_SEEKING_CanSeekBackwards 0x4
#define AM_SEEKING_CanGetCurrentPos 0x8
#define AM_SEEKING_CanGetStopPos 0x10
#define AM_SEEKING_CanGetDuration 0x20
#define AM_SEEKING_CanPlayBackwards 0x40
#define AM_SEEKING_CanDoSegments 0x80
#define AM_SEEKING_Source 0x100

// These four values share one two-bit field and are not separate flags. Mask with
// AM_SEEKING_PositioningBitsMask before comparing, so AbsolutePositioning | ReturnTime (0x9) masks
// to 0x1. The flags from 0x4 upward may be combined freely.
#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1
#define AM_SEEKING_RelativePositioning 0x2
#define AM_SEEKING_IncrementalPositioning 0x3
#define AM_SEEKING_PositioningBitsMask 0x3
#define AM_SEEKING_SeekToKeyFrame 0x4
#define AM_SEEKING_ReturnTime 0x8
#define AM_SEEKING_Segment 0x10
#define AM_SEEKING_NoFlush 0x20

// Events.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_ERROR_STILLPLAYING 0x08
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_PAUSED 0x0E
#define EC_VIDEOFRAMEREADY 0x49

// ---- Interfaces ----------------------------------------------------------------------------
struct IPersist : IUnknown {
  STDMETHOD(GetClassID)(CLSID* clsid) PURE;
};

// State changes of a single filter; GetState waits up to msTimeout for the state to settle.
struct IMediaFilter : IPersist {
  STDMETHOD(Stop)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Run)(REFERENCE_TIME start) PURE;
  STDMETHOD(GetState)(DWORD msTimeout, FILTER_STATE* state) PURE;
};

// Enumerators keep a cursor: Next fills up to count entries and reports how many through fetched,
// Skip moves it, Reset rewinds it, and Clone copies it.
struct IEnumPins : IUnknown {
  STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPins** out) PURE;
};

struct IEnumFilters : IUnknown {
  STDMETHOD(Next)(ULONG count, IBaseFilter** filters, ULONG* fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFilters** out) PURE;
};

// A filter joins a graph under a name and exposes its pins by enumeration or by identifier.
struct IBaseFilter : IMediaFilter {
  STDMETHOD(EnumPins)(IEnumPins** out) PURE;
  STDMETHOD(FindPin)(LPCWSTR id, IPin** out) PURE;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) PURE;
  STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) PURE;
  STDMETHOD(QueryVendorInfo)(LPWSTR* info) PURE;
};

// Pins are connected by calling Connect on the output pin, which offers the connection to the
// receiving pin through ReceiveConnection.
struct IPin : IUnknown {
  STDMETHOD(Connect)(IPin* receivePin, const AM_MEDIA_TYPE* mt) PURE;
  STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* mt) PURE;
  STDMETHOD(Disconnect)() PURE;
  STDMETHOD(ConnectedTo)(IPin** pin) PURE;
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* mt) PURE;
  STDMETHOD(QueryPinInfo)(PIN_INFO* info) PURE;
  STDMETHOD(QueryDirection)(PIN_DIRECTION* dir) PURE;
  // The string comes from CoTaskMemAlloc, as the comment on the line says, so it must be freed the
  // same way.
  STDMETHOD(QueryId)(LPWSTR* id) PURE;  // CoTaskMemFree the result
};

// Source filters take their file through Load before their pins are connected.
struct IFileSourceFilter : IUnknown {
  STDMETHOD(Load)(LPCWSTR fileName, const AM_MEDIA_TYPE* mt) PURE;
  STDMETHOD(GetCurFile)(LPWSTR* fileName, AM_MEDIA_TYPE* mt) PURE;  // CoTaskMemFree the name
};

// Filters are added and removed here, and pins are joined or parted directly, with no intermediate
// filters.
struct IFilterGraph : IUnknown {
  STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) PURE;
  STDMETHOD(RemoveFilter)(IBaseFilter* filter) PURE;
  STDMETHOD(EnumFilters)(IEnumFilters** out) PURE;
  STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** out) PURE;
  STDMETHOD(ConnectDirect)(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) PURE;
  STDMETHOD(Reconnect)(IPin* pin) PURE;
  STDMETHOD(Disconnect)(IPin* pin) PURE;
  STDMETHOD(SetDefaultSyncSource)() PURE;
};

// Connect, Render and RenderFile may insert intermediate filters from the class registry, so
// removing a class changes what these calls can build.
struct IGraphBuilder : IFilterGraph {
  STDMETHOD(Connect)(IPin* out, IPin* in) PURE;
  STDMETHOD(Render)(IPin* out) PURE;
  STDMETHOD(RenderFile)(LPCWSTR file, LPCWSTR playList) PURE;
  STDMETHOD(AddSourceFilter)(LPCWSTR file, LPCWSTR filterName, IBaseFilter** out) PURE;
  STDMETHOD(SetLogFile)(DWORD_PTR file) PURE;
  STDMETHOD(Abort)() PURE;
  STDMETHOD(ShouldOperationContinue)() PURE;
};

// GetState writes an OAFilterState, a LONG that carries the FILTER_STATE values.
struct IMediaControl : IUnknown {
  STDMETHOD(Run)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(GetState)(LONG msTimeout, OAFilterState* state) PURE;
  STDMETHOD(RenderFile)(BSTR file) PURE;
  STDMETHOD(StopWhenReady)() PURE;
};

// Positions, durations and stop points are LONGLONG values in the current time format.
struct IMediaSeeking : IUnknown {
  STDMETHOD(GetCapabilities)(DWORD* caps) PURE;
  STDMETHOD(CheckCapabilities)(DWORD* caps) PURE;
  STDMETHOD(IsFormatSupported)(const GUID* format) PURE;
  STDMETHOD(QueryPreferredFormat)(GUID* format) PURE;
  STDMETHOD(GetTimeFormat)(GUID* format) PURE;
  STDMETHOD(IsUsingTimeFormat)(const GUID* format) PURE;
  STDMETHOD(SetTimeFormat)(const GUID* format) PURE;
  STDMETHOD(GetDuration)(LONGLONG* duration) PURE;
  STDMETHOD(GetStopPosition)(LONGLONG* stop) PURE;
  STDMETHOD(GetCurrentPosition)(LONGLONG* current) PURE;
  STDMETHOD(ConvertTimeFormat)(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                               const GUID* sourceFormat) PURE;
  STDMETHOD(SetPositions)(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) PURE;
  STDMETHOD(GetPositions)(LONGLONG* current, LONGLONG* stop) PURE;
  STDMETHOD(GetAvailable)(LONGLONG* earliest, LONGLONG* latest) PURE;
  STDMETHOD(SetRate)(double rate) PURE;
  STDMETHOD(GetRate)(double* rate) PURE;
  STDMETHOD(GetPreroll)(LONGLONG* preroll) PURE;
};

// Events queued by the graph, such as those the backend raises, are read here in arrival order.
struct IMediaEvent : IUnknown {
  // A manual-reset event handle that is signalled while events wait (do not close it).
  STDMETHOD(GetEventHandle)(OAEVENT* handle) PURE;
  // E_ABORT when no event arrives within the time-out.
  STDMETHOD(GetEvent)(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) PURE;
  STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* code) PURE;
  STDMETHOD(CancelDefaultHandling)(LONG code) PURE;
  STDMETHOD(RestoreDefaultHandling)(LONG code) PURE;
  STDMETHOD(FreeEventParams)(LONG code, LONG_PTR param1, LONG_PTR param2) PURE;
};

// A flag bit passed to SetNotifyFlags and returned by GetNotifyFlags.
#define AM_MEDIAEVENT_NONOTIFY 0x01
struct IMediaEventEx : IMediaEvent {
  // Posts msg (wParam 0, lParam = instanceData) to the window each time an event is queued.
  STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG msg, LONG_PTR instanceData) PURE;
  STDMETHOD(SetNotifyFlags)(LONG flags) PURE;
  STDMETHOD(GetNotifyFlags)(LONG* flags) PURE;
};

// Volume and balance are LONG values; at hundredths of a decibel, -2000 stands for -20 dB.
struct IBasicAudio : IUnknown {
  // Hundredths of a decibel: -10000 (silent) .. 0 (full).
  STDMETHOD(put_Volume)(LONG volume) PURE;
  STDMETHOD(get_Volume)(LONG* volume) PURE;
  STDMETHOD(put_Balance)(LONG balance) PURE;
  STDMETHOD(get_Balance)(LONG* balance) PURE;
};

// The video renderer's window. Frames are drawn into the device screen: at the
// SetWindowPosition rectangle (relative to the owner's client area, or to the screen
// without an owner), stretched to it; without a position, filling the screen with the
// picture's shape kept. Only the parts the owner shows are drawn (none while it is
// hidden or covered by an unrelated window). Without a video renderer in the graph
// every method gives E_NOINTERFACE.
struct IVideoWindow : IUnknown {
  STDMETHOD(put_Caption)(BSTR caption) PURE;
  STDMETHOD(put_WindowStyle)(LONG style) PURE;
  STDMETHOD(get_WindowStyle)(LONG* style) PURE;
  STDMETHOD(put_Visible)(LONG visible) PURE;
  STDMETHOD(get_Visible)(LONG* visible) PURE;
  STDMETHOD(put_Owner)(OAHWND owner) PURE;
  STDMETHOD(get_Owner)(OAHWND* owner) PURE;
  STDMETHOD(put_MessageDrain)(OAHWND drain) PURE;
  STDMETHOD(get_MessageDrain)(OAHWND* drain) PURE;
  // Takes a width and height, not a right and bottom edge: (10, 20, 320, 240) covers x from 10 up
  // to 330 and y from 20 up to 260.
  STDMETHOD(SetWindowPosition)(LONG left, LONG top, LONG width, LONG height) PURE;
  STDMETHOD(GetWindowPosition)(LONG* left, LONG* top, LONG* width, LONG* height) PURE;
  STDMETHOD(put_FullScreenMode)(LONG mode) PURE;
  STDMETHOD(get_FullScreenMode)(LONG* mode) PURE;
};

// FreeMediaType releases what a stack or member AM_MEDIA_TYPE owns and leaves it reusable.
// DeleteMediaType also frees a structure allocated with CoTaskMemAlloc and accepts null.
void FreeMediaType(AM_MEDIA_TYPE& mt);
void DeleteMediaType(AM_MEDIA_TYPE* mt);
