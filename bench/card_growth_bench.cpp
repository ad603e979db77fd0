// How the updater's card copy (CopyUnpackedToCard) grows with the number of files, beside a
// plain copy of the same files that flushes each file once written and each folder once
// filled. The update is N small files (200 bytes to 4 KB), at N = 500, 4,000 and 20,000,
// in three shapes: all in one folder of the application folder ({app}\Tiles), as map
// tiles come; spread over eight ({app}\Tiles\L0 to L7); and all in one folder beside it
// (Maps, with the application's program alone in {app}), where every file is an entry of
// the swap of its own. Each run is timed on a card in one of three states:
//   BM_Update        the card holds the old application, an earlier version of the same
//                    files: the new ones are staged, the old ones set aside, then removed.
//   BM_AfterCut      a run was cut by a power failure just after the old application was
//                    set aside: the run undoes it, then copies.
//   BM_UndoCarrying  a run was cut after the new application took its name, before its
//                    commit; the device then wrote N files into its data folder there
//                    ({app}\Cache, marked system): the run undoes the cut update, carrying
//                    those files into the old application, then copies (carrying them on:
//                    it writes 2N files).
//   BM_UndoAlone     the same undo, as a repair alone runs it.
// BM_PlainCopy is the reference. The goal: each within 3 plain copies at every N, and the
// time at 20,000 files within 50 times the time at 500 (linear growth gives 40).
//
// One iteration is one copy; the card's state is made before it, outside the time. The
// cut runs are runs of this program itself (--card-run), cut with the desktop's power
// cut as the card tests cut the copy, so that nothing of them is left in the process
// that is timed. Prints the medians, ratios and growth at the end; the ratio counter
// needs BM_PlainCopy of the same shape to have run before. CARD_GROWTH_BENCH_MAX=4000
// stops at 4,000 files (a number between the sizes is taken as the largest: 1000 runs
// 500 and 1,000). Everything lies in a temporary folder below TMPDIR, on the disk to be
// measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "copy_worker.h"
#include "desktop/desktop.h"
#include "kernel/device.h"
#include "kernel/journal.h"
#include "kernel/text.h"
#include "plain_copy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSizes[] = {500, 4000, 20000};
constexpr int kSmallest = 500;
// Versions of the files' bytes: the update's, the old application's, the device's data.
enum Version : std::uint64_t { kNew = 1, kOld = 2, kDevice = 3 };

const std::string kApp = plat::ToUtf8(kApplicationFolder);
const std::string kAside = kApp + plat::ToUtf8(kAsideSuffix), kStaged = kApp + plat::ToUtf8(kStagedSuffix);
const std::string kCutStatus = std::to_string(plat::desktop::kPowerCutExitStatus);

// An update: `files` files in `folders` folders, in the application folder or beside it.
struct Shape {
  int files, folders;
  bool beside;
  auto Key() const { return std::make_tuple(files, folders, beside); }
  std::string Name() const {
    return std::to_string(folders) + (folders == 1 ? " folder" : " folders") + (beside ? " beside" : "");
  }
};
constexpr Shape kShapes[] = {{0, 1, false}, {0, 8, false}, {0, 1, true}};

Shape ShapeOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0};
}

// The files' paths below `top`, one folder or spread over `folders`.
std::vector<std::string> Layout(const std::string& top, int files, int folders) {
  std::vector<std::string> paths;
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "%05d.dat", i);
    paths.push_back(folders == 1 ? top + "/" + name : top + "/L" + std::to_string(i % folders) + "/" + name);
  }
  return paths;
}

// The update's files below the card's root: the tiles in the application folder, or beside
// it with the application's program alone in it.
std::vector<std::string> Shipped(const Shape& shape) {
  if (!shape.beside) return Layout(kApp + "/Tiles", shape.files, shape.folders);
  std::vector<std::string> paths = Layout("Maps", shape.files, shape.folders);
  paths.push_back(kApp + "/Nav.exe");
  return paths;
}

// What the device wrote into its data folder after the cut, laid out as the tiles; its
// Saved.dat, from before the update, holds the device's first bytes.
std::vector<std::string> DevicesData(const Shape& shape) { return Layout(kApp + "/Cache", shape.files, shape.folders); }

// File `index`'s bytes in a version: 200 bytes to 4 KB, the same every run.
std::string Bytes(std::uint64_t version, size_t index) {
  std::uint64_t state = version * 0x9E3779B97F4A7C15u + index;
  auto next = [&] {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  std::string bytes(200 + next() % 3897, '\0');
  for (size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = next();
    bytes.replace(i, std::min<size_t>(8, bytes.size() - i), reinterpret_cast<const char*>(&word),
                  std::min<size_t>(8, bytes.size() - i));
  }
  return bytes;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files at `paths` below `root`, file i with the bytes `first` + i of `version`.
void WriteFiles(const fs::path& root, const std::vector<std::string>& paths, std::uint64_t version, size_t first = 0) {
  for (size_t i = 0; i < paths.size(); ++i) {
    fs::path path = root / paths[i];
    fs::create_directories(path.parent_path());
    std::string bytes = Bytes(version, first + i);
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
  }
}

// Empties a folder (not flushed: the caller syncs once its whole setup is written).
void Empty(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

struct Bench {
  std::unique_ptr<plat::DeviceScope> device;
  fs::path temp, card, copy;
  std::map<std::tuple<int, int, bool>, fs::path> updates;                // by shape
  std::map<std::tuple<int, int, bool, bool, std::string>, int> changes;  // see ChangeOf

  ~Bench() {
    std::error_code ignored;
    if (!temp.empty()) fs::remove_all(temp, ignored);
  }
};
std::unique_ptr<Bench> g_bench;

Bench& TheBench() {
  if (g_bench) return *g_bench;
  g_bench = std::make_unique<Bench>();
  Bench& bench = *g_bench;
  std::string pattern = (fs::temp_directory_path() / "card_growth_bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("card_growth_bench: no temporary folder");
    std::exit(1);
  }
  bench.temp = pattern;
  bench.card = bench.temp / "card";
  bench.copy = bench.temp / "copy";
  for (const fs::path& p : {bench.card, bench.copy}) fs::create_directory(p);
  std::printf("below %s\n", bench.temp.c_str());
  plat::DeviceOptions options;  // no device folder: every path goes through the drive table
  options.program = "card_growth_bench";
  bench.device = std::make_unique<plat::DeviceScope>(options);
  plat::desktop::SetDriveOverrides("E:=" + bench.card.string());
  plat::desktop::UseDesktopPaths();
  return bench;
}

// The unpacked update of a shape, written once.
const fs::path& UpdateFor(const Shape& shape) {
  Bench& bench = TheBench();
  fs::path& update = bench.updates[shape.Key()];
  if (update.empty()) {
    update = bench.temp / ("update-" + std::to_string(shape.files) + "-" + std::to_string(shape.folders) +
                           (shape.beside ? "-beside" : ""));
    WriteFiles(update, Shipped(shape), kNew);
    ::sync();
  }
  return update;
}

CString Source(const fs::path& update) { return CString(plat::desktop::DrivePathOf(update.string()).c_str()) + u"\\"; }

const CString& CacheOnCard() {
  static const CString cache = CString(u"E:\\") + kApplicationFolder + u"\\Cache";
  return cache;
}

bool MarkedSystem(const CString& path) {
  DWORD marks = GetFileAttributesW(path);
  return marks != INVALID_FILE_ATTRIBUTES && (marks & FILE_ATTRIBUTE_SYSTEM);
}

// The card before the update: the old application (and the files beside it), an earlier
// version of the update's, with the device's data folder, marked system and holding one
// file of the device's, when `device`.
std::string PutOld(const Shape& shape, bool device) {
  Bench& bench = TheBench();
  Empty(bench.card);
  WriteFiles(bench.card, Shipped(shape), kOld);
  if (device) {
    WriteFiles(bench.card, {kApp + "/Cache/Saved.dat"}, kDevice);
    if (!SetFileAttributesW(CacheOnCard(), FILE_ATTRIBUTE_SYSTEM)) return "the device's folder cannot be marked system";
  }
  return "";
}

// One run of the copy in a process of its own (this program with --card-run), its power
// cut before the card's change numbered `change` (0: never); with a journal, the card's
// changes are numbered in it. The exit status, and what it printed in `output`.
int CardRun(int change, const fs::path& update, const std::string& journal, std::string& output) {
  Bench& bench = TheBench();
  const std::string self = fs::read_symlink("/proc/self/exe").string(), out = (bench.temp / "run.txt").string();
  const std::string number = std::to_string(change), from = update.string(), card = bench.card.string();
  std::vector<char*> args = {const_cast<char*>(self.c_str()),
                             const_cast<char*>("--card-run"),
                             const_cast<char*>(number.c_str()),
                             const_cast<char*>(journal.c_str()),
                             const_cast<char*>(from.c_str()),
                             const_cast<char*>(card.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::fflush(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ) == 0 &&
      ::waitpid(pid, &status, 0) == pid)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&actions);
  output = ReadBytes(out);
  return status;
}

// The number of the card change that a whole run from the old card (PutOld) makes with
// `op` on `path` (below the card's root), the last such, read from the run's journal as
// the card tests do; 0 when it makes none. Found once for each shape.
int ChangeOf(const Shape& shape, bool device, const std::string& op, const std::string& path) {
  Bench& bench = TheBench();
  int& change = bench.changes[std::tuple_cat(shape.Key(), std::make_tuple(device, op + " " + path))];
  if (change > 0) return change;
  if (!PutOld(shape, device).empty()) return 0;
  const std::string journal = (bench.temp / "count.jsonl").string();
  fs::remove(journal);
  std::string output;
  if (CardRun(0, UpdateFor(shape), journal, output) != 0) return 0;
  for (auto& e : plat::Journal::ParseFile(journal))
    if (e.kind == "card" && e.Str("op") == op && e.Str("path") == "\\E:\\" + path)
      change = static_cast<int>(e.Int("change"));
  fs::remove(journal);
  return change;
}

// The run cut just before the card change after the one `op` makes on `path`, from the
// old card; "" when it was cut there and its record is still swapping, else what failed.
std::string CutAfter(const Shape& shape, bool device, const std::string& op, const std::string& path) {
  const int change = ChangeOf(shape, device, op, path);
  if (change == 0) return "no run makes the change " + op + " " + path;
  if (std::string failed = PutOld(shape, device); !failed.empty()) return failed;
  std::string output;
  int status = CardRun(change + 1, UpdateFor(shape), "-", output);
  if (status != plat::desktop::kPowerCutExitStatus)
    return "the run to cut ended with " + std::to_string(status) + ", not " + kCutStatus + ": " + output;
  SwapRecord record;
  if (!ParseRecord(ReadBytes(TheBench().card / plat::ToUtf8(kSwapRecord)), record) ||
      record.phase != SwapRecord::Phase::kSwapping)
    return "the cut run's record is not swapping";
  return "";
}

bool IsFolder(const fs::path& path) { return fs::is_directory(path); }

// The card after a run: exactly the update's files (with kOld, the old application's)
// and, with `device`, the device's (the one from before and the N it wrote after the cut)
// in its data folder, still marked system; no other file or folder, no record, nothing
// set aside or staged.
std::string CheckCard(const Shape& shape, bool device, Version software = kNew) {
  const fs::path card = TheBench().card;
  std::map<std::string, std::string> expected;  // below the card's root -> bytes
  std::vector<std::string> shipped = Shipped(shape);
  for (size_t i = 0; i < shipped.size(); ++i) expected[shipped[i]] = Bytes(software, i);
  if (device) {
    if (!MarkedSystem(CacheOnCard())) return "the device's folder is no longer marked system";
    expected[kApp + "/Cache/Saved.dat"] = Bytes(kDevice, 0);
    std::vector<std::string> data = DevicesData(shape);
    for (size_t i = 0; i < data.size(); ++i) expected[data[i]] = Bytes(kDevice, i + 1);
  }
  std::set<std::string> folders;
  for (const auto& [path, bytes] : expected)
    for (fs::path up = fs::path(path).parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up.string());
  size_t found = 0;
  for (const auto& e : fs::recursive_directory_iterator(card)) {
    const std::string path = e.path().lexically_relative(card).string();
    if (e.is_directory()) {
      if (!folders.count(path)) return "the card holds the folder " + path;
      continue;
    }
    auto it = expected.find(path);
    if (it == expected.end()) return "the card holds " + path;
    if (ReadBytes(e.path()) != it->second) return path + " does not hold its bytes";
    ++found;
  }
  if (found != expected.size())
    return "the card holds " + std::to_string(found) + " of its " + std::to_string(expected.size()) + " files";
  return "";
}

// ---- Timing ----------------------------------------------------------------------------------

// Seconds of each copy taken, by scenario and shape, for the ratios at the end.
std::map<std::tuple<std::string, int, int, bool>, std::vector<double>> g_seconds;
const char* const kScenarios[] = {"plain copy", "update", "after a cut", "undo carrying", "the undo alone"};

std::vector<double>& Seconds(const std::string& scenario, const Shape& shape) {
  return g_seconds[std::tuple_cat(std::make_tuple(scenario), shape.Key())];
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One copy an iteration, timed alone: `prepare` (the card's state, or the emptied folder)
// and `check` (what the copy left) are not. Each returns what failed, "" when nothing did;
// so does `copy`.
template <class Prepare, class Copy, class Check>
void TimeCopies(benchmark::State& state, const char* scenario, Prepare prepare, Copy copy, Check check) {
  const Shape shape = ShapeOf(state);
  UpdateFor(shape);
  std::vector<double>& seconds = Seconds(scenario, shape);
  for (auto _ : state) {
    state.PauseTiming();
    std::string failure = prepare(shape);
    ::sync();  // the setup on the disk before the copy is timed
    state.ResumeTiming();
    double took = 0;
    if (failure.empty()) {
      auto start = std::chrono::steady_clock::now();
      failure = copy(shape);
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
      if (failure.empty()) failure = check(shape);
      state.ResumeTiming();
    }
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    seconds.push_back(took);
  }
  state.SetItemsProcessed(state.iterations() * shape.files);
  const std::vector<double>& plain = Seconds(kScenarios[0], shape);
  if (std::string(scenario) != kScenarios[0] && !seconds.empty() && !plain.empty())
    state.counters["ratio"] = Median(seconds) / Median(plain);
}

// The card's copy in this process, its outcome and how it found the card checked: an
// undo must have given the device's data back to the old application, not finished the
// cut update nor kept the data apart.
std::string CardCopy(const Shape& shape, CardRepair expected) {
  CopyResult result = CopyUnpackedToCard(Source(UpdateFor(shape)), u"E:\\");
  if (result.outcome != CopyOutcome::kCopied)
    return "the card copy ended " + plat::ToUtf8(CopyOutcomeName(result.outcome));
  if (result.repair != expected)
    return "the card copy found the card with repair " + std::to_string(static_cast<int>(result.repair)) + ", not " +
           std::to_string(static_cast<int>(expected));
  if (result.finishedForDevicesData || !result.keptApart.empty())
    return "the card copy did not give the device's data back to the old application";
  return "";
}

void BM_PlainCopy(benchmark::State& state) {
  const fs::path copy = TheBench().copy;
  std::vector<char> buffer(64 * 1024);
  TimeCopies(
      state, kScenarios[0],
      [&](const Shape&) {
        Empty(copy);
        return std::string();
      },
      [&](const Shape& shape) -> std::string {
        return bench::PlainCopy(UpdateFor(shape).string(), copy.string(), buffer) ? "" : "the plain copy failed";
      },
      [&](const Shape& shape) -> std::string {
        size_t copied = 0;
        for (const auto& e : fs::recursive_directory_iterator(copy)) copied += e.is_regular_file();
        return copied == Shipped(shape).size() ? "" : "the plain copy does not hold the update";
      });
  Empty(copy);
}

void BM_Update(benchmark::State& state) {
  TimeCopies(
      state, kScenarios[1], [](const Shape& shape) { return PutOld(shape, false); },
      [](const Shape& shape) { return CardCopy(shape, CardRepair::kNone); },
      [](const Shape& shape) { return CheckCard(shape, false); });
  Empty(TheBench().card);
}

// The run cut before the change after the old application was set aside: no application
// at its name, the old one aside and the new one staged beside it; the next run undoes it.
void BM_AfterCut(benchmark::State& state) {
  const fs::path card = TheBench().card;
  TimeCopies(
      state, kScenarios[2],
      [&](const Shape& shape) -> std::string {
        std::string failed = CutAfter(shape, false, "MoveFile", kApp);
        if (failed.empty() && (IsFolder(card / kApp) || !IsFolder(card / kAside) || !IsFolder(card / kStaged)))
          failed = "the cut run did not leave the old application aside and the new one staged";
        return failed;
      },
      [](const Shape& shape) { return CardCopy(shape, CardRepair::kUndone); },
      [](const Shape& shape) { return CheckCard(shape, false); });
  Empty(card);
}

// The run cut before the change after the new application took its name; the device then
// wrote N files into its data folder there (marked system, carried over from the old
// application), laid out as the update's tiles. The next run undoes the cut update,
// carrying them into the old application, and the copy carries them on into the new one:
// it writes the update's N files and copies the device's N. BM_UndoAlone times the undo
// by itself, as a repair alone runs it.
std::string CutWithTheDevicesFiles(const Shape& shape) {
  const fs::path card = TheBench().card;
  std::string failed = CutAfter(shape, true, "MoveFile", kStaged);
  if (!failed.empty()) return failed;
  if (!IsFolder(card / kApp / "Cache") || !IsFolder(card / kAside) || IsFolder(card / kStaged))
    return "the cut run did not leave the new application at its name with the device's folder";
  if (!MarkedSystem(CacheOnCard())) return "the device's folder at the name is not marked system";
  WriteFiles(card, DevicesData(shape), kDevice, 1);
  return "";
}

void BM_UndoCarrying(benchmark::State& state) {
  TimeCopies(
      state, kScenarios[3], CutWithTheDevicesFiles,
      [](const Shape& shape) { return CardCopy(shape, CardRepair::kUndone); },
      [](const Shape& shape) { return CheckCard(shape, true); });
  Empty(TheBench().card);
}

void BM_UndoAlone(benchmark::State& state) {
  TimeCopies(
      state, kScenarios[4], CutWithTheDevicesFiles,
      [](const Shape& shape) -> std::string {
        const CopyResult result = RepairInterruptedCopy(Source(UpdateFor(shape)), u"E:\\");
        if (result.outcome != CopyOutcome::kCopied || result.repair != CardRepair::kUndone)
          return "the repair did not undo the cut update";
        if (result.finishedForDevicesData || !result.keptApart.empty())
          return "the repair did not give the device's data back to the old application";
        return "";
      },
      [](const Shape& shape) { return CheckCard(shape, true, kOld); });
  Empty(TheBench().card);
}

// 500, 4,000 and 20,000 files, or those up to CARD_GROWTH_BENCH_MAX and that number.
std::vector<int> Sizes() {
  int most = kSizes[std::size(kSizes) - 1];
  if (const char* s = std::getenv("CARD_GROWTH_BENCH_MAX")) most = std::max(kSmallest, std::atoi(s));
  std::vector<int> sizes;
  for (int n : kSizes)
    if (n <= most) sizes.push_back(n);
  if (sizes.back() != most && most < kSizes[std::size(kSizes) - 1]) sizes.push_back(most);
  return sizes;
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"files", "folders", "beside"});
  for (int files : Sizes())
    for (const Shape& shape : kShapes) b->Args({files, shape.folders, shape.beside});
}

// The reference first, so that each scenario's ratio finds it.
BENCHMARK(BM_PlainCopy)->Apply(Shapes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->Apply(Shapes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterCut)->Apply(Shapes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoCarrying)->Apply(Shapes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoAlone)->Apply(Shapes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The medians of each scenario at each size, in plain copies, and their growth from the
// smallest size to the largest.
void PrintSummary() {
  const std::vector<int> sizes = Sizes();
  bool any = false;
  for (const auto& [key, seconds] : g_seconds) any = any || !seconds.empty();
  if (!any) return;
  std::printf("\nmedian seconds a copy, and (in brackets) in plain copies of the same files:\n");
  std::printf("%-32s", "");
  for (int n : sizes) std::printf("%19d", n);
  const bool grows = sizes.back() > kSmallest;
  if (grows)
    std::printf("   growth %d to %d (linear: %.0f)", kSmallest, sizes.back(),
                static_cast<double>(sizes.back()) / kSmallest);
  std::printf("\n");
  for (const char* scenario : kScenarios)
    for (Shape shape : kShapes) {
      std::printf("%-32s", (std::string(scenario) + ", " + shape.Name()).c_str());
      std::map<int, double> median;
      for (int n : sizes) {
        shape.files = n;
        const std::vector<double>& seconds = Seconds(scenario, shape);
        const std::vector<double>& plain = Seconds(kScenarios[0], shape);
        if (seconds.empty()) {
          std::printf("%19s", "-");
          continue;
        }
        median[n] = Median(seconds);
        if (scenario != kScenarios[0] && !plain.empty())
          std::printf("%10.3f (%6.2f)", median[n], median[n] / Median(plain));
        else
          std::printf("%19.3f", median[n]);
      }
      if (grows && median.count(kSmallest) && median.count(sizes.back()))
        std::printf("   %.1f", median[sizes.back()] / median[kSmallest]);
      std::printf("\n");
    }
  std::printf("goal: at most 3 plain copies at every size");
  if (grows) std::printf("; growth %d to %d at most %.0f", kSmallest, sizes.back(), 1.25 * sizes.back() / kSmallest);
  std::printf("\n");
}

// --card-run CHANGE JOURNAL UPDATE CARD: the copy from the unpacked UPDATE onto CARD as
// drive E:, as pcupdater_cardcopy runs it, its power cut before change CHANGE (0: never);
// JOURNAL ("-": none) numbers the card's changes. Exit status 0 when copied, 1 when not,
// kPowerCutExitStatus when cut.
int CardRunMain(char** argv) {
  plat::DeviceOptions options;
  options.program = "card_growth_bench";
  if (std::string(argv[3]) != "-") options.journalFile = argv[3];
  plat::DeviceScope scope(options);
  if (!plat::desktop::SetDriveOverrides(std::string("E:=") + argv[5])) return 2;
  plat::desktop::UseDesktopPaths();
  plat::desktop::CutPowerBeforeChange(u"E:\\", std::strtoull(argv[2], nullptr, 10));
  CopyResult result = CopyUnpackedToCard(Source(argv[4]), u"E:\\");
  std::printf("%s\n", plat::ToUtf8(CopyOutcomeName(result.outcome)).c_str());
  return result.outcome == CopyOutcome::kCopied ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--card-run") return CardRunMain(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  g_bench.reset();  // the temporary folder goes
  return 0;
}
