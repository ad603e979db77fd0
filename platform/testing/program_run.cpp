#include "testing/program_run.h"

#include <png.h>

#include <cstdint>
#include <iterator>

namespace plat::testing {

std::vector<int> Picture::Region(int l, int t, int r, int b) const {
  std::vector<int> out;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) out.push_back(At(x, y).r << 16 | At(x, y).g << 8 | At(x, y).b);
  return out;
}

Picture ReadPng(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < buf.size(); i += 3) p.pixels.push_back({buf[i], buf[i + 1], buf[i + 2]});
  return p;
}

Picture ReadBmp(const std::string& path) {
  Picture p;
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), {});
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return p;
  auto u32 = [&](size_t o) { return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<std::uint32_t>(d[o + 3]) << 24; };
  std::uint32_t off = u32(10);
  int w = static_cast<int>(u32(18)), h = static_cast<int>(u32(22));
  if (d[28] != 24 || w <= 0 || h <= 0) return p;
  size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
  if (off + row * h > d.size()) return p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t i = off + row * (h - 1 - y) + static_cast<size_t>(x) * 3;
      p.pixels[static_cast<size_t>(y) * w + x] = {d[i + 2], d[i + 1], d[i]};
    }
  return p;
}

std::vector<JournalEntry> ProgramRun::Where(const std::string& kind, const std::string& field,
                                            const std::string& value) const {
  std::vector<JournalEntry> out;
  for (const auto& e : journal)
    if (e.kind == kind && (field.empty() || e.Str(field) == value)) out.push_back(e);
  return out;
}

ProgramRun RunProgram(const std::string& program, const std::string& dir, const std::string& seed,
                      const std::string& script, const std::string& options, Clock clock) {
  ProgramRun run;
  run.dir = dir;
  std::filesystem::create_directories(dir + "/device/DataStorage");
  std::ofstream(dir + "/seed.txt") << seed;
  std::ofstream(dir + "/script.txt") << script;
  const std::string time = clock == Clock::Virtual ? " --virtual-time" : "";
  std::string cmd = program + " --device " + dir + "/device" + time + " --seed " + dir + "/seed.txt --journal " +
                    dir + "/journal.jsonl --script " + dir + "/script.txt --shots " + dir + "/shots" +
                    (options.empty() ? "" : " " + options) + " 2>" + dir + "/stderr.txt";
  int status = std::system(cmd.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (std::filesystem::exists(dir + "/journal.jsonl")) run.journal = Journal::ParseFile(dir + "/journal.jsonl");
  return run;
}

}  // namespace plat::testing
