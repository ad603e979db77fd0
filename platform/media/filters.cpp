// Pins, enumerators and the filters the device carries.
#include "media/filters.h"

#include <algorithm>
#include <cstring>

#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "media/graph.h"

namespace plat::media {

namespace {

// Copies at most cap - 1 UTF-16 units and writes a terminator after them, so a 40-unit name into a
// 32-unit buffer keeps its first 31 units. Callers that size the buffer as size() + 1 get the
// whole name.
void CopyName(WCHAR* dst, size_t cap, const std::u16string& src) {
  size_t n = std::min(src.size(), cap - 1);
  std::memcpy(dst, src.data(), n * sizeof(WCHAR));
  dst[n] = 0;
}

// An enumerator over a snapshot of objects, each holding a reference.
template <class Iface, class Item, const IID* kIid>
class Enumerator final : public Iface, public RefCounted {
 public:
  // The enumerator takes its own reference on each item for its whole life, so the items stay
  // valid even if the list they came from changes. The matching releases are in the destructor.
  explicit Enumerator(std::vector<Item*> items) : items_(std::move(items)) {
    for (auto* i : items_) i->AddRef();
  }
  ~Enumerator() override {
    for (auto* i : items_) i->Release();
  }
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == *kIid) {
      *ppv = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return AddRefImpl(); }
  STDMETHOD_(ULONG, Release)() override { return ReleaseImpl(); }
  // Hands out items from the current position and adds a reference to each one for the caller.
  // Fetched may be null only when exactly one item is asked for. Asking for 3 with 2 left writes
  // 2, sets fetched to 2 and returns S_FALSE.
  STDMETHOD(Next)(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (count != 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Moves forward but stops at the end. S_FALSE means the end was reached, so skipping 5 with
  // exactly 5 left returns S_FALSE even though all of them were skipped.
  STDMETHOD(Skip)(ULONG count) override {
    pos_ = std::min(items_.size(), pos_ + count);
    return pos_ < items_.size() ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    pos_ = 0;
    return S_OK;
  }
  // The clone gets the same snapshot, taking its own references through the constructor, and
  // starts at the same position. The caller receives the new object's creation reference.
  STDMETHOD(Clone)(Iface** out) override {
    if (!out) return E_POINTER;
    auto* e = new Enumerator(items_);
    e->pos_ = pos_;
    *out = e;
    return S_OK;
  }

 private:
  std::vector<Item*> items_;
  size_t pos_ = 0;
};

}  // namespace

// Converts the pins to IPin pointers for the template. The caller receives the enumerator's
// creation reference, as it does from NewFilterEnumerator.
IEnumPins* NewPinEnumerator(const std::vector<PinImpl*>& pins) {
  std::vector<IPin*> items(pins.begin(), pins.end());
  return new Enumerator<IEnumPins, IPin, &IID_IEnumPins>(items);
}
IEnumFilters* NewFilterEnumerator(const std::vector<IBaseFilter*>& filters) {
  return new Enumerator<IEnumFilters, IBaseFilter, &IID_IEnumFilters>(filters);
}

// ---- Pins ----------------------------------------------------------------------------------

STDMETHODIMP PinImpl::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) {
    *ppv = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
// A pin keeps no count of its own. A reference on a pin is a reference on its filter, so a caller
// holding a pin keeps the whole filter alive.
STDMETHODIMP_(ULONG) PinImpl::AddRef() { return owner_.AddRef(); }
STDMETHODIMP_(ULONG) PinImpl::Release() { return owner_.Release(); }

// A reader's output type is rebuilt from the probed file on every call, and the first call
// triggers the probe. An empty subtype marks a file that failed to probe or has no known
// container. Every other pin returns the type it was created with.
PinType PinImpl::Type() {
  if (dir_ == PINDIR_OUTPUT && owner_.role() == FilterRole::Source) {
    auto info = static_cast<ReaderFilter&>(owner_).Info();
    PinType t;
    t.major = PinType::Stream;
    t.sub = info->error == S_OK ? info->container : "";
    return t;
  }
  return type_;
}

// The checks run in a fixed order and each has its own error: both pins are ours, output goes to
// input, both are in the same graph, both are free, neither is removed, they belong to different
// filters, and the graph is stopped. The media type argument is ignored.
STDMETHODIMP PinImpl::Connect(IPin* receivePin, const AM_MEDIA_TYPE*) {
  if (!receivePin) return E_POINTER;
  auto* other = dynamic_cast<PinImpl*>(receivePin);
  if (!other) return VFW_E_NO_ACCEPTABLE_TYPES;
  if (dir_ != PINDIR_OUTPUT || other->dir_ != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (!owner_.graph() || other->owner_.graph() != owner_.graph()) return VFW_E_NOT_IN_GRAPH;
  if (peer_ || other->peer_) return VFW_E_ALREADY_CONNECTED;
  if (removed || other->removed) return VFW_E_NOT_FOUND;
  if (&other->owner_ == &owner_) return VFW_E_CANNOT_CONNECT;
  if (owner_.graph()->IsActive()) return VFW_E_NOT_STOPPED;
  PinType type = Type();
  if (type.major == PinType::Stream && type.sub.empty()) {
    // The reader's file is damaged or of a kind no filter understands.
    auto info = static_cast<ReaderFilter&>(owner_).Info();
    return info->error != S_OK ? info->error : VFW_E_UNSUPPORTED_STREAM;
  }
  // Only the downstream filter decides acceptance, and it judges from the offered type alone.
  if (!other->owner_.Accepts(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Both peers are set before the downstream filter is told, because a splitter finds its file by
  // following its input pin's peer. If the filter then fails, both links are cleared again so no
  // half connection is left.
  peer_ = other;
  other->peer_ = this;
  HRESULT hr = other->owner_.OnInputConnected(type);
  if (FAILED(hr)) {
    peer_ = nullptr;
    other->peer_ = nullptr;
    return hr;
  }
  // Marks the graph dirty so that the backend is rebuilt before its next use.
  owner_.graph()->TopologyChanged();
  return S_OK;
}

STDMETHODIMP PinImpl::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  // Connections are always made from the output side.
  return connector ? VFW_E_CANNOT_CONNECT : E_POINTER;
}

// Returns S_FALSE when there is nothing to disconnect. Unlike Unlink, this only frees a connected
// pin while the graph is stopped.
STDMETHODIMP PinImpl::Disconnect() {
  if (!peer_) return S_FALSE;
  if (owner_.graph() && owner_.graph()->IsActive()) return VFW_E_NOT_STOPPED;
  Unlink();
  return S_OK;
}

void PinImpl::Unlink() {
  if (!peer_) return;
  // Both sides go at once: the graph never keeps half a connection.
  PinImpl* other = peer_;
  peer_ = nullptr;
  other->peer_ = nullptr;
  // The filter on the input side is told, whichever end Unlink was called on. For splitters and
  // decoders that drops their outputs, which in turn unlinks everything further downstream.
  PinImpl* input = dir_ == PINDIR_INPUT ? this : other;
  input->owner_.OnInputDisconnected();
  if (owner_.graph()) owner_.graph()->TopologyChanged();
}

// Writes null when the pin is unconnected. Otherwise the caller gets a new reference on the peer,
// which is a reference on the peer's filter.
STDMETHODIMP PinImpl::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = peer_;
  if (!peer_) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

// Reports a zeroed type, even for a connected pin; only the result code tells connected from
// unconnected.
STDMETHODIMP PinImpl::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  std::memset(mt, 0, sizeof *mt);
  return peer_ ? S_OK : VFW_E_NOT_CONNECTED;
}

// The filter pointer carries a reference that the caller must release. The name is cut to fit
// MAX_PIN_NAME.
STDMETHODIMP PinImpl::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = &owner_;
  owner_.AddRef();
  info->dir = dir_;
  CopyName(info->achName, MAX_PIN_NAME, name_);
  return S_OK;
}

STDMETHODIMP PinImpl::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

// The id is the pin's full name, in memory from CoTaskMemAlloc that the caller frees with
// CoTaskMemFree. FindPin matches on this same string.
STDMETHODIMP PinImpl::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  CopyName(*id, name_.size() + 1, name_);
  return S_OK;
}

// ---- Filters -------------------------------------------------------------------------------

STDMETHODIMP FilterBase::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
    *ppv = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP FilterBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

STDMETHODIMP FilterBase::GetState(DWORD, FILTER_STATE* s) {
  if (!s) return E_POINTER;
  *s = state;
  return S_OK;
}

// Lists inputs before outputs, each group in the order its pins were added, and leaves out removed
// pins. The graph relies on this order and uses front() as the input of a freshly made filter.
std::vector<PinImpl*> FilterBase::Pins() const {
  std::vector<PinImpl*> out;
  for (auto dir : {PINDIR_INPUT, PINDIR_OUTPUT})
    for (const auto& p : pins_)
      if (!p->removed && p->dir() == dir) out.push_back(p.get());
  return out;
}

// The enumerator works on the pins as they are at this moment; pins added later do not appear in
// it.
STDMETHODIMP FilterBase::EnumPins(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = NewPinEnumerator(Pins());
  return S_OK;
}

STDMETHODIMP FilterBase::FindPin(LPCWSTR id, IPin** out) {
  if (!id || !out) return E_POINTER;
  *out = nullptr;
  for (auto* p : Pins()) {
    if (p->name() == id) {
      *out = p;
      p->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// The graph pointer carries a reference that the caller must release, and it is null when the
// filter is in no graph.
STDMETHODIMP FilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CopyName(info->achName, MAX_FILTER_NAME, name_);
  info->pGraph = graph_ ? graph_->AsFilterGraph() : nullptr;
  if (info->pGraph) info->pGraph->AddRef();
  return S_OK;
}

STDMETHODIMP FilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  // The graph holds the filter, never the other way round.
  graph_ = graph ? FilterGraphImpl::From(graph) : nullptr;
  // Leaving a graph passes null for both arguments, which clears the graph pointer and empties the
  // name.
  name_ = name ? std::u16string(name) : std::u16string();
  return S_OK;
}

// The filter owns its pins and never frees one before it is itself destroyed, so the raw PinImpl
// pointers handed out elsewhere stay valid.
PinImpl* FilterBase::AddPin(PIN_DIRECTION dir, std::u16string name, PinType type) {
  pins_.push_back(std::make_unique<PinImpl>(*this, dir, std::move(name), std::move(type)));
  return pins_.back().get();
}

void FilterBase::OnInputDisconnected() {
  // Splitters and decoders lose the outputs the input gave them. Pins stay allocated
  // (a caller may still hold one) but are no longer listed.
  for (auto& p : pins_) {
    // Each output is unlinked before it is hidden, so the filter downstream gets its own
    // disconnect. A later connection adds fresh pins instead of reusing these.
    if (p->dir() == PINDIR_OUTPUT && !p->removed) {
      p->Unlink();
      p->removed = true;
    }
  }
}

// Follows the first connected input upstream until a reader answers with itself. A filter with no
// connected input, such as a decoder not yet linked, gives null.
ReaderFilter* FilterBase::UpstreamReader() {
  for (auto* p : Pins())
    if (p->dir() == PINDIR_INPUT && p->peer()) return p->peer()->owner().UpstreamReader();
  return nullptr;
}

// ---- The asynchronous file reader ------------------------------------------------------------

ReaderFilter::ReaderFilter() : FilterBase(CLSID_AsyncReader, FilterRole::Source) {}

STDMETHODIMP ReaderFilter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFileSourceFilter) {
    *ppv = static_cast<IFileSourceFilter*>(this);
    AddRef();
    return S_OK;
  }
  return FilterBase::QueryInterface(riid, ppv);
}

STDMETHODIMP ReaderFilter::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  // A reader loads only once. Its single Output pin is added here, so a reader that never loaded
  // has no pins.
  if (!device_.empty()) return E_UNEXPECTED;  // a reader reads one file
  auto host = plat::HostPath(fileName, false);
  // If the path cannot be mapped, the thread's last Win32 error is returned as an HRESULT.
  if (!host) return HRESULT_FROM_WIN32(GetLastError());
  host_ = *host;
  device_ = fileName;
  AddPin(PINDIR_OUTPUT, u"Output", PinType{});
  plat::Log("media", {{"op", "open"}, {"path", device_}});
  return S_OK;
}

STDMETHODIMP ReaderFilter::GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* mt) {
  if (!fileName) return E_POINTER;
  // Returns S_OK with a null name when nothing is loaded. Otherwise the caller gets a copy from
  // CoTaskMemAlloc and must free it.
  if (mt) std::memset(mt, 0, sizeof *mt);
  *fileName = nullptr;
  if (device_.empty()) return S_OK;
  *fileName = static_cast<LPWSTR>(CoTaskMemAlloc((device_.size() + 1) * sizeof(WCHAR)));
  if (!*fileName) return E_OUTOFMEMORY;
  CopyName(*fileName, device_.size() + 1, device_);
  return S_OK;
}

// The first call fixes the result for the rest of the reader's life. A reader with no host path
// caches VFW_E_NOT_CONNECTED; any other reader keeps the probe's result, whether it failed or not.
std::shared_ptr<const MediaInfo> ReaderFilter::Info() {
  if (!info_) {
    if (host_.empty()) {
      auto bad = std::make_shared<MediaInfo>();
      bad->error = VFW_E_NOT_CONNECTED;
      info_ = bad;
    } else {
      info_ = Probe(host_);
    }
  }
  return info_;
}

namespace {

// Splitters and parsers: a byte stream of one container in, its streams out.
class SplitterFilter final : public FilterBase {
 public:
  SplitterFilter(const CLSID& clsid, std::vector<std::string> containers)
      : FilterBase(clsid, FilterRole::Transform), containers_(std::move(containers)) {
    AddPin(PINDIR_INPUT, u"Input", PinType{});
  }
  bool Accepts(const PinType& t) const override {
    return t.major == PinType::Stream &&
           std::find(containers_.begin(), containers_.end(), t.sub) != containers_.end();
  }
  HRESULT OnInputConnected(const PinType&) override {
    // The outputs come from the probed file, not from the offered type. This works only because
    // Connect has already set the peer link that UpstreamReader follows.
    ReaderFilter* reader = UpstreamReader();
    if (!reader) return VFW_E_NOT_CONNECTED;
    auto info = reader->Info();
    // A failed probe fails the connection, and Connect then undoes the link.
    if (info->error != S_OK) return info->error;
    int audio = 0, video = 0;
    // Adds one output per stream, numbered within each kind. Streams audio, video, audio become
    // "Audio", "Video" and "Audio 2", and each pin carries its stream's index in the file.
    for (size_t i = 0; i < info->streams.size(); ++i) {
      const auto& s = info->streams[i];
      PinType t;
      t.major = s.video ? PinType::Video : PinType::Audio;
      t.sub = s.codec;
      t.stream = static_cast<int>(i);
      int n = s.video ? ++video : ++audio;
      std::u16string name = s.video ? u"Video" : u"Audio";
      if (n > 1) name += u" " + plat::FromUtf8(std::to_string(n));
      AddPin(PINDIR_OUTPUT, name, t);
    }
    return S_OK;
  }

 private:
  std::vector<std::string> containers_;
};

// Decoders: one compressed stream in, PCM audio or RGB video out.
class DecoderFilter final : public FilterBase {
 public:
  DecoderFilter(const CLSID& clsid, bool video, std::vector<std::string> codecs)
      : FilterBase(clsid, FilterRole::Transform), video_(video), codecs_(std::move(codecs)) {
    AddPin(PINDIR_INPUT, u"XForm In", PinType{});
  }
  // Takes only a stream of its own kind, audio or video, whose codec is in its list.
  bool Accepts(const PinType& t) const override {
    return t.major == (video_ ? PinType::Video : PinType::Audio) &&
           std::find(codecs_.begin(), codecs_.end(), t.sub) != codecs_.end();
  }
  HRESULT OnInputConnected(const PinType& in) override {
    // The output keeps the input's kind and stream index, so the index reaches the renderer; only
    // the subtype changes to the decoded form.
    PinType out = in;
    out.sub = video_ ? "rgb" : "pcm";
    AddPin(PINDIR_OUTPUT, u"XForm Out", out);
    return S_OK;
  }

 private:
  bool video_;
  std::vector<std::string> codecs_;
};

class RendererFilter final : public FilterBase {
 public:
  RendererFilter(const CLSID& clsid, bool video)
      : FilterBase(clsid, video ? FilterRole::VideoRenderer : FilterRole::AudioRenderer), video_(video) {
    AddPin(PINDIR_INPUT, video ? u"Input" : u"Audio Input pin (rendered)", PinType{});
  }
  // Renderers take decoded output only: rgb for video, pcm for audio.
  bool Accepts(const PinType& t) const override {
    return video_ ? t.major == PinType::Video && t.sub == "rgb" : t.major == PinType::Audio && t.sub == "pcm";
  }

 private:
  bool video_;
};

// Classes the layer knows but made under another class identifier than the public one.
const CLSID kAsfSplitter = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};
const CLSID kWmaDecoder = {0x2EEB4ADF, 0x4578, 0x4D10, {0xBC, 0xA7, 0xBB, 0x95, 0x5F, 0x56, 0x32, 0x0A}};
const CLSID kWmvDecoder = {0x82D353DF, 0x90BD, 0x4382, {0x8B, 0xC2, 0x3F, 0x61, 0x92, 0xB7, 0x6E, 0x34}};
const CLSID kVideoDecompressor = {0xCF49D4E0, 0x1115, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// One installable class: its identifier, display name, merit, the kind of filter to build, and the
// containers or codecs it accepts.
struct FilterSpec {
  const CLSID* clsid;
  const char16_t* name;
  int merit;
  enum { Reader, Splitter, AudioDecoder, VideoDecoder, AudioRenderer, VideoRenderer } kind;
  std::vector<std::string> accepts;
};

// The table is a function-local static, so pointers into it stay valid for the whole program; the
// class-entry lambdas depend on that.
const std::vector<FilterSpec>& Specs() {
  static const std::vector<FilterSpec> specs = {
      {&CLSID_AsyncReader, u"File Source (Async.)", 0x400000, FilterSpec::Reader, {}},
      {&CLSID_MPEG4Splitter, u"MPEG 4 Splitter", 0x600000, FilterSpec::Splitter, {"mp4"}},
      {&CLSID_AACParser, u"AAC Parser", 0x600000, FilterSpec::Splitter, {"adts"}},
      {&CLSID_AVISplitter, u"AVI Splitter", 0x600000, FilterSpec::Splitter, {"avi"}},
      {&CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter", 0x600000, FilterSpec::Splitter, {"mpa"}},
      {&kAsfSplitter, u"ASF Splitter", 0x600000, FilterSpec::Splitter, {"asf"}},
      {&CLSID_WAVEParser, u"Wave Parser", 0x600000, FilterSpec::Splitter, {"wav"}},
      {&CLSID_AACDecoder, u"AAC Decoder", 0x600000, FilterSpec::AudioDecoder, {"aac"}},
      {&CLSID_CMpegAudioCodec, u"MPEG Audio Decoder", 0x600000, FilterSpec::AudioDecoder, {"mp3"}},
      {&kWmaDecoder, u"WMAudio Decoder", 0x600000, FilterSpec::AudioDecoder, {"wma"}},
      {&kWmvDecoder, u"WMVideo Decoder", 0x600000, FilterSpec::VideoDecoder, {"wmv"}},
      {&kVideoDecompressor, u"AVI Decompressor", 0x600000, FilterSpec::VideoDecoder,
       {"mjpeg", "mpeg4", "msmpeg4", "h264", "raw"}},
      {&CLSID_DSoundRender, u"Default DirectSound Device", 0x800000, FilterSpec::AudioRenderer, {}},
      {&CLSID_AudioRender, u"Default WaveOut Device", 0x200000, FilterSpec::AudioRenderer, {}},
      {&CLSID_VideoRenderer, u"Video Renderer", 0x800000, FilterSpec::VideoRenderer, {}},
  };
  return specs;
}

// Each filter is returned holding its creation reference.
FilterBase* Make(const FilterSpec& s) {
  switch (s.kind) {
    case FilterSpec::Reader: return new ReaderFilter();
    case FilterSpec::Splitter: return new SplitterFilter(*s.clsid, s.accepts);
    case FilterSpec::AudioDecoder: return new DecoderFilter(*s.clsid, false, s.accepts);
    case FilterSpec::VideoDecoder: return new DecoderFilter(*s.clsid, true, s.accepts);
    case FilterSpec::AudioRenderer: return new RendererFilter(*s.clsid, false);
    case FilterSpec::VideoRenderer: return new RendererFilter(*s.clsid, true);
  }
  return nullptr;
}

}  // namespace

void AddFilterClasses(MediaState& state) {
  for (const auto& spec : Specs()) {
    ClassEntry e;
    e.clsid = *spec.clsid;
    e.name = spec.name;
    e.merit = spec.merit;
    const FilterSpec* s = &spec;
    // Hands the new filter over as IUnknown, still holding its creation reference.
    e.create = [s]() -> IUnknown* { return static_cast<IBaseFilter*>(Make(*s)); };
    // Readers get no acceptance test, so intelligent connect never inserts a reader.
    if (spec.kind != FilterSpec::Reader) {
      // A throwaway instance answers: acceptance depends only on the class.
      e.accepts = [s](const PinType& t) {
        // The throwaway instance holds only its creation reference, which is dropped once the
        // answer is known.
        FilterBase* f = Make(*s);
        bool ok = f->Accepts(t);
        f->Release();
        return ok;
      };
    }
    state.classes.push_back(std::move(e));
  }
}

// The graph class gets no acceptance test, so it is never picked to sit between pins.
void InstallDefaultClasses(MediaState& state) {
  ClassEntry graph;
  graph.clsid = CLSID_FilterGraph;
  graph.name = u"Filter Graph";
  graph.create = [] { return CreateFilterGraph(); };
  state.classes.push_back(graph);
  AddFilterClasses(state);
  // The sort is stable and by descending merit, so classes of equal merit keep their table order.
  // The DirectSound renderer (0x800000) is therefore tried before the WaveOut renderer (0x200000).
  std::stable_sort(state.classes.begin(), state.classes.end(),
                   [](const ClassEntry& a, const ClassEntry& b) { return a.merit > b.merit; });
}

}  // namespace plat::media
