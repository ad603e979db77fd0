// PlaySound: WAV images from resources, device files or memory. The device has no
// loudspeaker here: a sound is journaled, takes its length on the device clock, and its
// PCM can be appended to a WAV file on the host for a person to listen to.
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "user/resource.h"
#include "user/resource_internal.h"

namespace plat::sound {
namespace {

using res::Rd16;
using res::Rd32;

// The parts of a WAV image that playing needs. pcm points into the image, so the image must
// outlive the Wave.
struct Wave {
  BYTE fmt[16];  // the PCM format chunk's first 16 bytes
  // The byte rate from the fmt chunk, used to turn the PCM length into milliseconds.
  DWORD avgBytesPerSec = 0;
  const BYTE* pcm = nullptr;
  size_t pcmSize = 0;
};

// A RIFF/WAVE image: the fmt and data chunks, each checked against the image's end.
bool ParseWave(const BYTE* p, size_t size, Wave& out) {
  // An image needs the 12-byte header: "RIFF", its size, then "WAVE".
  if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
  bool haveFmt = false;
  size_t pos = 12;
  // Walks the chunks after the header. Each chunk needs a whole 8-byte header of id and length.
  while (size - pos >= 8) {
    DWORD len = Rd32(p + pos + 4);
    const BYTE* body = p + pos + 8;
    size_t avail = size - pos - 8;
    if (std::memcmp(p + pos, "fmt ", 4) == 0) {
      // The fmt chunk must hold at least its 16 PCM bytes and lie wholly inside the image.
      if (len < 16 || len > avail) return false;
      std::memcpy(out.fmt, body, 16);
      out.avgBytesPerSec = Rd32(body + 8);
      haveFmt = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      // A data chunk that comes before the fmt chunk is refused.
      if (!haveFmt) return false;
      out.pcm = body;
      out.pcmSize = len > avail ? avail : len;  // a short last chunk plays what is there
      return true;
    }
    if (len > avail) return false;
    // Chunks are padded to an even length. Example: a 15-byte chunk moves pos by 8 + 15 + 1 = 24.
    pos += 8 + len + (len & 1);
    if (pos > size) return false;
  }
  // Running out of chunks before a data chunk is a failure.
  return false;
}

// Reads a whole host file as bytes. It gives false when the file cannot be opened or a read fails.
bool ReadHostFile(const std::string& path, std::vector<BYTE>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Stores v little-endian in 4 bytes.
void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

// The sound state of one device, reached through Get under the kernel lock.
class SoundState {
 public:
  explicit SoundState(Device&) {}
  // The device-clock time in milliseconds when the current sound ends, or 0 after a stop.
  std::uint64_t playingUntil = 0;
  std::string logPath;
  bool logStarted = false;
  BYTE logFmt[16] = {};
  DWORD logDataBytes = 0;

  // The first sound appended writes the 44-byte header with its format. Later sounds must match
  // those 16 format bytes or are skipped. Each append rewrites the RIFF size and the data size.
  void Append(const Wave& w) {
    if (logPath.empty()) return;
    if (!logStarted) {
      std::ofstream out(logPath, std::ios::binary | std::ios::trunc);
      BYTE h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
      std::memcpy(h + 20, w.fmt, 16);
      std::memcpy(h + 36, "data", 4);
      // Before any PCM, the RIFF size is just the 36 header bytes after its first 8, and the data
      // size stays 0.
      PutLe32(h + 4, 36);
      out.write(reinterpret_cast<const char*>(h), sizeof h);
      if (!out) {
        Log("trace", {{"text", "sound log: cannot write " + logPath}});
        // After a failed header write, logging stays off until SetSoundLog is called again.
        logPath.clear();
        return;
      }
      std::memcpy(logFmt, w.fmt, 16);
      logStarted = true;
      logDataBytes = 0;
    }
    if (std::memcmp(logFmt, w.fmt, 16) != 0) {
      Log("trace", {{"text", "sound log: a sound in another format is left out"}});
      return;
    }
    std::fstream f(logPath, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0, std::ios::end);
    f.write(reinterpret_cast<const char*>(w.pcm), static_cast<std::streamsize>(w.pcmSize));
    logDataBytes += static_cast<DWORD>(w.pcmSize);
    BYTE size[4];
    PutLe32(size, 36 + logDataBytes);
    // Offset 4 holds the RIFF size and offset 40 the data size. Example: after two 1,600-byte
    // sounds they are 3,236 and 3,200.
    f.seekp(4);
    f.write(reinterpret_cast<const char*>(size), 4);
    PutLe32(size, logDataBytes);
    f.seekp(40);
    f.write(reinterpret_cast<const char*>(size), 4);
  }
};

// A new path starts a new log: the next sound truncates that file and writes a fresh header. An
// empty path turns logging off.
void SetSoundLog(const std::string& hostPath) {
  auto lock = LockKernel();
  auto& s = CurrentDevice().Get<SoundState>();
  s.logPath = hostPath;
  s.logStarted = false;
}

}  // namespace plat::sound

using plat::sound::SoundState;

BOOL PlaySoundW(LPCWSTR name, HMODULE module, DWORD flags) {
  auto lock = plat::LockKernel();
  auto& state = plat::CurrentDevice().Get<SoundState>();
  // A null name stops playback. Setting playingUntil to 0 lets the next SND_NOSTOP sound play.
  if (!name) {
    state.playingUntil = 0;
    return TRUE;
  }
  std::vector<BYTE> owned;
  const BYTE* image = nullptr;
  size_t imageSize = 0;
  std::string label;
  // SND_RESOURCE is tested for all of its bits, since it contains the SND_MEMORY bit.
  if ((flags & SND_RESOURCE) == SND_RESOURCE) {
    label = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                 : plat::ToUtf8(std::u16string_view(name, wcslen(name)));
    HRSRC r = FindResourceW(module, name, u"WAVE");
    if (r) {
      image = static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
      imageSize = SizeofResource(module, r);
    }
  } else if (flags & SND_MEMORY) {
    label = "(memory)";
    // The image in memory is as long as its RIFF header says.
    auto* p = reinterpret_cast<const BYTE*>(name);
    if (std::memcmp(p, "RIFF", 4) == 0) {
      image = p;
      // The RIFF size plus the 8 bytes of its own id and length field.
      imageSize = static_cast<size_t>(plat::res::Rd32(p + 4)) + 8;
    }
  } else {
    std::u16string n(name, wcslen(name));
    label = plat::ToUtf8(n);
    // An alias is not looked up, so image stays nullptr and the call fails with
    // ERROR_FILE_NOT_FOUND.
    if (!(flags & SND_ALIAS)) {
      std::vector<std::u16string> tries{n};
      // A bare name is tried as given, then in the program folder, then in \Windows.
      if (n.find_first_of(u"\\/") == std::u16string::npos) {
        tries.push_back(plat::CurrentDevice().programFolder() + u"\\" + n);
        tries.push_back(u"\\Windows\\" + n);
      }
      for (const auto& t : tries) {
        auto host = plat::HostPath(t, false);
        if (host && plat::sound::ReadHostFile(*host, owned)) {
          image = owned.data();
          imageSize = owned.size();
          break;
        }
      }
    }
  }
  plat::sound::Wave wave;
  bool ok = image && plat::sound::ParseWave(image, imageSize, wave);
  // With SND_NOSTOP, a sound still playing on the device clock makes this one fail. The error is
  // ERROR_INVALID_DATA, because the image was found.
  if (ok && (flags & SND_NOSTOP) && plat::NowMs() < state.playingUntil) ok = false;
  plat::Log("sound", {{"name", label}, {"flags", static_cast<unsigned>(flags)}, {"ok", ok}});
  if (!ok) {
    SetLastError(image ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  state.Append(wave);
  // Length in ms is the byte count times 1000 over the byte rate. Example: 1,600 bytes at 16,000 a
  // second is 100 ms. A zero byte rate gives 0.
  DWORD ms = wave.avgBytesPerSec
                 ? static_cast<DWORD>(static_cast<std::uint64_t>(wave.pcmSize) * 1000 / wave.avgBytesPerSec)
                 : 0;
  state.playingUntil = plat::NowMs() + ms;
  if (flags & SND_ASYNC) return TRUE;
  // The kernel lock is released before the sleep, so the kernel is not held while the sound plays.
  lock.unlock();
  Sleep(ms);  // a synchronous sound returns when it has played
  return TRUE;
}

BOOL sndPlaySoundW(LPCWSTR name, UINT flags) {
  // The old form's flags are PlaySound's low bits; a name is an alias or a file.
  return PlaySoundW(name, nullptr, flags & (SND_ASYNC | SND_NODEFAULT | SND_MEMORY | SND_LOOP | SND_NOSTOP));
}
