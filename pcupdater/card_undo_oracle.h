// What a card must hold after an update of its application folder was undone or finished,
// computed from the card before the update, the update, and what the device did between
// runs as it did it: never from what the updater left on the card, and never by its walk.
//
// The rule:
// - Undone, every path the update ships holds exactly what the old card held there, or
//   nothing where it held nothing: an old folder at a file's path with all below it, an old
//   file where the update ships a folder. A mark never makes the update's files the
//   device's; a file the update brought that the device rewrote goes back too.
// - Every other entry of the device's folders (the kept folders the record names, whatever
//   their mark now, and the folders marked system at the name now, at any depth) is as the
//   device left it: what it wrote, changed and made stays, what it removed stays removed.
//   Everything else of the old application is exactly old.
// - Where both cannot hold (the device's data at a place the old application's own entry
//   takes back), the update is finished: the new software with the device's data.
//
// Where the rule leaves a choice the story cannot settle, each choice and no other is taken
// (Model::either, and the test's alternatives):
// - a mark the device took off a folder the old application had marked may stay or go, and
//   so may the mark of a marked folder the device removed that comes back for the old
//   application's files in it; a folder the device marked stays marked;
// - a folder the update made that the device marked, and that holds nothing of the device's,
//   may stay (empty) or go;
// - finished, a file of the update's the device rewrote holds the device's bytes or the new
//   ones, and a link the device made at the name may stay or go;
// - after a repair that stopped midway (it may have taken a step of the undo that cannot be
//   taken back, or noted that the update goes on), where the device's data is in the way the
//   update may be finished, or undone with that data kept on the card where the text says;
//   where it is not, and an earlier repair found it in the way, undone or finished;
// - a folder of the device's below a path the update ships as a file: the copy goes on
//   without it, or refuses before it touches the card with a box that names it.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card_test_support.h"

namespace card_oracle {

using card_test::kApp;

// A folder with its system mark, a file with its bytes, or a link with what it names.
struct Entry {
  bool folder = false;
  bool marked = false;
  std::string bytes;
  bool link = false;
  bool operator==(const Entry& other) const {
    return folder == other.folder && marked == other.marked && bytes == other.bytes && link == other.link;
  }
};
inline Entry Folder(bool marked = false) { return {true, marked, "", false}; }
inline Entry File(const std::string& bytes) { return {false, false, bytes, false}; }
inline Entry Link(const std::string& target) { return {false, false, target, true}; }

// Paths compared as the card compares them: without regard to case. A map keeps the
// spelling it was first given, as the card keeps the name an entry was made with.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
  }
};
inline bool Same(const std::string& a, const std::string& b) { return !CaseLess()(a, b) && !CaseLess()(b, a); }

// Entries by their paths below the card's root, "/" between names.
using Tree = std::map<std::string, Entry, CaseLess>;
using Paths = std::set<std::string, CaseLess>;
using Update = std::map<std::string, std::string, CaseLess>;  // a file's path below the update's folder, its bytes

inline const std::string kAside = kApp + ".pcupdater-old";
inline const std::string kStaged = kApp + ".pcupdater-new";

inline std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}
inline bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path[folder.size()] == '/' &&
         std::equal(folder.begin(), folder.end(), path.begin(), [](char a, char b) { return Lower(a) == Lower(b); });
}
inline bool AtOrBelow(const std::string& path, const std::string& folder) {
  return Same(path, folder) || Below(path, folder);
}
inline bool InAny(const std::string& path, const Paths& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return AtOrBelow(path, f); });
}
inline bool IsFolder(const Tree& t, const std::string& path) {
  auto e = t.find(path);
  return e != t.end() && e->second.folder;
}
inline bool Holds(const Tree& t, const std::string& path, const std::string& bytes) {
  auto e = t.find(path);
  return e != t.end() && !e->second.folder && !e->second.link && e->second.bytes == bytes;
}
inline Paths Topmost(const Paths& all) {
  Paths top;
  for (const std::string& f : all)  // sorted: a folder comes before what is below it
    if (!InAny(f, top)) top.insert(f);
  return top;
}

// An entry and everything below it gone.
inline void Erase(Tree& t, const std::string& path) {
  t.erase(path);
  for (auto e = t.lower_bound(path + "/"); e != t.end() && Below(e->first, path);) e = t.erase(e);
}

// An entry over whatever stood at its path (a folder over a folder keeps what is in it),
// the folders above it made unmarked where missing or where a file stood.
inline void Put(Tree& t, const std::string& path, const Entry& entry) {
  for (std::string up = Parent(path); !up.empty(); up = Parent(up))
    if (!IsFolder(t, up)) t[up] = Folder();
  if (!(entry.folder && IsFolder(t, path))) Erase(t, path);
  if (entry.folder && IsFolder(t, path))
    t[path].marked = entry.marked;
  else
    t[path] = entry;
}

// The topmost folders marked system in the application folder: one below another is in it.
inline Paths TopmostMarked(const Tree& t) {
  Paths marked;
  for (const auto& [path, e] : t)
    if (e.folder && e.marked && Below(path, kApp)) marked.insert(path);
  return Topmost(marked);
}

// ---- What the device did, as it did it ------------------------------------------------------

struct Act {
  enum Kind { kWrite, kRemoveFile, kMakeFolder, kRemoveFolder, kMark, kLink } kind;
  std::string path;
  std::string bytes;  // written, or what a link names
  bool on = false;    // a folder made marked, or the mark given (true) or taken off
};
using Log = std::vector<Act>;

inline void Apply(Tree& t, const Act& a) {
  switch (a.kind) {
    case Act::kWrite:
      Put(t, a.path, File(a.bytes));
      break;
    case Act::kRemoveFile:
      t.erase(a.path);
      break;
    case Act::kMakeFolder:
      Put(t, a.path, Folder(a.on));
      break;
    case Act::kRemoveFolder:
      Erase(t, a.path);
      break;
    case Act::kMark:
      if (IsFolder(t, a.path)) t[a.path].marked = a.on;
      break;
    case Act::kLink:
      Put(t, a.path, Link(a.bytes));
      break;
  }
}

// The device's own word on each folder's mark, as its last act left it: true marked by it,
// false taken off by it.
using Marks = std::map<std::string, bool, CaseLess>;
inline Marks MarksByDevice(const Log& log) {
  Marks marks;
  for (const Act& a : log) {
    if (a.kind == Act::kMark || a.kind == Act::kMakeFolder) {  // the folders below keep theirs
      marks[a.path] = a.on;
      continue;
    }
    // Whatever stood at the path, and below it, is gone.
    for (auto m = marks.lower_bound(a.path); m != marks.end() && AtOrBelow(m->first, a.path);) m = marks.erase(m);
  }
  return marks;
}

// ---- The card before, the update, and what follows from them ------------------------------

struct Scenario {
  Tree old;
  Update update;
  int names = 0;  // names drawn so far: each new one is fresh
  // The topmost folders marked system of the old application that the record names as
  // kept: those the update does not ship a file at or above.
  Paths kept;
  Paths shadowed;    // marked ones it does: not the device's any more once the update runs
  Paths shipped;     // the update's files below the application folder
  Paths shippedUp;   // the folders above them, below the application folder

  std::string Name(const std::string& stem) { return stem + std::to_string(++names); }
  bool ShipsFileAtOrAbove(const std::string& path) const {
    for (std::string up = path; Below(up, kApp); up = Parent(up))
      if (shipped.count(up)) return true;
    return false;
  }
};

inline void Derive(Scenario& s) {
  s.kept.clear();
  s.shadowed.clear();
  s.shipped.clear();
  s.shippedUp.clear();
  for (const auto& [path, bytes] : s.update)
    if (Below(path, kApp)) {
      s.shipped.insert(path);
      for (std::string up = Parent(path); Below(up, kApp); up = Parent(up)) s.shippedUp.insert(up);
    }
  for (const std::string& k : TopmostMarked(s.old)) (s.ShipsFileAtOrAbove(k) ? s.shadowed : s.kept).insert(k);
}

inline Scenario Made(Tree old, Update update) {
  Scenario s;
  s.old = std::move(old);
  s.update = std::move(update);
  Derive(s);
  return s;
}

// What a copy that runs to its end makes of `card`: the update's files over every folder
// marked system at the top of the application, each whole with what is in it and its
// marks, where no file of the update stands at it or above it; the rest of the root as it
// was beside the update's files there.
inline Tree Forward(const Tree& card, const Update& update) {
  Tree out;
  for (const auto& [path, e] : card)
    if (!AtOrBelow(path, kApp)) out[path] = e;
  out[kApp] = Folder();
  auto shipsAtOrAbove = [&](const std::string& p) {
    for (std::string up = p; !up.empty(); up = Parent(up))
      if (update.count(up)) return true;
    return false;
  };
  for (const std::string& k : TopmostMarked(card)) {
    if (shipsAtOrAbove(k)) continue;
    for (const auto& [path, e] : card)
      if (AtOrBelow(path, k)) Put(out, path, e);
  }
  for (const auto& [path, bytes] : update) Put(out, path, File(bytes));
  return out;
}

// ---- What the card must hold ------------------------------------------------------------------

// A card as it must be: `tree`, except that each path of `either` may hold any one of its
// entries (nullopt: nothing), where the rule leaves the choice.
struct Model {
  Tree tree;
  std::map<std::string, std::vector<std::optional<Entry>>, CaseLess> either;
  Paths conflicts;  // for an undo: the device's entries the old application takes back
  // For an undo: the device's entries as they must survive.
  Tree devices;
};

inline Model Exactly(const Tree& tree) {
  Model m;
  m.tree = tree;
  return m;
}

inline std::string Shown(std::string bytes) {
  for (char& c : bytes)
    if (c == '\n') c = '|';
  return bytes.size() > 60 ? bytes.substr(0, 60) + "..." : bytes;
}
inline std::string Line(const std::string& path, const Entry& e) {
  if (e.link) return path + " -> " + e.bytes;
  return e.folder ? path + "/" + (e.marked ? " [system]" : "") : path + "=" + Shown(e.bytes);
}
inline std::string Listing(const Tree& t) {
  std::string out;
  for (const auto& [path, e] : t) out += "  " + Line(path, e) + "\n";
  return out;
}

// Where the card is not as the model allows, one line a path.
inline std::string Differences(const Tree& card, const Model& model) {
  std::string out;
  Paths all;
  for (const auto* t : {&card, &model.tree})
    for (const auto& [path, e] : *t) all.insert(path);
  for (const auto& [path, options] : model.either) all.insert(path);
  for (const std::string& path : all) {
    std::optional<Entry> is;
    if (card.count(path)) is = card.at(path);
    auto alternatives = model.either.find(path);
    if (alternatives != model.either.end()) {
      if (std::find(alternatives->second.begin(), alternatives->second.end(), is) != alternatives->second.end())
        continue;
      out += "  on the card " + (is ? Line(path, *is) : path + " (nothing)") + ", the model allows only";
      for (const auto& o : alternatives->second) out += " " + (o ? Line(path, *o) : "nothing");
      out += "\n";
      continue;
    }
    std::optional<Entry> must;
    if (model.tree.count(path)) must = model.tree.at(path);
    if (is == must) continue;
    if (is) out += "  on the card, not in the model: " + Line(path, *is) + "\n";
    if (must) out += "  in the model, not on the card: " + Line(path, *must) + "\n";
  }
  return out;
}

// The folders the device keeps its data in: the kept folders the record names, whatever
// their mark now and whether or not still there, and every folder marked system at the
// name now, at any depth: the topmost of these.
inline Paths DeviceFolders(const Scenario& s, const Log& log) {
  Paths all = s.kept;
  for (const auto& [path, on] : MarksByDevice(log))
    if (on) all.insert(path);
  // A folder the old application marked below a kept one is in that one.
  return Topmost(all);
}

// The update undone after the device acted as `log` says. Where the device's part and the
// old application's own entries claim the same place, `conflicts` names it.
inline Model Undo(const Scenario& s, const Log& log) {
  const Paths df = DeviceFolders(s, log);
  // What the old application takes back exactly: everything outside the kept folders
  // (never at the name after the swap), and every path the update ships, a folder at a
  // file's path with all below it, a file where the update ships a folder.
  Tree back;
  for (const auto& [path, e] : s.old) {
    if (!AtOrBelow(path, kApp)) continue;
    if (!InAny(path, s.kept) || s.ShipsFileAtOrAbove(path) || (!e.folder && s.shippedUp.count(path)))
      back[path] = e;
  }
  // The device's part: the kept folders as the copy carried them, then what the device did
  // in its folders; never a path the update ships.
  Tree dev;
  for (const auto& [path, e] : s.old)
    if (InAny(path, s.kept) && !back.count(path)) dev[path] = e;
  for (const Act& a : log)
    if (InAny(a.path, df) && a.kind != Act::kMark) Apply(dev, a);
  for (const std::string& file : s.shipped) Erase(dev, file);
  // A folder of the update's files that the old application did not have as a folder (it
  // had nothing there, or a file) stays only for what the device put in it.
  for (auto up = s.shippedUp.rbegin(); up != s.shippedUp.rend(); ++up) {  // the deepest first
    if (IsFolder(s.old, *up) || !dev.count(*up)) continue;
    auto holds = dev.lower_bound(*up + "/");
    if (holds == dev.end() || !Below(holds->first, *up)) dev.erase(*up);
  }
  Model m;
  for (const auto& [path, e] : dev) {
    const bool clash = back.count(path) && !(back.at(path).folder && e.folder);
    bool under = false;
    for (std::string up = Parent(path); Below(up, kApp); up = Parent(up))
      under = under || (back.count(up) && !back.at(up).folder);
    if (clash || under) m.conflicts.insert(path);
  }
  for (const auto& [path, e] : back)
    for (std::string up = Parent(path); Below(up, kApp); up = Parent(up))
      if (dev.count(up) && !dev.at(up).folder) m.conflicts.insert(up);
  for (const auto& [path, e] : s.old)
    if (!AtOrBelow(path, kApp)) m.tree[path] = e;
  for (const auto& [path, e] : back) m.tree[path] = e;
  for (const auto& [path, e] : dev) {
    if (!e.folder) {
      m.tree[path] = e;
      if (!e.link) m.devices[path] = e;
    } else if (!m.tree.count(path)) {
      m.tree[path] = e;
    }
  }
  // The folders above every entry, as the old application had them or unmarked.
  for (auto e = m.tree.begin(); e != m.tree.end(); ++e)
    for (std::string up = Parent(e->first); !up.empty() && !IsFolder(m.tree, up); up = Parent(up))
      m.tree[up] = IsFolder(s.old, up) ? s.old.at(up) : Folder();
  // Marks: a folder the device marked is marked; one whose mark it took off may keep the
  // old application's mark or lose it; a folder the copy made that the device marked and
  // nothing of its is in may stay, empty.
  // A marked folder of the old application the device removed that comes back for what
  // the old application takes back in it: with its mark or without, as the device left
  // no mark of its own on it.
  const Marks byDevice = MarksByDevice(log);
  for (const auto& [path, e] : m.tree) {
    if (!e.folder || !IsFolder(s.old, path) || !s.old.at(path).marked || byDevice.count(path)) continue;
    for (const Act& a : log)
      if (a.kind == Act::kRemoveFolder && AtOrBelow(path, a.path)) m.either[path] = {Folder(true), Folder(false)};
  }
  for (const auto& [path, on] : byDevice) {
    if (!Below(path, kApp)) continue;
    if (!m.tree.count(path)) {
      if (on && s.shippedUp.count(path) && !s.old.count(path) && !InAny(path, m.conflicts))
        m.either[path] = {std::nullopt, Folder(true), Folder(false)};
      continue;
    }
    if (!m.tree[path].folder) continue;
    if (on)
      m.tree[path].marked = true;
    else if (m.tree[path].marked)
      m.either[path] = {Folder(true), Folder(false)};
  }
  return m;
}

// The update finished after the device acted as `log` says on the new application at the
// name: the new software with the device's data beside it. A file the update brought that
// the device rewrote may hold either; a link may have gone.
inline Model Finish(const Scenario& s, const Log& log) {
  Model m;
  m.tree = Forward(s.old, s.update);
  for (const Act& a : log) Apply(m.tree, a);
  for (const auto& [path, e] : m.tree) {
    if (e.link) m.either[path] = {std::nullopt, e};
    if (!e.folder && s.update.count(path) && s.update.at(path) != e.bytes)
      m.either[path] = {e, File(s.update.at(path))};
  }
  return m;
}

// The old application kept its name throughout: the update's staged copies gone, what the
// device did at the name as it did it.
inline Model OldAtTheName(const Scenario& s, const Log& log) {
  Model m;
  m.tree = s.old;
  for (const Act& a : log) Apply(m.tree, a);
  return m;
}

}  // namespace card_oracle
