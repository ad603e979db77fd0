// The undo of a card update against a model of the card that stands apart from the
// updater (card_undo_oracle.h). Random old applications (folders nested several deep,
// some marked system at different depths, below unmarked ones and below a folder the
// update ships as a file) and random updates (files into the device's folders and new
// folders below them, a file where the old application had a folder and the other way
// round, at any depth), a power cut or one failing call at a random change of the copy;
// then the device acting at the name as it uses the card, each act logged (writing,
// rewriting and removing files, a file of the update's too, making, removing, marking and
// unmarking folders, a file over a folder and a folder over a file, a folder where the old
// application has a file, spelled in another case too, names like those of data kept
// apart, a link out of the application folder); then repairs, each of them maybe cut or
// failing once, with the device acting between them on whichever application the last
// run left at the name, as that run's journal tells; then the last repair and a clean
// copy. Old cards hold data an earlier undo kept apart, and names that merely hold its
// suffix; a story that keeps data apart may go on with the same update cut again and the
// device's folder at the same place. What each card must hold is computed from what was
// drawn and what the device did, by the rule in card_undo_oracle.h: never from what the
// updater left, never by its walk. Boxes and traces must say what the card holds and name
// only what their own run kept apart, no entry ever holds neither copy, the clean copy
// ends exactly new beside the device's folders, and no run is trapped.
//
// Every build runs a few seeds; CARD_UNDO_SEEDS=N runs seeds 1 to N, CARD_UNDO_SEED=S
// seed S alone, to replay a failure, with the card's listing after each run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card_test_support.h"
#include "card_undo_oracle.h"
#include "desktop/desktop.h"
#include "kernel/journal.h"

namespace {

using namespace card_test;
using namespace card_oracle;
using card_oracle::Entry;
using card_oracle::File;
using card_oracle::Folder;
using card_oracle::Listing;

// ---- The card itself ------------------------------------------------------------------------

constexpr char kMarks[] = "user.nav.attributes";

void SetMark(const std::string& folder, bool marked) {
  ASSERT_EQ(::setxattr(folder.c_str(), kMarks, marked ? "4" : "0", 1, 0), 0) << folder;
}

// The card as it is: a link as itself, never what it names.
Tree ReadCard(const std::string& root) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = e.path().lexically_relative(root).string();
    if (e.is_symlink()) {
      t[path] = Link(fs::read_symlink(e.path()).string());
      continue;
    }
    if (!e.is_directory()) {
      t[path] = File(ReadBytes(e.path().string()));
      continue;
    }
    char marks[16] = {};
    const bool marked = ::getxattr(e.path().c_str(), kMarks, marks, sizeof marks - 1) > 0 && (std::atoi(marks) & 4);
    t[path] = Folder(marked);
  }
  return t;
}

void PutCard(const std::string& root, const Tree& t) {
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [path, e] : t) {
    if (e.link) {
      fs::create_symlink(e.bytes, root + "/" + path);
    } else if (!e.folder) {
      PutFile(root + "/" + path, e.bytes);
    } else {
      fs::create_directories(root + "/" + path);
      if (e.marked) SetMark(root + "/" + path, true);
    }
  }
}

// The files of the card by what they are, not by what they hold: a file moved stays itself.
std::map<std::string, ino_t> Identities(const std::string& root) {
  std::map<std::string, ino_t> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (!e.is_symlink() && e.is_regular_file() && ::lstat(e.path().c_str(), &st) == 0)
      out[e.path().lexically_relative(root).string()] = st.st_ino;
  }
  return out;
}

// Every entry of the card, folders and links too, by what it is: a move keeps it.
std::map<std::string, ino_t, CaseLess> Entries(const std::string& root) {
  std::map<std::string, ino_t, CaseLess> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0) out[e.path().lexically_relative(root).string()] = st.st_ino;
  }
  return out;
}

std::string OnCard(std::string path) {  // as a box names it
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The same path with the case of its last name turned: the card takes it for the same name.
std::string Flipped(std::string path) {
  for (size_t i = path.rfind('/') + 1; i < path.size(); ++i)
    path[i] = std::isupper(static_cast<unsigned char>(path[i])) ? static_cast<char>(std::tolower(path[i]))
                                                                 : static_cast<char>(std::toupper(path[i]));
  return path;
}

const char kApartSuffix[] = ".pcupdater-device";

// Whether the card's name `name` is the device's `of`, or that name kept apart: with the
// suffix, then nothing or " 2", " 3", ...
bool NamedAs(const std::string& name, const std::string& of) {
  const std::string apart = of + kApartSuffix;
  if (Same(name, of) || Same(name, apart)) return true;
  if (name.size() < apart.size() + 2 || !Same(name.substr(0, apart.size()), apart) || name[apart.size()] != ' ')
    return false;
  return std::all_of(name.begin() + static_cast<long>(apart.size()) + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// ---- What a seed draws ----------------------------------------------------------------------

struct Rng {
  std::mt19937 gen;
  int Below(size_t n) { return static_cast<int>(gen() % n); }  // the same on every library
  bool Chance(int percent) { return Below(100) < percent; }
  template <class C>
  typename C::value_type Pick(const C& c) {
    return *std::next(c.begin(), Below(c.size()));
  }
};

// An old application up to four folders deep, some marked system (below unmarked ones and
// below marked ones too), a folder of music beside it in the card's root, and an update
// with files of every kind the copy treats apart.
Scenario Draw(Rng& rng) {
  Scenario s;
  Tree& o = s.old;
  o = {{"Keep.txt", File("mine")},       {"NK.bin", File("old image")}, {"Music", Folder()},
       {"Music/song.mp3", File("song")}, {kApp, Folder()},              {kApp + "/Old.exe", File("old")}};
  const std::vector<std::string> stems = {"Maps", "Cache", "Skins", "Logs", "Voices"};
  std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
    for (int files = rng.Below(3); files > 0; --files) {
      const std::string file = folder + "/" + s.Name("old") + ".dat";
      o[file] = File(s.Name("old "));
    }
    for (int folders = depth < 4 ? rng.Below(3) : 0; folders > 0; --folders) {
      const std::string sub = folder + "/" + s.Name(rng.Pick(stems));
      o[sub] = Folder(rng.Chance(30));
      grow(sub, depth + 1);
    }
  };
  grow(kApp, 0);
  if (TopmostMarked(o).empty()) {
    const std::string cache = kApp + "/" + s.Name("Cache");
    o[cache] = Folder(true);
    const std::string tile = cache + "/" + s.Name("tile") + ".dat";
    o[tile] = File(s.Name("old "));
  }
  // What an earlier undo kept apart beside an old entry of the other kind, marked as the
  // device marks its folders or not; a file whose name merely holds that suffix.
  if (rng.Chance(30)) {
    const Paths marked = TopmostMarked(o);
    std::vector<std::string> files, folders;
    for (const auto& [path, e] : o)
      if (Below(path, kApp) && !InAny(path, marked)) (e.folder ? folders : files).push_back(path);
    if (!files.empty() && (folders.empty() || rng.Chance(70))) {
      const std::string apart = rng.Pick(files) + kApartSuffix;
      o[apart] = Folder(rng.Chance(60));
      const std::string route = apart + "/" + s.Name("route") + ".gpx";
      o[route] = File(s.Name("kept earlier "));
    } else if (!folders.empty()) {
      const std::string apart = rng.Pick(folders) + kApartSuffix;
      o[apart] = File(s.Name("kept earlier "));
    }
  }
  if (rng.Chance(15)) {
    const std::string readme = kApp + "/" + s.Name("Readme") + kApartSuffix + ".txt";
    o[readme] = File(s.Name("old "));
  }
  const Paths kept = TopmostMarked(o);
  std::vector<std::string> oldFolders, oldFiles;  // outside the kept folders
  for (const auto& [path, e] : o)
    if (Below(path, kApp) && !InAny(path, kept)) (e.folder ? oldFolders : oldFiles).push_back(path);

  Update& u = s.update;
  auto add = [&](const std::string& path) { u[path] = s.Name("new "); };
  u["NK.bin"] = "new image";
  if (rng.Chance(50)) u["Data/Road.dat"] = "roads";
  u[kApp + "/Nav.exe"] = "new program";
  // A file where the old application had a folder: nothing else of the update goes there
  // or below it. Now and then one that holds a kept folder, which the update then drops.
  if (!oldFolders.empty() && rng.Chance(30)) {
    std::vector<std::string> plain, holding;
    for (const std::string& f : oldFolders)
      (std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return Below(k, f); }) ? holding : plain)
          .push_back(f);
    const bool overKept = !holding.empty() && (plain.empty() || rng.Chance(25));
    const std::string fileOverFolder = overKept ? rng.Pick(holding) : plain.empty() ? "" : rng.Pick(plain);
    if (!fileOverFolder.empty()) {
      add(fileOverFolder);
      for (auto* list : {&oldFolders, &oldFiles})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const std::string& p) { return AtOrBelow(p, fileOverFolder); }),
                    list->end());
    }
  }
  // A folder where the old application had a file.
  std::string folderOverFile;
  if (!oldFiles.empty() && rng.Chance(25)) {
    folderOverFile = rng.Pick(oldFiles);
    const std::string spelled = rng.Chance(30) ? Flipped(folderOverFile) : folderOverFile;
    add(spelled + "/" + s.Name("new") + ".dat");
  }
  for (const std::string& k : kept) {
    if (u.count(Parent(k)) || std::any_of(u.begin(), u.end(), [&](const auto& e) { return Below(k, e.first); }))
      continue;  // dropped by a file of the update above it
    std::vector<std::string> in, files;
    for (const auto& [path, e] : o)
      if (AtOrBelow(path, k)) (e.folder ? in : files).push_back(path);
    if (rng.Chance(60)) add(rng.Pick(in) + "/" + s.Name("new") + ".dat");
    if (!files.empty() && rng.Chance(50)) add(rng.Pick(files));  // in place of the old one's
    if (rng.Chance(40)) {
      std::string sub = rng.Pick(in) + "/" + s.Name("Sub");
      if (rng.Chance(30)) sub += "/" + s.Name("Deep");
      add(sub + "/" + s.Name("new") + ".dat");
    }
    // Inside the device's folder, a file over one of its folders and a folder over one of
    // its files, at any depth.
    std::vector<std::string> below(in.begin() + 1, in.end());
    if (!below.empty() && rng.Chance(20)) {
      const std::string over = rng.Pick(below);
      if (std::none_of(u.begin(), u.end(), [&](const auto& e) { return Below(e.first, over); })) add(over);
    }
    if (!files.empty() && rng.Chance(20)) {
      const std::string over = rng.Pick(files);
      if (!u.count(over)) add(over + "/" + s.Name("new") + ".dat");
    }
  }
  // Elsewhere: into a folder outside the kept ones (the parent of one too), into a new
  // folder, and in place of a file.
  if (!oldFolders.empty() && rng.Chance(50)) add(rng.Pick(oldFolders) + "/" + s.Name("new") + ".dat");
  if (rng.Chance(40)) {
    const std::string skins = kApp + "/" + s.Name("Skins");
    add(skins + "/" + s.Name("new") + ".bmp");
  }
  if (!oldFiles.empty() && rng.Chance(30)) {
    const std::string replaced = rng.Pick(oldFiles);
    if (!Same(replaced, folderOverFile)) add(rng.Chance(30) ? Flipped(replaced) : replaced);
  }
  // No update file below another: the archive could not hold both.
  for (auto e = u.begin(); e != u.end();)
    e = std::any_of(u.begin(), u.end(), [&](const auto& f) { return Below(e->first, f.first); }) ? u.erase(e)
                                                                                                  : std::next(e);
  Derive(s);
  return s;
}

// ---- One story of a card ------------------------------------------------------------------

enum class Fault {
  kNone,          // the copy runs as it will
  kCut,           // the power fails before the change
  kFail,          // the change fails once, the run going on
  kFullAtCommit,  // the card is full when the commit mark is written, and the change of
                  // the undo that follows fails once
};
enum class Repair { kAlone, kOnAFullCard, kWithTheCopy };

const char kNothingChanged[] = "\n\nNothing on the SD card was changed.";
const char kNewBesideOld[] =
    "The new software is on the SD card, but the old software could not be removed from beside it";
const char kUndoStopped[] = "The copy could not be undone: ";
const char kUndoneBox[] = "it was undone: the card has the software it had before that copy.";
const char kCompletedBox[] = "it was completed: the card has the new software.";
const char kUndoneTrace[] = "an interrupted update was undone first";
const char kCompletedTrace[] = "an interrupted update was completed first";

struct Changes {
  int total = 0, swapMark = 0, named = 0, commit = 0;
};
// The changes a fault comes at, a story each; for kFullAtCommit with the room the card has.
struct Points {
  std::vector<int> at;
  size_t room = 0;
};

// The changes a run made to the card before its fault at change `at` (all of them with
// none), as its journal names them: each change's operation and the entry it was made on.
using RunChanges = std::vector<std::pair<std::string, std::string>>;
RunChanges ChangesBefore(const std::string& journal, int at) {
  RunChanges made;
  for (auto& e : plat::Journal::ParseFile(journal))
    if (e.kind == "card" && (at <= 0 || e.Int("change") < at)) made.emplace_back(e.Str("op"), e.Str("path"));
  return made;
}
// How often the run made `op` on `path` (below the card's root).
int Did(const RunChanges& made, const std::string& op, const std::string& path) {
  return static_cast<int>(std::count(made.begin(), made.end(), std::pair(op, "\\E:\\" + OnCard(path))));
}

// What the device does at the name between two runs, on the card, each act logged as it
// acts and told.
class Device {
 public:
  Device(const std::string& root, Log& log, std::string& told) : root_(root), log_(log), told_(told) {}

  void Write(const std::string& path, const std::string& bytes) {
    PutFile(root_ + "/" + path, bytes);
    Logged({Act::kWrite, path, bytes, false}, "writes " + path + "=" + bytes);
  }
  void RemoveFile(const std::string& path) {
    fs::remove(root_ + "/" + path);
    Logged({Act::kRemoveFile, path, "", false}, "removes " + path);
  }
  void MakeFolder(const std::string& path, bool marked) {
    fs::create_directory(root_ + "/" + path);
    if (marked) SetMark(root_ + "/" + path, true);
    Logged({Act::kMakeFolder, path, "", marked},
           std::string("makes ") + (marked ? "the marked folder " : "the folder ") + path);
  }
  void RemoveFolder(const std::string& path) {
    fs::remove_all(root_ + "/" + path);
    Logged({Act::kRemoveFolder, path, "", false}, "removes the folder " + path);
  }
  void Mark(const std::string& path, bool on) {
    SetMark(root_ + "/" + path, on);
    Logged({Act::kMark, path, "", on}, std::string(on ? "marks " : "takes the mark off ") + path);
  }
  // A link at the name to a place of the card outside the application folder.
  void MakeLink(const std::string& path, const std::string& target) {
    fs::create_symlink(target, root_ + "/" + path);
    Logged({Act::kLink, path, target, false}, "makes the link " + path + " -> " + target);
  }

 private:
  void Logged(const Act& act, const std::string& what) {
    log_.push_back(act);
    told_ += "the device " + what + "\n";
  }
  std::string root_;
  Log& log_;
  std::string& told_;
};

// Whether a folder of the application holds a path the update ships.
bool HoldsShipped(const Scenario& s, const std::string& folder) {
  return std::any_of(s.shipped.begin(), s.shipped.end(), [&](const std::string& f) { return Below(f, folder); });
}

// One card through its story, each run checked against the model as it ends; what went
// wrong is gathered with the story told so far, so that one report replays it.
class Story {
 public:
  Story(const Card& card, Scenario s, const std::string& title)
      : card_(card),
        s_(std::move(s)),
        update_(card.OtherUpdate({s_.update.begin(), s_.update.end()})),
        told_(title + "\n"),
        base_(s_.old) {
    told_ += "the old card:\n" + Listing(s_.old) + "the update:\n";
    for (const auto& [path, bytes] : s_.update) told_ += "  " + path + "=" + bytes + "\n";
    if (!s_.shadowed.empty()) Saw("a kept folder below a file of the update");
    for (const auto& [path, e] : s_.old)
      if (path.find(kApartSuffix) != std::string::npos) {
        Saw("the old card holds a name with the suffix of data kept apart");
        break;
      }
    for (const std::string& p : s_.shipped)
      if (InAny(p, s_.kept) && IsFolder(s_.old, p)) Saw("a file of the update over a folder in a kept one");
    for (const std::string& p : s_.shippedUp)
      if (InAny(p, s_.kept) && s_.old.count(p) && !s_.old.at(p).folder)
        Saw("a folder of the update over a file in a kept one");
  }
  Scenario& scenario() { return s_; }
  Device& device() { return device_; }
  // What the story went through, for the tally of what the seeds cover.
  void Saw(const std::string& what) { seen_.insert(what); }
  const std::set<std::string>& seen() const { return seen_; }
  const Log& log() const { return log_; }

  // The changes a run of the copy makes to the old card, numbered as a fault names them.
  Changes Count(const std::string& env = "") {
    PutCard(card_.Root(), s_.old);
    const std::string journal = card_.Dir() + "/count.jsonl";
    fs::remove(journal);
    card_.Copy(env + Card::CutAt(0), "--journal " + journal + " --unpacked " + update_);
    Changes c;
    int records = 0;
    for (auto& e : plat::Journal::ParseFile(journal)) {
      if (e.kind != "card") continue;
      c.total = static_cast<int>(e.Int("change"));
      if (e.Str("op") == "MoveFile" && e.Str("path") == "\\E:\\" + kApp + ".pcupdater-new") c.named = c.total;
      if (e.Str("op") == "WriteFile" && e.Str("path") == "\\E:\\.pcupdater-swap") {
        if (++records == 2) c.swapMark = c.total;
        if (records == 3) c.commit = c.total;
      }
    }
    return c;
  }

  // The changes of the run's own undo once its commit mark finds the card full: the room
  // the copy has before that mark (all it wrote so far), and the changes from it on.
  Points UndoChanges() {
    const Changes c = Count();
    PutCard(card_.Root(), s_.old);
    card_.Copy(Card::CutAt(c.commit), "--unpacked " + update_);
    Points undo;
    for (const auto& [path, e] : ReadCard(card_.Root())) undo.room += e.bytes.size();
    for (const auto& [path, e] : s_.old) undo.room -= e.bytes.size();
    const int end = Count("DESKTOP_WRITE_LIMIT=E:=" + std::to_string(undo.room) + " ").total;
    for (int at = c.commit + 1; at <= end; ++at) undo.at.push_back(at);
    return undo;
  }

  // The copy with its fault, on the old card. True when it leaves the card to a repair.
  bool Start(Fault fault, int at, size_t room = 0) {
    PutCard(card_.Root(), s_.old);
    oldFiles_ = Identities(card_.Root());
    after_ = base_ = s_.old;
    settledAt_ = 0;
    std::string env = fault == Fault::kNone  ? Card::CutAt(0)
                      : fault == Fault::kCut ? Card::CutAt(at)
                                             : FailAt(at);
    if (fault == Fault::kFullAtCommit) env = "DESKTOP_WRITE_LIMIT=E:=" + std::to_string(room) + " " + env;
    int changes = 0;
    const Outcome first = Run(env, "--unpacked " + update_, &changes);
    ExpectKeptApartByThisRun(Card::Traced(RunJournal()), first);
    const Tree forward = Forward(s_.old, s_.update);
    if (first.status == plat::desktop::kPowerCutExitStatus) return AfterCut(ChangesBefore(RunJournal(), at));
    if (first.status == 0) {
      ExpectCard(Exactly(forward), "a copy that ran to its end");
      after_ = forward;
    } else if (fault == Fault::kNone) {
      ExpectRefused(first, changes);
    } else if (first.output.find(kNothingChanged) != std::string::npos) {
      ExpectCard(Exactly(s_.old), "after \"Nothing on the SD card was changed\"");
      std::map<std::string, ino_t> kept;
      for (const auto& [path, identity] : oldFiles_)
        if (InAny(path, s_.kept)) kept[path] = identity;
      ExpectSameFiles(kept, "after \"Nothing on the SD card was changed\"");
    } else if (first.output.find(kNewBesideOld) != std::string::npos) {
      Tree card = ReadCard(card_.Root());
      Expect(card.count(".pcupdater-swap"), "the record that names the old copies beside the new software");
      for (auto e = card.begin(); e != card.end();)
        e = e->first.find(".pcupdater-old") != std::string::npos || e->first == ".pcupdater-swap" ? card.erase(e)
                                                                                                  : std::next(e);
      Expect(card == forward, "beside the old copies, exactly the new software:\n" + Differences(card, Exactly(forward)));
      committed_ = atName_ = holdsNew_ = true;
      return true;
    } else if (first.output.find(kUndoStopped) != std::string::npos) {
      ExpectClaims(first.output, "this copy");
    } else {
      Problem("a box that claims neither the old card nor the new one");
    }
    return false;
  }

  // The device may act when the application at the name holds software to run.
  bool DeviceMayAct() const {
    const Tree card = ReadCard(card_.Root());
    const Paths df = DeviceFolders(s_, log_);
    return IsFolder(card, kApp) && std::any_of(card.begin(), card.end(), [&](const auto& e) {
             return !e.second.folder && !e.second.link && Below(e.first, kApp) && !InAny(e.first, df);
           });
  }

  // The device's marked folder where the old application has a file that is not at the
  // name: at `place` when it can, else at one drawn. False when there is none.
  bool DeviceOverAnOldFile(Rng& rng, const std::string& place) {
    const Tree card = ReadCard(card_.Root());
    std::vector<std::string> free;
    for (const auto& [path, e] : s_.old)
      if (Below(path, kApp) && !e.folder && !e.link && !card.count(path) && IsFolder(card, Parent(path)) &&
          !s_.shipped.count(path) && !s_.shippedUp.count(path))
        free.push_back(path);
    if (free.empty()) return false;
    const auto at = std::find_if(free.begin(), free.end(), [&](const std::string& p) { return Same(p, place); });
    const std::string over = at != free.end() ? *at : rng.Pick(free);
    if (at != free.end()) Saw("the device's folder again where an undo kept data apart");
    FolderOver(rng, card, over);
    return true;
  }
  const Tree& after() const { return after_; }
  const Paths& keptPlaces() const { return keptPlaces_; }

  // A few acts of the device at the name, as it uses its folders. `first`: right after
  // the copy's cut, when the model knows what the name holds; between two repairs the
  // device keeps to what is its own for sure.
  void DeviceActs(Rng& rng, bool first) {
    if (settledAt_ > 0) Saw("the device acts on the old application an undo gave back");
    for (int steps = 1 + rng.Below(4); steps > 0; --steps) DeviceAct(rng, first);
  }

  // The card changes the repair would make, run on a copy of the card.
  std::vector<plat::JournalEntry> RepairOnACopy() {
    const std::string shadow = card_.Dir() + "/shadow";
    fs::remove_all(shadow);
    Card copy(shadow);
    EXPECT_EQ(std::system(("cp -a " + card_.Root() + " " + copy.Root()).c_str()), 0);
    const std::string journal = shadow + "/count.jsonl";
    copy.Copy(Card::CutAt(0), "--journal " + journal + " --repair " + update_);
    std::vector<plat::JournalEntry> changes;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card") changes.push_back(e);
    return changes;
  }
  int RepairChanges() {
    const auto changes = RepairOnACopy();
    return changes.empty() ? 0 : static_cast<int>(changes.back().Int("change"));
  }
  // The change of the repair that makes `op` on `path` (below the card's root), the first
  // such; 0 when it makes none.
  int RepairChangeOf(const std::string& op, const std::string& path) {
    for (auto& e : RepairOnACopy())
      if (e.Str("op") == op && e.Str("path") == "\\E:\\" + OnCard(path)) return static_cast<int>(e.Int("change"));
    return 0;
  }

  // The repair alone with a fault at its change `at`: cut or failing once. True when it
  // stopped, and the card waits for the next repair.
  bool RepairInterrupted(Fault fault, int at) {
    Expectation();
    hadRecord_ = fs::exists(card_.Root() + "/.pcupdater-swap");
    const std::string journal = card_.Dir() + "/repair.jsonl";
    fs::remove(journal);
    const Outcome stopped = Run(fault == Fault::kCut ? Card::CutAt(at) : FailAt(at),
                                "--journal " + journal + " --repair " + update_);
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card" && e.Int("change") == at)
        told_ += std::string("  the change ") + (fault == Fault::kCut ? "cut before: " : "that failed: ") +
                 e.Str("op") + " " + e.Str("path") + "\n";
    const std::string traced = Card::Traced(journal);
    ExpectKeptApartByThisRun(traced, stopped);
    if (stopped.status == 0) {
      After(Repair::kAlone, stopped, traced);
      return false;
    }
    traces_ += traced;
    StoppedAt(ChangesBefore(journal, at));
    Saw(stopped_ ? "two repairs or more stopped" : fault == Fault::kCut ? "a repair cut" : "a repair failing once");
    stopped_ = true;
    tookSteps_ = tookSteps_ || at > 1;  // a repair stopped at its first change changed nothing
    if (stopped.status != plat::desktop::kPowerCutExitStatus) ExpectClaims(stopped.output, "that copy");
    return true;
  }
  bool RepairFailingAt(int at) { return RepairInterrupted(Fault::kFail, at); }

  void RepairAs(Repair how) {
    Expectation();
    hadRecord_ = fs::exists(card_.Root() + "/.pcupdater-swap");
    const std::string journal = card_.Dir() + "/repair.jsonl";
    fs::remove(journal);
    const std::string traced = "--journal " + journal + " ";
    const Outcome run = how == Repair::kAlone         ? Run("", traced + "--repair " + update_)
                        : how == Repair::kOnAFullCard ? Run("DESKTOP_WRITE_LIMIT=E:=0 ", "--unpacked " + update_)
                                                      : Run("", traced + "--unpacked " + update_);
    if (how != Repair::kOnAFullCard) ExpectKeptApartByThisRun(Card::Traced(journal), run);
    After(how, run, how == Repair::kOnAFullCard ? run.output : Card::Traced(journal));
  }

  // A clean copy after it all: exactly the forward copy of the card as it was left, or,
  // where the device keeps a folder below a path the update ships as a file, the copy
  // refused before the card is touched with a box that names that folder.
  void CleanCopy() {
    int changes = 0;
    const Outcome clean = Run(Card::CutAt(0), "--unpacked " + update_, &changes);
    if (clean.status == 0) {
      ExpectCard(Exactly(Forward(after_, s_.update)), "after the clean copy");
    } else {
      ExpectRefused(clean, changes);
    }
  }

  void Expect(bool ok, const std::string& what) {
    if (!ok) Problem(what);
  }
  void ExpectHolds(const std::string& line) {
    const std::string listing = Listing(ReadCard(card_.Root()));
    Expect(listing.find("  " + line + "\n") != std::string::npos, "the card lacks " + line);
  }
  void ExpectHoldsNot(const std::string& path) {
    Expect(!ReadCard(card_.Root()).count(path), "the card still holds " + path);
  }
  const std::string& lastOutput() const { return last_; }

  // The story with what went wrong, or "" when nothing did.
  std::string Verdict() const { return problems_.empty() ? "" : told_ + "WHAT WENT WRONG:\n" + problems_; }

 private:
  Outcome Run(const std::string& env, const std::string& args, int* changes = nullptr) {
    std::string extra;
    const std::string journal = card_.Dir() + "/run.jsonl";
    if (changes) {
      fs::remove(journal);
      extra = "--journal " + journal + " ";
    }
    before_ = Entries(card_.Root());
    const Outcome o = card_.Copy(env, extra + args);
    if (changes) {
      *changes = 0;
      for (auto& e : plat::Journal::ParseFile(journal))
        if (e.kind == "card") ++*changes;
    }
    std::string output = o.output.substr(0, 3000);
    for (size_t at = output.find('\n'); at != std::string::npos; at = output.find('\n', at + 3))
      output.replace(at, 1, "\n  ");
    std::string shown = args;  // without the folders of this card
    for (const std::string& folder : {update_, card_.Dir() + "/"})
      for (size_t at = shown.find(folder); at != std::string::npos; at = shown.find(folder))
        shown.replace(at, folder.size(), folder == update_ ? "UPDATE" : "");
    told_ += "run: " + env + shown + " -> exit " + std::to_string(o.status) + "\n  " + output + "\n";
    last_ = o.output;
    if (std::getenv("CARD_UNDO_SEED")) told_ += Listing(ReadCard(card_.Root()));  // a replay tells all
    ExpectBothCopiesNeverGone();
    return o;
  }
  void Problem(const std::string& what) { problems_ += "- " + what + "\n"; }
  std::string Against(const Model& model) const { return Differences(ReadCard(card_.Root()), model); }
  void ExpectCard(const Model& model, const std::string& when) {
    const std::string differences = Against(model);
    if (!differences.empty()) problems_ += "- " + when + ":\n" + differences;
  }
  void ExpectSameFiles(const std::map<std::string, ino_t>& expected, const std::string& when) {
    const auto now = Identities(card_.Root());
    for (const auto& [path, identity] : expected)
      if (now.count(path) && now.at(path) != identity)
        problems_ += "- " + when + ": " + path + " is a copy made anew, not the file it was\n";
  }

  // A copy that failed: only a refusal before the card is touched, with a box that names
  // a folder of the device's below a path the update ships as a file, and only where
  // there is one; the card as it was.
  void ExpectRefused(const Outcome& run, int changes) {
    bool named = false;
    for (const std::string& k : s_.shadowed) named = named || run.output.find(OnCard(k) + "\"") != std::string::npos;
    Expect(!s_.shadowed.empty() && named && changes == 0,
           "a copy with nothing in its way fails (" + std::to_string(changes) +
               " changes to the card); only a folder of the device's below a file of the update may refuse it, "
               "untouched, with a box that names it");
    ExpectCard(Exactly(after_), "after a copy that was refused");
  }

  // No entry of the update holds neither its old copy nor its new one, wherever it is.
  void ExpectBothCopiesNeverGone() {
    const Tree card = ReadCard(card_.Root());
    auto any = [&](const std::string& path, const std::string& bytes) {
      return Holds(card, path, bytes) || Holds(card, path + ".pcupdater-old", bytes) ||
             Holds(card, path + ".pcupdater-new", bytes);
    };
    for (const auto& [path, bytes] : s_.update) {
      if (AtOrBelow(path, kApp) || !s_.old.count(path) || s_.old.at(path).folder) continue;
      Expect(any(path, bytes) || any(path, s_.old.at(path).bytes), path + " holds neither copy, nor is one beside it");
    }
    bool software = false;
    for (const auto& [path, bytes] : s_.update)
      if (Below(path, kApp))
        software = software || Holds(card, path, bytes) || Holds(card, kStaged + path.substr(kApp.size()), bytes);
    for (const auto& [path, e] : s_.old)
      if (Below(path, kApp) && !e.folder && !e.link && !InAny(path, s_.kept))
        software = software || Holds(card, path, e.bytes) || Holds(card, kAside + path.substr(kApp.size()), e.bytes);
    Expect(software, "the application holds neither software, nor is one beside it");
  }

  // How far the cut copy got, and the application at the name as the device finds it.
  // Told by the changes the copy made before its cut, as its journal names them: its
  // record written, then marked for the swap and for the commit; the old application set
  // aside, then the new one given the name.
  bool AfterCut(const RunChanges& made) {
    const int records = Did(made, "WriteFile", ".pcupdater-swap");
    holdsNew_ = Did(made, "MoveFile", kStaged) > 0;
    atName_ = holdsNew_ || Did(made, "MoveFile", kApp) == 0;
    committed_ = records >= 3;
    static const char* const kPhases[] = {"no record", "staging", "swapping", "committed"};
    told_ += std::string("after the cut: ") + kPhases[std::min(records, 3)] + ", at the name " +
             (!atName_    ? "nothing"
              : holdsNew_ ? "the new application"
                          : "the old application") +
             "\n";
    if (atName_) {
      Model app;
      for (const auto& [path, e] : holdsNew_ ? Forward(s_.old, s_.update) : s_.old)
        if (AtOrBelow(path, kApp)) app.tree[path] = e;
      Tree card;
      for (const auto& [path, e] : ReadCard(card_.Root()))
        if (AtOrBelow(path, kApp)) card[path] = e;
      const std::string differences = Differences(card, app);
      if (!differences.empty()) problems_ += "- the application at the name after the cut:\n" + differences;
    }
    return true;
  }

  // What the next repair may leave, by the rule: the update finished once committed or
  // where the device's data cannot go back beside the old application, else undone. After
  // a repair that changed the card and stopped midway, one that may have taken a step of the
  // undo that cannot be taken back (a new copy gone), or may have noted that the update goes
  // on, the rule allows both where the story cannot tell them apart.
  struct Allowed {
    std::vector<std::pair<std::string, Model>> models;  // "undone" or "completed", and the card
    bool keptAside = false;  // an undo that keeps the device's data it cannot put back elsewhere
    Model undo;
  };
  Allowed Expectation() {
    Allowed a;
    if (!holdsNew_ && !committed_) {  // the old application at the name: what the device did is done to it
      a.models = {{"undone", Exactly(OnTheOld())}};
      return a;
    }
    if (committed_) {
      a.models = {{"completed", Finish(s_, log_)}};
      return a;
    }
    a.undo = Undo(s_, log_);
    const bool conflict = !a.undo.conflicts.empty();
    if (conflict) a.models = {{"completed", Finish(s_, log_)}};
    if (!conflict) a.models = {{"undone", a.undo}};
    if (tookSteps_ && conflict) a.keptAside = true;
    if (tookSteps_ && !conflict && finishSeen_) a.models.push_back({"completed", Finish(s_, log_)});
    if (conflict && !noted_) {
      std::string where;
      for (const std::string& p : a.undo.conflicts) where += " " + p;
      told_ += "the model: the device's data cannot go back beside the old application at" + where + "\n";
    }
    if (conflict) Saw(stopped_ ? "the device's data in the way after a repair stopped" : "the device's data in the way");
    noted_ = noted_ || conflict;
    finishSeen_ = finishSeen_ || conflict;
    return a;
  }

  void After(Repair how, const Outcome& run, const std::string& said) {
    const Allowed allowed = Expectation();
    if (how == Repair::kOnAFullCard) {
      Expect(run.status == 1 && run.output.find("There is not enough room") != std::string::npos,
             "the run on a full card does not stop for room");
    } else {
      Expect(run.status == 0, "the repair fails");
    }
    const Tree card = ReadCard(card_.Root());
    std::string way, differences;
    std::vector<std::string> ways;  // with the copy after it, the ways it cannot tell apart
    Tree repaired;
    for (const auto& [name, model] : allowed.models) {
      if (how != Repair::kWithTheCopy) {
        const std::string d = Differences(card, model);
        if (d.empty()) {
          way = name;
          repaired = Chosen(model, card);
          break;
        }
        differences += "  as " + name + ":\n" + d;
        continue;
      }
      // The copy after it shows the repair's choices only in part: each way of taking them.
      std::string d;
      for (const Tree& choice : Choices(model, card)) {
        d = Differences(card, Exactly(Forward(choice, s_.update)));
        if (d.empty()) {
          if (way.empty()) repaired = choice;
          if (way.empty()) way = name;
          ways.push_back(name);
          break;
        }
      }
      if (d.empty()) continue;
      differences += "  as " + name + ", then the copy:\n" + d;
    }
    if (way.empty() && allowed.keptAside) {
      Model undone = allowed.undo;
      if (how == Repair::kWithTheCopy) {
        // The copy after it: over the old application as the rule has it, the old entries
        // back where the device's data could not go, and what was kept apart.
        Tree base;
        for (const auto& [path, e] : undone.tree)
          if (!InAny(path, undone.conflicts)) base[path] = e;
        for (const auto& [path, e] : s_.old)
          if (InAny(path, undone.conflicts) && !base.count(path)) base[path] = e;
        undone.tree = Forward(base, s_.update);
      }
      const std::string d = KeptAside(undone, card, traces_ + said, how == Repair::kWithTheCopy);
      if (d.empty()) {
        way = "undone";
        repaired = card;
        keptPlaces_.insert(undone.conflicts.begin(), undone.conflicts.end());
        Saw("the device's data kept apart");
      }
      differences += "  as undone with the device's data kept where the box says:\n" + d;
    }
    if (way.empty()) {
      problems_ += "- after the repair" + std::string(how == Repair::kWithTheCopy ? " and the copy" : "") +
                   ", the card is none the rule allows:\n" + differences + "  the card then:\n" + Listing(card);
      repaired = allowed.models.front().second.tree;
    }
    if (how != Repair::kOnAFullCard) told_ += "  its trace: " + said + "\n";
    told_ += "the repair left the card " + (way.empty() ? std::string("as no model says") : way) + "\n";
    if (!way.empty()) Saw("a repair " + way + (stopped_ ? " after one stopped" : ""));
    if (ways.empty() && !way.empty()) ways.push_back(way);
    if (!said.empty() && !way.empty()) {
      // The way the repair says it went, of those the card allows.
      for (const std::string& w : ways)
        if (said.find(w == "undone" ? kUndoneTrace : kCompletedTrace) != std::string::npos) way = w;
      const bool back = way == "undone";
      const bool record = hadRecord_;
      const bool undone = said.find(back ? kUndoneBox : kCompletedBox) != std::string::npos ||
                          said.find(back ? kUndoneTrace : kCompletedTrace) != std::string::npos;
      const bool untouched =
          !record && (said.find(kNothingChanged) != std::string::npos || said.find("interrupted") == std::string::npos);
      Expect(undone || untouched,
             std::string("the repair does not say the update was ") + (back ? "undone" : "completed") + ":\n" + said);
    }
    after_ = how == Repair::kWithTheCopy ? card : repaired;
    traces_.clear();
    if (way != "undone" || how == Repair::kWithTheCopy || !holdsNew_) return;
    // The device's files are moved, never copied anew: one it did not touch is the very
    // file the old application had.
    std::map<std::string, ino_t> expected;
    Paths written;
    for (const Act& a : log_)
      if (a.kind == Act::kWrite || a.kind == Act::kRemoveFile) written.insert(a.path);
    for (const auto& [file, e] : allowed.undo.devices)
      if (!written.count(file) && oldFiles_.count(file)) expected[file] = oldFiles_.at(file);
    ExpectSameFiles(expected, "after the undo");
  }

  // The card a model allows that this card is: its choices taken as the card took them.
  static Tree Chosen(const Model& model, const Tree& card) {
    Tree out = model.tree;
    for (const auto& [path, options] : model.either) {
      out.erase(path);
      if (card.count(path) &&
          std::find(options.begin(), options.end(), std::optional<Entry>(card.at(path))) != options.end())
        out[path] = card.at(path);
    }
    return out;
  }

  static std::vector<Tree> Choices(const Model& model, const Tree& card) {
    std::vector<Tree> out = {Chosen(model, card)};
    for (size_t option = 0; option < 3; ++option) {
      Tree t = model.tree;
      for (const auto& [path, options] : model.either) {
        t.erase(path);
        const auto& o = options[std::min(option, options.size() - 1)];
        if (o) t[path] = *o;
      }
      out.push_back(t);
    }
    return out;
  }

  // An undo that had to keep the device's data it could not put back: every entry of the
  // undo but those as the rule says, no file of the update's at the name, each of the
  // device's files that could not go back still on the card, in a place the text names.
  std::string KeptAside(const Model& undo, const Tree& card, const std::string& said, bool copied) const {
    std::string out;
    for (const auto& [path, e] : undo.tree) {
      if (InAny(path, undo.conflicts)) continue;
      if (!card.count(path) || !(card.at(path) == e || (e.folder && card.at(path).folder)))
        out += "  in the model, not on the card: " + Line(path, e) + "\n";
    }
    // Nothing else at all but below a place the text names.
    for (const auto& [path, e] : card) {
      if (undo.tree.count(path) || InAny(path, undo.conflicts)) continue;
      bool named = false;
      for (std::string up = path; Below(up, kApp) && !named; up = Parent(up))
        named = said.find(OnCard(up)) != std::string::npos;
      if (!named) out += "  on the card, not in the model: " + Line(path, e) + "\n";
    }
    for (const auto& [path, bytes] : s_.update)
      if (!copied && Holds(card, path, bytes) && !(s_.old.count(path) && s_.old.at(path).bytes == bytes))
        out += "  the update's " + path + " is still at its name\n";
    for (const auto& [path, e] : undo.devices) {
      if (!InAny(path, undo.conflicts)) continue;
      bool kept = false;
      for (const auto& [at, is] : card)
        if (!is.folder && !is.link && is.bytes == e.bytes &&
            NamedAs(fs::path(at).filename().string(), fs::path(path).filename().string())) {
          bool named = false;
          for (std::string up = Parent(at); Below(up, kApp) && !named; up = Parent(up))
            named = said.find(OnCard(up)) != std::string::npos;
          kept = kept || named;
        }
      if (!kept) out += "  the device's " + Line(path, e) + " is nowhere the text names\n";
    }
    return out;
  }

  // A new file of the device's, its bytes named after its path, as a seed replays them.
  void WriteNew(const std::string& path) {
    const std::string bytes = s_.Name("device ");
    device_.Write(path, bytes);
  }
  // The device's marked folder with a file in it where the old application has an entry
  // that is not at the name, now and then spelled in another case, below its folder as
  // the card spells it.
  void FolderOver(Rng& rng, const Tree& card, const std::string& over) {
    const bool flip = rng.Chance(40);
    const auto parent = card.find(Parent(over));
    const std::string name = over.substr(over.rfind('/'));
    const std::string path = (parent == card.end() ? Parent(over) : parent->first) + (flip ? Flipped(name) : name);
    if (flip) Saw("the device's folder spelled other than the old application's entry");
    device_.MakeFolder(path, true);
    WriteNew(path + "/" + s_.Name("Mine") + ".dat");
  }

  // A few acts of the device: see DeviceActs.
  void DeviceAct(Rng& rng, bool first) {
    const Tree card = ReadCard(card_.Root());
    const Paths df = DeviceFolders(s_, log_);
    Paths made, wrote;  // by the device, as it left them
    for (const Act& a : log_) {
      if (a.kind == Act::kMakeFolder) made.insert(a.path);
      if (a.kind == Act::kWrite) wrote.insert(a.path);
    }
    auto mine = [&](const std::string& p) {  // the device's for sure, wherever the name is in the story
      return InAny(p, s_.kept) || wrote.count(p) || InAny(p, made);
    };
    std::vector<std::string> inside, files, brought, unmarked = {kApp}, removable, overFolder, marked, oldFree;
    for (const auto& [path, e] : card) {
      if (!Below(path, kApp) || e.link) continue;
      const bool in = InAny(path, df);
      if (!e.folder) {
        if (in && !s_.shipped.count(path) && mine(path)) files.push_back(path);
        if (in && s_.shipped.count(path) && first && holdsNew_ && !committed_) brought.push_back(path);
        continue;
      }
      if (in) inside.push_back(path);
      if (!e.marked) unmarked.push_back(path);
      const bool whole = !HoldsShipped(s_, path) && mine(path);
      if (in && !df.count(path) && whole) overFolder.push_back(path);
      if ((in && !df.count(path) && whole) || (s_.kept.count(path) && (first || whole))) removable.push_back(path);
      if (e.marked && (s_.kept.count(path) || MarksByDevice(log_).count(path))) marked.push_back(path);
    }
    for (const auto& [path, e] : s_.old)
      if (Below(path, kApp) && !InAny(path, s_.kept) && !s_.shipped.count(path) && !s_.shippedUp.count(path) &&
          !card.count(path) && IsFolder(card, Parent(path)))
        oldFree.push_back(path);
    static const char* const kActs[] = {"writes a new file",
                                        "writes a new file",
                                        "rewrites a file of its own",
                                        "removes a file of its own",
                                        "makes a folder",
                                        "makes a marked folder",
                                        "removes a folder",
                                        "marks a folder",
                                        "takes a mark off",
                                        "puts a file over a folder of its own",
                                        "puts a folder over a file of its own",
                                        "rewrites a file of the update's",
                                        "puts its folder where the old application has a file",
                                        "makes a link out of the application folder",
                                        "names its own entry like one kept apart"};
    const size_t acted = log_.size();
    // The acts that put the device's data in the update's way drawn more often.
    static const int kDrawn[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 11, 12, 12, 14};
    const int act = kDrawn[rng.Below(std::size(kDrawn))];
    switch (act) {
      case 0:
      case 1:
        if (!inside.empty()) WriteNew(rng.Pick(inside) + "/" + s_.Name("dev") + ".dat");
        break;
      case 2:
        if (!files.empty()) device_.Write(rng.Pick(files), s_.Name("changed "));
        break;
      case 3:
        if (!files.empty()) device_.RemoveFile(rng.Pick(files));
        break;
      case 4:
        if (!inside.empty()) device_.MakeFolder(rng.Pick(inside) + "/" + s_.Name("Dev"), false);
        break;
      case 5: {
        const std::string folder = rng.Pick(unmarked) + "/" + s_.Name("Sys");
        device_.MakeFolder(folder, true);
        if (rng.Chance(50)) WriteNew(folder + "/" + s_.Name("dev") + ".dat");
        break;
      }
      case 6:
        if (!removable.empty()) device_.RemoveFolder(rng.Pick(removable));
        break;
      case 7:
        if (unmarked.size() > 1) device_.Mark(unmarked[1 + rng.Below(unmarked.size() - 1)], true);
        break;
      case 8:
        if (!marked.empty()) device_.Mark(rng.Pick(marked), false);
        break;
      case 9:  // a file over a folder of its own
        if (!overFolder.empty()) {
          const std::string over = rng.Pick(overFolder);
          device_.RemoveFolder(over);
          device_.Write(over, s_.Name("device "));
        }
        break;
      case 10:  // a folder over a file of its own
        if (!files.empty()) {
          const std::string over = rng.Pick(files);
          device_.RemoveFile(over);
          device_.MakeFolder(over, false);
          WriteNew(over + "/" + s_.Name("dev") + ".dat");
        }
        break;
      case 11:  // a file of the update's rewritten
        if (!brought.empty()) device_.Write(rng.Pick(brought), s_.Name("changed "));
        break;
      case 12:  // its folder where the old application has a file, its name spelled as it likes
        if (!oldFree.empty()) FolderOver(rng, card, rng.Pick(oldFree));
        break;
      case 13:  // a link out of the application folder, while the name is known to hold the new one
        if (first && card.count("Music")) device_.MakeLink(kApp + "/" + s_.Name("Link"), "../Music");
        break;
      case 14:  // a name of its own like one an undo keeps apart
        if (!inside.empty()) {
          const std::string in = rng.Pick(inside);
          const int how = rng.Below(3);
          const std::string name = in + "/" + s_.Name("Dev") + kApartSuffix + (how == 2 ? ".txt" : "");
          if (how == 1) device_.MakeFolder(name, false);
          WriteNew(how == 1 ? name + "/" + s_.Name("dev") + ".dat" : name);
        }
        break;
    }
    if (log_.size() != acted) Saw(std::string("the device ") + kActs[act] + (first ? "" : " between two repairs"));
  }

  // What a box that says an undo or a repair stopped claims, against the card: `copy` is
  // "this copy" for the run's own undo, "that copy" for a repair.
  void ExpectClaims(const std::string& box, const std::string& copy) {
    const size_t found = problems_.size();
    const Tree card = ReadCard(card_.Root());
    Paths top = DeviceFolders(s_, log_);
    for (const auto& [path, e] : card)
      if (e.folder && e.marked && Below(path, kApp)) top.insert(path);
    top = Topmost(top);
    auto says = [&](const std::string& text) { return box.find(text) != std::string::npos; };
    Paths software;  // at the name: files outside the device's folders, and those the update ships
    for (const auto& [path, e] : card)
      if (!e.folder && !e.link && Below(path, kApp) && (!InAny(path, top) || s_.shipped.count(path)))
        software.insert(path);
    for (const auto& [path, bytes] : s_.update) {
      // An entry the box names holds what it says of it.
      if (Below(path, kApp) || says("\"" + OnCard(path) + "\"")) continue;
      if (says("the card has the software it had before " + copy))
        Expect(s_.old.count(path) ? Holds(card, path, s_.old.at(path).bytes) : !card.count(path),
               "the box claims the software from before, but " + path + " is not as it was");
      if (says("the card has " + copy + "'s new software"))
        Expect(Holds(card, path, bytes), "the box claims the new software, but " + path + " is not the new one");
    }
    Paths rewritten;  // files the device wrote, the update's too: no claim of the software is about them
    for (const Act& a : log_)
      if (a.kind == Act::kWrite) rewritten.insert(a.path);
    if (says("the card has " + copy + "'s new software")) {
      Expect(!software.empty(), "the box claims the new software, but the application at the name holds none");
      for (const std::string& file : software)
        Expect(rewritten.count(file) || (s_.update.count(file) && Holds(card, file, s_.update.at(file))),
               "the box claims the new software, but " + file + " is not the update's");
    }
    if (says("the card has parts of " + copy + "'s new software and parts of the software it had before")) {
      bool isNew = false, wasOld = false;  // some entry holds either
      for (const auto& [path, bytes] : s_.update)
        if (!Below(path, kApp)) {
          isNew = isNew || Holds(card, path, bytes);
          wasOld = wasOld || (s_.old.count(path) ? Holds(card, path, s_.old.at(path).bytes) : !card.count(path));
        }
      for (const std::string& file : software) {
        isNew = isNew || (s_.update.count(file) && Holds(card, file, s_.update.at(file)));
        wasOld = wasOld || (s_.old.count(file) && Holds(card, file, s_.old.at(file).bytes));
      }
      Expect(isNew && wasOld, std::string("the box claims parts of both, but the card holds nothing of the ") +
                                  (isNew ? "software from before" : "new software"));
    }
    if (says("\"" + kApp + "\"") && says(" neither ")) {
      Expect(software.empty(), "the box claims the application at the name holds neither software, but it holds " +
                                   (software.empty() ? "" : *software.begin()));
      if (says("only the folders the device keeps its data in"))
        Expect(std::any_of(top.begin(), top.end(), [&](const std::string& f) { return IsFolder(card, f); }),
               "the box claims the device's folders at the name, but none is there");
    }
    if (says("set aside beside it"))
      Expect(std::any_of(card.begin(), card.end(),
                         [](const auto& e) { return e.first.find(".pcupdater-old") != std::string::npos; }),
             "the box claims the software from before is set aside, but nothing is");
    if (!says("empty folder")) {
      // A folder the copy made holding a file, or a folder the device made, is not empty.
      auto aside = [](const std::string& p) { return kAside + p.substr(kApp.size()); };
      Paths madeByCopy, held;
      for (const auto& [path, bytes] : s_.update)
        for (std::string up = Parent(path); !up.empty() && up != kApp; up = Parent(up))
          if (!s_.old.count(up) && (!Below(up, kApp) || InAny(up, s_.kept))) madeByCopy.insert(up);
      for (const std::string& f : Paths(madeByCopy))
        if (Below(f, kApp)) madeByCopy.insert(aside(f));
      for (const Act& a : log_)
        if (a.kind == Act::kMakeFolder) held.insert({a.path, aside(a.path)});
      for (const std::string& f : madeByCopy) {
        const bool empty = IsFolder(card, f) && std::none_of(card.begin(), card.end(), [&](const auto& e) {
                             return Below(e.first, f) && (!e.second.folder || held.count(e.first));
                           });
        Expect(!empty, "the empty folder " + f + " the copy made stays, and the box does not say so");
      }
    }
    // The device's files are nowhere lost: each of them is on the card with its bytes.
    for (const auto& [file, e] : DevicesFiles()) {
      const std::string name = fs::path(file).filename().string(), bytes = e.bytes;
      const bool somewhere = std::any_of(card.begin(), card.end(), [&](const auto& c) {
        return !c.second.folder && !c.second.link && c.second.bytes == bytes &&
               NamedAs(fs::path(c.first).filename().string(), name);
      });
      Expect(somewhere, "the device's " + file + "=" + bytes + " is lost");
    }
    if (problems_.size() != found) problems_ += "  the card then:\n" + Listing(card);
  }

  // The journal of a run that counts its changes.
  std::string RunJournal() const { return card_.Dir() + "/run.jsonl"; }

  // The old application at the name as the device left it: as it was before the update, or
  // as the undo gave it back, then what the device did since.
  Tree OnTheOld() const {
    Tree t = base_;
    for (size_t i = settledAt_; i < log_.size(); ++i) Apply(t, log_[i]);
    return t;
  }
  // The device's files that must be somewhere on the card.
  Tree DevicesFiles() const {
    if (settledAt_ == 0) return Undo(s_, log_).devices;
    Tree files = Undo(s_, Log(log_.begin(), log_.begin() + static_cast<long>(settledAt_))).devices;
    for (size_t i = settledAt_; i < log_.size(); ++i) Apply(files, log_[i]);
    for (auto e = files.begin(); e != files.end();) e = e->second.folder || e->second.link ? files.erase(e) : std::next(e);
    return files;
  }

  // A repair that stopped, by the changes it made before, as its journal names them: once
  // the old application took the name back, the undo of the application is done and the
  // device, running the old application, acts on that; a repair that went on gave the new
  // one its name; one that took the application folder away left nothing at the name.
  void StoppedAt(const RunChanges& made) {
    if (Did(made, "MoveFile", kAside)) {
      told_ += "the old application is back at the name\n";
      Saw("a repair stopped with the old application back at the name");
      UndoneAtTheName();
    } else if (Did(made, "MoveFile", kStaged)) {
      atName_ = holdsNew_ = true;
    } else if (Did(made, "RemoveDirectory", kApp)) {
      atName_ = false;
    }
  }

  // The card as the undo must have left it, but for what the next repair still takes
  // away: the new application's staged copy, the record, and the folders made for the
  // update's files once empty. It is then the old application the device acts on.
  void UndoneAtTheName() {
    const Allowed allowed = Expectation();
    Tree card = ReadCard(card_.Root());
    card.erase(".pcupdater-swap");
    Erase(card, kStaged);
    Paths made;
    for (const auto& [path, bytes] : s_.update)
      for (std::string up = Parent(path); !up.empty() && !AtOrBelow(up, kApp); up = Parent(up))
        if (!s_.old.count(up)) made.insert(up);
    for (auto f = made.rbegin(); f != made.rend(); ++f) {
      const auto at = card.find(*f);
      const auto next = at == card.end() ? at : std::next(at);
      if (at != card.end() && at->second.folder && (next == card.end() || !Below(next->first, *f))) card.erase(at);
    }
    std::string differences;
    bool found = false;
    for (const auto& [name, model] : allowed.models) {
      const std::string d = Differences(card, model);
      if (name == "undone" && d.empty()) {
        base_ = Chosen(model, card);
        found = true;
        break;
      }
      differences += "  as " + name + ":\n" + d;
    }
    if (!found && allowed.keptAside) {
      const std::string d = KeptAside(allowed.undo, card, traces_, false);
      if (d.empty()) {
        base_ = card;
        found = true;
        keptPlaces_.insert(allowed.undo.conflicts.begin(), allowed.undo.conflicts.end());
      }
      differences += "  as undone with the device's data kept where the text says:\n" + d;
    }
    if (!found) {
      problems_ += "- the old application is back at the name, but the card is no undo the rule allows:\n" +
                   differences + "  the card then:\n" + Listing(card);
      base_ = allowed.undo.tree;
    }
    holdsNew_ = committed_ = false;
    atName_ = true;
    settledAt_ = log_.size();
  }

  // What a run says it kept apart is on the card, and not what stood under that name
  // before the run: a box and a trace name only what their own run kept apart, and the
  // box (when the run lived to show one) says so only then.
  void ExpectKeptApartByThisRun(const std::string& traced, const Outcome& run) {
    const auto now = Entries(card_.Root());
    const std::string said = "is kept as E:\\";
    bool named = false;
    for (size_t at = traced.find(said); at != std::string::npos; at = traced.find(said, at + 1)) {
      const size_t from = at + said.size(), end = traced.find_first_of(";\n", from);
      std::string path = traced.substr(from, end == std::string::npos ? std::string::npos : end - from);
      std::replace(path.begin(), path.end(), '\\', '/');
      named = true;
      // At the name once the old application took it back, else still in the set-aside one.
      const std::string aside = kAside + path.substr(std::min(path.size(), kApp.size()));
      bool there = false, moved = false;
      for (const std::string& at : {path, aside}) {
        const auto is = now.find(at);
        if (is == now.end()) continue;
        there = true;
        moved = moved || !before_.count(at) || before_.at(at) != is->second;
      }
      Expect(there, "the run says the device's data is kept as " + path + ", which is not on the card");
      Expect(!there || moved, "the run says it kept the device's data as " + path + ", which stood there before it");
    }
    if (run.status == plat::desktop::kPowerCutExitStatus) return;
    Expect(named == (run.output.find("kept under another name") != std::string::npos),
           named ? "the run kept the device's data apart, and its box does not say so"
                 : "the box says the device's data is kept under another name, and the run kept none apart");
  }

  const Card& card_;
  Scenario s_;
  const std::string update_;
  std::string told_, problems_, last_;
  std::string traces_;  // the traces of the repairs that stopped since the last one that ran to its end
  Tree base_;           // the old application as the device last found it at the name, before what it did since
  size_t settledAt_ = 0;  // the device's acts from here on are on base_
  Paths keptPlaces_;      // where an undo kept the device's data apart
  std::map<std::string, ino_t, CaseLess> before_;  // the card's entries as the last run began
  std::map<std::string, ino_t> oldFiles_;
  bool atName_ = false, holdsNew_ = false, committed_ = false;
  bool stopped_ = false;     // a repair stopped midway
  bool tookSteps_ = false;   // one that changed the card before it stopped
  bool finishSeen_ = false;  // a repair ran while the device's data could not go back
  bool noted_ = false;
  std::set<std::string> seen_;
  bool hadRecord_ = false;   // the card held a record as the last repair began
  Tree after_;  // the card as the last run left it, as the model allows
  Log log_;
  Device device_{card_.Root(), log_, told_};
};

// ---- The random stories ---------------------------------------------------------------------

std::vector<unsigned> Seeds() {
  if (const char* one = std::getenv("CARD_UNDO_SEED")) return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
  const char* many = std::getenv("CARD_UNDO_SEEDS");
  std::vector<unsigned> seeds(many ? std::strtoul(many, nullptr, 10) : 64);
  for (size_t i = 0; i < seeds.size(); ++i) seeds[i] = static_cast<unsigned>(i + 1);
  return seeds;
}

// The copy cut while the new application has the name and its record is not committed,
// the device acting, a repair cut early (its undo begun), then the device's folder where
// an old file of the application stands (at `place` when it is free) and the repair that
// must keep that folder apart. False when the copy has no such changes.
bool PlayKeptApart(Story& story, Rng& rng, const std::string& place) {
  const Changes c = story.Count();
  if (c.named == 0 || c.commit <= c.named) return false;
  const int at = c.named + 1 + rng.Below(c.commit - c.named);
  story.Saw("the copy cut to keep data apart");
  if (!story.Start(Fault::kCut, at)) return true;
  if (story.DeviceMayAct()) story.DeviceActs(rng, true);
  const int changes = story.RepairChanges();
  if (changes < 2) return true;
  const int cut = 2 + rng.Below(std::min(changes - 1, 2));
  if (!story.RepairInterrupted(Fault::kCut, cut)) return true;
  if (story.DeviceMayAct()) story.DeviceOverAnOldFile(rng, place);
  const Repair kHow[] = {Repair::kAlone, Repair::kOnAFullCard, Repair::kWithTheCopy};
  story.RepairAs(kHow[rng.Below(3)]);
  return true;
}

std::string PlaySeed(const Card& card, unsigned seed, std::set<std::string>& seen) {
  Rng rng{std::mt19937(seed)};
  const std::string title =
      "seed " + std::to_string(seed) + " (CARD_UNDO_SEED=" + std::to_string(seed) + " replays it)";
  const Scenario drawn = Draw(rng);
  Story story(card, drawn, title);
  const bool apart = rng.Chance(20);
  if (!apart || !PlayKeptApart(story, rng, "")) {
    const Changes c = story.Count();
    const Fault fault = rng.Chance(60) ? Fault::kCut : Fault::kFail;
    // Most faults come while the new application has its name and the record is not yet
    // committed: few changes of a copy, but where an undo has the device's data to mind.
    // A copy refused before it touches the card makes no change: its fault comes at the first.
    const int at = rng.Chance(60) ? c.swapMark + 1 + rng.Below(std::max(c.commit + 1 - c.swapMark, 1))
                                  : 1 + rng.Below(std::max(c.total, 1));
    const Repair kHow[] = {Repair::kAlone, Repair::kOnAFullCard, Repair::kWithTheCopy};
    story.Saw(fault == Fault::kCut ? "the copy cut" : "the copy failing once");
    if (story.Start(fault, at)) {
      if (story.DeviceMayAct()) story.DeviceActs(rng, true);
      // Repairs that stop midway, cut or failing once, the device acting between them.
      bool waits = true;
      for (int stops = rng.Chance(45) ? 1 + rng.Below(3) : 0; waits && stops > 0; --stops) {
        const int changes = story.RepairChanges();
        if (changes == 0) break;
        const Fault how = rng.Chance(50) ? Fault::kCut : Fault::kFail;
        waits = story.RepairInterrupted(how, 1 + rng.Below(changes));
        if (waits && rng.Chance(60) && story.DeviceMayAct()) story.DeviceActs(rng, false);
      }
      if (waits) story.RepairAs(kHow[rng.Below(3)]);
    }
  }
  story.CleanCopy();
  seen = story.seen();
  std::string verdict = story.Verdict();
  // Data kept apart, then the same update cut again and the device's folder at the same
  // place: the second undo keeps it apart too, and what the first kept stays as it is.
  if (!story.keptPlaces().empty() && rng.Chance(80)) {
    Story again(card, Made(story.after(), drawn.update), title + ", then the same update again");
    seen.insert("data kept apart, then the same update again");
    PlayKeptApart(again, rng, *story.keptPlaces().begin());
    if (again.keptPlaces().count(*story.keptPlaces().begin())) seen.insert("data kept apart by two undos at one place");
    again.CleanCopy();
    seen.insert(again.seen().begin(), again.seen().end());
    verdict += again.Verdict();
  }
  return verdict;
}

TEST(CardUndo, RandomCardsEndAsTheModelSays) {
  const std::vector<unsigned> seeds = Seeds();
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::vector<unsigned> failed;
  std::map<std::string, int> tally;
  OnCards(kCards, [&](Card& card, int) {
    for (size_t i = next++; i < seeds.size(); i = next++) {
      std::set<std::string> seen;
      const std::string verdict = PlaySeed(card, seeds[i], seen);
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string& what : seen) ++tally[what];
      if (verdict.empty()) continue;
      ADD_FAILURE() << verdict;
      failed.push_back(seeds[i]);
    }
  });
  std::string covered;
  for (const auto& [what, stories] : tally) covered += "  " + std::to_string(stories) + "  " + what + "\n";
  std::printf("%zu stories, of which:\n%s", seeds.size(), covered.c_str());
  std::sort(failed.begin(), failed.end());
  std::string list;
  for (unsigned seed : failed) list += " " + std::to_string(seed);
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << seeds.size() << " seeds fail:" << list;
}

// ---- The cases found, a row each ------------------------------------------------------------

// The old application of most cases: its program, a map of its own, and beside it the
// device's tile cache, marked system below the unmarked Maps.
const std::string kMaps = kApp + "/Maps", kCache = kMaps + "/Cache";
Tree OldWithCache() {
  return {{"Keep.txt", File("mine")}, {"NK.bin", File("old image")},
          {kApp, Folder()},           {kApp + "/Old.exe", File("old")},
          {kMaps, Folder()},          {kMaps + "/Old.dat", File("old map")},
          {kCache, Folder(true)},     {kCache + "/Tile.dat", File("mine")}};
}
// An update of the application alone.
Update AppOfThreeFiles() {
  return {{kApp + "/Nav.exe", "new program"}, {kApp + "/Help.txt", "help"}, {kApp + "/Skins/ErrorIcon.bmp", "BM"}};
}
Update ThreeFiles(Update more = {}) {
  more.insert({{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}, {kApp + "/Skins/ErrorIcon.bmp", "BM"}});
  return more;
}
// An old application with what the device keeps beside it in `more`.
Tree OldApp(Tree more) {
  more.insert({{"Keep.txt", File("mine")},
               {"NK.bin", File("old image")},
               {kApp, Folder()},
               {kApp + "/Old.exe", File("old")}});
  return more;
}

struct Case {
  std::string what;
  Tree old;
  Update update;
  Fault fault;
  std::function<Points(Story&)> at;
  std::function<void(Story&)> then;  // after the fault, before the last repair: the device, repairs that stop
  bool repairFailsAtEach;            // then once more with each change of the repair failing once
  Repair how;
  std::string box;                 // the last box says this
  std::vector<std::string> holds;  // lines of the card after the repair (or the failed run)
  std::vector<std::string> gone;   // paths the card no longer holds then
};

Points Range(int first, int last) {
  Points points;
  for (int at = first; at <= last; ++at) points.at.push_back(at);
  return points;
}

std::vector<Case> CasesFound() {
  auto afterTheName = [](Story& s) {
    const Changes c = s.Count();
    return Range(c.named + 1, c.commit);
  };
  auto afterTheSwap = [](Story& s) {
    const int commit = s.Count().commit;
    return Range(commit, commit);
  };
  auto once = [](Story&) { return Range(1, 1); };
  // A copy that may be refused before it touches the card: then a cut before its first change.
  auto afterTheNameOrRefused = [](Story& s) {
    const Changes c = s.Count();
    return c.commit ? Range(c.named + 1, c.commit) : Range(1, 1);
  };
  auto device = [](std::function<void(Device&)> acts) { return [acts](Story& s) { acts(s.device()); }; };
  auto nothing = [](Story&) {};
  const std::vector<std::string> oldOnesAndTheCache = {kApp + "/Old.exe=old", kMaps + "/Old.dat=old map",
                                                       kCache + "/Tile.dat=mine"};
  auto unmarkTheCache = device([](Device& d) { d.Mark(kCache, false); });

  // The device's files below paths where the update ships the other kind of entry.
  const std::string maps = kApp + "/Maps";
  const Tree savedRoutes = OldApp({{maps, Folder(true)},
                                   {maps + "/Saved", Folder()},
                                   {maps + "/Saved/route.gpx", File("route")},
                                   {maps + "/Saved/Deep", Folder()},
                                   {maps + "/Saved/Deep/trip.gpx", File("trip")},
                                   {maps + "/home.fav", File("home")}});
  const Update overSavedRoutes = ThreeFiles({{maps + "/Saved", "new saved"}, {maps + "/home.fav/x.dat", "x"}});
  const std::vector<std::string> savedRoutesBack = {maps + "/Saved/route.gpx=route", maps + "/Saved/Deep/trip.gpx=trip",
                                                    maps + "/home.fav=home", kApp + "/Old.exe=old"};
  // The device's folder below a path the update ships as a file.
  const std::string skins = kApp + "/Skins";
  const Tree savedBelowSkins = OldApp({{skins, Folder()},
                                       {skins + "/Saved", Folder(true)},
                                       {skins + "/Saved/route.gpx", File("route")}});
  // An old file where the device makes its folder after a repair was cut.
  const Tree voicesFile = OldApp({{kApp + "/Voices", File("old voices")}, {kCache, Folder(true)}});
  auto voicesAfterTheRepair = [](Fault f) {
    return [f](Story& s) {
      // The repair stopped just after it took NK.bin's new copy away, then the device makes
      // its folder where the old application has its file Voices.
      const int deleted = s.RepairChangeOf("DeleteFile", "NK.bin");
      s.Expect(deleted > 0, "the repair never deletes NK.bin's new copy");
      if (deleted == 0 || !s.RepairInterrupted(f, deleted + 1)) return;
      s.device().MakeFolder(kApp + "/Voices", true);
      s.device().Write(kApp + "/Voices/Mine.dat", "my voice");
    };
  };
  // A link in the application folder at the name, to music beside it.
  const Tree withMusic = [&] {
    Tree t = OldWithCache();
    t.insert({{"Music", Folder()}, {"Music/song.mp3", File("song")}});
    return t;
  }();
  Tree withMusicAndLink = withMusic;
  withMusicAndLink[kApp + "/Link"] = Link("../Music");
  auto link = device([](Device& d) { d.MakeLink(kApp + "/Link", "../Music"); });
  // The device's data folder beside the program's engine, its parent marked since.
  const std::string data = kApp + "/Data";
  const Tree engine = OldApp({{data, Folder()},
                              {data + "/engine.bin", File("old engine")},
                              {data + "/User", Folder(true)},
                              {data + "/User/u.dat", File("mine")}});
  const Update newEngine = {{kApp + "/Nav.exe", "new program"},
                            {data + "/engine.bin", "new engine"},
                            {data + "/extra.bin", "extra"}};
  auto markData = device([data](Device& d) { d.Mark(data, true); });
  const std::vector<std::string> oldEngine = {kApp + "/Old.exe=old", data + "/engine.bin=old engine",
                                              data + "/User/u.dat=mine"};
  // What an earlier undo kept apart beside the old file Routes, then the device's folder
  // there again, spelled as the device likes, after a repair was cut with its undo begun.
  const std::string routes = kApp + "/Routes";
  auto keptEarlier = [&](const std::string& spelled) {
    return OldApp({{routes, File("old routes")},
                   {kApp + "/" + spelled + kApartSuffix, Folder(true)},
                   {kApp + "/" + spelled + kApartSuffix + "/r1.gpx", File("earlier route")}});
  };
  auto routesAgain = [](const std::string& spelled) {
    return [spelled](Story& s) {
      if (!s.RepairInterrupted(Fault::kCut, 2)) return;
      s.device().MakeFolder(kApp + "/" + spelled, true);
      s.device().Write(kApp + "/" + spelled + "/r1.gpx", "later route");
    };
  };
  // The device's folder over the old application's folder of the same name, then the
  // repair cut once the old application took the name back: the device acts on that.
  const std::string skins3 = kApp + "/Skins3";
  const Tree skinsOfOld = OldApp({{skins3, Folder()}, {skins3 + "/Maps6", Folder()}, {skins3 + "/Maps6/old.dat", File("old")}});
  auto actsOnTheOld = [skins3](Story& s) {
    s.device().MakeFolder(skins3, true);
    s.device().Write(skins3 + "/dev.dat", "device");
    const int record = s.RepairChangeOf("DeleteFile", ".pcupdater-swap");
    s.Expect(record > 0, "the repair never deletes its record");
    if (record == 0 || !s.RepairInterrupted(Fault::kCut, record)) return;
    s.device().RemoveFolder(skins3 + "/Maps6");
    s.device().Write(skins3 + "/Maps6", "device file");
    s.device().Mark(skins3, false);
  };
  auto beforeTheName = [](Story& s) {
    const int named = s.Count().named;
    return Range(named, named);
  };
  auto oldBackThenTheDevice = [](Story& s) {
    const int back = s.RepairChangeOf("MoveFile", kApp + ".pcupdater-old");
    s.Expect(back > 0, "the repair never gives the old application its name back");
    if (back == 0 || !s.RepairInterrupted(Fault::kCut, back + 1)) return;
    s.device().MakeFolder(kApp + "/Logs", true);
    s.device().Write(kApp + "/Logs/l.dat", "device log");
  };

  return {
      {"the parent of the cache marked since",
       OldWithCache(),
       ThreeFiles(),
       Fault::kCut,
       afterTheName,
       device([](Device& d) {
         d.Write(kCache + "/Tile2.dat", "device");
         d.Mark(kMaps, true);
       }),
       false,
       Repair::kOnAFullCard,
       kUndoneBox,
       {kApp + "/Old.exe=old", kMaps + "/Old.dat=old map", kCache + "/Tile.dat=mine", kCache + "/Tile2.dat=device"},
       {}},
      {"the mark taken off the cache since", OldWithCache(), ThreeFiles(), Fault::kCut, afterTheName, unmarkTheCache,
       false, Repair::kOnAFullCard, kUndoneBox, oldOnesAndTheCache, {}},
      {"the mark taken off the cache since, the repair failing once", OldWithCache(), ThreeFiles(), Fault::kCut,
       afterTheSwap, unmarkTheCache, true, Repair::kAlone, "", oldOnesAndTheCache, {}},
      {"the boxes of a repair that stops", OldWithCache(), AppOfThreeFiles(), Fault::kCut, afterTheSwap, nothing,
       true, Repair::kAlone, "", oldOnesAndTheCache, {}},
      {"the boxes of the run's own undo that stops",
       OldWithCache(),
       AppOfThreeFiles(),
       Fault::kFullAtCommit,
       [](Story& s) { return s.UndoChanges(); },
       nothing,
       false,
       Repair::kAlone,
       "",
       {},
       {}},
      {"a file of the old application where the device's folder goes",
       {{"Keep.txt", File("mine")},
        {"NK.bin", File("old image")},
        {kApp, Folder()},
        {kApp + "/Old.exe", File("old")},
        {kMaps, File("old maps")}},
       ThreeFiles({{kMaps + "/x", "new maps"}}),
       Fault::kCut,
       afterTheSwap,
       device([](Device& d) {
         d.MakeFolder(kCache, true);
         d.Write(kCache + "/Tile.dat", "device");
       }),
       false,
       Repair::kOnAFullCard,
       kCompletedBox,
       {kCache + "/Tile.dat=device", kMaps + "/x=new maps"},
       {}},
      {"a folder the update makes in the device's cache",
       OldWithCache(),
       ThreeFiles({{kCache + "/Sub/New.dat", "new tile"}}),
       Fault::kFail,
       [](Story& s) {
         const int commit = s.Count().commit;
         return Range(commit - 2, commit);
       },
       nothing,
       false,
       Repair::kAlone,
       kNothingChanged,
       oldOnesAndTheCache,
       {}},
      // The device's files below paths where the update ships the other kind of entry
      // come back with the old application.
      {"the device's files below a file and a folder of the update, cut", savedRoutes, overSavedRoutes, Fault::kCut,
       afterTheName, nothing, false, Repair::kAlone, "", savedRoutesBack, {maps + "/home.fav/x.dat"}},
      {"the device's files below a file and a folder of the update, a failing call", savedRoutes, overSavedRoutes,
       Fault::kFail, afterTheName, nothing, false, Repair::kAlone, "", savedRoutesBack,
       {maps + "/home.fav/x.dat"}},
      // A folder of the device's below a path the update ships as a file: no copy fails
      // the same way every run.
      {"the device's folder below a file of the update", savedBelowSkins, Update{{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}, {skins, "new skins"}},
       Fault::kNone, once, nothing, false, Repair::kAlone, "", {}, {}},
      {"the device's folder below a file of the update, a failing call", savedBelowSkins,
       Update{{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}, {skins, "new skins"}}, Fault::kFail,
       afterTheNameOrRefused, nothing, false, Repair::kAlone, "", {}, {}},
      {"the device's folder below a file of the update, cut", savedBelowSkins, Update{{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}, {skins, "new skins"}},
       Fault::kCut, afterTheNameOrRefused, nothing, false, Repair::kAlone, "", {}, {}},
      // The repair stopped after it took away a new copy, then the device's data where the
      // old application's file goes: no entry ends with neither copy.
      {"the device's folder over an old file after a repair was cut", voicesFile, ThreeFiles(), Fault::kCut,
       afterTheSwap, voicesAfterTheRepair(Fault::kCut), false, Repair::kAlone, "", {"Keep.txt=mine"}, {}},
      {"the device's folder over an old file after a repair failed", voicesFile, ThreeFiles(), Fault::kCut,
       afterTheSwap, voicesAfterTheRepair(Fault::kFail), false, Repair::kAlone, "", {"Keep.txt=mine"}, {}},
      // A link in the application folder goes as itself, never what it names.
      {"a link in the application folder", withMusic, ThreeFiles(), Fault::kCut, afterTheName, link, true,
       Repair::kAlone, "", {"Music/song.mp3=song", kApp + "/Old.exe=old"}, {kApp + "/Link"}},
      {"a link in the old application folder, a failing call", withMusicAndLink, ThreeFiles(), Fault::kFail,
       afterTheName, nothing, false, Repair::kAlone, "", {"Music/song.mp3=song", kApp + "/Old.exe=old"}, {}},
      // A folder the device marks that holds the update's files: they never become its.
      {"the parent of the device's data marked since", engine, newEngine, Fault::kCut, afterTheName, markData, true,
       Repair::kAlone, "", oldEngine, {data + "/extra.bin"}},
      // What an earlier undo kept apart is never overwritten: the device's data goes under
      // a name that nothing holds.
      {"the device's folder where an earlier undo kept its data apart", keptEarlier("Routes"), ThreeFiles(),
       Fault::kCut, afterTheName, routesAgain("Routes"), false, Repair::kAlone, "",
       {routes + "=old routes", routes + kApartSuffix + "/r1.gpx=earlier route",
        routes + kApartSuffix + " 2/r1.gpx=later route"},
       {}},
      {"the same, the names spelled in other cases", keptEarlier("routes"), ThreeFiles(), Fault::kCut, afterTheName,
       routesAgain("ROUTES"), false, Repair::kOnAFullCard, kUndoneBox,
       {routes + "=old routes", kApp + "/routes" + kApartSuffix + "/r1.gpx=earlier route",
        kApp + "/ROUTES" + kApartSuffix + " 2/r1.gpx=later route"},
       {}},
      // The device's file over a file of the old application's own (data an earlier undo
      // kept apart, in a folder of it the device marks since): the old one stays.
      {"the device's file over an earlier undo's file in a folder it marks", OldApp({{routes + kApartSuffix, Folder()},
               {routes + kApartSuffix + "/r1.gpx", File("earlier route")}, {routes, File("old routes")}}),
       ThreeFiles(), Fault::kCut, afterTheName, [routes](Story& s) {
         if (!s.RepairInterrupted(Fault::kCut, 2)) return;
         s.device().MakeFolder(routes + kApartSuffix, true);
         s.device().Write(routes + kApartSuffix + "/r1.gpx", "later route");
       }, false, Repair::kAlone, "",
       {routes + kApartSuffix + "/r1.gpx=earlier route", routes + kApartSuffix + "/r1.gpx" + kApartSuffix + "=later route"},
       {}},
      // Names that merely hold the suffix are nothing kept apart by this run: no box says so.
      {"an earlier undo's data and a name with the suffix, nothing in the way",
       OldApp({{kApp + "/Voices" + kApartSuffix, Folder(true)},
               {kApp + "/Voices" + kApartSuffix + "/Mine.dat", File("my voice")},
               {kApp + "/Readme" + kApartSuffix + ".txt", File("readme")}}),
       ThreeFiles(), Fault::kCut, afterTheSwap, nothing, false, Repair::kWithTheCopy, "",
       {kApp + "/Voices" + kApartSuffix + "/Mine.dat=my voice", kApp + "/Nav.exe=new program"}, {}},
      {"an earlier undo's data and a name with the suffix, undone", OldApp({{kApp + "/Voices" + kApartSuffix, Folder(true)},
               {kApp + "/Voices" + kApartSuffix + "/Mine.dat", File("my voice")},
               {kApp + "/Readme" + kApartSuffix + ".txt", File("readme")}}),
       ThreeFiles(), Fault::kCut, afterTheName, nothing, false, Repair::kAlone, "",
       {kApp + "/Voices" + kApartSuffix + "/Mine.dat=my voice", kApp + "/Readme" + kApartSuffix + ".txt=readme"}, {}},
      // Once the old application is back at the name, the device acts on it: what it removes
      // there stays removed, whatever the record still says.
      {"the device acts on the old application once a repair gave it back", skinsOfOld, ThreeFiles(), Fault::kCut,
       afterTheSwap, actsOnTheOld, false, Repair::kOnAFullCard, kUndoneBox,
       {skins3 + "/Maps6=device file", skins3 + "/dev.dat=device", kApp + "/Old.exe=old"}, {skins3 + "/Maps6/old.dat"}},
      {"the device acts on the old application, then the copy", OldWithCache(), ThreeFiles(), Fault::kCut,
       beforeTheName, oldBackThenTheDevice, false, Repair::kWithTheCopy, "",
       {kApp + "/Logs/l.dat=device log", kApp + "/Nav.exe=new program", kCache + "/Tile.dat=mine"}, {}},
  };
}

// One case with its fault at `at`: the repair as it goes, then once more for each change
// of the repair failing once.
std::string PlayCase(const Card& card, const Case& c, int at, size_t room) {
  std::string verdicts;
  for (int fails = 0, changes = 0; fails <= changes; ++fails) {
    std::string title = c.what + ", the fault at change " + std::to_string(at);
    if (fails) title += ", then the repair failing at its change " + std::to_string(fails);
    Story story(card, Made(c.old, c.update), title);
    if (story.Start(c.fault, at, room)) {
      c.then(story);
      if (fails == 0 && c.repairFailsAtEach) changes = story.RepairChanges();
      if (fails == 0 || story.RepairFailingAt(fails)) story.RepairAs(c.how);
    }
    if (!c.box.empty())
      story.Expect(story.lastOutput().find(c.box) != std::string::npos, "the box does not say \"" + c.box + "\"");
    for (const std::string& line : c.holds) story.ExpectHolds(line);
    for (const std::string& path : c.gone) story.ExpectHoldsNot(path);
    story.CleanCopy();
    verdicts += story.Verdict();
  }
  return verdicts;
}

// Each case where the undo was found to lose the device's data or the old application's
// files, to trap the card, to leave an entry with neither copy, to follow a link, or to
// claim in its box what the card does not hold.
TEST(CardUndo, EachCaseFoundEndsAsTheModelSays) {
  const std::vector<Case> cases = CasesFound();
  struct Job {
    const Case* c;
    int at;
    size_t room;
  };
  std::vector<Job> jobs;
  OnCards(1, [&](Card& card, int) {
    for (const Case& c : cases) {
      Story story(card, Made(c.old, c.update), c.what);
      const Points points = c.at(story);
      EXPECT_FALSE(points.at.empty()) << c.what;
      for (int at : points.at) jobs.push_back({&c, at, points.room});
    }
  });
  std::atomic<size_t> next{0};
  OnCards(kCards, [&](Card& card, int) {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      const std::string verdict = PlayCase(card, *jobs[i].c, jobs[i].at, jobs[i].room);
      if (!verdict.empty()) ADD_FAILURE() << verdict;
    }
  });
}

}  // namespace
