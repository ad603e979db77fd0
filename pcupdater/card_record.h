// The card's record of an update under way (kSwapRecord) as the card holds it: read back,
// written, marked and noted in place, and the check before every change that the card in
// the drive is still the one the copy began on, by its volume and by that record.
#pragma once

#include <optional>
#include <string>

#include "mfc.h"
#include "swap_record.h"

// In the card's root while an update is under way: what it swaps, and how far it got
// (staged, swapping, committed), so that a copy cut short by a power cut, a pulled cable
// or a crash is finished or undone by the next run before anything new starts.
inline constexpr const char16_t kSwapRecord[] = u".pcupdater-swap";

// A name the card cannot hold names nothing on it, as a missing one does.
bool NotThere(DWORD error);
// What was written below a folder or to a file, on the card before anything relies on it.
bool FlushOnCard(const CString& path, bool folder);

class CardRecord {
 public:
  enum class Read { kNone, kRead, kUnreadable };

  explicit CardRecord(const CString& cardRoot);

  CString Path() const { return root_ + kSwapRecord; }
  SwapRecord& plan() { return plan_; }
  const SwapRecord& plan() const { return plan_; }
  // This run wrote the record the card holds: every entry of it is this update's own.
  bool own() const { return own_; }

  // The card's volume as the copy starts, before anything is planned: a card put in
  // later has another serial, even when it holds no record, or the same one.
  void TakeVolume();
  // The card's record into plan(); kUnreadable when there is one this program cannot
  // read or open (plan() is then empty). What was read is what MayChange expects.
  Read ReadFromCard();
  // A record that was read is not to be honoured: the next Write replaces it.
  void ReplaceOnWrite() { replace_ = true; }

  // Asked before each change to the card. Once the card's volume or record is not the
  // one this run began on, read or wrote, nothing more is changed on it: false, with
  // ERROR_MEDIA_CHANGED, from then on. With the record this run wrote on the card, the
  // volume is asked only with `askVolume`.
  bool MayChange(bool askVolume = false);
  bool changed() const { return changed_; }
  // For a call that failed: whether it failed as the card was pulled or changed, told by
  // its volume alone (what the record looks like then is no guide). Once it is, the card
  // counts as changed.
  bool VolumeChanged();

  // The plan with a new copy id, flushed with the card's root. False with the system's
  // error; `leftBehind` when a record cut short could not be taken away again.
  bool Write(bool* leftBehind);
  // A mark on a line of its own at the record's end: the point it marks is passed.
  bool Mark(const char* mark);
  // An old entry's word turned to "OLD", and a kept folder's "name" to "back", in place,
  // only where the entry's line is known. False when it is not, or it cannot be written.
  bool NoteAsMade(SwapRecord::Entry& e);
  bool NoteCarriedBack(SwapRecord::Kept& k);
  // The swap mark's "swap" turned to "SWAP" in place: the update goes on to its end.
  bool NoteGoesOn();
  // The swap mark's "swap" turned to "undo" in place: the update is undone to its end.
  bool NoteGoesBack();
  // The record gone, and the root flushed: the update is settled.
  bool Remove();

 private:
  // The size and first bytes of the record the card must hold: cheap to compare before
  // every change, whatever the record's length.
  struct Seen {
    bool present = false;
    bool opened = true;  // false: it could not be opened, only that it is there is known
    ULONGLONG size = 0;
    std::string head;
    void Append(const std::string& bytes);
  };

  bool SameVolume() const;
  // The card's root is gone: the card was pulled.
  bool Pulled() const;
  bool SameRecord() const;
  bool WriteInto(const std::string& bytes, std::optional<size_t> at, DWORD* put);
  bool NoteInPlace(size_t at, const char* word);

  const CString root_;
  SwapRecord plan_;
  Seen seen_;
  bool own_ = false;
  bool replace_ = false;
  bool changed_ = false;
  bool volumeKnown_ = false;
  DWORD serial_ = 0;
};
