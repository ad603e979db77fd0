// The undo of the application folder planned on listings alone, without a card: the plan
// is carried out on the two folders held in memory, each change refused as the card would
// refuse it, and the folder that takes the name is compared with what the old application
// and the device's actions make of it. A table of shapes (the ones found wrong before among
// them), every cut of each, and many random stories whose expectation is worked out from
// what the story drew and did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card_undo.h"
#include "kernel/text.h"

namespace {

using card_undo::Kind;

// ---- Folders in memory ---------------------------------------------------------------------

struct Node {
  Kind kind = Kind::kFile;
  bool marked = false;  // a folder marked system
  std::string bytes;
  bool operator==(const Node& o) const { return kind == o.kind && marked == o.marked && bytes == o.bytes; }
};
Node File(const std::string& bytes) { return {Kind::kFile, false, bytes}; }
Node Folder(bool marked = false) { return {Kind::kFolder, marked, ""}; }
Node Link() { return {Kind::kOther, false, ""}; }

// Entries by path below the application folder, "/" between names.
using Tree = std::map<std::string, Node>;
using Paths = std::set<std::string>;
using Update = std::map<std::string, std::string>;  // the update's application files and their bytes

std::string Parent(const std::string& p) {
  const size_t at = p.rfind('/');
  return at == std::string::npos ? "" : p.substr(0, at);
}
bool Below(const std::string& p, const std::string& f) {
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}
bool AtOrBelow(const std::string& p, const std::string& f) { return p == f || Below(p, f); }
bool AtOrBelowAny(const std::string& p, const Paths& set) {
  return std::any_of(set.begin(), set.end(), [&](const std::string& f) { return AtOrBelow(p, f); });
}
void Erase(Tree& t, const std::string& p) {
  t.erase(p);
  for (auto e = t.lower_bound(p + "/"); e != t.end() && Below(e->first, p);) e = t.erase(e);
}
// An entry over whatever stood there (a folder over a folder keeps what is in it), the
// folders above it made where missing or where a file stood.
void Put(Tree& t, const std::string& p, const Node& n) {
  std::vector<std::string> above;
  for (std::string up = Parent(p); !up.empty(); up = Parent(up)) above.insert(above.begin(), up);
  for (const std::string& up : above)
    if (!t.count(up) || t.at(up).kind != Kind::kFolder) {
      Erase(t, up);
      t[up] = Folder();
    }
  if (!(n.kind == Kind::kFolder && t.count(p) && t.at(p).kind == Kind::kFolder)) Erase(t, p);
  t[p] = n;
}
std::string Shown(const Tree& t) {
  std::string out;
  for (const auto& [p, n] : t)
    out += "  " + p +
           (n.kind == Kind::kFolder ? std::string("/") + (n.marked ? " [system]" : "")
            : n.kind == Kind::kOther ? " -> link"
                                     : "=" + n.bytes) +
           "\n";
  return out;
}
std::string Differences(const Tree& got, const Tree& want) {
  std::string out;
  for (const auto& [p, n] : got)
    if (!want.count(p) || !(want.at(p) == n)) out += "  on the card, not expected: " + Shown({{p, n}}).substr(2);
  for (const auto& [p, n] : want)
    if (!got.count(p) || !(got.at(p) == n)) out += "  expected, not on the card: " + Shown({{p, n}}).substr(2);
  return out;
}

CString OnCard(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return CString(plat::FromUtf8(p).c_str());
}
std::string InMemory(const CString& p) {
  std::string s = plat::ToUtf8(p.GetString());
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

constexpr char kApp[] = "App", kAside[] = "App.old";
std::string kDevicesSuffixUtf8() { return plat::ToUtf8(kDevicesSuffix); }

// The application folder at the name and its old copy set aside, as the executor changes
// them: every change refused where the card would refuse it, and a cut after `budget`
// changes.
class Folders : public card_undo::Changes {
 public:
  Tree name, aside;
  bool hasName = true, hasAside = true;
  std::vector<bool> settled;  // the record's notes on the kept folders
  int budget = -1;            // changes left before the cut; -1: no cut
  std::string refused;

  card_undo::Facts FactsFor(const Update& update, const std::vector<std::string>& kept) const {
    card_undo::Facts f;
    auto list = [](const Tree& t, card_undo::Listing& out) {
      for (const auto& [p, n] : t)
        out.push_back({OnCard(p), n.kind, n.marked ? static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM) : 0u});
    };
    if (hasName) list(name, f.atName);
    if (hasAside) list(aside, f.aside);
    for (const auto& [p, bytes] : update) f.ships.push_back(OnCard(p));
    for (size_t i = 0; i < kept.size(); ++i) f.kept.push_back({OnCard(kept[i]), settled[i]});
    return f;
  }

  bool Remove(const CString& path, Kind kind) override {
    if (!Spend()) return false;
    auto [tree, p] = Where(path);
    if (p.empty()) {
      if (tree == &name) hasName = false;
      tree->clear();
      return true;
    }
    if (!tree->count(p)) return true;  // not there: nothing to remove
    if (tree->at(p).kind != kind) return Refuse("removes " + p + " as another kind of entry");
    Erase(*tree, p);
    return true;
  }
  bool Move(const CString& from, const CString& to) override {
    if (!Spend()) return false;
    auto [src, f] = Where(from);
    auto [dst, t] = Where(to);
    if (f.empty()) {  // the set-aside folder takes the name
      if (src != &aside || dst != &name || !t.empty() || hasName) return Refuse("moves a whole folder wrongly");
      name = aside;
      aside.clear();
      hasName = true;
      hasAside = false;
      return true;
    }
    if (!src->count(f) || src->at(f).kind != Kind::kFile) return Refuse("moves " + f + ", not a file there");
    if (dst->count(t)) return Refuse("moves onto " + t + ", which stands");
    if (!Parent(t).empty() && (!dst->count(Parent(t)) || dst->at(Parent(t)).kind != Kind::kFolder))
      return Refuse("moves into " + Parent(t) + ", which is no folder");
    (*dst)[t] = src->at(f);
    src->erase(f);
    return true;
  }
  bool MakeFolder(const CString& path, DWORD marks) override {
    if (!Spend()) return false;
    auto [tree, p] = Where(path);
    if (tree->count(p)) return Refuse("makes " + p + ", which stands");
    if (!Parent(p).empty() && (!tree->count(Parent(p)) || tree->at(Parent(p)).kind != Kind::kFolder))
      return Refuse("makes " + p + " in no folder");
    (*tree)[p] = Folder((marks & FILE_ATTRIBUTE_SYSTEM) != 0);
    return true;
  }
  bool AddSystemMark(const CString& path) override {
    if (!Spend()) return false;
    auto [tree, p] = Where(path);
    if (!tree->count(p) || tree->at(p).kind != Kind::kFolder) return Refuse("marks " + p + ", no folder");
    (*tree)[p].marked = true;
    return true;
  }
  bool Alike(const CString& a, const CString& b) override {
    auto [ta, pa] = Where(a);
    auto [tb, pb] = Where(b);
    return ta->count(pa) && tb->count(pb) && ta->at(pa).bytes == tb->at(pb).bytes;
  }
  bool NoteKept(size_t kept) override {
    if (!Spend()) return false;
    if (kept >= settled.size()) return Refuse("notes a kept folder the record lacks");
    settled[kept] = true;
    return true;
  }

 private:
  bool Spend() {
    if (budget == 0) return false;
    if (budget > 0) --budget;
    return true;
  }
  bool Refuse(const std::string& why) {
    refused += why + "\n";
    return false;
  }
  std::pair<Tree*, std::string> Where(const CString& path) {
    const std::string p = InMemory(path);
    for (auto [prefix, tree] : {std::pair{std::string(kAside), &aside}, std::pair{std::string(kApp), &name}})
      if (p == prefix) return {tree, ""};
      else if (p.compare(0, prefix.size() + 1, prefix + "/") == 0) return {tree, p.substr(prefix.size() + 1)};
    ADD_FAILURE() << "a change outside the two folders: " << p;
    return {&name, p};
  }
};

// ---- What the update did, and the undo ---------------------------------------------------------

// The kept folders: the topmost folders marked system of the old application, but those
// at or below a file of the update, which stands in their place.
std::vector<std::string> KeptOf(const Tree& old, const Update& update) {
  std::vector<std::string> kept;
  for (const auto& entry : old) {
    const std::string& p = entry.first;
    if (entry.second.kind != Kind::kFolder || !entry.second.marked) continue;
    const bool inKept = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return Below(p, k); });
    const bool shadowed = std::any_of(update.begin(), update.end(), [&](const auto& u) { return AtOrBelow(p, u.first); });
    if (!inKept && !shadowed) kept.push_back(p);
  }
  return kept;
}

// The new application as the copy makes it: each kept folder whole with its marks, then the
// update's files over it.
Tree Forward(const Tree& old, const Update& update, const std::vector<std::string>& kept) {
  Tree out;
  for (const std::string& k : kept)
    for (const auto& [p, n] : old)
      if (AtOrBelow(p, k)) Put(out, p, n);
  for (const auto& [p, bytes] : update) Put(out, p, File(bytes));
  return out;
}

struct Ran {
  Tree result;
  card_undo::Plan plan;
  std::string refused;
  Paths apart;  // where the last plan says the device's data is kept apart
};

// The plan made and carried out; with `cutAt`, cut after that many changes, then planned
// again from what the folders hold and the notes, and carried out to the end.
Ran RunUndo(const Tree& old, const Update& update, const Tree& atName, int cutAt = -1) {
  const std::vector<std::string> kept = KeptOf(old, update);
  Folders f;
  f.name = atName;
  f.aside = old;
  f.settled.assign(kept.size(), false);
  f.budget = cutAt;
  Ran ran;
  ran.plan = card_undo::PlanUndo(f.FactsFor(update, kept));
  if (!card_undo::CarryOut(ran.plan, OnCard(kApp), OnCard(kAside), f)) {
    if (!f.refused.empty() || cutAt < 0) ran.refused = f.refused.empty() ? "the undo stopped uncut\n" : f.refused;
    f.budget = -1;
    const card_undo::Plan again = card_undo::PlanUndo(f.FactsFor(update, kept));
    if (!card_undo::CarryOut(again, OnCard(kApp), OnCard(kAside), f)) ran.refused += "the undo after the cut stopped\n" + f.refused;
    for (const CString& apart : again.apart) ran.apart.insert(InMemory(apart));
  } else {
    for (const CString& apart : ran.plan.apart) ran.apart.insert(InMemory(apart));
  }
  if (f.hasAside || !f.hasName) ran.refused += "the old application did not take the name\n";
  ran.result = f.name;
  return ran;
}

// ---- The table ------------------------------------------------------------------------------

struct Row {
  const char* what;
  Tree old;
  Update update;
  std::function<void(Tree&)> device;  // what the device did at the name after the cut
  Tree expected;
  std::string blocked;  // the first place the device's data meets an old entry
};

// The device's folders in the old application below.
Tree OldWithMaps() {
  return {{"Nav.exe", File("old program")},
          {"Maps", Folder(true)},
          {"Maps/Saved", Folder()},
          {"Maps/Saved/route.gpx", File("my route")},
          {"Maps/Saved/Deep", Folder()},
          {"Maps/Saved/Deep/trip.gpx", File("my trip")},
          {"Maps/home.fav", File("my home")},
          {"Maps/tile.dat", File("old tile")}};
}

std::vector<Row> Rows() {
  const Tree maps = OldWithMaps();
  Tree mapsMine = maps;
  mapsMine["Maps/mine.gpx"] = File("written since");
  mapsMine["Maps/New"] = Folder();
  mapsMine["Maps/New/deep.gpx"] = File("deeper");
  Tree mapsWithoutTile = maps;
  mapsWithoutTile.erase("Maps/tile.dat");
  const Tree engine = {{"Nav.exe", File("old program")},
                       {"Data", Folder()},
                       {"Data/engine.bin", File("old engine")},
                       {"Data/User", Folder(true)},
                       {"Data/User/u.dat", File("mine")}};
  Tree engineMarked = engine;
  engineMarked["Data"].marked = true;
  const Tree voices = {{"Nav.exe", File("old program")}, {"Voices", File("old voices")}};
  Tree voicesApart = voices;
  voicesApart["Voices.pcupdater-device"] = Folder(true);
  voicesApart["Voices.pcupdater-device/Mine.dat"] = File("my voice");
  const Tree skins = {{"Nav.exe", File("old program")},
                      {"Skins", Folder()},
                      {"Skins/Saved", Folder(true)},
                      {"Skins/Saved/r.gpx", File("saved")}};
  Tree mapsGone = maps;
  for (const char* p : {"Maps/Saved", "Maps/home.fav"}) Erase(mapsGone, p);

  return {
      {"a file over the device's folder and a folder over its file, the update's entries taken away",
       maps,
       {{"Nav.exe", "new program"}, {"Maps/Saved", "new saved"}, {"Maps/home.fav/x.dat", "new x"}},
       [](Tree&) {},
       maps,
       ""},
      {"the device's files written and removed around the update's file over its folder",
       maps,
       {{"Nav.exe", "new program"}, {"Maps/Saved", "new saved"}},
       [](Tree& t) {
         t.erase("Maps/tile.dat");
         Put(t, "Maps/mine.gpx", File("written since"));
       },
       [&] {
         Tree e = mapsWithoutTile;
         e["Maps/mine.gpx"] = File("written since");
         return e;
       }(),
       ""},
      {"the device's folder below a file of the update is not carried",
       skins,
       {{"Nav.exe", "new program"}, {"Skins", "new skin"}},
       [](Tree&) {},
       skins,
       ""},
      {"the device's folder where the old application has a file: kept apart",
       voices,
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         Put(t, "Voices", Folder(true));
         Put(t, "Voices/Mine.dat", File("my voice"));
       },
       voicesApart,
       "Voices"},
      {"links at the name go as themselves, inside the device's folder too",
       maps,
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         t["Link"] = Link();
         t["Maps/Link"] = Link();
       },
       maps,
       ""},
      {"the device marks the folder of the update's files: they stay the update's",
       engine,
       {{"Nav.exe", "new program"}, {"Data/engine.bin", "new engine"}, {"Data/extra.bin", "new extra"}},
       [](Tree& t) { t["Data"].marked = true; },
       engineMarked,
       ""},
      {"the device rewrote a file the update brought into its folder: the old one comes back",
       maps,
       {{"Nav.exe", "new program"}, {"Maps/tile.dat", "new tile"}},
       [](Tree& t) { t["Maps/tile.dat"] = File("rewritten by the device"); },
       maps,
       ""},
      {"the device removed its whole folder: the old file the update replaced comes back in it",
       maps,
       {{"Nav.exe", "new program"}, {"Maps/tile.dat", "new tile"}},
       [](Tree& t) { Erase(t, "Maps"); },
       {{"Nav.exe", File("old program")}, {"Maps", Folder(true)}, {"Maps/tile.dat", File("old tile")}},
       ""},
      {"the device's new files and folders, in a folder the update made for its file too",
       maps,
       {{"Nav.exe", "new program"}, {"Maps/New/new.dat", "new"}, {"Maps/Made/made.dat", "made"}},
       [](Tree& t) {
         Put(t, "Maps/mine.gpx", File("written since"));
         Put(t, "Maps/New/deep.gpx", File("deeper"));
       },
       mapsMine,
       ""},
      {"the device's folder marked deep below a folder of the software",
       {{"Nav.exe", File("old program")}, {"Skins", Folder()}, {"Skins/a.bmp", File("old a")}},
       {{"Nav.exe", "new program"}, {"Skins/a.bmp", "new a"}, {"Skins/Day/b.bmp", "new b"}},
       [](Tree& t) {
         Put(t, "Skins/Day/Mine", Folder(true));
         Put(t, "Skins/Day/Mine/m.dat", File("mine"));
       },
       {{"Nav.exe", File("old program")},
        {"Skins", Folder()},
        {"Skins/a.bmp", File("old a")},
        {"Skins/Day", Folder()},
        {"Skins/Day/Mine", Folder(true)},
        {"Skins/Day/Mine/m.dat", File("mine")}},
       ""},
      {"the device's file where the old application has a folder: kept apart",
       {{"Nav.exe", File("old program")}, {"Logs", Folder()}, {"Logs/Sub", Folder()}, {"Logs/Sub/s.dat", File("old s")}},
       {{"Nav.exe", "new program"}, {"Logs/new.log", "new log"}},
       [](Tree& t) {
         t["Logs"].marked = true;
         t["Logs/Sub"] = File("the device's sub");
       },
       {{"Nav.exe", File("old program")},
        {"Logs", Folder(true)},
        {"Logs/Sub", Folder()},
        {"Logs/Sub/s.dat", File("old s")},
        {"Logs/Sub.pcupdater-device", File("the device's sub")}},
       "Logs/Sub"},
      {"the device's folder above a folder of the old application",
       mapsGone,
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         Put(t, "Maps/Saved", Folder());
         Put(t, "Maps/Saved/new.gpx", File("new route"));
       },
       [&] {
         Tree e = mapsGone;
         e["Maps/Saved"] = Folder();
         e["Maps/Saved/new.gpx"] = File("new route");
         return e;
       }(),
       ""},
  };
}

TEST(CardUndoPlan, EachShapeGivesTheOldApplicationBackBesideTheDevicesData) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    Tree atName = Forward(row.old, row.update, KeptOf(row.old, row.update));
    row.device(atName);
    const Ran ran = RunUndo(row.old, row.update, atName);
    EXPECT_EQ(ran.refused, "");
    EXPECT_EQ(InMemory(ran.plan.blocked), row.blocked);
    EXPECT_EQ(ran.result, row.expected) << Differences(ran.result, row.expected) << "the plan's result:\n"
                                        << Shown(ran.result);
  }
}

// A link at the name is removed as itself: the plan never walks into one nor asks for what
// it names to go.
TEST(CardUndoPlan, ALinkIsRemovedAsItself) {
  card_undo::Facts facts;
  facts.atName = {{u"Link", Kind::kOther, 0}, {u"Maps", Kind::kFolder, FILE_ATTRIBUTE_SYSTEM}, {u"Maps\\To", Kind::kOther, 0}};
  facts.aside = {{u"Nav.exe", Kind::kFile, 0}};
  const card_undo::Plan plan = card_undo::PlanUndo(facts);
  std::vector<std::string> dropped;
  for (const auto& step : plan.steps)
    if (step.op == card_undo::Op::kDrop) {
      EXPECT_EQ(step.kind, Kind::kOther) << InMemory(step.path);
      dropped.push_back(InMemory(step.path));
    }
  EXPECT_EQ(dropped, (std::vector<std::string>{"Link", "Maps/To"}));
}

// Cut after any change and planned again from what the folders and the notes hold, the
// undo ends as the one that ran through.
TEST(CardUndoPlan, ACutAtEveryChangeEndsTheSame) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    Tree atName = Forward(row.old, row.update, KeptOf(row.old, row.update));
    row.device(atName);
    const Ran whole = RunUndo(row.old, row.update, atName);
    for (int cut = 0; cut < 200; ++cut) {
      const Ran ran = RunUndo(row.old, row.update, atName, cut);
      EXPECT_EQ(ran.refused, "") << "cut after " << cut << " changes";
      EXPECT_EQ(ran.result, whole.result) << "cut after " << cut << " changes\n" << Differences(ran.result, whole.result);
      EXPECT_EQ(ran.apart, whole.apart) << "cut after " << cut << " changes: the device's data kept apart, named";
    }
  }
}

// ---- Random stories ------------------------------------------------------------------------

struct Rng {
  std::mt19937 gen;
  int Below(size_t n) { return static_cast<int>(gen() % n); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class C>
  typename C::value_type Pick(const C& c) {
    return *std::next(c.begin(), Below(c.size()));
  }
};

// Few names, so that files and folders of the old application, the update and the device
// meet at the same paths.
const std::vector<std::string> kNames = {"a", "b", "c", "x"};

Tree DrawOld(Rng& rng) {
  Tree t;
  std::function<void(const std::string&, int)> grow = [&](const std::string& at, int depth) {
    for (const std::string& n : kNames) {
      const std::string p = at.empty() ? n : at + "/" + n;
      const int what = rng.Below(10);
      if (what < 3) t[p] = File("old " + p);
      if (what >= 3 && what < 6 && depth < 3) {
        t[p] = Folder(rng.Chance(30));
        grow(p, depth + 1);
      }
    }
  };
  grow("", 0);
  return t;
}

Update DrawUpdate(Rng& rng, const Tree& old) {
  Update u;
  std::vector<std::string> places = {""};
  for (const auto& [p, n] : old) places.push_back(p);
  for (int i = rng.Below(6) + 1; i > 0; --i) {
    std::string p = rng.Pick(places);
    for (int depth = rng.Below(3) + (p.empty() ? 1 : 0); depth > 0 || p.empty(); --depth)
      p = p.empty() ? rng.Pick(kNames) : p + "/" + rng.Pick(kNames);
    // Every path a file or a folder: none of its files at or above another.
    const bool clash = std::any_of(u.begin(), u.end(), [&](const auto& e) { return AtOrBelow(p, e.first) || Below(e.first, p); });
    if (!clash) u[p] = "new " + p;
  }
  return u;
}

// The device at the name: it writes and rewrites files, the update's too, removes files
// and folders, makes folders, marks and unmarks them, puts a file over a folder and a
// folder over a file, and makes links.
void DrawDevice(Rng& rng, Tree& t, int& written) {
  for (int i = rng.Below(7); i > 0; --i) {
    std::vector<std::string> folders = {""}, entries;
    for (const auto& [p, n] : t) {
      entries.push_back(p);
      if (n.kind == Kind::kFolder) folders.push_back(p);
    }
    const std::string in = rng.Pick(folders);
    const std::string fresh = (in.empty() ? "" : in + "/") + rng.Pick(kNames);
    switch (rng.Below(7)) {
      case 0:
      case 1:
        if (!t.count(fresh) || t.at(fresh).kind == Kind::kFile) t[fresh] = File("device " + std::to_string(++written));
        break;
      case 2:
        if (!entries.empty()) Erase(t, rng.Pick(entries));
        break;
      case 3:
        if (!t.count(fresh)) t[fresh] = Folder(rng.Chance(50));
        break;
      case 4:
        if (!in.empty()) t[in].marked = !t[in].marked;
        break;
      case 5:  // one kind of entry over the other
        if (!entries.empty()) {
          const std::string p = rng.Pick(entries);
          const bool wasFolder = t.at(p).kind == Kind::kFolder;
          Erase(t, p);
          if (wasFolder) {
            t[p] = File("device " + std::to_string(++written));
          } else {
            t[p] = Folder(rng.Chance(50));
            t[p + "/" + rng.Pick(kNames)] = File("device " + std::to_string(++written));
          }
        }
        break;
      case 6:
        if (!t.count(fresh)) t[fresh] = Link();
        break;
    }
  }
}

// What the undo must leave at the name, by the rule, from the story alone: the old
// application; less what the device removed of what the copy carried for it; every file of
// the device's folders (those kept, those marked at the name now) that the update does not
// ship, with the device's bytes; the device's folders and those above them, but those the
// update made that hold nothing of the device's; a folder marked where either marked it.
// `apart`: the device's entries that meet an entry the old application takes back.
Tree Expected(const Tree& old, const Update& update, const Tree& carried, const Tree& atName, Paths& apart,
              Paths& devicesFiles) {
  const std::vector<std::string> keptList = KeptOf(old, update);
  const Paths kept(keptList.begin(), keptList.end());
  Paths shipped, shippedFolders;
  for (const auto& [p, bytes] : update) {
    shipped.insert(p);
    for (std::string up = Parent(p); !up.empty(); up = Parent(up)) shippedFolders.insert(up);
  }
  Paths devices = kept;
  for (const auto& [p, n] : atName)
    if (n.kind == Kind::kFolder && n.marked) devices.insert(p);
  auto isDevices = [&](const std::string& p) { return AtOrBelowAny(p, devices); };

  // The old application's entries at the paths the update ships: taken back whatever the
  // device did.
  auto takenBack = [&](const std::string& p) {
    return AtOrBelowAny(p, shipped) || (shippedFolders.count(p) && old.at(p).kind != Kind::kFolder);
  };
  Tree out = old;
  for (const auto& [p, n] : old) {
    const bool copied = AtOrBelowAny(p, kept) && carried.count(p) && carried.at(p) == n && !AtOrBelowAny(p, shipped);
    const bool stands = atName.count(p) && atName.at(p).kind == n.kind;
    if (copied && !stands) Erase(out, p);
  }
  for (const auto& [p, n] : old)
    if (takenBack(p)) {
      for (std::string up = Parent(p); !up.empty(); up = Parent(up)) out[up] = old.at(up);
      out[p] = n;
    }

  auto madeForTheUpdate = [&](const std::string& p) {
    if (!shippedFolders.count(p) || (old.count(p) && old.at(p).kind == Kind::kFolder)) return false;
    for (auto e = atName.lower_bound(p + "/"); e != atName.end() && Below(e->first, p); ++e)
      if (e->second.kind == Kind::kFile   ? !shipped.count(e->first)
          : e->second.kind == Kind::kFolder ? !shippedFolders.count(e->first)
                                            : false)  // a link goes as itself
        return false;
    return true;
  };
  auto meets = [&](const std::string& p, Kind kind) {
    for (std::string up = Parent(p); !up.empty(); up = Parent(up))
      if (out.count(up) && out.at(up).kind != Kind::kFolder) return true;
    return out.count(p) && (out.at(p).kind == Kind::kFolder) != (kind == Kind::kFolder);
  };
  for (const auto& entry : atName) {
    const std::string& p = entry.first;
    const Node& n = entry.second;
    if (n.kind == Kind::kFile && isDevices(p) && !shipped.count(p)) devicesFiles.insert(p);
    if (AtOrBelowAny(p, apart) || n.kind == Kind::kOther) continue;
    const bool above = !isDevices(p) && n.kind == Kind::kFolder &&
                       std::any_of(devices.begin(), devices.end(), [&](const std::string& d) {
                         return Below(d, p) && atName.count(d);
                       });
    if (!isDevices(p) && !above) continue;
    if (n.kind == Kind::kFile) {
      if (!devicesFiles.count(p)) continue;
      if (meets(p, Kind::kFile)) {
        apart.insert(p);
        continue;
      }
      out[p] = n;
      continue;
    }
    if (out.count(p) && out.at(p).kind == Kind::kFolder) {
      out[p].marked = out[p].marked || (isDevices(p) && n.marked);
      continue;
    }
    if (isDevices(p) && madeForTheUpdate(p)) continue;
    if (meets(p, Kind::kFolder)) {
      apart.insert(p);
      continue;
    }
    out[p] = Folder(n.marked);
  }
  return out;
}

std::vector<unsigned> Seeds() {
  if (const char* one = std::getenv("CARD_UNDO_PLAN_SEED")) return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
  const char* many = std::getenv("CARD_UNDO_PLAN_SEEDS");
  std::vector<unsigned> seeds(many ? std::strtoul(many, nullptr, 10) : 3000);
  for (size_t i = 0; i < seeds.size(); ++i) seeds[i] = static_cast<unsigned>(i + 1);
  return seeds;
}

TEST(CardUndoPlan, RandomStoriesEndAsTheRuleSays) {
  int failed = 0, blocked = 0;
  for (unsigned seed : Seeds()) {
    Rng rng{std::mt19937(seed)};
    const Tree old = DrawOld(rng);
    const Update update = DrawUpdate(rng, old);
    const Tree carried = Forward(old, update, KeptOf(old, update));
    Tree atName = carried;
    int written = 0;
    DrawDevice(rng, atName, written);
    Paths apart, devicesFiles;
    const Tree expected = Expected(old, update, carried, atName, apart, devicesFiles);
    const int cut = rng.Chance(50) ? rng.Below(30) : -1;
    const Ran ran = RunUndo(old, update, atName, cut);

    // What the device had where the old application takes its place back is kept apart
    // whole: every file below it, with its bytes, below a name of its own.
    Tree result = ran.result;
    std::string problems = ran.refused;
    for (const std::string& p : apart)
      for (const auto& [q, n] : atName)
        if (AtOrBelow(q, p) && devicesFiles.count(q)) {
          const std::string there = p + kDevicesSuffixUtf8() + q.substr(p.size());
          if (!result.count(there) || result.at(there).bytes != n.bytes) problems += "the device's " + q + " is lost\n";
        }
    for (auto e = result.begin(); e != result.end();)
      e = e->first.find(".pcupdater-device") != std::string::npos ? result.erase(e) : std::next(e);
    if (apart.empty() != ran.plan.blocked.IsEmpty())
      problems += "the plan " + std::string(ran.plan.blocked.IsEmpty() ? "finds no" : "finds a") +
                  " place where the device's data meets the old application's\n";
    problems += Differences(result, expected);
    blocked += !apart.empty();
    if (problems.empty()) continue;
    if (++failed <= 3)
      ADD_FAILURE() << "seed " << seed << " (CARD_UNDO_PLAN_SEED=" << seed << " replays it), cut "
                    << (cut < 0 ? std::string("none") : "after " + std::to_string(cut)) << "\nthe old application:\n"
                    << Shown(old) << "the update:\n"
                    << [&] {
                         std::string s;
                         for (const auto& [p, b] : update) s += "  " + p + "=" + b + "\n";
                         return s;
                       }()
                    << "at the name after the device:\n"
                    << Shown(atName) << "WHAT WENT WRONG:\n"
                    << problems << "the card then:\n"
                    << Shown(ran.result);
  }
  EXPECT_EQ(failed, 0) << failed << " of " << Seeds().size() << " stories fail";
  EXPECT_GT(blocked, 0) << "no story drew the device's data where the old application takes its place back";
}

}  // namespace
