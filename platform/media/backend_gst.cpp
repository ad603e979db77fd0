// The GStreamer backend: one pipeline per graph that really decodes and renders.
//
// GStreamer's threads are not device threads. They reach the device only through
// BackendOwner (which takes the kernel lock); and no code here calls into GStreamer
// while holding the kernel lock, so a streaming thread waiting for that lock can
// never hold up a state change that is waiting for it.
// The layer's own definitions of TRUE and FALSE come before GLib's.
#include "media/internal.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "kernel/debug.h"
#include "kernel/text.h"

namespace plat::media {

namespace {

GstElement* Make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// A bin of elements linked in order with the first one's sink pad as its input.
GstElement* Chain(std::initializer_list<GstElement*> elements) {
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* prev = nullptr;
  for (GstElement* e : elements) {
    if (!e) {
      gst_object_unref(bin);
      return nullptr;
    }
    gst_bin_add(GST_BIN(bin), e);
    if (prev) gst_element_link(prev, e);
    prev = e;
  }
  GstPad* sink = gst_element_get_static_pad(*elements.begin(), "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
  gst_object_unref(sink);
  return bin;
}

// How long a seek waits for the new place's picture.
constexpr GstClockTime kCueBound = 5 * GST_SECOND;

class GstBackend final : public Backend, public Stoppable {
 public:
  GstBackend(BackendOwner& owner, const BackendSource& source) : owner_(owner), source_(source) {}

  ~GstBackend() override {
    StopThreads();
    RemoveLive(this);
    if (pipeline_) gst_object_unref(pipeline_);
  }

  // Ends the streaming threads; after this nothing calls the owner.
  void StopThreads() override {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }

  HRESULT Open() override {
    EnsureGstreamer();
    pipeline_ = gst_pipeline_new(nullptr);
    AddLive(this);
    GstElement* src = Make("filesrc");
    GstElement* dec = Make("decodebin");
    if (!pipeline_ || !src || !dec) return E_FAIL;
    g_object_set(src, "location", source_.host.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline_), src, dec, nullptr);
    gst_element_link(src, dec);
    g_signal_connect(dec, "pad-added", G_CALLBACK(&GstBackend::PadAdded), this);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &GstBackend::BusMessage, this, nullptr);
    gst_object_unref(bus);
    opening_ = true;
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    GstState state = GST_STATE_NULL;
    GstStateChangeReturn ret = gst_element_get_state(pipeline_, &state, nullptr, 10 * GST_SECOND);
    opening_ = false;
    if (ret == GST_STATE_CHANGE_FAILURE || openFailed_) return VFW_E_UNSUPPORTED_STREAM;
    return S_OK;
  }

  HRESULT SetState(FILTER_STATE state) override {
    // Restarting from stopped after the end plays the end again: it completes at once.
    if (eos_ && state_ == State_Stopped && state != State_Stopped) Seek(source_.duration);
    state_ = state;
    GstStateChangeReturn ret =
        gst_element_set_state(pipeline_, state == State_Running ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    return ret == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
  }

  bool Settled(DWORD timeoutMs) override {
    GstClockTime t = timeoutMs == INFINITE ? 10 * GST_SECOND : timeoutMs * GST_MSECOND;
    return gst_element_get_state(pipeline_, nullptr, nullptr, t) != GST_STATE_CHANGE_ASYNC;
  }

  REFERENCE_TIME Position() override {
    if (eos_) return source_.duration;
    gint64 ns = 0;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) && ns >= 0) last_ = ns / 100;
    return last_;
  }

  HRESULT Seek(REFERENCE_TIME position) override {
    eos_ = false;
    last_ = position;
    auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, position * 100)) return E_FAIL;
    // Not playing, the new place's picture is shown before the seek returns, as a
    // paused renderer cues it; a running one shows it in its own time.
    if (state_ != State_Running) gst_element_get_state(pipeline_, nullptr, nullptr, kCueBound);
    return S_OK;
  }

  void SetVolume(LONG hundredthsDb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    gain_ = GainOf(hundredthsDb);
    if (volume_) g_object_set(volume_, "volume", gain_, nullptr);
  }

 private:
  GstElement* AudioSink() {
    const char* env = std::getenv("NAV_AUDIO");
    std::string mode = env ? env : "null";
    if (mode == "device") return Make("autoaudiosink");
    GstElement* clock = Make("fakesink");
    g_object_set(clock, "sync", TRUE, nullptr);
    if (mode.rfind("wav:", 0) != 0) return clock;
    // Clocked by the null sink, and written out for a person to listen to.
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* tee = Make("tee");
    GstElement* q1 = Make("queue");
    GstElement* q2 = Make("queue");
    GstElement* wav = Make("wavenc");
    GstElement* file = Make("filesink");
    g_object_set(file, "location", mode.substr(4).c_str(), nullptr);
    gst_bin_add_many(GST_BIN(bin), tee, q1, clock, q2, wav, file, nullptr);
    gst_element_link_many(tee, q1, clock, nullptr);
    gst_element_link_many(tee, q2, wav, file, nullptr);
    GstPad* sink = gst_element_get_static_pad(tee, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
    gst_object_unref(sink);
    return bin;
  }

  static void PadAdded(GstElement*, GstPad* pad, gpointer self) { static_cast<GstBackend*>(self)->OnPad(pad); }

  void OnPad(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    std::string name = caps && gst_caps_get_size(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    if (caps) gst_caps_unref(caps);
    GstElement* branch = nullptr;
    GstElement* tail = nullptr;  // where an injected error is raised
    std::lock_guard<std::mutex> lock(mutex_);
    if (name.rfind("audio/", 0) == 0 && source_.audioStream >= 0 && !haveAudio_) {
      haveAudio_ = true;
      volume_ = Make("volume");
      g_object_set(volume_, "volume", gain_, nullptr);
      tail = AudioSink();
      branch = Chain({Make("queue"), Make("audioconvert"), Make("audioresample"), volume_, tail});
    } else if (name.rfind("video/", 0) == 0 && source_.videoStream >= 0 && !haveVideo_) {
      haveVideo_ = true;
      GstElement* filter = Make("capsfilter");
      GstCaps* rgb = gst_caps_from_string("video/x-raw,format=RGB16");
      g_object_set(filter, "caps", rgb, nullptr);
      gst_caps_unref(rgb);
      tail = Make("appsink");
      g_object_set(tail, "sync", TRUE, "max-buffers", 2, "drop", TRUE, nullptr);
      GstAppSinkCallbacks callbacks{};
      callbacks.new_preroll = &GstBackend::NewPreroll;
      callbacks.new_sample = &GstBackend::NewSample;
      gst_app_sink_set_callbacks(GST_APP_SINK(tail), &callbacks, this, nullptr);
      branch = Chain({Make("queue"), Make("videoconvert"), filter, tail});
    } else {
      // A stream the graph does not render still has to flow.
      tail = Make("fakesink");
      g_object_set(tail, "sync", TRUE, nullptr);
      branch = tail;
      tail = nullptr;
    }
    if (!branch) return;
    gst_bin_add(GST_BIN(pipeline_), branch);
    gst_element_sync_state_with_parent(branch);
    GstPad* sink = gst_element_get_static_pad(branch, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    if (tail && source_.errorAt >= 0) {
      // At the sink, where buffers arrive as they are played, not as they are decoded.
      GstPad* at = gst_element_get_static_pad(tail, "sink");
      if (at) {
        gst_pad_add_probe(at, GST_PAD_PROBE_TYPE_BUFFER, &GstBackend::Probe, this, nullptr);
        gst_object_unref(at);
      }
    }
  }

  // An injected stream error: raised through the bus as any element error would be.
  static GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    auto* me = static_cast<GstBackend*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    if (static_cast<REFERENCE_TIME>(GST_BUFFER_PTS(buffer) / 100) < me->source_.errorAt) return GST_PAD_PROBE_OK;
    GstElement* parent = gst_pad_get_parent_element(pad);
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "stream error in the file");
    gst_element_post_message(parent, gst_message_new_error(GST_OBJECT(parent), error, "injected"));
    g_error_free(error);
    gst_object_unref(parent);
    return GST_PAD_PROBE_DROP;
  }

  static GstFlowReturn NewPreroll(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_preroll(sink);
    static_cast<GstBackend*>(self)->Show(sample);
    return GST_FLOW_OK;
  }
  static GstFlowReturn NewSample(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    static_cast<GstBackend*>(self)->Show(sample);
    return GST_FLOW_OK;
  }

  void Show(GstSample* sample) {
    if (!sample) return;
    GstVideoInfo vi;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_video_info_from_caps(&vi, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      int w = GST_VIDEO_INFO_WIDTH(&vi), h = GST_VIDEO_INFO_HEIGHT(&vi);
      int stride = GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0);
      // Only a frame the buffer really holds is drawn.
      if (w > 0 && h > 0 && stride >= w * 2 && map.size >= static_cast<gsize>(stride) * (h - 1) + w * 2)
        owner_.OnVideoFrame(map.data, w, h, stride);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }

  static GstBusSyncReply BusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* me = static_cast<GstBackend*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        me->eos_ = true;
        me->owner_.OnBackendEvent(EC_COMPLETE, 0);
        break;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = std::string("media: ") + (error ? error->message : "stream error") + "\n";
        if (error) g_error_free(error);
        OutputDebugStringW(plat::FromUtf8(text).c_str());
        if (me->opening_) {
          me->openFailed_ = true;
        } else {
          me->owner_.OnBackendEvent(EC_ERRORABORT, E_FAIL);
        }
        break;
      }
      default:
        break;
    }
    return GST_BUS_DROP;
  }

  BackendOwner& owner_;
  BackendSource source_;
  GstElement* pipeline_ = nullptr;
  std::mutex mutex_;  // pad set-up against volume changes
  GstElement* volume_ = nullptr;
  double gain_ = 1.0;
  bool haveAudio_ = false, haveVideo_ = false;
  std::atomic<bool> eos_{false};
  std::atomic<bool> opening_{false};
  std::atomic<bool> openFailed_{false};
  REFERENCE_TIME last_ = 0;
  FILTER_STATE state_ = State_Stopped;
};

}  // namespace

std::unique_ptr<Backend> MakeGstBackend(BackendOwner& owner, const BackendSource& source) {
  return std::make_unique<GstBackend>(owner, source);
}

}  // namespace plat::media
