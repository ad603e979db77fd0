// The updater's copy of an unpacked update onto an empty card, beside a plain copy of the
// same tree that flushes each file once written and each folder once filled, as a careful
// copier does. The tree is shaped like a large update: 6,003 files in 26,117 folders, the
// application folder and files outside it, most folders holding no file or a few, some in
// deep chains. Prints the median time of each and their ratio at the end.
//
// A copy takes tens of seconds: each repetition is one copy (--benchmark_repetitions=N,
// and --benchmark_enable_random_interleaving=true to take the two in turn). The tree,
// the card and the plain copy lie in a temporary folder below TMPDIR, on the disk to be
// measured; CARD_COPY_BENCH_SCALE=0.1 takes a tenth of the tree, for a quick run or a
// profile.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "copy_worker.h"
#include "desktop/desktop.h"
#include "kernel/device.h"
#include "kernel/text.h"
#include "plain_copy.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6003, kFolders = 26117;
constexpr int kUpper = 6;     // branches start in the upper levels: most files lie 5 to 15 folders deep
constexpr int kDeepest = 32;  // folders below the card's root, so every name stays short of 260 characters

// Short names, unique in the whole tree: "d1a" for a folder, "f2b.dat" for a file.
std::string Name(char kind, size_t index) {
  std::string digits;
  do digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[index % 36]);
  while (index /= 36);
  return kind + digits;
}

struct Tree {
  std::unique_ptr<plat::DeviceScope> device;
  fs::path temp, update, card, copy;  // the update below `temp`, the card and the plain copy beside it
  size_t files = 0, folders = 0, bytes = 0, depths = 0;  // depths: the files' folders above them, summed

  ~Tree() {
    std::error_code ignored;
    if (!temp.empty()) fs::remove_all(temp, ignored);
  }
};
std::unique_ptr<Tree> g_tree;

// The update unpacked: the application folder and a fiftieth of the folders outside it,
// grown as branches from folders of the upper levels picked at random (most short, one in
// forty a deep chain); a file in every folder without a subfolder (the card gets only the
// folders that lead to files), the rest of the files in folders picked at random, three
// in the root. Sizes from 16 bytes to 16 KB, one in 400 up to 1 MB. The same tree every run.
void WriteUpdate(Tree& tree, int files, int folders) {
  std::mt19937 random(20080601);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  struct Folder {
    std::string path;
    int depth;
    bool leaf = true;
  };
  std::vector<Folder> all;
  auto grow = [&](const std::string& top, size_t count) {
    const size_t first = all.size();
    all.push_back({top, 1});
    std::vector<size_t> upper = {first};  // where branches start
    while (all.size() - first < count) {
      size_t at = upper[below(upper.size())];
      size_t length = below(40) == 0 ? 12 + below(20) : 1 + below(8);
      for (; length > 0 && all.size() - first < count && all[at].depth < kDeepest; --length) {
        all[at].leaf = false;
        all.push_back(Folder{all[at].path + "/" + Name('d', all.size()), all[at].depth + 1});
        at = all.size() - 1;
        if (all[at].depth <= kUpper) upper.push_back(at);
      }
    }
  };
  const size_t outside = std::max(1, folders / 50);
  grow(plat::ToUtf8(kApplicationFolder), folders - outside);
  grow("Data", outside);

  std::vector<std::string> names = {"NK.bin", "Boot.bin", "Version.txt"};
  for (const Folder& f : all)
    if (f.leaf) names.push_back(f.path + "/" + Name('f', names.size()));
  while (names.size() < static_cast<size_t>(files))
    names.push_back(all[below(all.size())].path + "/" + Name('f', names.size()));

  for (const Folder& f : all) fs::create_directory(tree.update / f.path);
  static const char* const kExtensions[] = {".dat", ".bmp", ".txt", ".wav", ".ini", ".xml"};
  std::vector<uint32_t> words;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t size = below(400) == 0 ? (256 << 10) + below(768 << 10) : 16u << below(10);
    size += below(size);
    words.resize(size / 4 + 1);
    for (uint32_t& w : words) w = random();
    std::string name = names[i] + (i < 3 ? "" : kExtensions[i % 6]);
    std::ofstream(tree.update / name, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), size);
    tree.bytes += size;
    tree.depths += std::count(name.begin(), name.end(), '/');
  }
  tree.files = names.size();
  tree.folders = all.size();
}

Tree& TheTree() {
  if (g_tree) return *g_tree;
  g_tree = std::make_unique<Tree>();
  Tree& tree = *g_tree;
  double scale = 1;
  if (const char* s = std::getenv("CARD_COPY_BENCH_SCALE")) scale = std::clamp(std::atof(s), 0.001, 1.0);
  std::string pattern = (fs::temp_directory_path() / "card_copy_bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("card_copy_bench: no temporary folder");
    std::exit(1);
  }
  tree.temp = pattern;
  tree.update = tree.temp / "update";
  tree.card = tree.temp / "card";
  tree.copy = tree.temp / "copy";
  for (const fs::path& p : {tree.update, tree.card, tree.copy}) fs::create_directory(p);
  WriteUpdate(tree, static_cast<int>(std::lround(kFiles * scale)), static_cast<int>(std::lround(kFolders * scale)));
  std::printf("tree: %zu files (%.1f MB, %.1f folders deep on average) in %zu folders, below %s\n", tree.files,
              tree.bytes / 1e6, static_cast<double>(tree.depths) / tree.files, tree.folders, tree.temp.c_str());
  plat::DeviceOptions options;  // no device folder: every path goes through the drive table
  options.program = "card_copy_bench";
  tree.device = std::make_unique<plat::DeviceScope>(options);
  plat::desktop::SetDriveOverrides("E:=" + tree.card.string());
  plat::desktop::UseDesktopPaths();
  ::sync();  // the tree on the disk before anything is timed
  return tree;
}

// Empties a folder, its writes on the disk, so that no copy pays for what came before.
void Empty(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
  ::sync();
}

// The files and folders below a folder, as they should be after a copy.
bool Holds(const Tree& tree, const fs::path& folder) {
  size_t files = 0, folders = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) ++(e.is_directory() ? folders : files);
  return files == tree.files && folders == tree.folders;
}

// Seconds of each copy taken, for the ratio at the end.
std::vector<double> g_card, g_plain;

// One copy a time into an emptied folder, timed alone (the emptying and the check after
// it are not); `copy` returns what failed, "" when nothing did.
template <class Copy>
void TimeCopies(benchmark::State& state, const fs::path& into, std::vector<double>& seconds, Copy copy) {
  const Tree& tree = TheTree();
  for (auto _ : state) {
    state.PauseTiming();
    Empty(into);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    std::string failure = copy();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (failure.empty() && !Holds(tree, into)) failure = "the copy does not hold the tree";
    state.ResumeTiming();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    seconds.push_back(took);
  }
  Empty(into);
  state.SetItemsProcessed(state.iterations() * tree.files);
}

void BM_CardCopy(benchmark::State& state) {
  const Tree& tree = TheTree();
  const CString source = CString(plat::desktop::DrivePathOf(tree.update.string()).c_str()) + u"\\";
  TimeCopies(state, tree.card, g_card, [&]() -> std::string {
    CopyOutcome outcome = CopyUnpackedToCard(source, u"E:\\").outcome;
    return outcome == CopyOutcome::kCopied ? "" : "the card copy ended " + plat::ToUtf8(CopyOutcomeName(outcome));
  });
}
BENCHMARK(BM_CardCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_PlainCopy(benchmark::State& state) {
  const Tree& tree = TheTree();
  std::vector<char> buffer(64 * 1024);
  TimeCopies(state, tree.copy, g_plain, [&]() -> std::string {
    return bench::PlainCopy(tree.update.string(), tree.copy.string(), buffer) ? "" : "the plain copy failed";
  });
}
BENCHMARK(BM_PlainCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_card.empty() && !g_plain.empty()) {
    std::printf("card copy:  %.1f s (median of %zu)\n", Median(g_card), g_card.size());
    std::printf("plain copy: %.1f s (median of %zu)\n", Median(g_plain), g_plain.size());
    std::printf("ratio: %.2f (card copy / plain copy)\n", Median(g_card) / Median(g_plain));
  }
  g_tree.reset();  // the temporary folder goes
  return 0;
}
