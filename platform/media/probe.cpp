// What a media file holds, read once with GStreamer's discoverer.
// The layer's own definitions of TRUE and FALSE come before GLib's.
#include "media/internal.h"

#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "kernel/errors.h"
#include "kernel/journal.h"
#include "kernel/sched.h"

namespace plat::media {

// Runs gst_init at most once per process, even with concurrent callers, and sets the registry path
// first because gst_init reads GST_REGISTRY when it starts.
void EnsureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Under the test runner the plug-in registry belongs to the build tree, not to the
    // user's cache (the test media were generated with the same one).
    const char* output = std::getenv("NAV_TEST_OUTPUT");
    // Only when GST_REGISTRY is unset and NAV_TEST_OUTPUT is non-empty. For example, an output of
    // "/b/out" gives "/b/out/../gst-registry.bin". The 0 overwrite flag keeps any value already
    // set.
    if (!std::getenv("GST_REGISTRY") && output && *output)
      setenv("GST_REGISTRY", (std::string(output) + "/../gst-registry.bin").c_str(), 0);
    gst_init(nullptr, nullptr);
  });
}

namespace {

// The media type of the first structure, or "" when the caps are null or empty, which ContainerOf
// treats as having no container.
std::string CapsName(const GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) == 0) return "";
  return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

// Yields 0 when the caps are null or empty or the field is absent, because gst_structure_get_int
// leaves v untouched when it fails.
int IntField(const GstCaps* caps, const char* field) {
  int v = 0;
  if (caps && gst_caps_get_size(caps) > 0) gst_structure_get_int(gst_caps_get_structure(caps, 0), field, &v);
  return v;
}

std::string AudioCodec(const GstCaps* caps) {
  std::string name = CapsName(caps);
  // An mpegversion of 1 means mp3. Any other value, including a missing field read as 0, is
  // reported as aac.
  if (name == "audio/mpeg") return IntField(caps, "mpegversion") == 1 ? "mp3" : "aac";
  if (name == "audio/x-wma") return "wma";
  if (name == "audio/x-raw") return "pcm";
  // Unrecognised caps pass through as their media type name, so the codec string is empty only
  // when the caps were.
  return name;
}

std::string VideoCodec(const GstCaps* caps) {
  std::string name = CapsName(caps);
  if (name == "video/x-wmv") return "wmv";
  if (name == "image/jpeg") return "mjpeg";
  // video/mpeg with any version other than 4 falls through and is returned as "video/mpeg".
  if (name == "video/mpeg" && IntField(caps, "mpegversion") == 4) return "mpeg4";
  if (name == "video/x-msmpeg") return "msmpeg4";
  if (name == "video/x-h264") return "h264";
  if (name == "video/x-raw") return "raw";
  return name;
}

std::string ContainerOf(const std::string& caps, const MediaInfo& info) {
  if (caps == "video/quicktime" || caps == "audio/x-m4a" || caps == "video/x-m4v") return "mp4";
  if (caps == "video/x-msvideo") return "avi";
  if (caps == "video/x-ms-asf") return "asf";
  if (caps == "audio/x-wav") return "wav";
  // containerCaps is empty whenever the top-level stream was not container info, as it is for a
  // bare stream.
  if (caps.empty() || caps == "application/x-id3" || caps == "application/x-apetag") {
    // An elementary audio stream, perhaps behind a tag.
    if (info.streams.size() == 1 && !info.streams[0].video) {
      if (info.streams[0].codec == "mp3") return "mpa";
      if (info.streams[0].codec == "aac") return "adts";
    }
  }
  // An empty result makes Discover report VFW_E_UNSUPPORTED_STREAM.
  return "";
}

// Only error is set; the other fields keep MediaInfo's defaults.
std::shared_ptr<MediaInfo> Failure(HRESULT hr) {
  auto info = std::make_shared<MediaInfo>();
  info->error = hr;
  return info;
}

// Plays the file as fast as it decodes and reads where it ended; -1 on failure.
REFERENCE_TIME Measure(const std::string& host) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) return -1;
  gchar* uri = gst_filename_to_uri(host.c_str(), nullptr);
  GstElement* audio = gst_element_factory_make("fakesink", nullptr);
  GstElement* video = gst_element_factory_make("fakesink", nullptr);
  // With sync off, the sinks do not wait for the clock, so the file decodes as fast as the machine
  // allows.
  g_object_set(audio, "sync", FALSE, nullptr);
  g_object_set(video, "sync", FALSE, nullptr);
  g_object_set(playbin, "uri", uri, "audio-sink", audio, "video-sink", video, nullptr);
  g_free(uri);
  REFERENCE_TIME result = -1;
  if (gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    GstBus* bus = gst_element_get_bus(playbin);
    // Waits at most 60 s. A timeout leaves msg null, and the result stays -1.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
      gint64 duration = -1, position = -1;
      gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration);
      gst_element_query_position(playbin, GST_FORMAT_TIME, &position);
      // Takes the larger value because either query can fail and leave -1. Nanoseconds divided by
      // 100 give 100-ns units: 2,000,000,000 ns becomes 20,000,000.
      gint64 end = std::max(duration, position);
      if (end > 0) result = end / 100;
    }
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
  }
  // Runs whether or not PLAYING was reached; unreffing the playbin also drops the fakesinks it
  // holds.
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  return result;
}

std::shared_ptr<MediaInfo> Discover(const std::string& host) {
  EnsureGstreamer();
  GError* error = nullptr;
  // Each discovery may take up to 10 seconds.
  GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
  if (!discoverer) {
    if (error) g_error_free(error);
    return Failure(E_FAIL);
  }
  gchar* uri = gst_filename_to_uri(host.c_str(), nullptr);
  // A failed URI conversion is handled like a failed discovery.
  GstDiscovererInfo* found = uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
  g_free(uri);
  std::shared_ptr<MediaInfo> info;
  if (!found || gst_discoverer_info_get_result(found) != GST_DISCOVERER_OK) {
    // Damaged, unknown or cut off: no filter of the device would take it.
    info = Failure(VFW_E_UNSUPPORTED_STREAM);
  } else {
    info = std::make_shared<MediaInfo>();
    GstClockTime d = gst_discoverer_info_get_duration(found);
    // Converts nanoseconds to 100-ns units. An invalid time becomes -1, so that the Measure
    // fallback below applies.
    info->duration = GST_CLOCK_TIME_IS_VALID(d) ? static_cast<REFERENCE_TIME>(d / 100) : -1;
    GList* streams = gst_discoverer_info_get_stream_list(found);
    for (GList* l = streams; l; l = l->next) {
      auto* s = static_cast<GstDiscovererStreamInfo*>(l->data);
      // This caps reference is released after the branches. Streams that are neither audio nor
      // video are skipped.
      GstCaps* caps = gst_discoverer_stream_info_get_caps(s);
      if (GST_IS_DISCOVERER_AUDIO_INFO(s)) {
        // Audio entries carry the video flag false and a size of 0 by 0.
        info->streams.push_back({false, AudioCodec(caps), 0, 0});
      } else if (GST_IS_DISCOVERER_VIDEO_INFO(s)) {
        auto* v = GST_DISCOVERER_VIDEO_INFO(s);
        info->streams.push_back({true, VideoCodec(caps), static_cast<int>(gst_discoverer_video_info_get_width(v)),
                                 static_cast<int>(gst_discoverer_video_info_get_height(v))});
      }
      if (caps) gst_caps_unref(caps);
    }
    gst_discoverer_stream_info_list_free(streams);
    GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(found);
    std::string containerCaps;
    // Only muxed files have container info at the top; for a bare stream, containerCaps stays
    // empty.
    if (top && GST_IS_DISCOVERER_CONTAINER_INFO(top)) {
      GstCaps* caps = gst_discoverer_stream_info_get_caps(top);
      containerCaps = CapsName(caps);
      if (caps) gst_caps_unref(caps);
    }
    if (top) gst_discoverer_stream_info_unref(top);
    info->container = ContainerOf(containerCaps, *info);
    // The discoverer's duration is an estimate made while it prerolls; on a busy machine
    // it may not have one yet. Reading the whole file at full speed always gives it.
    if (!info->streams.empty() && info->duration <= 0) info->duration = Measure(host);
    // No streams or no duration make the file invalid. Otherwise, an unknown container makes it
    // unsupported. Otherwise, error keeps its default.
    if (info->streams.empty() || info->duration <= 0)
      info->error = VFW_E_INVALID_FILE_FORMAT;
    else if (info->container.empty())
      info->error = VFW_E_UNSUPPORTED_STREAM;
  }
  if (found) gst_discoverer_info_unref(found);
  if (error) g_error_free(error);
  g_object_unref(discoverer);
  return info;
}

// Decodes to RGB16 and takes the preroll buffer. Any failure returns a Frame with its default size
// and no pixels.
std::shared_ptr<Frame> GrabFirstFrame(const std::string& host) {
  auto frame = std::make_shared<Frame>();
  GError* error = nullptr;
  // Escapes quotes and backslashes so that the path survives inside the quoted location in the
  // pipeline text.
  gchar* location = g_strescape(host.c_str(), nullptr);
  std::string description = std::string("filesrc location=\"") + location +
                            "\" ! decodebin ! videoconvert ! video/x-raw,format=RGB16 ! appsink name=sink";
  g_free(location);
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // A pipeline may come back together with a non-fatal error. It is still used whenever it is
  // non-null.
  if (error) g_error_free(error);
  if (!pipeline) return frame;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  // PAUSED makes the appsink preroll one buffer, which try_pull_preroll waits up to 10 s for.
  GstSample* sample = sink ? gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND) : nullptr;
  if (sample) {
    GstVideoInfo vi;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_video_info_from_caps(&vi, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      int w = GST_VIDEO_INFO_WIDTH(&vi), h = GST_VIDEO_INFO_HEIGHT(&vi);
      int stride = GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0);
      // RGB16 is 2 bytes per pixel, and rows may be padded beyond w*2. The buffer must hold h-1
      // strides plus one unpadded row: w=320, h=240, stride=640 needs 640*239+640 = 153600 bytes.
      if (w > 0 && h > 0 && stride >= w * 2 && map.size >= static_cast<gsize>(stride) * (h - 1) + w * 2) {
        frame->width = w;
        frame->height = h;
        frame->pixels.resize(static_cast<size_t>(w) * h);
        // Copies row by row, dropping the padding, so that pixels holds w pixels per row back to
        // back.
        for (int y = 0; y < h; ++y)
          std::memcpy(&frame->pixels[static_cast<size_t>(y) * w], map.data + static_cast<size_t>(y) * stride, w * 2);
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  if (sink) gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return frame;
}

// One cache per device. A single mutex guards both maps, and the shared const results are handed
// to every caller of the same key.
struct ProbeCache {
  explicit ProbeCache(Device&) {}
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const MediaInfo>> entries;
  std::map<std::string, std::shared_ptr<const Frame>> frames;
};

}  // namespace

namespace {
// The cache key: a file changed in place is read again.
bool FileKey(const std::string& host, std::string* key) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return false;
  *key = host + "\n" + std::to_string(st.st_size) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
  return true;
}
}  // namespace

std::shared_ptr<const Frame> FirstFrame(const std::string& host) {
  std::string key;
  // A file that cannot be stat'ed yields an empty frame, which is not cached.
  if (!FileKey(host, &key)) return std::make_shared<Frame>();
  auto& cache = CurrentDevice().Get<ProbeCache>();
  {
    // The lock is dropped before decoding so that a slow grab does not block other lookups. Two
    // threads may then decode the same key, and the later assignment wins.
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.frames.find(key);
    if (it != cache.frames.end()) return it->second;
  }
  std::shared_ptr<const Frame> frame = GrabFirstFrame(host);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.frames[key] = frame;
  return frame;
}

std::shared_ptr<const MediaInfo> Probe(const std::string& host) {
  std::string key;
  // A missing file is not cached. Failed discoveries of existing files are cached like successes.
  if (!FileKey(host, &key)) return Failure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  auto& cache = CurrentDevice().Get<ProbeCache>();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return it->second;
  }
  std::shared_ptr<const MediaInfo> info = Discover(host);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entries[key] = info;
  return info;
}

}  // namespace plat::media

// Leak checking in sanitizer builds: GLib and GStreamer keep process-lifetime
// allocations (type system, registry, thread pools) that they never free, and a
// GLib frame ends the fast stack unwinder, so their leaks cannot be told apart by
// stack. The SRT library that a GStreamer plugin loads keeps one of its own the same
// way. Leaks of the layer's own objects are still reported.
extern "C" const char* __lsan_default_suppressions() {
  // Newline-separated patterns, each suppressing leak reports whose stack passes through the named
  // shared library.
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\nleak:libsrt-gnutls.so\n";
}
