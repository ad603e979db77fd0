// The collections against std:: containers: random operation sequences (fixed seed) and
// the POSITION rules programs rely on.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>
#include <vector>

#include "mfc/afxcoll.h"

namespace {

// Compares the size and then every element through GetAt, so the out-of-range guard in GetAt is
// never what makes a check pass.
template <class A, class V>
void ExpectSameArray(const A& a, const V& v, int step) {
  ASSERT_EQ(a.GetSize(), static_cast<INT_PTR>(v.size())) << "after step " << step;
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(a.GetAt(static_cast<INT_PTR>(i)), v[i]) << "step " << step;
}

TEST(CArrayModel, RandomOperationsMatchVector) {
  // A fixed seed makes every run repeat the same operation sequence, so a failure names a
  // reproducible step.
  std::mt19937 rng(1234);
  CArray<int, int> a;
  std::vector<int> v;
  for (int step = 0; step < 3000; ++step) {
    int op = static_cast<int>(rng() % 7);
    // n runs up to 39 and often exceeds the current size, so the out-of-range and growth paths run
    // regularly.
    int n = static_cast<int>(rng() % 40);
    int x = static_cast<int>(rng() % 1000);
    switch (op) {
      case 0:
        a.Add(x);
        v.push_back(x);
        break;
      case 1:  // InsertAt past the end grows the array with zeros first
        a.InsertAt(n, x, 2);
        // The model grows the vector with zeros to n, matching CArray's InsertAt growing to
        // exactly i before inserting.
        if (static_cast<size_t>(n) > v.size()) v.resize(static_cast<size_t>(n));
        v.insert(v.begin() + n, 2, x);
        break;
      case 2:
        a.RemoveAt(n, 3);
        // The model skips a start index at or past the end and clips the count, the same as
        // RemoveAt.
        if (static_cast<size_t>(n) < v.size())
          v.erase(v.begin() + n, v.begin() + std::min(v.size(), static_cast<size_t>(n) + 3));
        break;
      case 3:
        a.SetSize(n, 8);
        v.resize(static_cast<size_t>(n));
        break;
      case 4:
        a.SetAt(n, x);  // ignored out of range
        if (static_cast<size_t>(n) < v.size()) v[static_cast<size_t>(n)] = x;
        break;
      case 5:
        a.SetAtGrow(n, x);
        if (static_cast<size_t>(n) >= v.size()) v.resize(static_cast<size_t>(n) + 1);
        v[static_cast<size_t>(n)] = x;
        break;
      case 6:
        // Clearing happens on only about one step in ten, so the arrays usually get long.
        if (rng() % 10 == 0) {
          a.RemoveAll();
          v.clear();
        }
        break;
    }
    ExpectSameArray(a, v, step);
  }
}

TEST(CArrayModel, CopyAppendAndStringArrays) {
  CStringArray a, b;
  a.Add(_T("one"));
  a.Add(CString(_T("two")));
  b.Copy(a);
  // Append returns the old size, 2, which is where the appended copy begins.
  EXPECT_EQ(b.Append(a), 2);
  ASSERT_EQ(b.GetSize(), 4);
  EXPECT_TRUE(b[3] == _T("two"));
  // The argument is a reference into b itself, which exercises InsertAt's copy of the value before
  // the array grows.
  b.InsertAt(0, b[3]);  // an element of the same array as the argument
  EXPECT_TRUE(b[0] == _T("two"));
  // An out-of-range GetAt yields a default CString, which has length 0.
  EXPECT_EQ(b.GetAt(99).GetLength(), 0);
  CDWordArray d;
  d.SetSize(3);
  // SetSize value-initialises the new DWORDs to 0, and a non-empty array gives a non-null GetData.
  EXPECT_EQ(d[2], 0u);
  EXPECT_NE(d.GetData(), nullptr);
}

TEST(CListModel, RandomOperationsMatchStdList) {
  std::mt19937 rng(99);
  CList<int, int> l;
  std::list<int> m;
  for (int step = 0; step < 3000; ++step) {
    int op = static_cast<int>(rng() % 8);
    int x = static_cast<int>(rng() % 100);
    // idx is always a valid index whenever the list is non-empty, so FindIndex cannot return
    // nullptr in the branches that use it.
    size_t idx = m.empty() ? 0 : rng() % m.size();
    switch (op) {
      case 0:
        l.AddHead(x);
        m.push_front(x);
        break;
      case 1:
        l.AddTail(x);
        m.push_back(x);
        break;
      case 2:
        if (!m.empty()) {
          EXPECT_EQ(l.RemoveHead(), m.front());
          m.pop_front();
        }
        break;
      case 3:
        if (!m.empty()) {
          EXPECT_EQ(l.RemoveTail(), m.back());
          m.pop_back();
        }
        break;
      case 4:
        if (!m.empty()) {
          POSITION p = l.FindIndex(static_cast<INT_PTR>(idx));
          ASSERT_NE(p, nullptr);
          l.InsertBefore(p, x);
          m.insert(std::next(m.begin(), static_cast<long>(idx)), x);
        }
        break;
      case 5:
        if (!m.empty()) {
          // InsertAfter at index idx corresponds to std::list insertion before the iterator at idx
          // + 1.
          l.InsertAfter(l.FindIndex(static_cast<INT_PTR>(idx)), x);
          m.insert(std::next(m.begin(), static_cast<long>(idx) + 1), x);
        }
        break;
      case 6:
        if (!m.empty()) {
          l.RemoveAt(l.FindIndex(static_cast<INT_PTR>(idx)));
          m.erase(std::next(m.begin(), static_cast<long>(idx)));
        }
        break;
      case 7: {
        // Both searches return the first match from the head, so the same element is updated in
        // each container.
        POSITION p = l.Find(x);
        auto it = std::find(m.begin(), m.end(), x);
        EXPECT_EQ(p == nullptr, it == m.end());
        if (p) {
          l.SetAt(p, x + 1000);
          *it = x + 1000;
        }
        break;
      }
    }
    ASSERT_EQ(l.GetCount(), static_cast<INT_PTR>(m.size()));
    // Walking forward with GetNext must give every model value in order and finish with pos at
    // nullptr.
    POSITION pos = l.GetHeadPosition();
    for (int v : m) {
      ASSERT_NE(pos, nullptr);
      ASSERT_EQ(l.GetNext(pos), v) << "step " << step;
    }
    EXPECT_EQ(pos, nullptr);
  }
  // Backwards too.
  POSITION pos = l.GetTailPosition();
  // Walks from the tail with GetPrev to check the prev links that the forward walk never reads.
  for (auto it = m.rbegin(); it != m.rend(); ++it) ASSERT_EQ(l.GetPrev(pos), *it);
}

TEST(CListModel, PositionsSurviveOtherInsertionsAndRemovals) {
  CStringList l;
  POSITION b = l.AddTail(_T("b"));
  l.AddHead(_T("a"));
  POSITION c = l.AddTail(_T("c"));
  l.InsertAfter(b, _T("b2"));
  // Removes "a", the head, leaving b, b2 and c, with b's and c's positions still valid.
  l.RemoveAt(l.GetHeadPosition());
  EXPECT_TRUE(l.GetAt(b) == _T("b"));
  EXPECT_TRUE(l.GetAt(c) == _T("c"));
  POSITION p = b;
  l.GetNext(p);
  EXPECT_TRUE(l.GetAt(p) == _T("b2"));
  EXPECT_EQ(l.Find(CString(_T("c")), b), c);
  // The search starts after b, so the "b" node itself is not found.
  EXPECT_EQ(l.Find(CString(_T("b")), b), nullptr);  // search starts after b
}

TEST(CMapModel, RandomOperationsMatchStdMap) {
  std::mt19937 rng(7);
  CMap<int, int, int, int> map;
  // With five buckets, many keys share chains, which exercises chain removal in RemoveKey.
  map.InitHashTable(5);  // few buckets: long chains
  std::map<int, int> m;
  for (int step = 0; step < 4000; ++step) {
    // The keys 0 to 63 hash to only 0 to 3 under the shift by 4, so several keys share each hash
    // and CompareElements decides.
    int k = static_cast<int>(rng() % 64);
    int v = static_cast<int>(rng());
    switch (rng() % 4) {
      case 0:
        map.SetAt(k, v);
        m[k] = v;
        break;
      case 1:
        // operator[] adds a missing key with value 0, as std::map does, so both models stay equal.
        map[k] += 1;
        m[k] += 1;
        break;
      case 2:
        EXPECT_EQ(map.RemoveKey(k) != 0, m.erase(k) == 1);
        break;
      case 3: {
        int got = 0;
        bool found = map.Lookup(k, got);
        auto it = m.find(k);
        ASSERT_EQ(found, it != m.end());
        if (found) {
          EXPECT_EQ(got, it->second);
        }
        break;
      }
    }
    ASSERT_EQ(map.GetCount(), static_cast<INT_PTR>(m.size()));
  }
  // Iteration must visit each key exactly once; emplace fails on a repeated key.
  std::map<int, int> seen;
  POSITION pos = map.GetStartPosition();
  while (pos) {
    int k = 0, v = 0;
    map.GetNextAssoc(pos, k, v);
    EXPECT_TRUE(seen.emplace(k, v).second);
  }
  EXPECT_EQ(seen, m);
}

TEST(CMapModel, RemovingTheCurrentEntryWhileIteratingIsAllowed) {
  CMapStringToString map;
  const TCHAR* keys[] = {_T("alpha"), _T("Beta"), _T("gamma"), _T("delta"), _T("eps")};
  for (auto k : keys) map.SetAt(k, k);
  int visited = 0;
  POSITION pos = map.GetStartPosition();
  while (pos) {
    CString k, v;
    map.GetNextAssoc(pos, k, v);
    EXPECT_TRUE(k == v);
    // Removal right after GetNextAssoc is safe because pos already names the next entry.
    EXPECT_TRUE(map.RemoveKey(k));
    ++visited;
  }
  EXPECT_EQ(visited, 5);
  EXPECT_TRUE(map.IsEmpty());
  CString out;
  EXPECT_FALSE(map.Lookup(_T("alpha"), out));
  // Keys compare with case, as MFC's string maps do.
  map[_T("Key")] = _T("v");
  EXPECT_FALSE(map.Lookup(_T("key"), out));
  EXPECT_TRUE(map.Lookup(_T("Key"), out));
  // The map never called InitHashTable, so it reports the default of 17 buckets.
  EXPECT_EQ(map.GetHashTableSize(), 17u);
}

TEST(CMapModel, PointerMaps) {
  CMapPtrToPtr map;
  int a = 0, b = 0;
  map[&a] = &b;
  void* out = nullptr;
  EXPECT_TRUE(map.Lookup(&a, out));
  EXPECT_EQ(out, &b);
  // &b is only stored as a value, never as a key, so looking it up fails.
  EXPECT_FALSE(map.Lookup(&b, out));
  CMapWordToPtr words;
  words.SetAt(7, &a);
  EXPECT_TRUE(words.Lookup(7, out));
  EXPECT_EQ(out, &a);
}

}  // namespace
