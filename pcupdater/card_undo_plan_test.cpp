// The undo of the application folder planned on listings alone, without a card: the plan
// is carried out on the two folders held in memory, each change refused as the card would
// refuse it, and the folder that takes the name is compared with what the old application
// and the device's actions make of it. A table of shapes (the ones found wrong before among
// them), every cut of each, many random stories whose expectation is worked out from what
// the story drew and did, and plans for listings drawn on their own, whatever the update
// left, checked for where their steps end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
using card_undo::Op;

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

// Names compared as the card compares them: without regard to case. A map keeps the
// spelling an entry was first stored with, as the card keeps the name it was made with.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string Lower(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (Lower(a[i]) != Lower(b[i])) return Lower(a[i]) < Lower(b[i]);
    return a.size() < b.size();
  }
};
// Whether `a` starts with `b`, case aside.
bool Starts(const std::string& a, const std::string& b) {
  return a.size() >= b.size() &&
         std::equal(b.begin(), b.end(), a.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}
bool Same(const std::string& a, const std::string& b) { return a.size() == b.size() && Starts(a, b); }

// Entries by path below the application folder, "/" between names.
using Tree = std::map<std::string, Node, NoCase>;
using Paths = std::set<std::string, NoCase>;
using Update = std::map<std::string, std::string, NoCase>;  // the update's application files and their bytes

std::string Parent(const std::string& p) {
  const size_t at = p.rfind('/');
  return at == std::string::npos ? "" : p.substr(0, at);
}
std::string NameOf(const std::string& p) { return p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1); }
std::string In(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}
bool Below(const std::string& p, const std::string& f) {
  return p.size() > f.size() && p[f.size()] == '/' && Starts(p, f);
}
bool AtOrBelow(const std::string& p, const std::string& f) { return Same(p, f) || Below(p, f); }
bool AtOrBelowAny(const std::string& p, const Paths& set) {
  return std::any_of(set.begin(), set.end(), [&](const std::string& f) { return AtOrBelow(p, f); });
}
// Two sets of paths alike, the case of their names aside.
bool SamePaths(const Paths& a, const Paths& b) {
  return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const std::string& p) { return b.count(p) > 0; });
}
void Erase(Tree& t, const std::string& p) {
  t.erase(p);
  for (auto e = t.lower_bound(p + "/"); e != t.end() && Below(e->first, p);) e = t.erase(e);
}
// The entry at `p` with all below it, by path below it ("" the entry itself).
Tree Within(const Tree& t, const std::string& p) {
  Tree out;
  if (t.count(p)) out[""] = t.at(p);
  for (auto e = t.lower_bound(p + "/"); e != t.end() && Below(e->first, p); ++e)
    out[e->first.substr(p.size() + 1)] = e->second;
  return out;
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
std::string Shown(const Paths& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ", ") + p;
  return "{" + out + "}";
}
// What the two trees hold differently, paths compared as the card compares them.
std::string Differences(const Tree& got, const Tree& want) {
  std::string out;
  for (const auto& [p, n] : got)
    if (!want.count(p) || !(want.at(p) == n)) out += "  on the card, not expected: " + Shown(Tree{{p, n}}).substr(2);
  for (const auto& [p, n] : want)
    if (!got.count(p) || !(got.at(p) == n)) out += "  expected, not on the card: " + Shown(Tree{{p, n}}).substr(2);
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

// Whether `name` is one the device's entry named `of` may be kept apart under: `of` and
// the suffix, then nothing or " 2", " 3", ...
bool NameApart(const std::string& name, const std::string& of) {
  const std::string base = of + kDevicesSuffixUtf8();
  if (!Starts(name, base)) return false;
  const std::string n = name.substr(base.size());
  if (n.empty()) return true;
  return n.size() >= 2 && n[0] == ' ' && n[1] >= '1' && n[1] <= '9' && n != " 1" &&
         std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The application folder at the name and its old copy set aside, as the executor changes
// them: every change refused where the card would refuse it, or where it would undo or
// overwrite what this undo (before a cut too) did or found, and a cut after `budget`
// changes.
class Folders : public card_undo::Changes {
 public:
  Tree name, aside;
  Paths oldAside;  // the old application's listing: all the undo may ever remove in it
  bool hasName = true, hasAside = true;
  std::vector<bool> settled;  // the record's notes on the kept folders
  int budget = -1;            // changes left before the cut; -1: no cut
  std::string refused;
  Paths named;  // what the boxes of these runs name as kept apart

  card_undo::Facts FactsFor(const Update& update, const std::vector<std::string>& kept) const {
    card_undo::Facts f;
    // As the card lists a folder: each name below the folder as that folder is spelled.
    auto list = [](const Tree& t, card_undo::Listing& out) {
      std::map<std::string, std::string, NoCase> spelled;
      for (const auto& [p, n] : t) {
        const auto up = spelled.find(Parent(p));
        const std::string s = up == spelled.end() ? p : In(up->second, NameOf(p));
        spelled[p] = s;
        out.push_back({OnCard(s), n.kind, n.marked ? static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM) : 0u});
      }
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
      if (tree != &name) return Refuse("removes the whole set-aside folder");
      for (const auto& [q, n] : name)
        if (n.kind != Kind::kFolder) return Refuse("removes the folder at the name with " + q + " still in it");
      hasName = false;
      name.clear();
      return true;
    }
    if (tree == &aside && (!oldAside.count(p) || Wrote(p, true)))
      return Refuse("removes " + p + " in the set-aside folder, which the old application did not hold");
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
    if (!src->count(f) || src->at(f).kind == Kind::kOther) return Refuse("moves " + f + ", no file or folder there");
    if (t.empty() || (src == dst && AtOrBelow(t, f))) return Refuse("moves " + f + " into itself");
    if (dst == &aside && Wrote(t, false)) return Refuse("moves onto " + t + ", where the undo wrote before");
    if (dst->count(t)) return Refuse("moves onto " + t + ", which stands");
    if (!Parent(t).empty() && (!dst->count(Parent(t)) || dst->at(Parent(t)).kind != Kind::kFolder))
      return Refuse("moves into " + Parent(t) + ", which is no folder");
    // The entry whole: a folder with all below it, each name below as it was spelled.
    const Tree moving = Within(*src, f);
    Erase(*src, f);
    for (const auto& [below, n] : moving) (*dst)[below.empty() ? t : t + "/" + below] = n;
    if (dst == &aside) wrote_[t] = true;
    return true;
  }
  bool MakeFolder(const CString& path, DWORD marks) override {
    if (!Spend()) return false;
    auto [tree, p] = Where(path);
    if (tree == &aside && Wrote(p, false)) return Refuse("makes " + p + ", where the undo wrote before");
    if (tree->count(p)) return Refuse("makes " + p + ", which stands");
    if (!Parent(p).empty() && (!tree->count(Parent(p)) || tree->at(Parent(p)).kind != Kind::kFolder))
      return Refuse("makes " + p + " in no folder");
    (*tree)[p] = Folder((marks & FILE_ATTRIBUTE_SYSTEM) != 0);
    if (tree == &aside) wrote_[p] = false;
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
  void KeptApart(const CString& to) override {
    const std::string p = InMemory(to);
    if (!aside.count(p)) refused += "names " + p + " as kept apart, where nothing stands\n";
    if (!named.insert(p).second) refused += "names " + p + " as kept apart twice\n";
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
  // Whether a change of this undo, in any run, wrote at `p` in the set-aside folder, or
  // moved an entry whole to a folder above it; with `within`, a folder it made above it too.
  bool Wrote(const std::string& p, bool within) const {
    for (const auto& [at, whole] : wrote_)
      if (Same(p, at) || ((whole || within) && Below(p, at))) return true;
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

  std::map<std::string, bool, NoCase> wrote_;  // where, and whether an entry moved there whole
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
  Paths apart;  // what the boxes of the runs named as kept apart
};

// The plan made and carried out; with `cutAt`, cut after that many changes, then planned
// again from what the folders hold and the notes, and carried out to the end.
Ran RunUndo(const Tree& old, const Update& update, const Tree& atName, int cutAt = -1) {
  const std::vector<std::string> kept = KeptOf(old, update);
  Folders f;
  f.name = atName;
  f.aside = old;
  for (const auto& entry : old) f.oldAside.insert(entry.first);
  f.settled.assign(kept.size(), false);
  f.budget = cutAt;
  Ran ran;
  ran.plan = card_undo::PlanUndo(f.FactsFor(update, kept));
  if (!card_undo::CarryOut(ran.plan, OnCard(kApp), OnCard(kAside), f)) {
    if (!f.refused.empty() || cutAt < 0) ran.refused = f.refused.empty() ? "the undo stopped uncut\n" : f.refused;
    f.refused.clear();
    f.budget = -1;
    const card_undo::Plan again = card_undo::PlanUndo(f.FactsFor(update, kept));
    if (!card_undo::CarryOut(again, OnCard(kApp), OnCard(kAside), f)) ran.refused += "the undo after the cut stopped\n";
  }
  ran.refused += f.refused;
  if (f.hasAside || !f.hasName) ran.refused += "the old application did not take the name\n";
  ran.result = f.name;
  ran.apart = f.named;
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
  Paths named = {};     // where the undo says it kept the device's data apart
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
  // What an earlier undo kept apart, beside the old file that took the place back.
  const Tree routes = {{"Nav.exe", File("old program")},
                       {"Routes", File("old routes")},
                       {"Routes.pcupdater-device", Folder(true)},
                       {"Routes.pcupdater-device/r1.gpx", File("earlier r1")}};
  Tree routesTwice = routes;
  routesTwice["Routes.pcupdater-device 2"] = Folder(true);
  routesTwice["Routes.pcupdater-device 2/r1.gpx"] = File("later r1");
  const Tree cased = {{"Nav.exe", File("old program")},
                      {"A", Folder()},
                      {"A/A", Folder()},
                      {"A/A/x", File("old x")},
                      {"A/a.pcupdater-device", Folder()},
                      {"A/a.pcupdater-device/a", File("earlier a")},
                      {"voices", File("old voices")}};
  Tree casedApart = cased;
  casedApart["A"].marked = true;
  casedApart["A/a.pcupdater-device 2"] = File("the device's a");
  casedApart["VOICES.pcupdater-device"] = Folder(true);
  casedApart["VOICES.pcupdater-device/v.dat"] = File("the device's voice");
  Tree voicesEarlier = voicesApart;
  voicesEarlier["Voices.pcupdater-device/More.dat"] = File("more of my voice");
  const Tree readme = {{"Nav.exe", File("old program")},
                       {"Readme", File("old readme")},
                       {"Readme.pcupdater-device.txt", File("old notes")},
                       {"Maps", Folder(true)},
                       {"Maps/b.pcupdater-device.txt", File("my b")}};
  Tree readmeApart = readme;
  readmeApart["Maps/c.pcupdater-device"] = File("my c");
  readmeApart["Readme.pcupdater-device"] = Folder(true);
  readmeApart["Readme.pcupdater-device/r.txt"] = File("my readme");
  Tree voicesOwn = voicesApart;
  voicesOwn["Voices.pcupdater-device/Mine.dat"] = File("mine beside");
  voicesOwn["Voices.pcupdater-device 2"] = Folder(true);
  voicesOwn["Voices.pcupdater-device 2/Mine.dat"] = File("my voice");
  const Tree keptEarlier = {{"Nav.exe", File("old program")},
                            {"Keep", Folder(true)},
                            {"Keep/a", File("old a")},
                            {"Keep/a.pcupdater-device", File("kept apart earlier")}};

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
       "Voices",
       {"Voices.pcupdater-device"}},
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
       "Logs/Sub",
       {"Logs/Sub.pcupdater-device"}},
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
      {"kept apart again beside what an earlier undo kept apart, which stays as it was",
       routes,
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         Put(t, "Routes", Folder(true));
         Put(t, "Routes/r1.gpx", File("later r1"));
       },
       routesTwice,
       "Routes",
       {"Routes.pcupdater-device 2"}},
      {"names that differ in case only are one place: the device's file at an old folder and "
       "its folder at an old file, beside what an earlier undo kept apart in another case",
       cased,
       {{"Nav.exe", "new program"}, {"A/new.dat", "new"}},
       [](Tree& t) {
         t["A"].marked = true;
         Put(t, "a/a", File("the device's a"));
         Put(t, "VOICES", Folder(true));
         Put(t, "VOICES/v.dat", File("the device's voice"));
       },
       casedApart,
       "A/a",
       {"A/a.pcupdater-device 2", "VOICES.pcupdater-device"}},
      {"what an earlier undo kept apart, with nothing of the device's in the way: nothing named",
       voicesApart,
       {{"Nav.exe", "new program"}},
       [](Tree& t) { Put(t, "Voices.pcupdater-device/More.dat", File("more of my voice")); },
       voicesEarlier,
       ""},
      {"a name holding the suffix inside is a name as any other",
       readme,
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         Put(t, "Maps/c.pcupdater-device", File("my c"));
         Put(t, "Readme", Folder(true));
         Put(t, "Readme/r.txt", File("my readme"));
       },
       readmeApart,
       "Readme",
       {"Readme.pcupdater-device"}},
      {"the device's own folder of the name beside is its own, and not written onto",
       voices,
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         Put(t, "Voices", Folder(true));
         Put(t, "Voices/Mine.dat", File("my voice"));
         Put(t, "Voices.pcupdater-device", Folder(true));
         Put(t, "Voices.pcupdater-device/Mine.dat", File("mine beside"));
       },
       voicesOwn,
       "Voices",
       {"Voices.pcupdater-device 2"}},
      {"what an earlier undo kept apart, removed by the device since, leaves its name free",
       keptEarlier,
       {{"Nav.exe", "new program"}, {"Keep/a", "new a"}},
       [](Tree& t) {
         Erase(t, "Keep/a.pcupdater-device");
         Erase(t, "Keep/a");
         Put(t, "Keep/a/m.dat", File("mine"));
       },
       {{"Nav.exe", File("old program")},
        {"Keep", Folder(true)},
        {"Keep/a", File("old a")},
        {"Keep/a.pcupdater-device", Folder()},
        {"Keep/a.pcupdater-device/m.dat", File("mine")}},
       "Keep/a",
       {"Keep/a.pcupdater-device"}},
      {"the device's file over a file of the old application's own, in a folder it marked since: kept apart",
       {{"Nav.exe", File("old program")}, {"Routes", Folder()}, {"Routes/r1.gpx", File("kept earlier")}},
       {{"Nav.exe", "new program"}},
       [](Tree& t) {
         Put(t, "Routes", Folder(true));
         Put(t, "Routes/r1.gpx", File("the device's route"));
       },
       {{"Nav.exe", File("old program")},
        {"Routes", Folder(true)},
        {"Routes/r1.gpx", File("kept earlier")},
        {"Routes/r1.gpx.pcupdater-device", File("the device's route")}},
       "Routes/r1.gpx",
       {"Routes/r1.gpx.pcupdater-device"}},
      {"a name the update ships is never given to what is kept apart",
       {{"Nav.exe", File("old program")}, {"Voices", File("old voices")}},
       {{"Nav.exe", "new program"}, {"Voices.pcupdater-device", "new, with the suffix"}},
       [](Tree& t) {
         Put(t, "Voices", Folder(true));
         Put(t, "Voices/Mine.dat", File("my voice"));
       },
       {{"Nav.exe", File("old program")},
        {"Voices", File("old voices")},
        {"Voices.pcupdater-device 2", Folder(true)},
        {"Voices.pcupdater-device 2/Mine.dat", File("my voice")}},
       "Voices",
       {"Voices.pcupdater-device 2"}},
      {"the device marked a folder the update made, over an old file: nothing of the device's is kept apart",
       {{"Nav.exe", File("old program")}, {"b", File("old b")}},
       {{"Nav.exe", "new program"}, {"b/x/X", "new X"}},
       [](Tree& t) { t["b/x"].marked = true; },
       {{"Nav.exe", File("old program")}, {"b", File("old b")}},
       "",
       {}},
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
    EXPECT_EQ(Differences(ran.result, row.expected), "") << "the card then:\n" << Shown(ran.result);
    Paths planned;
    for (const CString& apart : ran.plan.apart) planned.insert(InMemory(apart));
    EXPECT_EQ(planned, row.named) << "the plan's names of the device's data kept apart";
    EXPECT_EQ(ran.apart, row.named) << "the names the box gives";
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
    if (step.op == Op::kDrop) {
      EXPECT_EQ(step.kind, Kind::kOther) << InMemory(step.path);
      dropped.push_back(InMemory(step.path));
    }
  EXPECT_EQ(dropped, (std::vector<std::string>{"Link", "Maps/To"}));
}

// Cut after any change and planned again from what the folders and the notes hold, the
// undo ends as the one that ran through, and names the same data kept apart.
TEST(CardUndoPlan, ACutAtEveryChangeEndsTheSame) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    Tree atName = Forward(row.old, row.update, KeptOf(row.old, row.update));
    row.device(atName);
    const Ran whole = RunUndo(row.old, row.update, atName);
    for (int cut = 0; cut < 200; ++cut) {
      const Ran ran = RunUndo(row.old, row.update, atName, cut);
      EXPECT_EQ(ran.refused, "") << "cut after " << cut << " changes";
      EXPECT_EQ(Differences(ran.result, whole.result), "") << "cut after " << cut << " changes";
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
  // A name as one spells it: as it is, with a capital first, or in capitals.
  std::string Spelled(const std::string& name) {
    std::string s = Lower(name);
    const int how = Below(3);
    if (how == 1) s[0] = Upper(s[0]);
    if (how == 2) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return Upper(c); });
    return s;
  }
  std::string Name(const std::vector<std::string>& names) {
    const std::string name = Pick(names);
    return Spelled(name);
  }
};

// Few names, so that files and folders of the old application, the update and the device
// meet at the same paths; and names such as an earlier undo gives the device's data it
// kept apart, or that hold its suffix within.
const std::vector<std::string> kNames = {"a", "b", "c", "x"};
const std::vector<std::string> kApartNames = {"a.pcupdater-device", "a.pcupdater-device 2", "b.pcupdater-device",
                                              "b.pcupdater-device.txt"};
std::string DrawName(Rng& rng, int apartPercent) {
  return rng.Chance(apartPercent) ? rng.Name(kApartNames) : rng.Name(kNames);
}

// The old application: software and the device's folders, with what an earlier undo kept
// apart among them (beside an old file `a`, a folder `a.pcupdater-device` holding a file).
Tree DrawOld(Rng& rng) {
  Tree t;
  std::function<void(const std::string&, int)> grow = [&](const std::string& at, int depth) {
    auto draw = [&](const std::string& name, int files, int folders) {
      const std::string p = In(at, rng.Spelled(name));
      const int what = rng.Below(10);
      if (what < files) t[p] = File("old " + p);
      if (what >= files && what < files + folders && depth < 3) {
        t[p] = Folder(rng.Chance(30));
        grow(p, depth + 1);
      }
    };
    for (const std::string& n : kNames) draw(n, 3, 3);
    if (rng.Chance(40)) draw(rng.Pick(kApartNames), 5, 5);
  };
  grow("", 0);
  return t;
}

// A path spelled anew, name by name.
std::string Respelled(Rng& rng, const std::string& p) {
  if (p.empty()) return p;
  const std::string up = Respelled(rng, Parent(p));
  return In(up, rng.Spelled(NameOf(p)));
}

Update DrawUpdate(Rng& rng, const Tree& old) {
  Update u;
  std::vector<std::string> places = {""};
  for (const auto& [p, n] : old) places.push_back(p);
  for (int i = rng.Below(6) + 1; i > 0; --i) {
    const std::string place = rng.Pick(places);
    std::string p = Respelled(rng, place);
    for (int depth = rng.Below(3) + (p.empty() ? 1 : 0); depth > 0 || p.empty(); --depth) p = In(p, rng.Name(kNames));
    // Every path a file or a folder: none of its files at or above another.
    const bool clash = std::any_of(u.begin(), u.end(), [&](const auto& e) { return AtOrBelow(p, e.first) || Below(e.first, p); });
    if (!clash) u[p] = "new " + p;
  }
  return u;
}

// The device at the name: it writes and rewrites files, the update's too, removes files
// and folders, makes folders, marks and unmarks them, puts a file over a folder and a
// folder over a file, each name spelled as it likes (the card finds what stands under
// another spelling), and makes links.
void DrawDevice(Rng& rng, Tree& t, int& written) {
  for (int i = rng.Below(7); i > 0; --i) {
    std::vector<std::string> folders = {""}, entries;
    for (const auto& [p, n] : t) {
      entries.push_back(p);
      if (n.kind == Kind::kFolder) folders.push_back(p);
    }
    const std::string in = rng.Pick(folders);
    const std::string fresh = In(in, DrawName(rng, 20));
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
      case 5:  // one kind of entry over the other, its name spelled anew
        if (!entries.empty()) {
          const std::string p = rng.Pick(entries);
          const bool wasFolder = t.at(p).kind == Kind::kFolder;
          Erase(t, p);
          const std::string again = In(Parent(p), rng.Spelled(NameOf(p)));
          if (wasFolder) {
            t[again] = File("device " + std::to_string(++written));
          } else {
            t[again] = Folder(rng.Chance(50));
            t[In(again, DrawName(rng, 20))] = File("device " + std::to_string(++written));
          }
        }
        break;
      case 6:
        if (!t.count(fresh)) t[fresh] = Link();
        break;
    }
  }
}

// By the place at the name where the device's data cannot go back: the device's entry
// there, as it must stand apart, by path below the place ("" the entry itself).
using Apart = std::map<std::string, Tree, NoCase>;

// What the undo must leave at the name, by the rule, from the story alone: the old
// application; less what the device removed of what the copy carried for it; every file of
// the device's folders (those kept, those marked at the name now) that the update does not
// ship, with the device's bytes; the device's folders and those above them, but those the
// update made that hold nothing of the device's; a folder marked where either marked it.
// `apart`: the device's entries that meet an entry the old application takes back, each
// with what of it is the device's: its files and folders, less the folders the update
// made that hold nothing of the device's.
Tree Expected(const Tree& old, const Update& update, const Tree& carried, const Tree& atName, Apart& apart) {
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
  auto devicesFile = [&](const std::string& p) {
    return atName.at(p).kind == Kind::kFile && isDevices(p) && !shipped.count(p);
  };
  // A folder that is not the device's but holds one of its folders.
  auto above = [&](const std::string& p) {
    return !isDevices(p) && atName.at(p).kind == Kind::kFolder &&
           std::any_of(devices.begin(), devices.end(),
                       [&](const std::string& d) { return Below(d, p) && atName.count(d); });
  };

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

  auto holdsDevices = [&](const std::string& p) {
    for (auto e = atName.lower_bound(p + "/"); e != atName.end() && Below(e->first, p); ++e)
      if (e->second.kind == Kind::kFile ? devicesFile(e->first)
          : e->second.kind == Kind::kFolder
              ? (isDevices(e->first) || above(e->first)) && !shippedFolders.count(e->first)
              : false)  // a link goes as itself
        return true;
    return false;
  };
  auto madeForTheUpdate = [&](const std::string& p) {
    return shippedFolders.count(p) && !(old.count(p) && old.at(p).kind == Kind::kFolder) && !holdsDevices(p);
  };
  auto meets = [&](const std::string& p, Kind kind) {
    for (std::string up = Parent(p); !up.empty(); up = Parent(up))
      if (out.count(up) && out.at(up).kind != Kind::kFolder) return true;
    return out.count(p) && (out.at(p).kind == Kind::kFolder) != (kind == Kind::kFolder);
  };
  Paths places;
  for (const auto& entry : atName) {
    const std::string& p = entry.first;
    const Node& n = entry.second;
    if (AtOrBelowAny(p, places) || n.kind == Kind::kOther) continue;
    if (!isDevices(p) && !above(p)) continue;
    if (n.kind == Kind::kFile) {
      if (!devicesFile(p)) continue;
      // Over an old entry that is not the device's own (one outside the kept folders).
      if (meets(p, Kind::kFile) || (old.count(p) && !AtOrBelowAny(p, kept))) {
        places.insert(p);
        continue;
      }
      out[p] = n;
      continue;
    }
    if (out.count(p) && out.at(p).kind == Kind::kFolder) {
      out[p].marked = out[p].marked || (isDevices(p) && n.marked);
      continue;
    }
    if (madeForTheUpdate(p)) continue;
    if (meets(p, Kind::kFolder)) {
      places.insert(p);
      continue;
    }
    out[p] = Folder(n.marked);
  }
  for (const std::string& p : places) {
    Tree& entry = apart[p];
    entry[""] = atName.at(p);
    Paths left;  // what below it is not the device's
    for (auto e = atName.lower_bound(p + "/"); e != atName.end() && Below(e->first, p); ++e) {
      const std::string& q = e->first;
      if (AtOrBelowAny(q, left)) continue;
      const bool goes = e->second.kind == Kind::kFile     ? devicesFile(q)
                        : e->second.kind == Kind::kFolder ? (isDevices(q) || above(q)) && !madeForTheUpdate(q)
                                                          : false;
      if (goes)
        entry[q.substr(p.size() + 1)] = e->second;
      else
        left.insert(q);
    }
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
  int failed = 0, blocked = 0, besideEarlier = 0;
  for (unsigned seed : Seeds()) {
    Rng rng{std::mt19937(seed)};
    const Tree old = DrawOld(rng);
    const Update update = DrawUpdate(rng, old);
    const Tree carried = Forward(old, update, KeptOf(old, update));
    Tree atName = carried;
    int written = 0;
    DrawDevice(rng, atName, written);
    Apart apart;
    const Tree expected = Expected(old, update, carried, atName, apart);
    const int cut = rng.Chance(50) ? rng.Below(30) : -1;
    const Ran ran = RunUndo(old, update, atName, cut);

    // What the device had where the old application takes its place back is kept whole
    // beside it, under a name of its own: none the old application holds afterwards (an
    // old entry the device removed leaves its name free, as a run after a cut can no
    // longer tell it was there). The rest is the rule's, what an earlier undo kept apart
    // among it as it was.
    Tree result = ran.result;
    std::string problems = ran.refused;
    Paths keptApart;
    for (const auto& [p, entry] : apart) {
      std::vector<std::string> found;
      for (const auto& [q, n] : result)
        if (Same(Parent(q), Parent(p)) && NameApart(NameOf(q), NameOf(p)) && !expected.count(q))
          found.push_back(q);
      if (found.size() != 1)
        problems += "the device's " + p + " is kept apart under " + std::to_string(found.size()) + " new names\n";
      for (const std::string& q : found) {
        if (found.size() == 1) {
          const std::string wrong = Differences(Within(result, q), entry);
          if (!wrong.empty())
            problems += "the device's " + p + " kept apart as " + q + " is not as it was (paths below it):\n" + wrong;
        }
        besideEarlier += NameOf(q).size() > NameOf(p).size() + kDevicesSuffixUtf8().size();
        keptApart.insert(q);
        Erase(result, q);
      }
    }
    if (!SamePaths(ran.apart, keptApart))
      problems += "the boxes name " + Shown(ran.apart) + " as kept apart, not " + Shown(keptApart) + "\n";
    Paths planned;
    for (const CString& to : ran.plan.apart) planned.insert(InMemory(to));
    if (!SamePaths(planned, keptApart))
      problems += "the first plan names " + Shown(planned) + " as kept apart, not " + Shown(keptApart) + "\n";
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
  std::printf("[          ] %d of %zu stories keep the device's data apart, %d under a numbered name\n", blocked,
              Seeds().size(), besideEarlier);
  if (Seeds().size() > 100) {
    EXPECT_GT(blocked, 0) << "no story drew the device's data where the old application takes its place back";
    EXPECT_GT(besideEarlier, 0) << "no story kept the device's data apart beside a name already taken";
  }
}

// ---- Any listings --------------------------------------------------------------------------

std::string OpName(Op op) {
  switch (op) {
    case Op::kDrop:
      return "drop";
    case Op::kDropAside:
      return "drop aside";
    case Op::kNoteKept:
      return "note kept";
    case Op::kMakeAside:
      return "make aside";
    case Op::kMarkAside:
      return "mark aside";
    case Op::kPutApart:
      return "put apart";
    case Op::kCarry:
      return "carry";
    case Op::kDropName:
      return "drop the name";
    case Op::kTakeName:
      return "take the name";
  }
  return "?";
}

// A listing drawn on its own: few names in any case, names like those of data kept apart,
// files of one of two contents, folders marked or not, links.
Tree DrawListing(Rng& rng) {
  Tree t;
  std::function<void(const std::string&, int)> grow = [&](const std::string& at, int depth) {
    for (int i = rng.Below(5); i > 0; --i) {
      const std::string p = In(at, DrawName(rng, 30));
      if (t.count(p)) continue;
      const int what = rng.Below(8);
      if (what < 3) t[p] = File(rng.Chance(50) ? "one" : "two");
      if (what >= 3 && what < 6) {
        t[p] = Folder(rng.Chance(40));
        if (depth < 2) grow(p, depth + 1);
      }
      if (what == 6) t[p] = Link();
    }
  };
  grow("", 0);
  return t;
}

// For any listing at the name and any set-aside listing, whatever the record says: no two
// steps end at one place in the set-aside folder, nor one inside what another moved there
// whole; a step that makes or moves an entry there finds the place free, but one that
// replaces an old file; the names the plan gives are its own; and the plan carries out
// without a change the card or the rule refuses.
TEST(CardUndoPlan, AnyListingsPlanStepsThatEndApart) {
  int failed = 0, withPutApart = 0, numbered = 0;
  const std::vector<unsigned> seeds = Seeds();
  for (unsigned seed : seeds) {
    Rng rng{std::mt19937(seed)};
    Folders f;
    f.name = DrawListing(rng);
    f.aside = DrawListing(rng);
    for (const auto& entry : f.aside) f.oldAside.insert(entry.first);
    Update update;
    std::vector<std::string> files;
    for (const auto& [p, n] : f.name)
      if (n.kind == Kind::kFile) files.push_back(p);
    for (int i = rng.Below(4); i > 0; --i) {
      std::string p;
      if (!files.empty() && rng.Chance(50)) {
        p = rng.Pick(files);
      } else {
        for (int depth = rng.Below(3) + 1; depth > 0; --depth) p = In(p, rng.Name(kNames));
      }
      const bool clash = std::any_of(update.begin(), update.end(),
                                     [&](const auto& e) { return AtOrBelow(p, e.first) || Below(e.first, p); });
      if (!clash) update[p] = "one";
    }
    std::vector<std::string> folders, kept;
    for (const auto& [p, n] : f.aside)
      if (n.kind == Kind::kFolder) folders.push_back(p);
    for (int i = rng.Below(3); i > 0; --i) {
      if (!folders.empty() && rng.Chance(70))
        kept.push_back(rng.Pick(folders));
      else
        kept.push_back(rng.Name(kNames));
      f.settled.push_back(rng.Chance(30));
    }
    const Tree atName = f.name, asideBefore = f.aside;
    card_undo::Facts facts = f.FactsFor(update, kept);
    facts.tookName = rng.Chance(80);
    std::string record;
    for (const auto& [p, bytes] : update) record += "  ships " + p + "\n";
    for (size_t i = 0; i < kept.size(); ++i) record += "  kept " + kept[i] + (f.settled[i] ? " (settled)\n" : "\n");
    if (!facts.tookName) record += "  the new application did not take the name\n";
    const card_undo::Plan plan = card_undo::PlanUndo(facts);

    std::string problems;
    Paths there = f.oldAside;  // the set-aside listing, less what the plan removes from it as it goes
    std::vector<std::pair<std::string, bool>> ends;  // where steps end there, and whether whole
    std::vector<std::string> putApart;
    std::string firstApart;
    bool beside = false;  // under a numbered name, the first being taken
    for (const card_undo::Step& step : plan.steps) {
      const std::string to = InMemory(step.to), path = InMemory(step.path);
      if (step.op == Op::kDropAside)
        for (auto e = there.begin(); e != there.end();) e = AtOrBelow(*e, to) ? there.erase(e) : std::next(e);
      if (step.op != Op::kMakeAside && step.op != Op::kCarry && step.op != Op::kPutApart) continue;
      for (const auto& [end, whole] : ends)
        if (Same(to, end) || (whole && Below(to, end)) || (step.op == Op::kPutApart && Below(end, to)))
          problems += "two steps end at " + end + " and " + to + "\n";
      ends.push_back({to, step.op == Op::kPutApart});
      const bool replaces = step.op == Op::kCarry && step.replaces;
      if (there.count(to) != replaces)
        problems += std::string(replaces ? "replaces " : "makes or moves onto ") + to + ", which " +
                    (replaces ? "the old application does not hold\n" : "stands\n");
      if (step.op == Op::kPutApart) {
        if (!Same(Parent(to), Parent(path)) || !NameApart(NameOf(to), NameOf(path)))
          problems += "keeps " + path + " apart as " + to + ", no name beside it of its own\n";
        if (putApart.empty()) firstApart = path;
        putApart.push_back(to);
        beside = beside || !Same(NameOf(to), NameOf(path) + kDevicesSuffixUtf8());
      }
    }
    std::vector<std::string> planned;
    for (const CString& apart : plan.apart) planned.push_back(InMemory(apart));
    if (planned != putApart) problems += "the plan names as kept apart what it does not keep apart\n";
    if (InMemory(plan.blocked) != firstApart) problems += "the plan's blocked place is not the first kept apart\n";

    if (!card_undo::CarryOut(plan, OnCard(kApp), OnCard(kAside), f) && f.refused.empty())
      problems += "the undo stopped\n";
    problems += f.refused;
    if (!SamePaths(f.named, Paths(putApart.begin(), putApart.end())))
      problems += "the box names " + Shown(f.named) + " as kept apart\n";
    withPutApart += !putApart.empty();
    numbered += beside;
    if (problems.empty()) continue;
    if (++failed <= 3) {
      std::string steps;
      for (const card_undo::Step& step : plan.steps)
        steps += "  " + OpName(step.op) + " " + InMemory(step.path) + " -> " + InMemory(step.to) +
                 (step.replaces ? " (replaces)" : "") + "\n";
      ADD_FAILURE() << "seed " << seed << " (CARD_UNDO_PLAN_SEED=" << seed << " replays it)\nat the name:\n"
                    << Shown(atName) << "set aside:\n"
                    << Shown(asideBefore) << "the record:\n"
                    << record << "the steps:\n"
                    << steps << "WHAT WENT WRONG:\n"
                    << problems;
    }
  }
  EXPECT_EQ(failed, 0) << failed << " of " << seeds.size() << " pairs of listings fail";
  std::printf("[          ] %d of %zu pairs of listings keep the device's data apart, %d under a numbered name\n",
              withPutApart, seeds.size(), numbered);
  RecordProperty("keptApart", withPutApart);
  if (seeds.size() > 100) {
    EXPECT_GT(withPutApart, 0) << "no pair of listings kept the device's data apart";
    EXPECT_GT(numbered, 0) << "no pair of listings kept it apart beside a name already taken";
  }
}

}  // namespace
