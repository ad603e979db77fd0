// The undo of a card update against a small model of the card. Random old applications
// (folders nested several deep, some marked system at different depths) and random
// updates (files into the device's folders and new folders below them, a file where the
// old application had a folder and the other way round), a power cut or one failing call
// at a random change of the copy, the device using its folders before the next run, then
// that run's repair (sometimes failing once itself, then run again) and a clean copy.
// What each card must hold is computed from what was drawn and what the device did, never
// by the updater's code: every file the device wrote or kept survives with its bytes,
// everything else is exactly old or exactly new, each box claims what the card holds, the
// clean copy ends exactly new beside the device's folders, and no run is trapped.
//
// Every build runs a few seeds; CARD_UNDO_SEEDS=N runs seeds 1 to N, CARD_UNDO_SEED=S
// seed S alone, to replay a failure, with the card's listing after each run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card_test_support.h"
#include "desktop/desktop.h"
#include "kernel/journal.h"

namespace {

using namespace card_test;

// ---- A card as the model sees it ----------------------------------------------------------

// A folder with its system mark, or a file with its bytes.
struct Entry {
  bool folder = false;
  bool marked = false;
  std::string bytes;
  bool operator==(const Entry& other) const {
    return folder == other.folder && marked == other.marked && bytes == other.bytes;
  }
};
Entry Folder(bool marked = false) { return {true, marked, ""}; }
Entry File(const std::string& bytes) { return {false, false, bytes}; }

// Entries by their paths below the card's root, "/" between names.
using Tree = std::map<std::string, Entry>;
using Paths = std::set<std::string>;
using Update = std::map<std::string, std::string>;  // a file's path below the update's folder, its bytes

const std::string kAside = kApp + ".pcupdater-old";

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}
bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}
bool AtOrBelow(const std::string& path, const std::string& folder) { return path == folder || Below(path, folder); }
bool InAny(const std::string& path, const Paths& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return AtOrBelow(path, f); });
}
bool IsFolder(const Tree& t, const std::string& path) {
  auto e = t.find(path);
  return e != t.end() && e->second.folder;
}
bool Holds(const Tree& t, const std::string& path, const std::string& bytes) {
  auto e = t.find(path);
  return e != t.end() && !e->second.folder && e->second.bytes == bytes;
}

// An entry and everything below it gone.
void Erase(Tree& t, const std::string& path) {
  t.erase(path);
  for (auto e = t.lower_bound(path + "/"); e != t.end() && Below(e->first, path);) e = t.erase(e);
}

// An entry over whatever stood at its path (a folder over a folder keeps what is in it),
// the folders above it made unmarked where missing or where a file stood.
void Put(Tree& t, const std::string& path, const Entry& entry) {
  for (std::string up = Parent(path); !up.empty(); up = Parent(up))
    if (!IsFolder(t, up)) t[up] = Folder();
  if (!(entry.folder && IsFolder(t, path))) Erase(t, path);
  t[path] = entry;
}

// The entries of `root` outside the application folder, with `app`'s application folder.
Tree WithApp(const Tree& root, const Tree& app) {
  Tree out;
  for (const auto& [path, e] : root)
    if (!AtOrBelow(path, kApp)) out[path] = e;
  for (const auto& [path, e] : app)
    if (AtOrBelow(path, kApp)) out[path] = e;
  return out;
}

// The topmost folders marked system in the application folder: one below another is in it.
Paths TopmostMarked(const Tree& t) {
  Paths top;
  for (const auto& [path, e] : t)
    if (e.folder && e.marked && Below(path, kApp) && !InAny(path, top)) top.insert(path);
  return top;
}

std::string Shown(std::string bytes) {
  for (char& c : bytes)
    if (c == '\n') c = '|';
  return bytes.size() > 60 ? bytes.substr(0, 60) + "..." : bytes;
}
std::string Line(const std::string& path, const Entry& e) {
  return e.folder ? path + "/" + (e.marked ? " [system]" : "") : path + "=" + Shown(e.bytes);
}
std::string Listing(const Tree& t) {
  std::string out;
  for (const auto& [path, e] : t) out += "  " + Line(path, e) + "\n";
  return out;
}
std::string Differences(const Tree& card, const Tree& model) {
  std::string out;
  for (const auto& [path, e] : card)
    if (!model.count(path) || !(model.at(path) == e)) out += "  on the card, not in the model: " + Line(path, e) + "\n";
  for (const auto& [path, e] : model)
    if (!card.count(path) || !(card.at(path) == e)) out += "  in the model, not on the card: " + Line(path, e) + "\n";
  return out;
}

// ---- The card itself ------------------------------------------------------------------------

constexpr char kMarks[] = "user.nav.attributes";

void SetMark(const std::string& folder, bool marked) {
  ASSERT_EQ(::setxattr(folder.c_str(), kMarks, marked ? "4" : "0", 1, 0), 0) << folder;
}

Tree ReadCard(const std::string& root) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(e.path(), root).string();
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
    if (!e.folder) {
      PutFile(root + "/" + path, e.bytes);
      continue;
    }
    fs::create_directories(root + "/" + path);
    if (e.marked) SetMark(root + "/" + path, true);
  }
}

// The files of the card by what they are, not by what they hold: a file moved stays itself.
std::map<std::string, ino_t> Identities(const std::string& root) {
  std::map<std::string, ino_t> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
      out[fs::relative(e.path(), root).string()] = st.st_ino;
  }
  return out;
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

// The card before the update and the update, with what follows from them.
struct Scenario {
  Tree old;
  Update update;
  int names = 0;     // names drawn so far: each new one is fresh
  Paths kept;        // the topmost folders marked system of the old application
  Paths brought;     // the update's files below a kept folder
  Paths broughtOld;  // those where the old application had a file
  Paths copyMade;    // folders below a kept folder on the way to such a file that the old one lacks
  Paths rootMade;    // folders the update makes outside the application folder

  std::string Name(const std::string& stem) { return stem + std::to_string(++names); }
};

void Derive(Scenario& s) {
  s.kept = TopmostMarked(s.old);
  for (const auto& [path, bytes] : s.update) {
    if (!Below(path, kApp))
      for (std::string up = Parent(path); !up.empty() && !s.old.count(up); up = Parent(up)) s.rootMade.insert(up);
    for (const std::string& k : s.kept) {
      if (!Below(path, k)) continue;
      s.brought.insert(path);
      if (s.old.count(path)) s.broughtOld.insert(path);
      for (std::string up = Parent(path); up != k; up = Parent(up))
        if (!s.old.count(up)) s.copyMade.insert(up);
    }
  }
}

Scenario Made(Tree old, Update update) {
  Scenario s;
  s.old = std::move(old);
  s.update = std::move(update);
  Derive(s);
  return s;
}

// An old application up to four folders deep, some marked system (below unmarked ones and
// below marked ones too), and an update with files of every kind the copy treats apart.
Scenario Draw(Rng& rng) {
  Scenario s;
  Tree& o = s.old;
  o = {{"Keep.txt", File("mine")}, {"NK.bin", File("old image")}, {kApp, Folder()}, {kApp + "/Old.exe", File("old")}};
  const std::vector<std::string> stems = {"Maps", "Cache", "Skins", "Logs", "Voices"};
  std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
    for (int files = rng.Below(3); files > 0; --files) o[folder + "/" + s.Name("old") + ".dat"] = File(s.Name("old "));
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
    o[cache + "/" + s.Name("tile") + ".dat"] = File(s.Name("old "));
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
  // A file where the old application had a folder that holds no kept one: nothing else of
  // the update goes there or below it.
  std::vector<std::string> plain;
  for (const std::string& f : oldFolders)
    if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return Below(k, f); })) plain.push_back(f);
  if (!plain.empty() && rng.Chance(25)) {
    const std::string fileOverFolder = rng.Pick(plain);
    add(fileOverFolder);
    for (auto* list : {&oldFolders, &oldFiles})
      list->erase(std::remove_if(list->begin(), list->end(),
                                 [&](const std::string& p) { return AtOrBelow(p, fileOverFolder); }),
                  list->end());
  }
  // A folder where the old application had a file.
  std::string folderOverFile;
  if (!oldFiles.empty() && rng.Chance(25)) {
    folderOverFile = rng.Pick(oldFiles);
    add(folderOverFile + "/" + s.Name("new") + ".dat");
  }
  for (const std::string& k : kept) {
    std::vector<std::string> in, files;
    for (const auto& [path, e] : o)
      if (AtOrBelow(path, k)) (e.folder ? in : files).push_back(path);
    if (rng.Chance(60)) add(rng.Pick(in) + "/" + s.Name("new") + ".dat");
    if (!files.empty() && rng.Chance(50)) add(rng.Pick(files));  // in place of the old one's
    if (rng.Chance(40))
      add(rng.Pick(in) + "/" + s.Name("Sub") + (rng.Chance(30) ? "/" + s.Name("Deep") : "") + "/" + s.Name("new") +
          ".dat");
  }
  // Elsewhere: into a folder outside the kept ones (the parent of one too), into a new
  // folder, and in place of a file.
  if (!oldFolders.empty() && rng.Chance(50)) add(rng.Pick(oldFolders) + "/" + s.Name("new") + ".dat");
  if (rng.Chance(40)) add(kApp + "/" + s.Name("Skins") + "/" + s.Name("new") + ".bmp");
  if (!oldFiles.empty() && rng.Chance(30)) {
    const std::string replaced = rng.Pick(oldFiles);
    if (replaced != folderOverFile) add(replaced);
  }
  Derive(s);
  return s;
}

// ---- The model: what the card must hold -------------------------------------------------------

// What a copy that runs to its end makes of `card`: the update's files over every folder
// marked system at the top of the application, each whole with what is in it and its
// marks, where no file of the update stands at it or above it; the rest of the root as it
// was beside the update's files there.
Tree Forward(const Tree& card, const Update& update) {
  Tree out;
  for (const auto& [path, e] : card)
    if (!AtOrBelow(path, kApp)) out[path] = e;
  out[kApp] = Folder();
  for (const std::string& k : TopmostMarked(card)) {
    if (std::any_of(update.begin(), update.end(), [&](const auto& u) { return AtOrBelow(k, u.first); })) continue;
    for (const auto& [path, e] : card)
      if (AtOrBelow(path, k)) Put(out, path, e);
  }
  for (const auto& [path, bytes] : update) Put(out, path, File(bytes));
  return out;
}

// The folders the device keeps its data in at a repair: the kept folders the record names,
// whatever their mark now and whether or not they are still there, and every folder
// marked system at the name, at any depth; the topmost of these.
Paths DeviceFolders(const Scenario& s, const Tree& t) {
  Paths all = s.kept;
  for (const auto& [path, e] : t)
    if (e.folder && e.marked && Below(path, kApp)) all.insert(path);
  Paths top;
  for (const std::string& f : all)
    if (!InAny(f, top)) top.insert(f);
  return top;
}

// What of the application at the name (`t`) is the device's, and goes back with an undo:
// every file below its folders but those the update brought, and those folders with every
// folder below them but the ones the copy made for the update alone (holding no file of
// the device's and no folder it made).
struct DevicesPart {
  Paths files, folders;
};
DevicesPart DevicesPartOf(const Scenario& s, const Tree& t, const Paths& madeByDevice) {
  const Paths top = DeviceFolders(s, t);
  DevicesPart part;
  for (const auto& [path, e] : t)
    if (!e.folder && InAny(path, top) && !s.brought.count(path)) part.files.insert(path);
  auto holdsTheDevices = [&](const std::string& folder) {
    auto below = [&](const std::string& p) { return Below(p, folder) && t.count(p); };
    return std::any_of(part.files.begin(), part.files.end(), below) ||
           std::any_of(madeByDevice.begin(), madeByDevice.end(), below);
  };
  for (const auto& [path, e] : t)
    if (e.folder && InAny(path, top) && !(s.copyMade.count(path) && !holdsTheDevices(path))) part.folders.insert(path);
  return part;
}

// Whether something of the device's part cannot stand in the old application beside what
// comes back of it (every entry outside the kept folders, and the old copies of the files
// the update brought into them): a file of the old one above it, a folder of the old one
// where it is a file, or a file where it is a folder. The repair completes the update then.
bool Conflicts(const Scenario& s, const DevicesPart& part) {
  Tree back;
  for (const auto& [path, e] : s.old)
    if (Below(path, kApp) && !InAny(path, s.kept)) back[path] = e;
  for (const std::string& file : s.broughtOld) Put(back, file, s.old.at(file));
  auto blocked = [&](const std::string& path, bool folder) {
    for (std::string up = Parent(path); Below(up, kApp); up = Parent(up))
      if (back.count(up) && !back.at(up).folder) return true;
    return back.count(path) && back.at(path).folder != folder;
  };
  return std::any_of(part.files.begin(), part.files.end(), [&](auto& f) { return blocked(f, false); }) ||
         std::any_of(part.folders.begin(), part.folders.end(), [&](auto& f) { return blocked(f, true); });
}

// The update undone after the device used the new application at the name (`t`): the old
// application's own files exactly, the device's part as the device left it in their place,
// nothing else of the update; a folder marked where the old one or the device marked it.
Tree Undo(const Scenario& s, const Tree& t, const DevicesPart& part) {
  Tree out;
  for (const auto& [path, e] : s.old) {
    // Below a kept folder only what is still a folder at the name, and the old copies of the
    // update's files where theirs is (the device removes no folder holding one but a whole
    // kept folder).
    const bool back =
        !InAny(path, s.kept) || (e.folder ? IsFolder(t, path) : s.broughtOld.count(path) && IsFolder(t, Parent(path)));
    if (back) out[path] = e;
  }
  for (const std::string& f : part.folders)
    Put(out, f, Folder(t.at(f).marked || (s.old.count(f) && s.old.at(f).marked)));
  for (const std::string& file : part.files) Put(out, file, t.at(file));
  return out;
}

// ---- One story of a card ------------------------------------------------------------------

enum class Fault {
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

// What the device does to the application at the name between two runs, on the card and
// on its model alike, each step told.
class Device {
 public:
  Device(const std::string& root, Tree& t, std::string& told) : root_(root), t_(t), told_(told) {}

  void Write(const std::string& path, const std::string& bytes) {
    Put(t_, path, File(bytes));
    PutFile(root_ + "/" + path, bytes);
    wrote.insert(path);
    Tell("writes " + path + "=" + bytes);
  }
  void RemoveFile(const std::string& path) {
    t_.erase(path);
    fs::remove(root_ + "/" + path);
    Tell("removes " + path);
  }
  void MakeFolder(const std::string& path, bool marked) {
    Put(t_, path, Folder(marked));
    fs::create_directory(root_ + "/" + path);
    if (marked) SetMark(root_ + "/" + path, true);
    made.insert(path);
    Tell(std::string("makes ") + (marked ? "the marked folder " : "the folder ") + path);
  }
  void RemoveFolder(const std::string& path) {
    Erase(t_, path);
    fs::remove_all(root_ + "/" + path);
    Tell("removes the folder " + path);
  }
  void Mark(const std::string& path, bool on) {
    t_[path].marked = on;
    SetMark(root_ + "/" + path, on);
    if (on) marked.insert(path);
    Tell(std::string(on ? "marks " : "takes the mark off ") + path);
  }
  const Tree& tree() const { return t_; }

  Paths made, wrote, marked;

 private:
  void Tell(const std::string& what) { told_ += "the device " + what + "\n"; }
  std::string root_;
  Tree& t_;
  std::string& told_;
};

// A few steps of the device, as it uses its folders: never on a file the update brought
// into them, never a file over a folder or the other way, and never a folder at or below
// a file of the update (no copy keeps that).
void UseAtRandom(Rng& rng, Device& device, Scenario& s) {
  const Tree& t = device.tree();
  auto underUpdate = [&](const std::string& p) {
    return std::any_of(s.update.begin(), s.update.end(), [&](const auto& u) { return AtOrBelow(p, u.first); });
  };
  auto holdsBrought = [&](const std::string& f) {
    return std::any_of(s.brought.begin(), s.brought.end(), [&](const std::string& b) { return Below(b, f); });
  };
  for (int steps = 1 + rng.Below(4); steps > 0; --steps) {
    const Paths top = DeviceFolders(s, t);
    std::vector<std::string> inside, files, unmarked = {kApp}, removable, marked;
    for (const auto& [path, e] : t) {
      if (!Below(path, kApp)) continue;
      const bool in = InAny(path, top);
      if (!e.folder) {
        if (in && !s.brought.count(path)) files.push_back(path);
        continue;
      }
      if (in) inside.push_back(path);
      if (!e.marked && !underUpdate(path)) unmarked.push_back(path);
      if ((in && !top.count(path) && !holdsBrought(path)) || s.kept.count(path)) removable.push_back(path);
      if (e.marked && (s.kept.count(path) || device.marked.count(path))) marked.push_back(path);
    }
    switch (rng.Below(8)) {
      case 0:
        if (!inside.empty()) device.Write(rng.Pick(inside) + "/" + s.Name("dev") + ".dat", s.Name("device "));
        break;
      case 1:
        if (!files.empty()) device.Write(rng.Pick(files), s.Name("changed "));
        break;
      case 2:
        if (!files.empty()) device.RemoveFile(rng.Pick(files));
        break;
      case 3:
        if (!inside.empty()) device.MakeFolder(rng.Pick(inside) + "/" + s.Name("Dev"), false);
        break;
      case 4: {
        const std::string folder = rng.Pick(unmarked) + "/" + s.Name("Sys");
        device.MakeFolder(folder, true);
        if (rng.Chance(50)) device.Write(folder + "/" + s.Name("dev") + ".dat", s.Name("device "));
        break;
      }
      case 5:
        if (!removable.empty()) device.RemoveFolder(rng.Pick(removable));
        break;
      case 6:
        if (unmarked.size() > 1) device.Mark(unmarked[1 + rng.Below(unmarked.size() - 1)], true);
        break;
      case 7:
        if (!marked.empty()) device.Mark(rng.Pick(marked), false);
        break;
    }
  }
}

// One card through its story, each run checked against the model as it ends; what went
// wrong is gathered with the story told so far, so that one report replays it.
class Story {
 public:
  Story(const Card& card, Scenario s, const std::string& title)
      : card_(card), s_(std::move(s)), update_(card.OtherUpdate(s_.update)), told_(title + "\n") {
    told_ += "the old card:\n" + Listing(s_.old) + "the update:\n";
    for (const auto& [path, bytes] : s_.update) told_ += "  " + path + "=" + bytes + "\n";
  }
  Scenario& scenario() { return s_; }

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
    EXPECT_GT(c.commit, c.named);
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
    after_ = s_.old;
    std::string env = (fault == Fault::kCut ? Card::CutAt(at) : FailAt(at));
    if (fault == Fault::kFullAtCommit) env = "DESKTOP_WRITE_LIMIT=E:=" + std::to_string(room) + " " + env;
    const Outcome first = Run(env, "--unpacked " + update_);
    const Tree forward = Forward(s_.old, s_.update);
    if (first.status == plat::desktop::kPowerCutExitStatus) return AfterCut();
    t_ = forward;
    part_ = DevicesPartOf(s_, t_, {});
    if (first.status == 0) {
      ExpectCard(after_ = forward, "a copy that ran to its end");
    } else if (first.output.find(kNothingChanged) != std::string::npos) {
      ExpectCard(s_.old, "after \"Nothing on the SD card was changed\"");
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
      Expect(card == forward, "beside the old copies, exactly the new software:\n" + Differences(card, forward));
      committed_ = atName_ = holdsNew_ = true;
      return true;
    } else if (first.output.find(kUndoStopped) != std::string::npos) {
      ExpectClaims(first.output, "this copy");
    } else {
      Problem("a box that claims neither the old card nor the new one");
    }
    return false;
  }

  // The device at the application at the name, when it holds software there.
  bool DeviceMayAct() const {
    const Paths top = DeviceFolders(s_, t_);
    return atName_ && std::any_of(t_.begin(), t_.end(), [&](const auto& e) {
             return !e.second.folder && Below(e.first, kApp) && !InAny(e.first, top);
           });
  }
  Device& device() { return device_; }

  // The number of changes the repair would make, counted on a copy of the card.
  int RepairChanges() {
    const std::string shadow = card_.Dir() + "/shadow";
    fs::remove_all(shadow);
    Card copy(shadow);
    EXPECT_EQ(std::system(("cp -a " + card_.Root() + " " + copy.Root()).c_str()), 0);
    const std::string journal = shadow + "/count.jsonl";
    copy.Copy(Card::CutAt(0), "--journal " + journal + " --repair " + update_);
    int changes = 0;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card") changes = static_cast<int>(e.Int("change"));
    return changes;
  }

  // The repair alone, its change `at` failing once. True when it stopped: its box was
  // checked, and the card waits for the next repair.
  bool RepairFailingAt(int at) {
    Expectation();
    const std::string journal = card_.Dir() + "/repair.jsonl";
    fs::remove(journal);
    const Outcome stopped = Run(FailAt(at), "--journal " + journal + " --repair " + update_);
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card" && e.Int("change") == at)
        told_ += "  the change that failed: " + e.Str("op") + " " + e.Str("path") + "\n";
    if (stopped.status == 0) {
      After(Repair::kAlone, stopped, Card::Traced(journal));
      return false;
    }
    ExpectClaims(stopped.output, "that copy");
    return true;
  }

  void RepairAs(Repair how) {
    Expectation();
    const std::string journal = card_.Dir() + "/repair.jsonl";
    fs::remove(journal);
    const std::string traced = "--journal " + journal + " ";
    const Outcome run = how == Repair::kAlone         ? Run("", traced + "--repair " + update_)
                        : how == Repair::kOnAFullCard ? Run("DESKTOP_WRITE_LIMIT=E:=0 ", "--unpacked " + update_)
                                                      : Run("", traced + "--unpacked " + update_);
    After(how, run, how == Repair::kOnAFullCard ? run.output : Card::Traced(journal));
  }

  // A clean copy after it all: exactly the forward copy of the card as it was left.
  void CleanCopy() {
    const Outcome clean = Run("", "--unpacked " + update_);
    Expect(clean.status == 0, "the clean copy fails");
    ExpectCard(Forward(after_, s_.update), "after the clean copy");
  }

  void Expect(bool ok, const std::string& what) {
    if (!ok) Problem(what);
  }
  void ExpectHolds(const std::string& line) {
    const std::string listing = Listing(ReadCard(card_.Root()));
    Expect(listing.find("  " + line + "\n") != std::string::npos, "the card lacks " + line);
  }
  const std::string& lastOutput() const { return last_; }

  // The story with what went wrong, or "" when nothing did.
  std::string Verdict() const { return problems_.empty() ? "" : told_ + "WHAT WENT WRONG:\n" + problems_; }

 private:
  Outcome Run(const std::string& env, const std::string& args) {
    const Outcome o = card_.Copy(env, args);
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
    return o;
  }
  void Problem(const std::string& what) { problems_ += "- " + what + "\n"; }
  void ExpectCard(const Tree& model, const std::string& when) {
    const Tree card = ReadCard(card_.Root());
    if (!(card == model)) problems_ += "- " + when + ":\n" + Differences(card, model);
  }
  void ExpectSameFiles(const std::map<std::string, ino_t>& expected, const std::string& when) {
    const auto now = Identities(card_.Root());
    for (const auto& [path, identity] : expected)
      if (now.count(path) && now.at(path) != identity)
        problems_ += "- " + when + ": " + path + " is a copy made anew, not the file it was\n";
  }

  // How far the cut copy got, and the application at the name as the device finds it.
  bool AfterCut() {
    const Phase phase = card_.RecordPhase();
    const std::string root = card_.Root() + "/";
    atName_ = fs::exists(root + kApp);
    holdsNew_ = atName_ && !fs::exists(root + kApp + ".pcupdater-new") && phase >= Phase::kSwapping;
    committed_ = phase == Phase::kCommitted;
    record_ = phase;
    t_ = holdsNew_ ? Forward(s_.old, s_.update) : s_.old;
    static const char* const kPhases[] = {"no record", "planning", "staging", "swapping", "committed"};
    told_ += std::string("after the cut: ") + kPhases[static_cast<int>(phase)] + ", at the name " +
             (!atName_    ? "nothing"
              : holdsNew_ ? "the new application"
                          : "the old application") +
             "\n";
    if (atName_) {
      const Tree app = WithApp({}, ReadCard(card_.Root())), model = WithApp({}, t_);
      if (!(app == model)) problems_ += "- the application at the name after the cut:\n" + Differences(app, model);
    }
    return true;
  }

  // What the repair must leave: the update completed where it was committed or where the
  // device's part cannot stand in the old application, else undone.
  void Expectation() {
    if (expected_) return;
    expected_ = true;
    atT_ = Identities(card_.Root());
    part_ = DevicesPartOf(s_, t_, device_.made);
    back_ = !committed_ && !(holdsNew_ && Conflicts(s_, part_));
    repaired_ = !back_      ? WithApp(Forward(s_.old, s_.update), t_)
                : holdsNew_ ? Undo(s_, t_, part_)
                            : WithApp(s_.old, t_);
    told_ += std::string("the model: the repair ") + (back_ ? "undoes" : "completes") + " the update\n";
  }

  void After(Repair how, const Outcome& run, const std::string& said) {
    const bool record = record_ >= Phase::kStaging || holdsNew_;
    if (how == Repair::kOnAFullCard) {
      Expect(run.status == 1 && run.output.find("There is not enough room") != std::string::npos,
             "the run on a full card does not stop for room");
    } else {
      Expect(run.status == 0, "the repair fails");
    }
    if (!said.empty()) {
      const bool undone = said.find(back_ ? kUndoneBox : kCompletedBox) != std::string::npos ||
                          said.find(back_ ? kUndoneTrace : kCompletedTrace) != std::string::npos;
      const bool untouched =
          !record && (said.find(kNothingChanged) != std::string::npos || said.find("interrupted") == std::string::npos);
      Expect(undone || untouched,
             std::string("the repair does not say the update was ") + (back_ ? "undone" : "completed") + ":\n" + said);
    }
    after_ = how == Repair::kWithTheCopy ? Forward(repaired_, s_.update) : repaired_;
    ExpectCard(after_, how == Repair::kWithTheCopy ? "after the repair and the copy" : "after the repair");
    if (!back_ || how == Repair::kWithTheCopy) return;
    // The device's files are moved, never copied anew: one it did not touch is the very
    // file the old application had.
    std::map<std::string, ino_t> expected;
    for (const std::string& file : part_.files) {
      const bool oldOne = InAny(file, s_.kept) && s_.old.count(file) && !device_.wrote.count(file);
      if (oldOne ? oldFiles_.count(file) : atT_.count(file)) expected[file] = (oldOne ? oldFiles_ : atT_).at(file);
    }
    ExpectSameFiles(expected, "after the undo");
  }

  // What a box that says an undo or a repair stopped claims, against the card: `copy` is
  // "this copy" for the run's own undo, "that copy" for a repair.
  void ExpectClaims(const std::string& box, const std::string& copy) {
    const size_t found = problems_.size();
    const Tree card = ReadCard(card_.Root());
    const Paths top = DeviceFolders(s_, card);
    auto says = [&](const std::string& text) { return box.find(text) != std::string::npos; };
    Paths software;  // at the name: files outside the device's folders, and those the update brought
    for (const auto& [path, e] : card)
      if (!e.folder && Below(path, kApp) && (!InAny(path, top) || s_.brought.count(path))) software.insert(path);
    for (const auto& [path, bytes] : s_.update) {
      // An entry the box names holds what it says of it.
      std::string named = "\"" + path + "\"";
      std::replace(named.begin(), named.end(), '/', '\\');
      if (Below(path, kApp) || says(named)) continue;
      if (says("the card has the software it had before " + copy))
        Expect(s_.old.count(path) ? Holds(card, path, s_.old.at(path).bytes) : !card.count(path),
               "the box claims the software from before, but " + path + " is not as it was");
      if (says("the card has " + copy + "'s new software"))
        Expect(Holds(card, path, bytes), "the box claims the new software, but " + path + " is not the new one");
    }
    if (says("the card has " + copy + "'s new software")) {
      Expect(!software.empty(), "the box claims the new software, but the application at the name holds none");
      for (const std::string& file : software)
        Expect(s_.update.count(file) && Holds(card, file, s_.update.at(file)),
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
      Paths made = s_.rootMade, held;
      for (const std::string& f : s_.copyMade) made.insert({f, aside(f)});
      for (const std::string& f : device_.made) held.insert({f, aside(f)});
      for (const std::string& f : made) {
        const bool empty = IsFolder(card, f) && std::none_of(card.begin(), card.end(), [&](const auto& e) {
                             return Below(e.first, f) && (!e.second.folder || held.count(e.first));
                           });
        Expect(!empty, "the empty folder " + f + " the copy made stays, and the box does not say so");
      }
    }
    for (const std::string& file : part_.files) {
      const std::string& bytes = t_.at(file).bytes;
      Expect(Holds(card, file, bytes) || Holds(card, kAside + file.substr(kApp.size()), bytes),
             "the device's " + file + "=" + bytes + " is lost");
    }
    if (problems_.size() != found) problems_ += "  the card then:\n" + Listing(card);
  }

  const Card& card_;
  Scenario s_;
  const std::string update_;
  std::string told_, problems_, last_;
  std::map<std::string, ino_t> oldFiles_, atT_;
  Phase record_ = Phase::kNoRecord;
  bool atName_ = false, holdsNew_ = false, committed_ = false;
  Tree t_;      // the application at the name, as the device left it
  Tree after_;  // the card as the last run should have left it
  Tree repaired_;
  DevicesPart part_;
  bool expected_ = false, back_ = true;
  Device device_{card_.Root(), t_, told_};
};

// ---- The random stories ---------------------------------------------------------------------

std::vector<unsigned> Seeds() {
  if (const char* one = std::getenv("CARD_UNDO_SEED")) return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
  const char* many = std::getenv("CARD_UNDO_SEEDS");
  std::vector<unsigned> seeds(many ? std::strtoul(many, nullptr, 10) : 32);
  for (size_t i = 0; i < seeds.size(); ++i) seeds[i] = static_cast<unsigned>(i + 1);
  return seeds;
}

std::string PlaySeed(const Card& card, unsigned seed) {
  Rng rng{std::mt19937(seed)};
  const std::string title =
      "seed " + std::to_string(seed) + " (CARD_UNDO_SEED=" + std::to_string(seed) + " replays it)";
  Story story(card, Draw(rng), title);
  const Changes c = story.Count();
  const Fault fault = rng.Chance(60) ? Fault::kCut : Fault::kFail;
  // Most faults come while the new application has its name and the record is not yet
  // committed: few changes of a copy, but where an undo has the device's data to mind.
  const int at = rng.Chance(60) ? c.swapMark + 1 + rng.Below(c.commit + 1 - c.swapMark) : 1 + rng.Below(c.total);
  const Repair kHow[] = {Repair::kAlone, Repair::kOnAFullCard, Repair::kWithTheCopy};
  if (story.Start(fault, at)) {
    if (story.DeviceMayAct()) UseAtRandom(rng, story.device(), story.scenario());
    const bool failing = rng.Chance(35);
    const Repair how = kHow[rng.Below(3)];
    const int changes = failing ? story.RepairChanges() : 0;
    if (changes == 0 || story.RepairFailingAt(1 + rng.Below(changes))) story.RepairAs(how);
  }
  story.CleanCopy();
  return story.Verdict();
}

TEST(CardUndo, RandomCardsEndAsTheModelSays) {
  const std::vector<unsigned> seeds = Seeds();
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::vector<unsigned> failed;
  OnCards(kCards, [&](Card& card, int) {
    for (size_t i = next++; i < seeds.size(); i = next++) {
      const std::string verdict = PlaySeed(card, seeds[i]);
      if (verdict.empty()) continue;
      ADD_FAILURE() << verdict;
      std::lock_guard<std::mutex> lock(mutex);
      failed.push_back(seeds[i]);
    }
  });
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

struct Case {
  std::string what;
  Tree old;
  Update update;
  Fault fault;
  std::function<Points(Story&)> at;
  std::function<void(Device&)> device;  // after a cut, before the repair
  bool repairFailsAtEach;               // then once more with each change of the repair failing once
  Repair how;
  std::string box;                 // the last box says this
  std::vector<std::string> holds;  // lines of the card after the repair (or the failed run)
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
  const std::vector<std::string> oldOnesAndTheCache = {kApp + "/Old.exe=old", kMaps + "/Old.dat=old map",
                                                       kCache + "/Tile.dat=mine"};
  auto unmarkTheCache = [](Device& d) { d.Mark(kCache, false); };
  return {
      {"the parent of the cache marked since",
       OldWithCache(),
       ThreeFiles(),
       Fault::kCut,
       afterTheName,
       [](Device& d) {
         d.Write(kCache + "/Tile2.dat", "device");
         d.Mark(kMaps, true);
       },
       false,
       Repair::kOnAFullCard,
       kUndoneBox,
       {kApp + "/Old.exe=old", kMaps + "/Old.dat=old map", kCache + "/Tile.dat=mine", kCache + "/Tile2.dat=device"}},
      {"the mark taken off the cache since", OldWithCache(), ThreeFiles(), Fault::kCut, afterTheName, unmarkTheCache,
       false, Repair::kOnAFullCard, kUndoneBox, oldOnesAndTheCache},
      {"the mark taken off the cache since, the repair failing once", OldWithCache(), ThreeFiles(), Fault::kCut,
       afterTheSwap, unmarkTheCache, true, Repair::kAlone, "", oldOnesAndTheCache},
      {"the boxes of a repair that stops", OldWithCache(), AppOfThreeFiles(), Fault::kCut, afterTheSwap, [](Device&) {},
       true, Repair::kAlone, "", oldOnesAndTheCache},
      {"the boxes of the run's own undo that stops",
       OldWithCache(),
       AppOfThreeFiles(),
       Fault::kFullAtCommit,
       [](Story& s) { return s.UndoChanges(); },
       [](Device&) {},
       false,
       Repair::kAlone,
       "",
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
       [](Device& d) {
         d.MakeFolder(kCache, true);
         d.Write(kCache + "/Tile.dat", "device");
       },
       false,
       Repair::kOnAFullCard,
       kCompletedBox,
       {kCache + "/Tile.dat=device", kMaps + "/x=new maps"}},
      {"a folder the update makes in the device's cache", OldWithCache(),
       ThreeFiles({{kCache + "/Sub/New.dat", "new tile"}}), Fault::kFail,
       [](Story& s) {
         const int commit = s.Count().commit;
         return Range(commit - 2, commit);
       },
       [](Device&) {}, false, Repair::kAlone, kNothingChanged, oldOnesAndTheCache},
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
      c.device(story.device());
      if (fails == 0 && c.repairFailsAtEach) changes = story.RepairChanges();
      if (fails == 0 || story.RepairFailingAt(fails)) story.RepairAs(c.how);
    }
    if (!c.box.empty())
      story.Expect(story.lastOutput().find(c.box) != std::string::npos, "the box does not say \"" + c.box + "\"");
    for (const std::string& line : c.holds) story.ExpectHolds(line);
    story.CleanCopy();
    verdicts += story.Verdict();
  }
  return verdicts;
}

// Each case where the undo was found to lose the device's data or the old application's
// files, to trap the card, or to claim in its box what the card does not hold.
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
