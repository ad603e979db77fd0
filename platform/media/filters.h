// The filters of the layer. They describe the graph (pins, connections, what each
// stream becomes); the graph's backend does the actual decoding and rendering.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/internal.h"

namespace plat::media {

class FilterBase;
class FilterGraphImpl;

class PinImpl final : public IPin {
 public:
  PinImpl(FilterBase& owner, PIN_DIRECTION dir, std::u16string name, PinType type)
      : owner_(owner), dir_(dir), name_(std::move(name)), type_(std::move(type)) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;  // a pin lives as long as its filter
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Connect)(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHOD(Disconnect)() override;
  STDMETHOD(ConnectedTo)(IPin** pin) override;
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* mt) override;
  STDMETHOD(QueryPinInfo)(PIN_INFO* info) override;
  STDMETHOD(QueryDirection)(PIN_DIRECTION* dir) override;
  STDMETHOD(QueryId)(LPWSTR* id) override;

  FilterBase& owner() { return owner_; }
  PIN_DIRECTION dir() const { return dir_; }
  PinImpl* peer() const { return peer_; }
  const std::u16string& name() const { return name_; }
  // The type an output pin offers; a reader's is found when first asked.
  PinType Type();
  // Disconnects both ends whatever the graph's state (the filter is leaving the graph).
  void Unlink();
  bool removed = false;

 private:
  friend class FilterBase;
  FilterBase& owner_;
  PIN_DIRECTION dir_;
  std::u16string name_;
  PinType type_;
  PinImpl* peer_ = nullptr;
};

enum class FilterRole { Source, Transform, AudioRenderer, VideoRenderer };

class FilterBase : public IBaseFilter, public RefCounted {
 public:
  FilterBase(const CLSID& clsid, FilterRole role) : clsid_(clsid), role_(role) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return AddRefImpl(); }
  STDMETHOD_(ULONG, Release)() override { return ReleaseImpl(); }
  STDMETHOD(GetClassID)(CLSID* clsid) override;
  STDMETHOD(Stop)() override { return S_OK; }
  STDMETHOD(Pause)() override { return S_OK; }
  STDMETHOD(Run)(REFERENCE_TIME) override { return S_OK; }
  STDMETHOD(GetState)(DWORD, FILTER_STATE* state) override;
  STDMETHOD(EnumPins)(IEnumPins** out) override;
  STDMETHOD(FindPin)(LPCWSTR id, IPin** out) override;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) override;
  STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHOD(QueryVendorInfo)(LPWSTR* info) override { return E_NOTIMPL; }

  FilterRole role() const { return role_; }
  const std::u16string& name() const { return name_; }
  FilterGraphImpl* graph() const { return graph_; }
  std::vector<PinImpl*> Pins() const;  // current pins, inputs first
  // Input side: whether the filter takes a stream of this type.
  virtual bool Accepts(const PinType& type) const = 0;
  // An input was connected: outputs appear (splitters, decoders). Fails when the
  // upstream data is not what the filter can handle.
  virtual HRESULT OnInputConnected(const PinType& type) { return S_OK; }
  virtual void OnInputDisconnected();
  // The file at the head of the chain this filter is in, if any.
  virtual class ReaderFilter* UpstreamReader();

  FILTER_STATE state = State_Stopped;

 protected:
  PinImpl* AddPin(PIN_DIRECTION dir, std::u16string name, PinType type);
  std::vector<std::unique_ptr<PinImpl>> pins_;

 private:
  CLSID clsid_;
  FilterRole role_;
  std::u16string name_;
  FilterGraphImpl* graph_ = nullptr;
};

class ReaderFilter final : public FilterBase, public IFileSourceFilter {
 public:
  ReaderFilter();
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return AddRefImpl(); }
  STDMETHOD_(ULONG, Release)() override { return ReleaseImpl(); }
  STDMETHOD(Load)(LPCWSTR fileName, const AM_MEDIA_TYPE* mt) override;
  STDMETHOD(GetCurFile)(LPWSTR* fileName, AM_MEDIA_TYPE* mt) override;
  bool Accepts(const PinType&) const override { return false; }
  ReaderFilter* UpstreamReader() override { return this; }

  const std::string& hostPath() const { return host_; }
  const std::u16string& devicePath() const { return device_; }
  std::shared_ptr<const MediaInfo> Info();  // probed on first use

 private:
  std::string host_;
  std::u16string device_;
  std::shared_ptr<const MediaInfo> info_;
};

// Filters that intelligent connect may insert, with their acceptance rules.
void AddFilterClasses(MediaState& state);

}  // namespace plat::media
