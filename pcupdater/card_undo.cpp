#include "card_undo.h"

#include <map>
#include <set>
#include <string>

#include "kernel/files.h"

namespace card_undo {
namespace {

constexpr DWORD kMarks =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Paths compared as the card compares them: without regard to case.
using Key = std::u16string;
Key KeyOf(CString path) {
  path.MakeLower();
  return path.GetString();
}
Key Parent(const Key& key) {
  const size_t at = key.rfind(u'\\');
  return at == Key::npos ? Key() : key.substr(0, at);
}
bool Below(const Key& key, const Key& folder) {
  return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 && key[folder.size()] == u'\\';
}
// Whether `key` or a folder above it is in `set`.
bool AtOrBelowAny(Key key, const std::set<Key>& set) {
  for (; !key.empty(); key = Parent(key))
    if (set.count(key)) return true;
  return false;
}

using Tree = std::map<Key, Listed>;  // a folder comes before what it holds
Tree TreeOf(const Listing& listing) {
  Tree tree;
  for (const Listed& e : listing) tree[KeyOf(e.path)] = e;
  return tree;
}

// The entries of `tree` strictly below `key`, in order.
template <class F>
void ForBelow(const Tree& tree, const Key& key, F f) {
  for (auto e = tree.upper_bound(key + u'\\'); e != tree.end() && Below(e->first, key); ++e) f(e->first, e->second);
}

class Planner {
 public:
  explicit Planner(const Facts& facts) : facts_(facts), name_(TreeOf(facts.atName)), aside_(TreeOf(facts.aside)) {
    if (facts.tookName) {
      for (const CString& file : facts.ships) {
        const Key key = KeyOf(file);
        ships_.insert(key);
        for (Key up = Parent(key); !up.empty(); up = Parent(up)) shipsFolders_.insert(up);
      }
      for (const KeptFolder& k : facts.kept) kept_.insert(KeyOf(k.path));
      devices_ = kept_;
    }
    for (const auto& [key, e] : name_)
      if (e.kind == Kind::kFolder && (e.marks & FILE_ATTRIBUTE_SYSTEM)) devices_.insert(key);
    for (const auto& [key, e] : name_)
      if (devices_.count(key))
        for (Key up = Parent(key); !up.empty(); up = Parent(up)) above_.insert(up);
  }

  Plan Make() {
    DropAtTheName();
    DropWhatTheDeviceRemoved();
    Carry();
    plan_.steps.push_back({Op::kDropName, CString(), CString()});
    plan_.steps.push_back({Op::kTakeName, CString(), CString()});
    return std::move(plan_);
  }

 private:
  bool Devices(const Key& key) const { return AtOrBelowAny(key, devices_); }
  // An old entry at a path the update ships: at or below a file it ships, or a file where
  // it ships a folder. The old application takes it back as it was.
  bool TakenBack(const Key& key, const Listed& old) const {
    return AtOrBelowAny(key, ships_) || (old.kind != Kind::kFolder && shipsFolders_.count(key));
  }

  // What at the name is not the device's goes first, so that it holds only the device's
  // data: the update's files, every other entry outside the device's folders (a folder
  // above one of them stays), and anything that is not a plain file or folder.
  void DropAtTheName() {
    std::set<Key> dropped;
    for (const auto& [key, e] : name_) {
      if (AtOrBelowAny(Parent(key), dropped)) continue;
      const bool devices = Devices(key);
      const bool drop = e.kind == Kind::kOther || (devices ? e.kind == Kind::kFile && ships_.count(key)
                                                           : !(e.kind == Kind::kFolder && above_.count(key)));
      if (!drop) {
        if (devices && e.kind == Kind::kFolder) plan_.holdsDevicesFolder = true;
        continue;
      }
      dropped.insert(key);
      plan_.steps.push_back({Op::kDrop, e.path, CString(), e.kind});
      bool holdsFile = e.kind != Kind::kFolder;
      if (!holdsFile)
        ForBelow(name_, key, [&](const Key&, const Listed& below) { holdsFile = holdsFile || below.kind != Kind::kFolder; });
      plan_.holdsSoftware = plan_.holdsSoftware || holdsFile;
    }
    for (const Key& key : dropped) Erase(name_, key);
    // The folders the copy made at the name for the update's files alone.
    for (const auto& [key, e] : name_)
      if (e.kind == Kind::kFolder && Devices(key) && MadeForTheUpdate(key) && Empty(name_, key))
        plan_.madeLeft.push_back(e.path);
  }

  // From each kept folder's old copy, what the device removed at the name since: an entry
  // that no longer stands there as a file or a folder, each whole. Not the old entries at
  // the paths the update ships, which the old application takes back whatever the device
  // did, nor the folders holding them.
  void DropWhatTheDeviceRemoved() {
    if (!facts_.tookName) return;
    for (size_t i = 0; i < facts_.kept.size(); ++i) {
      const KeptFolder& k = facts_.kept[i];
      if (k.settled) continue;  // what is missing at the name now was carried
      const Key top = KeyOf(k.path);
      std::set<Key> holding;  // folders above an old entry the update's path takes back
      auto note = [&](const Key& key, const Listed& old) {
        if (TakenBack(key, old))
          for (Key up = Parent(key); !up.empty() && (up == top || Below(up, top)); up = Parent(up)) holding.insert(up);
      };
      if (const auto old = aside_.find(top); old != aside_.end()) note(top, old->second);
      ForBelow(aside_, top, note);
      std::set<Key> removed;
      auto look = [&](const Key& key, const Listed& old) {
        // A link of the old application's was never carried: nothing tells it removed.
        if (AtOrBelowAny(Parent(key), removed) || TakenBack(key, old) || holding.count(key) || old.kind == Kind::kOther)
          return;
        const auto there = name_.find(key);
        if (there != name_.end() && there->second.kind == old.kind) return;
        removed.insert(key);
        plan_.steps.push_back({Op::kDropAside, CString(), old.path, old.kind});
      };
      if (const auto old = aside_.find(top); old != aside_.end()) look(top, old->second);
      ForBelow(aside_, top, look);
      for (const Key& key : removed) Erase(aside_, key);
      plan_.steps.push_back({Op::kNoteKept, CString(), CString(), Kind::kFolder, 0, i});
    }
  }

  // The device's folders and files into the old application, from the top down; where an
  // entry of the old one of the other kind stands in the way, the device's entry moves
  // whole, in one step, to a name of its own beside it.
  void Carry() {
    for (const auto& [key, e] : name_) {
      const bool devices = Devices(key);
      if (!devices && !above_.count(key)) continue;  // gone already
      writes_.insert(key);
    }
    std::set<Key> whole;  // folders not walked into: moved apart with all they hold, or left
    for (const auto& [key, e] : name_) {
      const bool devices = Devices(key);
      if ((!devices && !above_.count(key)) || AtOrBelowAny(Parent(key), whole)) continue;  // gone already
      const auto old = aside_.find(key);
      if (e.kind == Kind::kFolder) {
        const bool there = old != aside_.end() && old->second.kind == Kind::kFolder;
        // One the copy made for the update's files, holding nothing of the device's but
        // such folders, is not the device's, whatever a cut left of what it holds.
        if (!there && MadeForTheUpdate(key) && !HoldsTheDevices(key)) {
          whole.insert(key);
          continue;
        }
        if (old != aside_.end() && !there) {
          PutApart(key, e);
          whole.insert(key);
        } else if (old == aside_.end()) {
          plan_.steps.push_back({Op::kMakeAside, e.path, e.path, Kind::kFolder, e.marks & kMarks});
        } else if (devices && (e.marks & FILE_ATTRIBUTE_SYSTEM) && !(old->second.marks & FILE_ATTRIBUTE_SYSTEM)) {
          plan_.steps.push_back({Op::kMarkAside, e.path, e.path});
        }
        continue;
      }
      // An old file the device's takes the place of is its own, carried for it from a
      // kept folder; one of the old application's own comes back as it was.
      if (old != aside_.end() && (old->second.kind == Kind::kFolder || !AtOrBelowAny(key, kept_))) {
        PutApart(key, e);
        continue;
      }
      const bool replaces = old != aside_.end();
      plan_.steps.push_back({Op::kCarry, e.path, e.path, replaces ? old->second.kind : Kind::kFile, 0, 0, replaces});
    }
  }

  // A folder the copy made at the name for the update's files: the old application has
  // none there.
  bool MadeForTheUpdate(const Key& key) const {
    const auto old = aside_.find(key);
    return shipsFolders_.count(key) && (old == aside_.end() || old->second.kind != Kind::kFolder);
  }
  // Something of the device's below a folder at the name: a file, or a folder the update
  // did not make.
  bool HoldsTheDevices(const Key& key) const {
    bool holds = false;
    ForBelow(name_, key, [&](const Key& below, const Listed& e) {
      holds = holds || e.kind != Kind::kFolder || !shipsFolders_.count(below);
    });
    return holds;
  }
  static bool Empty(const Tree& tree, const Key& key) {
    const auto next = tree.upper_bound(key + u'\\');
    return next == tree.end() || !Below(next->first, key);
  }
  static void Erase(Tree& tree, const Key& key) {
    tree.erase(key);
    for (auto e = tree.upper_bound(key + u'\\'); e != tree.end() && Below(e->first, key);) e = tree.erase(e);
  }

  // The device's entry kept beside the old one that takes back its place, whole, under a
  // name that nothing in the old application holds, nothing else of the plan writes to
  // and the update does not ship: an entry kept apart by an earlier undo, or the device's
  // own of such a name, stays as it is. The name is the same however far an earlier run
  // of this undo got, as the names it is chosen among only move from the name to the old
  // application.
  void PutApart(const Key& key, const Listed& e) {
    if (plan_.blocked.IsEmpty()) plan_.blocked = e.path;
    // Inside a folder: what the copy made there for the update's files alone is not the
    // device's, and goes at the name.
    if (e.kind == Kind::kFolder)
      ForBelow(name_, key, [&](const Key& below, const Listed& inside) {
        if (inside.kind != Kind::kFolder || !shipsFolders_.count(below) || HoldsTheDevices(below)) return;
        for (Key up = Parent(below); up != key; up = Parent(up))
          if (dropped_.count(up)) return;
        dropped_.insert(below);
        plan_.steps.push_back({Op::kDrop, inside.path, CString(), Kind::kFolder});
      });
    // Below the old application's folder as the card spells it, which is how the box
    // names it: the device may spell the folders above its entry otherwise.
    const auto parent = aside_.find(Parent(key));
    const CString base = parent == aside_.end() ? e.path : parent->second.path + e.path.Mid(e.path.ReverseFind(u'\\'));
    CString apart = base + kDevicesSuffix;
    auto taken = [&](const Key& k) {
      return aside_.count(k) || writes_.count(k) || ships_.count(k) || shipsFolders_.count(k);
    };
    for (int n = 2; taken(KeyOf(apart)); ++n) apart.Format(u"%s%s %d", base.GetString(), kDevicesSuffix, n);
    writes_.insert(KeyOf(apart));
    plan_.steps.push_back({Op::kPutApart, e.path, apart, e.kind});
    plan_.apart.push_back(apart);
  }

  const Facts& facts_;
  Tree name_, aside_;
  std::set<Key> ships_, shipsFolders_, kept_, devices_, above_;
  // Where the device's entries that go back go, and the names given to those kept apart:
  // no two steps end at one place.
  std::set<Key> writes_;
  std::set<Key> dropped_;  // folders made for the update dropped inside one kept apart
  Plan plan_;
};

}  // namespace

Plan PlanUndo(const Facts& facts) { return Planner(facts).Make(); }

bool CarryOut(const Plan& plan, const CString& app, const CString& aside, Changes& changes) {
  auto at = [&](const CString& path) { return app + u"\\" + path; };
  auto back = [&](const CString& path) { return aside + u"\\" + path; };
  for (const Step& step : plan.steps) {
    bool done = true;
    switch (step.op) {
      case Op::kDrop:
        done = changes.Remove(at(step.path), step.kind);
        break;
      case Op::kDropAside:
        done = changes.Remove(back(step.to), step.kind);
        break;
      case Op::kNoteKept:
        done = changes.NoteKept(step.kept);
        break;
      case Op::kMakeAside:
        done = changes.MakeFolder(back(step.to), step.marks);
        break;
      case Op::kMarkAside:
        done = changes.AddSystemMark(back(step.to));
        break;
      case Op::kPutApart:
        done = changes.Move(at(step.path), back(step.to));
        if (done) changes.KeptApart(step.to);
        break;
      case Op::kCarry: {
        const CString from = at(step.path), to = back(step.to);
        // The old file where the device's holds the same bytes: the update's copy of it,
        // and the old one, the very file the device had, stays.
        if (step.replaces && step.kind == Kind::kFile && changes.Alike(from, to)) {
          done = changes.Remove(from, Kind::kFile);
          break;
        }
        done = (!step.replaces || changes.Remove(to, step.kind)) && changes.Move(from, to);
        break;
      }
      case Op::kDropName:
        done = changes.Remove(app, Kind::kFolder);
        break;
      case Op::kTakeName:
        done = changes.Move(aside, app);
        break;
    }
    if (!done) return false;
  }
  return true;
}

}  // namespace card_undo
