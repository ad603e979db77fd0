// The play queue as the controller and the browser use it: filling, selection, the next
// and previous song under each repeat mode with and without shuffle, and the texts the
// hidden list reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media_database.h"
#include "now_playing_dlg.h"
#include "orb_resource.h"
#include "tag_fixtures.h"
#include "testing/device_test.h"

namespace {

std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text);
  return out;
}

using namespace tagfx;

Bytes Mp3(const Bytes& title) { return Id3Tag(3, Id3Frame(3, "TIT2", Latin(title))) + Audio(); }

// The song files "00.mp3" to "11.mp3": the database lists the folder in name order, so
// song index i is file i.
std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%02d.mp3", i);
  return name;
}
std::string RowPath(int row) { return "\\DataStorage\\" + FileName(row); }

class PlayQueue : public plat::testing::DeviceTest {
 protected:
  PlayQueue() : DeviceTest(true, "ORB") {}

  void SetUp() override {
    DeviceTest::SetUp();
    for (int i = 0; i < 12; ++i) WriteHostFile("DataStorage/" + FileName(i), Mp3("Song " + std::to_string(i)));
    WriteHostFile("SDMMC/x.mp3", Mp3("Card song"));
    app_ = std::make_unique<CWinApp>(u"ORB");
    db_ = std::make_unique<CMediaDatabase>(u"\\DataStorage");
    card_ = std::make_unique<CMediaDatabase>(u"\\SDMMC");
    ASSERT_EQ(db_->GetSongCount(), 12u);
    ASSERT_EQ(Narrow(db_->GetSongPath(3)), RowPath(3));
    ASSERT_TRUE(dlg_.Create(static_cast<CWnd*>(nullptr)));
  }

  void TearDown() override {
    if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
    card_.reset();
    db_.reset();
    app_.reset();
    DeviceTest::TearDown();
  }

  // The browser's filling order: clear, count, one append per row, the tapped row.
  void Fill(int rows, int tapped) {
    queue().Clear();
    queue().SetCount(static_cast<UINT>(rows));
    for (int i = 0; i < rows; ++i) queue().Append(db_.get(), static_cast<UINT>(i));
    queue().Select(tapped);
  }

  // The row a returned path names, -1 for none.
  int RowOf(LPCWSTR path) {
    if (!path) return -1;
    for (int i = 0; i < 12; ++i)
      if (Narrow(path) == RowPath(i)) return i;
    ADD_FAILURE() << "unexpected path " << Narrow(path);
    return -2;
  }

  IPlayQueue& queue() { return dlg_; }

  std::unique_ptr<CWinApp> app_;
  std::unique_ptr<CMediaDatabase> db_, card_;
  CNowPlayingDlg dlg_;
};

TEST_F(PlayQueue, StartsEmptyHiddenAndWithoutSize) {
  EXPECT_FALSE(dlg_.IsWindowVisible());
  RECT r;
  dlg_.GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
  EXPECT_EQ(dlg_.m_list.m_nVisibleRows, 7);
  EXPECT_EQ(dlg_.m_list.GetColumnWidth(0), 150);
  EXPECT_EQ(dlg_.m_list.GetColumnWidth(1), 0);
  EXPECT_EQ(queue().CurrentIndex(), -1);
  EXPECT_EQ(queue().CurrentPath(), nullptr);
  EXPECT_EQ(queue().NextPath(), nullptr);
  EXPECT_EQ(queue().PrevPath(), nullptr);
  EXPECT_EQ(queue().GetDatabase(), nullptr);
  queue().Select(0);  // no rows: nothing to select
  EXPECT_EQ(queue().CurrentIndex(), -1);
}

TEST_F(PlayQueue, NextAndPreviousWithoutShuffle) {
  enum { OFF = 0, TRACK = 1, ALL = 2 };
  const struct {
    int rows, current;
    UINT repeat, shuffle;
    bool forward;
    int expected;  // -1: no path, and the current row stays
  } cases[] = {
      {4, 3, OFF, 0, true, -1},   {4, 3, ALL, 0, true, 0},    {4, 0, ALL, 0, false, 3},
      {4, 0, OFF, 0, false, -1},  {4, 1, OFF, 0, true, 2},    {4, 2, OFF, 0, false, 1},
      {4, 1, ALL, 0, true, 2},    {4, 2, ALL, 0, false, 1},   {1, 0, OFF, 0, true, -1},
      {1, 0, ALL, 0, true, 0},    {1, 0, ALL, 0, false, 0},
      // Repeat track answers the current row whatever the direction and the shuffle flag.
      {4, 2, TRACK, 0, true, 2},  {4, 2, TRACK, 0, false, 2}, {4, 2, TRACK, 1, true, 2},
      {4, 2, TRACK, 1, false, 2}, {4, 3, TRACK, 0, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, row " << c.current << ", repeat " << c.repeat
                                      << ", shuffle " << c.shuffle << (c.forward ? ", next" : ", previous"));
    Fill(c.rows, c.current);
    queue().SetModes(c.repeat, c.shuffle);
    LPCWSTR path = c.forward ? queue().NextPath() : queue().PrevPath();
    EXPECT_EQ(RowOf(path), c.expected);
    EXPECT_EQ(queue().CurrentIndex(), c.expected < 0 ? c.current : c.expected);
    EXPECT_EQ(dlg_.m_list.m_nSelected, c.expected < 0 ? c.current : c.expected);
    EXPECT_EQ(RowOf(queue().CurrentPath()), queue().CurrentIndex());
  }
}

TEST_F(PlayQueue, ShuffleStartsWithTheCurrentSongAndPlaysEachOnce) {
  for (UINT repeat : {0u, 2u}) {
    SCOPED_TRACE(repeat == 0 ? "repeat off" : "repeat all");
    Fill(5, 2);
    queue().SetModes(repeat, 1);
    std::vector<int> order = dlg_.GetShuffleOrder();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{0, 1, 2, 3, 4}));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(RowOf(queue().NextPath()), order[i]) << "next " << i;
    EXPECT_EQ(queue().CurrentIndex(), order[4]);
    if (repeat == 0) {
      EXPECT_EQ(queue().NextPath(), nullptr);
      EXPECT_EQ(queue().CurrentIndex(), order[4]) << "the last song stays current";
      // Going back from the end walks the same order backwards.
      EXPECT_EQ(RowOf(queue().PrevPath()), order[3]);
    } else {
      // The wrap builds a fresh order from the song that was current then.
      int fifth = RowOf(queue().NextPath());
      const std::vector<int>& fresh = dlg_.GetShuffleOrder();
      ASSERT_EQ(fresh.size(), 5u);
      EXPECT_EQ(fresh[0], order[4]);
      EXPECT_EQ(fifth, fresh[1]);
      EXPECT_EQ(dlg_.GetShufflePosition(), 1);
    }
  }
}

TEST_F(PlayQueue, ShufflePreviousAtTheStart) {
  Fill(5, 1);
  queue().SetModes(0, 1);
  EXPECT_EQ(queue().PrevPath(), nullptr);
  EXPECT_EQ(queue().CurrentIndex(), 1);
  queue().SetModes(2, 1);  // same shuffle value: the order and place stay
  EXPECT_EQ(dlg_.GetShufflePosition(), 0);
  int row = RowOf(queue().PrevPath());
  const std::vector<int>& fresh = dlg_.GetShuffleOrder();
  EXPECT_EQ(fresh[0], 1);
  EXPECT_EQ(row, fresh[4]) << "repeat all wraps to the end of a fresh order";
  EXPECT_EQ(dlg_.GetShufflePosition(), 4);
}

TEST_F(PlayQueue, OneRowWithShuffleAndRepeatAllIsPlayedEveryTime) {
  Fill(1, 0);
  queue().SetModes(2, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RowOf(queue().NextPath()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RowOf(queue().PrevPath()), 0);
}

TEST_F(PlayQueue, SameShuffleValueKeepsTheOrderAndClearSwitchesShuffleOff) {
  Fill(8, 3);
  queue().SetModes(0, 1);
  std::vector<int> order = dlg_.GetShuffleOrder();
  queue().NextPath();
  queue().SetModes(2, 1);
  EXPECT_EQ(dlg_.GetShuffleOrder(), order);
  EXPECT_EQ(dlg_.GetShufflePosition(), 1);

  // A new filling: shuffle is off again, so switching it on builds from the new row.
  Fill(8, 6);
  EXPECT_TRUE(dlg_.GetShuffleOrder().empty());
  queue().SetModes(0, 1);
  ASSERT_EQ(dlg_.GetShuffleOrder().size(), 8u);
  EXPECT_EQ(dlg_.GetShuffleOrder()[0], 6);
  EXPECT_EQ(dlg_.GetShufflePosition(), 0);
  // Off and on again: a fresh order from the current row.
  queue().NextPath();
  int current = queue().CurrentIndex();
  queue().SetModes(0, 0);
  queue().SetModes(0, 1);
  EXPECT_EQ(dlg_.GetShuffleOrder()[0], current);
}

TEST_F(PlayQueue, ClearForgetsEverything) {
  Fill(10, 9);
  queue().SetModes(2, 1);
  queue().Clear();
  EXPECT_EQ(queue().GetDatabase(), nullptr);
  EXPECT_EQ(queue().CurrentIndex(), -1);
  EXPECT_EQ(queue().CurrentPath(), nullptr);
  EXPECT_EQ(dlg_.GetCount(), 0);
  EXPECT_EQ(dlg_.m_list.GetItemCount(), 0);
  EXPECT_EQ(dlg_.m_list.m_nTopIndex, 0);
  EXPECT_EQ(queue().NextPath(), nullptr);
}

TEST_F(PlayQueue, SelectKeepsTheRowInTheVisibleSeven) {
  Fill(12, 0);
  const struct {
    int row, top, current;
  } steps[] = {
      {3, 0, 3},    // already visible
      {9, 3, 9},    // below the page: the page ends with it
      {5, 3, 5},    // visible
      {1, 0, 1},    // above the page
      {12, 0, 1},   // past the rows: nothing changes
      {-1, 0, 1},
      {11, 5, 11},
  };
  for (const auto& s : steps) {
    queue().Select(s.row);
    EXPECT_EQ(dlg_.m_list.m_nTopIndex, s.top) << "select " << s.row;
    EXPECT_EQ(queue().CurrentIndex(), s.current) << "select " << s.row;
    EXPECT_EQ(dlg_.m_list.m_nSelected, s.current) << "select " << s.row;
  }
  EXPECT_FALSE(dlg_.m_list.m_bDrawBackground);
  queue().Redraw(FALSE);
  EXPECT_TRUE(dlg_.m_list.m_bDrawBackground);
  queue().Redraw(TRUE);  // nothing to draw on a hidden list, and nothing breaks
}

TEST_F(PlayQueue, OneLibraryPerQueue) {
  queue().Clear();
  queue().SetCount(3);
  queue().Append(db_.get(), 4);
  queue().Append(card_.get(), 0);  // another library: ignored
  queue().Append(db_.get(), 7);
  EXPECT_EQ(queue().GetDatabase(), db_.get());
  queue().Select(0);
  EXPECT_EQ(Narrow(queue().CurrentPath()), RowPath(4));
  EXPECT_EQ(Narrow(queue().NextPath()), RowPath(7));
  // The third row was counted but never appended: an empty path, not another song's.
  LPCWSTR third = queue().NextPath();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Narrow(third), "");
}

TEST_F(PlayQueue, TheListReadsTitlesAndPathsCutToItsBuffer) {
  Fill(3, 0);
  EXPECT_EQ(dlg_.m_list.GetItemCount(), 3);
  const struct {
    int row, column, capacity;
    const char* text;
  } cases[] = {
      {1, 0, 64, "Song 1"},
      {1, 1, 64, "\\DataStorage\\01.mp3"},
      {2, 1, 8, "\\DataSt"},  // cut to the capacity less the terminator
      {2, 1, 1, ""},
      {2, 2, 64, ""},         // no such column
      {5, 1, 64, ""},         // no such row
  };
  for (const auto& c : cases) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    buffer[0] = 0;
    dlg_.m_list.GetItemText(c.row, c.column, buffer, c.capacity);
    EXPECT_EQ(Narrow(buffer), c.text) << c.row << "," << c.column << " in " << c.capacity;
    if (c.capacity < 64) {
      EXPECT_EQ(buffer[c.capacity], u'#') << "nothing past the buffer";
    }
  }
}

}  // namespace
