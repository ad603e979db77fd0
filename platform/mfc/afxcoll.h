// The MFC collections: growable arrays, doubly linked lists with POSITIONs and hash maps.
//
// Lists and maps keep MFC's guarantees: a POSITION names one node and stays valid while
// other nodes are added or removed; a map keeps its bucket count (17 unless
// InitHashTable says otherwise) and never rehashes. Index arguments out of range are
// refused (nothing happens, or a default value is returned) instead of touching memory
// outside the array.
#pragma once

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "mfc/afxbase.h"
#include "mfc/afxstr.h"

// ---- Arrays ------------------------------------------------------------------------------
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  // Copying is deleted; Copy and Append are the explicit ways to duplicate contents.
  CArray() = default;
  CArray(const CArray&) = delete;
  CArray& operator=(const CArray&) = delete;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(v_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return v_.empty(); }
  // Gives -1 for an empty array, so loops up to the upper bound run zero times.
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // New elements are value-initialised (0 for numbers and pointers).
  void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
    // A negative growBy keeps the step from an earlier call. growBy_ starts at 0, so until a step
    // is given no extra room is reserved.
    if (growBy >= 0) growBy_ = growBy;
    // A negative size is treated as 0 and empties the array.
    if (newSize < 0) newSize = 0;
    // Reserves the step beyond the new size only when the vector must grow anyway. For example,
    // with capacity 0, newSize 5 and growBy 8, room for 13 is reserved and the size becomes 5.
    if (static_cast<size_t>(newSize) > v_.capacity() && growBy_ > 0)
      v_.reserve(static_cast<size_t>(newSize + growBy_));
    v_.resize(static_cast<size_t>(newSize));
  }
  void FreeExtra() { v_.shrink_to_fit(); }
  void RemoveAll() { v_.clear(); }

  // Out of range: a default value (GetAt) or nothing (SetAt).
  TYPE GetAt(INT_PTR i) const { return InRange(i) ? v_[static_cast<size_t>(i)] : TYPE(); }
  // An index out of range is ignored rather than growing the array; SetAtGrow is the growing form.
  void SetAt(INT_PTR i, ARG_TYPE value) {
    if (InRange(i)) v_[static_cast<size_t>(i)] = value;
  }
  // References need a valid index; out of range they name a scratch element.
  TYPE& ElementAt(INT_PTR i) { return InRange(i) ? v_[static_cast<size_t>(i)] : Scratch(); }
  // Writes through a reference returned for a bad index land in the shared scratch element and are
  // lost on the next such call.
  const TYPE& ElementAt(INT_PTR i) const { return InRange(i) ? v_[static_cast<size_t>(i)] : Scratch(); }
  TYPE& operator[](INT_PTR i) { return ElementAt(i); }
  const TYPE& operator[](INT_PTR i) const { return ElementAt(i); }
  // An empty array gives nullptr rather than a pointer into an empty vector.
  const TYPE* GetData() const { return v_.empty() ? nullptr : v_.data(); }
  TYPE* GetData() { return v_.empty() ? nullptr : v_.data(); }

  // Sets the element, growing the array when the index is past the end.
  void SetAtGrow(INT_PTR i, ARG_TYPE value) {
    // A negative index is ignored. From 2 elements, SetAtGrow(5, x) grows to 6 elements,
    // zero-fills indexes 2 to 4 and stores x at 5.
    if (i < 0) return;
    if (i >= GetSize()) SetSize(i + 1);
    v_[static_cast<size_t>(i)] = value;
  }
  INT_PTR Add(ARG_TYPE value) {
    // Returns the new element's index, which is the old size.
    v_.push_back(value);
    return GetSize() - 1;
  }
  INT_PTR Append(const CArray& other) {
    INT_PTR old = GetSize();
    // Appending an array to itself copies it first, because inserting a vector's own range into it
    // is not allowed. The return value is the old size, which is the index of the first appended
    // element.
    if (&other == this) {
      std::vector<TYPE> copy(v_);
      v_.insert(v_.end(), copy.begin(), copy.end());
    } else {
      v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    }
    return old;
  }
  void Copy(const CArray& other) {
    // Self-copy is skipped; otherwise the vector is replaced wholesale.
    if (&other != this) v_ = other.v_;
  }
  // An index past the end grows the array first, as MFC does.
  void InsertAt(INT_PTR i, ARG_TYPE value, INT_PTR count = 1) {
    if (i < 0 || count <= 0) return;
    TYPE copy(value);  // value may refer into the array
    // Past the end, the array first grows to exactly i elements. For example, with size 3,
    // InsertAt(5, x, 2) gives zeros at 3 and 4 and x at 5 and 6, for 7 elements in all.
    if (i >= GetSize()) SetSize(i);
    v_.insert(v_.begin() + i, static_cast<size_t>(count), copy);
  }
  void InsertAt(INT_PTR start, const CArray* other) {
    if (!other || start < 0 || other->GetSize() == 0) return;
    // The source is copied first so that inserting an array into itself reads the unchanged
    // elements.
    std::vector<TYPE> copy(other->v_);
    if (start >= GetSize()) SetSize(start);
    v_.insert(v_.begin() + start, copy.begin(), copy.end());
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    // A start outside the array or a non-positive count does nothing.
    if (i < 0 || count <= 0 || i >= GetSize()) return;
    // The count is clipped to the end. For example, with size 5, RemoveAt(3, 3) erases only
    // indexes 3 and 4.
    INT_PTR end = std::min(GetSize(), i + count);
    v_.erase(v_.begin() + i, v_.begin() + end);
  }

  // Iteration for the programs' own convenience (range for).
  typename std::vector<TYPE>::iterator begin() { return v_.begin(); }
  typename std::vector<TYPE>::iterator end() { return v_.end(); }
  typename std::vector<TYPE>::const_iterator begin() const { return v_.begin(); }
  typename std::vector<TYPE>::const_iterator end() const { return v_.end(); }

 private:
  bool InRange(INT_PTR i) const { return i >= 0 && i < GetSize(); }
  // One scratch value per thread and element type. It is reset on each call, so every bad access
  // starts from a default value.
  static TYPE& Scratch() {
    static thread_local TYPE scratch{};
    scratch = TYPE();
    return scratch;
  }
  std::vector<TYPE> v_;
  // The growth step used by SetSize; 0 means no extra reservation.
  INT_PTR growBy_ = 0;
};

class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CPtrArray : public CArray<void*, void*> {};
class CObArray : public CArray<CObject*, CObject*> {};
// The extra Add overloads accept raw strings directly and wrap them in a CString.
class CStringArray : public CArray<CString, const CString&> {
 public:
  INT_PTR Add(LPCTSTR s) { return CArray::Add(CString(s)); }
  INT_PTR Add(const CString& s) { return CArray::Add(s); }
};

// ---- Lists ---------------------------------------------------------------------------------
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  // Each element lives in its own heap node. The node's address is the POSITION handed out, so it
  // stays valid until that node is removed.
  struct Node {
    Node* next;
    Node* prev;
    TYPE data;
  };

 public:
  // blockSize is accepted for compatibility and ignored; nodes are allocated one by one.
  explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;
  // Frees every node; a POSITION into the list is invalid after destruction.
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return count_; }
  INT_PTR GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }

  // The list must not be empty; an empty one gives a default value.
  TYPE& GetHead() { return head_ ? head_->data : Scratch(); }
  const TYPE& GetHead() const { return head_ ? head_->data : Scratch(); }
  TYPE& GetTail() { return tail_ ? tail_->data : Scratch(); }
  const TYPE& GetTail() const { return tail_ ? tail_->data : Scratch(); }

  // The value is copied out before Free deletes the node. An empty list gives TYPE().
  TYPE RemoveHead() {
    if (!head_) return TYPE();
    TYPE v = head_->data;
    Free(head_);
    return v;
  }
  TYPE RemoveTail() {
    if (!tail_) return TYPE();
    TYPE v = tail_->data;
    Free(tail_);
    return v;
  }
  // When the list is empty, head_ and tail_ are null, so InsertBefore and InsertAfter take their
  // empty-list branch and make the node both head and tail.
  POSITION AddHead(ARG_TYPE value) { return InsertBefore(ToPos(head_), value); }
  POSITION AddTail(ARG_TYPE value) { return InsertAfter(ToPos(tail_), value); }
  // Adds the other list's elements from its tail backwards so that they keep their order at the
  // front. For example, adding [x, y] to [z] gives [x, y, z].
  void AddHead(CList* other) {
    if (!other) return;
    for (Node* n = other->tail_; n; n = n->prev) AddHead(n->data);
  }
  void AddTail(CList* other) {
    if (!other) return;
    for (Node* n = other->head_; n; n = n->next) AddTail(n->data);
  }
  // Each Free moves head_ on and decrements count_, so the loop ends with an empty list and count_
  // at 0.
  void RemoveAll() {
    while (head_) Free(head_);
  }

  POSITION GetHeadPosition() const { return ToPos(head_); }
  POSITION GetTailPosition() const { return ToPos(tail_); }
  // Returns the element at pos and moves pos on (nullptr after the last).
  TYPE& GetNext(POSITION& pos) {
    Node* n = FromPos(pos);
    pos = ToPos(n->next);
    return n->data;
  }
  const TYPE& GetNext(POSITION& pos) const {
    Node* n = FromPos(pos);
    pos = ToPos(n->next);
    return n->data;
  }
  TYPE& GetPrev(POSITION& pos) {
    Node* n = FromPos(pos);
    pos = ToPos(n->prev);
    return n->data;
  }
  const TYPE& GetPrev(POSITION& pos) const {
    Node* n = FromPos(pos);
    pos = ToPos(n->prev);
    return n->data;
  }
  TYPE& GetAt(POSITION pos) { return FromPos(pos)->data; }
  const TYPE& GetAt(POSITION pos) const { return FromPos(pos)->data; }
  void SetAt(POSITION pos, ARG_TYPE value) { FromPos(pos)->data = value; }
  // Only the removed node's POSITION becomes invalid; every other POSITION keeps naming its
  // element.
  void RemoveAt(POSITION pos) { Free(FromPos(pos)); }

  // pos nullptr inserts at the head (InsertBefore) or the tail (InsertAfter).
  POSITION InsertBefore(POSITION pos, ARG_TYPE value) {
    // The new node takes at's place in the chain. If at was the head, the new node becomes the
    // head.
    Node* at = FromPos(pos);
    if (!at) at = head_;
    Node* n = new Node{at, at ? at->prev : nullptr, value};
    if (at) {
      if (at->prev) at->prev->next = n;
      else head_ = n;
      at->prev = n;
    } else {
      head_ = tail_ = n;
    }
    ++count_;
    return ToPos(n);
  }
  // Mirror of InsertBefore. A node added after the tail becomes the new tail, and the neighbours'
  // links are patched on both sides.
  POSITION InsertAfter(POSITION pos, ARG_TYPE value) {
    Node* at = FromPos(pos);
    if (!at) at = tail_;
    Node* n = new Node{at ? at->next : nullptr, at, value};
    if (at) at->next = n;
    else head_ = n;
    if (n->next) n->next->prev = n;
    else tail_ = n;
    ++count_;
    return ToPos(n);
  }

  // Searches from after `startAfter` (from the head when nullptr).
  POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
    // Comparison uses TYPE's operator== and returns the first match after the start.
    Node* n = startAfter ? FromPos(startAfter)->next : head_;
    for (; n; n = n->next)
      if (n->data == value) return ToPos(n);
    return nullptr;
  }
  // Walks from the head, so the cost grows with the index. A negative or too-large index gives
  // nullptr.
  POSITION FindIndex(INT_PTR index) const {
    if (index < 0 || index >= count_) return nullptr;
    Node* n = head_;
    while (index-- > 0) n = n->next;
    return ToPos(n);
  }

 private:
  // A POSITION is simply the node's address reinterpreted; no separate handle table exists.
  static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
  static Node* FromPos(POSITION p) { return reinterpret_cast<Node*>(p); }
  static TYPE& Scratch() {
    static thread_local TYPE scratch{};
    scratch = TYPE();
    return scratch;
  }
  // Unlinking updates head_ or tail_ when the node sits at either end, so removing the only node
  // leaves both null.
  void Free(Node* n) {
    if (n->prev) n->prev->next = n->next;
    else head_ = n->next;
    if (n->next) n->next->prev = n->prev;
    else tail_ = n->prev;
    --count_;
    delete n;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  INT_PTR count_ = 0;
};

class CPtrList : public CList<void*, void*> {
 public:
  explicit CPtrList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
class CObList : public CList<CObject*, CObject*> {
 public:
  explicit CObList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
class CStringList : public CList<CString, const CString&> {
 public:
  explicit CStringList(INT_PTR blockSize = 10) : CList(blockSize) {}
  POSITION AddHead(LPCTSTR s) { return CList::AddHead(CString(s)); }
  POSITION AddHead(const CString& s) { return CList::AddHead(s); }
  POSITION AddTail(LPCTSTR s) { return CList::AddTail(CString(s)); }
  POSITION AddTail(const CString& s) { return CList::AddTail(s); }
  using CList::AddHead;
  using CList::AddTail;
};

// ---- Maps ----------------------------------------------------------------------------------
// The hash of a key, as MFC computes it; programs may specialise it for their own keys.
template <class ARG_KEY>
inline UINT AFXAPI HashKey(ARG_KEY key) {
  using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
  // Pointers hash by their address shifted right by 4; for example, address 0x1230 hashes to
  // 0x123.
  if constexpr (std::is_pointer_v<K>) {
    return static_cast<UINT>(reinterpret_cast<DWORD_PTR>(key) >> 4);
  } else {
    // A key type that is neither a pointer, an integer nor an enum fails to compile unless HashKey
    // is specialised for it.
    static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "HashKey needs a specialisation for this key");
    // Integers shift the same way, so the keys 0 to 15 all hash to 0 and 16 to 31 hash to 1.
    return static_cast<UINT>(static_cast<DWORD_PTR>(key) >> 4);
  }
}
namespace plat::mfc {
// Computes h = h * 33 + c over the characters, read as unsigned values. A null string hashes to 0.
// For example, "ab" gives 97 * 33 + 98 = 3299.
template <class T>
inline UINT HashText(const T* s) {
  UINT h = 0;
  if (s)
    while (*s) h = (h << 5) + h + static_cast<UINT>(static_cast<std::make_unsigned_t<T>>(*s++));
  return h;
}
}  // namespace plat::mfc
// The string specialisations hash by content, so equal text gives an equal hash whichever buffer
// or string object holds it.
template <>
inline UINT AFXAPI HashKey<LPCWSTR>(LPCWSTR key) {
  return plat::mfc::HashText(key);
}
template <>
inline UINT AFXAPI HashKey<LPCSTR>(LPCSTR key) {
  return plat::mfc::HashText(key);
}
template <>
inline UINT AFXAPI HashKey<const CString&>(const CString& key) {
  return plat::mfc::HashText(static_cast<LPCWSTR>(key));
}
template <>
inline UINT AFXAPI HashKey<CString>(CString key) {
  return plat::mfc::HashText(static_cast<LPCWSTR>(key));
}
template <>
inline UINT AFXAPI HashKey<const CStringA&>(const CStringA& key) {
  return plat::mfc::HashText(static_cast<LPCSTR>(key));
}

// Key equality is plain operator==, so string keys compare with case; a CString key against a raw
// string argument uses CString's comparison.
template <class TYPE, class ARG_TYPE>
inline BOOL AFXAPI CompareElements(const TYPE* a, const ARG_TYPE* b) {
  return *a == *b;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  // The key is const so that code holding a CPair pointer cannot move an entry out of its bucket.
  struct CPair {
    const KEY key;
    VALUE value;
  };

 private:
  // Each entry keeps its full hash. Lookups can then skip comparisons on a hash mismatch, and
  // iteration can recover the entry's bucket.
  struct Assoc : CPair {
    Assoc(ARG_KEY k, UINT h) : CPair{KEY(k), VALUE()}, hash(h) {}
    Assoc* next = nullptr;
    UINT hash;
  };

 public:
  // blockSize is ignored; each entry is a separate allocation.
  explicit CMap(INT_PTR blockSize = 10) { (void)blockSize; }
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;
  ~CMap() override { RemoveAll(); }

  INT_PTR GetCount() const { return count_; }
  INT_PTR GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  // Before any bucket is allocated, this reports the size that will be used.
  UINT GetHashTableSize() const { return static_cast<UINT>(buckets_.empty() ? size_ : buckets_.size()); }
  // Sets the bucket count; only has an effect while the map is empty (as in MFC).
  void InitHashTable(UINT hashSize, BOOL allocNow = TRUE) {
    // Ignored once the map holds entries or for a zero size, because existing entries would sit in
    // the wrong buckets.
    if (count_ != 0 || hashSize == 0) return;
    size_ = hashSize;
    buckets_.clear();
    // With allocNow FALSE, the buckets are created at the first insertion through operator[].
    if (allocNow) buckets_.assign(size_, nullptr);
  }

  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    const Assoc* a = Find(key);
    if (!a) return FALSE;
    value = a->value;
    return TRUE;
  }
  BOOL LookupKey(ARG_KEY key, KEY& outKey) const {
    const Assoc* a = Find(key);
    if (!a) return FALSE;
    outKey = a->key;
    return TRUE;
  }
  // The pointer refers into the entry itself, so it stays usable until that key is removed or the
  // map is cleared.
  CPair* PLookup(ARG_KEY key) { return Find(key); }
  const CPair* PLookup(ARG_KEY key) const { return Find(key); }
  // The value for the key, added (value-initialised) when missing.
  VALUE& operator[](ARG_KEY key) {
    Assoc* a = Find(key);
    if (a) return a->value;
    // Buckets are allocated lazily, with the size from InitHashTable or 17.
    if (buckets_.empty()) buckets_.assign(size_, nullptr);
    UINT h = HashKey<ARG_KEY>(key);
    a = new Assoc(key, h);
    // New entries go to the front of their bucket's chain. For example, the int key 40 hashes to
    // 40 >> 4 = 2, which with 17 buckets is bucket 2.
    size_t b = h % buckets_.size();
    a->next = buckets_[b];
    buckets_[b] = a;
    ++count_;
    return a->value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
  // link points at the pointer that refers to the current entry, so unlinking works the same for
  // the first entry of a chain and for later ones.
  BOOL RemoveKey(ARG_KEY key) {
    if (buckets_.empty()) return FALSE;
    UINT h = HashKey<ARG_KEY>(key);
    Assoc** link = &buckets_[h % buckets_.size()];
    for (Assoc* a = *link; a; link = &a->next, a = a->next) {
      if (a->hash == h && CompareElements(&a->key, &key)) {
        *link = a->next;
        delete a;
        --count_;
        return TRUE;
      }
    }
    return FALSE;
  }
  // Clearing the bucket vector keeps size_, so the next insertion reallocates the same number of
  // buckets.
  void RemoveAll() {
    for (auto& head : buckets_) {
      while (head) {
        Assoc* next = head->next;
        delete head;
        head = next;
      }
    }
    buckets_.clear();
    count_ = 0;
  }

  // Iteration: the order is the table's, not the order of insertion. Removing the
  // entry just returned is allowed.
  POSITION GetStartPosition() const { return count_ == 0 ? nullptr : BEFORE_START_POSITION; }
  // When no entry is left, pos becomes nullptr and key and value are left untouched.
  void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
    const Assoc* a = Next(pos);
    if (!a) {
      pos = nullptr;
      return;
    }
    key = a->key;
    value = a->value;
  }
  const CPair* PGetFirstAssoc() const { return FirstFrom(0); }
  CPair* PGetFirstAssoc() { return const_cast<Assoc*>(FirstFrom(0)); }
  // The pair must be one this map returned; passing nullptr gives nullptr.
  const CPair* PGetNextAssoc(const CPair* pair) const { return pair ? After(static_cast<const Assoc*>(pair)) : nullptr; }
  CPair* PGetNextAssoc(const CPair* pair) { return pair ? const_cast<Assoc*>(After(static_cast<const Assoc*>(pair))) : nullptr; }

 private:
  // The stored hash is compared before the keys, so CompareElements runs only for entries whose
  // full hash matches.
  Assoc* Find(ARG_KEY key) const {
    if (buckets_.empty()) return nullptr;
    UINT h = HashKey<ARG_KEY>(key);
    for (Assoc* a = buckets_[h % buckets_.size()]; a; a = a->next)
      if (a->hash == h && CompareElements(&a->key, &key)) return a;
    return nullptr;
  }
  const Assoc* FirstFrom(size_t bucket) const {
    for (size_t b = bucket; b < buckets_.size(); ++b)
      if (buckets_[b]) return buckets_[b];
    return nullptr;
  }
  // After the last entry in a chain, the next entry is the first in any later non-empty bucket,
  // found through the stored hash.
  const Assoc* After(const Assoc* a) const {
    if (a->next) return a->next;
    return FirstFrom(a->hash % buckets_.size() + 1);
  }
  // Returns the entry at pos and sets pos to the one after it.
  const Assoc* Next(POSITION& pos) const {
    // The successor is worked out and stored in pos before the current entry is returned. This is
    // why the caller may then remove that entry.
    const Assoc* a = pos == BEFORE_START_POSITION ? FirstFrom(0) : reinterpret_cast<const Assoc*>(pos);
    if (!a) return nullptr;
    const Assoc* n = After(a);
    pos = n ? reinterpret_cast<POSITION>(const_cast<Assoc*>(n)) : nullptr;
    return a;
  }

  std::vector<Assoc*> buckets_;
  // The bucket count used at the next allocation; 17 unless InitHashTable changed it.
  UINT size_ = 17;
  INT_PTR count_ = 0;
};

// The string maps store CString keys but take raw strings as arguments, hashed through the string
// HashKey specialisations.
class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {};
class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {};
class CMapStringToOb : public CMap<CString, LPCTSTR, CObject*, CObject*> {};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {};
class CMapPtrToWord : public CMap<void*, void*, WORD, WORD> {};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {};
class CMapWordToOb : public CMap<WORD, WORD, CObject*, CObject*> {};
