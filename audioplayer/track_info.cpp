/*
 * Picks a tag reader for each file and answers its queries with fallbacks. CTrackInfo::Open
 * chooses the ID3, WMA or M4A reader by a case-insensitive extension and keeps the base name as a
 * fallback title; each getter then forwards to that reader, replacing blank text. CTagReaderBase
 * keeps each reader's strings with a flag per field, and a picture's place once SetPicture has
 * checked it against the file size, then reads those bytes with its own seek. CTagFile serves
 * reads at absolute offsets from one 4096-byte window, and ApplyGenreNumber turns "(n)" into a
 * name from g_GenreNames.
 */
#include "audioplayer/track_info.h"

#include <cstring>

#include "audioplayer/asf_reader.h"
#include "audioplayer/id3_reader.h"
#include "audioplayer/mp4_reader.h"

// The position is the number ApplyGenreNumber looks up, so entries keep their order and their
// count must equal GENRE_COUNT.
const WCHAR* const g_GenreNames[GENRE_COUNT] = {
    u"Blues", u"Classic Rock", u"Country", u"Dance", u"Disco", u"Funk", u"Grunge", u"Hip-Hop", u"Jazz",
    u"Metal", u"New Age", u"Oldies", u"Other", u"Pop", u"R&B", u"Rap", u"Reggae", u"Rock", u"Techno",
    u"Industrial", u"Alternative", u"Ska", u"Death Metal", u"Pranks", u"Soundtrack", u"Euro-Techno",
    u"Ambient", u"Trip Hop", u"Vocal", u"Jazz Funk", u"Fusion", u"Trance", u"Classical", u"Instrumental",
    u"Acid", u"House", u"Game", u"Sound Clip", u"Gospel", u"Noise", u"Alternative Rock", u"Bass", u"Soul",
    u"Punk", u"Space", u"Meditative", u"Instrumental Pop", u"Instrumental Rock", u"Ethnic", u"Gothic",
    u"Darkwave", u"Techno-Industrial", u"Electronic", u"Pop Folk", u"Eurodance", u"Dream", u"Southern Rock",
    u"Comedy", u"Cult", u"Gangsta", u"Top 40", u"Christian Rap", u"Pop Funk", u"Jungle", u"Native American",
    u"Cabaret", u"New Wave", u"Psychadelic", u"Rave", u"ShowTunes", u"Trailer", u"Lo-Fi", u"Tribal",
    u"Acid Punk", u"Acid Jazz", u"Polka", u"Retro", u"Musical", u"Rock & Roll", u"Hard Rock", u"Folk",
    u"Folk Rock", u"National Folk", u"Swing", u"Fast Fusion", u"Bebob", u"Latin", u"Revival", u"Celtic",
    u"Bluegrass", u"Avantgarde", u"Gothic Rock", u"Progressive Rock", u"Psychedelic Rock", u"Symphonic Rock",
    u"Slow Rock", u"Big Band", u"Chorus", u"Easy Listening", u"Acoustic", u"Humour", u"Speech", u"Chanson",
    u"Opera", u"Chamber Music", u"Sonata", u"Symphony", u"Booty Bass", u"Primus", u"Porn Groove", u"Satire",
    u"Slow Jam", u"Club", u"Tango", u"Samba", u"Folklore", u"Ballad", u"Power Ballad", u"Rhytmic Soul",
    u"Freestyle", u"Duet", u"Punk Rock", u"Drum Solo", u"A Capella", u"Euro House", u"Dance Hall", u"Goa",
    u"Drum & Bass", u"Club House", u"Hardcore", u"Terror", u"Indie", u"BritPop", u"Negerpunk", u"Polsk Punk",
    u"Beat", u"Christian Gangsta Rap", u"Heavy Metal", u"Black Metal", u"Crossover", u"Contemporary Christian",
    u"Christian Rock", u"Merengue", u"Salsa", u"Trash Metal", u"Anime", u"JPop", u"SynthPop",
};

// Needs more than two characters, '(' first, ')' last and a digit second. Digits are read up to
// the first non-digit, or until the value reaches 1000 so it cannot overflow: "(17)" gives "Rock",
// "(148)" is out of range and FALSE, and "(3x)" stops at x and gives "Dance".
BOOL ApplyGenreNumber(WCHAR* genre) {
  size_t len = wcslen(genre);
  if (len <= 2 || genre[0] != u'(' || genre[len - 1] != u')' || genre[1] < u'0' || genre[1] > u'9') return FALSE;
  unsigned number = 0;
  for (size_t i = 1; i < len && genre[i] >= u'0' && genre[i] <= u'9' && number < 1000; ++i)
    number = number * 10 + (genre[i] - u'0');
  if (number >= GENRE_COUNT) return FALSE;
  // Clears 256 characters, so genre must point to at least that many, such as m_szGenre; the tail
  // after the name stays zero.
  std::memset(genre, 0, 256 * sizeof(WCHAR));
  wcscpy(genre, g_GenreNames[number]);
  return TRUE;
}

// ---- CTagFile ------------------------------------------------------------------------

DWORD CTagFile::Size() {
  // Queried once; a failed query counts as size 0, after which ReadAt returns nothing.
  if (!sizeKnown_) {
    DWORD size = GetFileSize(file_, nullptr);
    size_ = size == INVALID_FILE_SIZE ? 0 : size;
    sizeKnown_ = true;
  }
  return size_;
}

// Each part comes from the window while it covers the position: with the window at 0..4095, 200
// bytes at 4000 copy 96, refill at 4096, then copy the other 104. A remainder of kWindow bytes or
// more goes straight to buffer, leaving the window as it was.
DWORD CTagFile::ReadAt(DWORD offset, void* buffer, DWORD count) {
  BYTE* out = static_cast<BYTE*>(buffer);
  DWORD done = 0;
  while (done < count) {
    DWORD at = offset + done;
    if (at < offset || (sizeKnown_ && at >= size_)) break;  // wrapped, or past the end (else a read tells)
    if (at >= start_ && at < start_ + filled_) {
      DWORD n = start_ + filled_ - at;
      if (n > count - done) n = count - done;
      std::memcpy(out + done, window_ + (at - start_), n);
      done += n;
      continue;
    }
    // A large read goes straight to the caller's buffer.
    DWORD want = count - done;
    if (want >= kWindow) {
      DWORD got = 0;
      if (!ReadFrom(at, out + done, want, &got)) break;
      done += got;
      if (got < want) break;
      continue;
    }
    // Emptied first, so a failing read leaves no old bytes labelled with the new start.
    filled_ = 0;
    start_ = at;
    DWORD got = 0;
    // Zero bytes means the end of the file; without this check the loop would refill forever.
    if (!ReadFrom(at, window_, kWindow, &got) || got == 0) break;
    filled_ = got;
  }
  return done;
}

bool CTagFile::ReadFrom(DWORD at, void* buffer, DWORD count, DWORD* got) {
  // Seeks only when the pointer is not known to stand at `at`; marking it unknown first keeps a
  // failed seek from being trusted later.
  if (!positionKnown_ || position_ != at) {
    positionKnown_ = false;
    if (SetFilePointer(file_, static_cast<LONG>(at), nullptr, FILE_BEGIN) != at) return false;
  }
  positionKnown_ = false;
  if (!ReadFile(file_, buffer, count, got, nullptr)) return false;
  positionKnown_ = true;
  position_ = at + *got;
  return true;
}

// ---- CTagReaderBase ------------------------------------------------------------------

CTagReaderBase::CTagReaderBase() : m_hFile(INVALID_HANDLE_VALUE) { Reset(); }

CTagReaderBase::~CTagReaderBase() { Close(); }

void CTagReaderBase::Reset() {
  std::memset(m_szTitle, 0, sizeof m_szTitle);
  std::memset(m_szAlbum, 0, sizeof m_szAlbum);
  std::memset(m_szArtist, 0, sizeof m_szArtist);
  std::memset(m_szGenre, 0, sizeof m_szGenre);
  m_bTitle = m_bAlbum = m_bArtist = m_bGenre = 0;
  m_nNumber = 0;
  m_nPictureOffset = -1;
  m_dwPictureType = TAG_PICTURE_NONE;
  m_nPictureSize = 0;
}

BOOL CTagReaderBase::OpenFile(LPCWSTR path) {
  Close();
  m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return m_hFile != INVALID_HANDLE_VALUE;
}

// -1 when nothing is open, else CloseHandle's result; the handle is marked closed either way, so a
// second Close returns -1.
int CTagReaderBase::Close() {
  if (m_hFile == INVALID_HANDLE_VALUE) return -1;
  int result = CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  return result;
}

void CTagReaderBase::SetPicture(DWORD type, LONGLONG offset, LONGLONG size, DWORD fileSize) {
  // Rejects a picture running past the end, such as offset 100 and size 50 in a 120-byte file, and
  // an offset beyond int range, so the cast below keeps the offset.
  if (type == TAG_PICTURE_NONE || offset < 0 || size <= 0 || offset + size > fileSize || offset > 0x7FFFFFFF) {
    m_nPictureOffset = -1;
    m_dwPictureType = TAG_PICTURE_NONE;
    m_nPictureSize = 0;
    return;
  }
  m_nPictureOffset = static_cast<int>(offset);
  m_dwPictureType = type;
  m_nPictureSize = static_cast<int>(size);
}

// The out pointers are optional and are filled even with no picture; only the result says whether
// one exists.
BOOL CTagReaderBase::PictureInfo(DWORD* type, int* size) {
  if (type) *type = m_dwPictureType;
  if (size) *size = m_nPictureSize;
  return m_nPictureSize > 0;
}

// buffer must hold the size PictureInfo gave; TRUE only when every byte arrived.
BOOL CTagReaderBase::ReadPicture(BYTE* buffer) {
  if (m_hFile == INVALID_HANDLE_VALUE || m_dwPictureType == TAG_PICTURE_NONE || !buffer || m_nPictureOffset < 0 ||
      m_nPictureSize <= 0)
    return FALSE;
  if (SetFilePointer(m_hFile, m_nPictureOffset, nullptr, FILE_BEGIN) != static_cast<DWORD>(m_nPictureOffset))
    return FALSE;
  DWORD got = 0;
  return ReadFile(m_hFile, buffer, static_cast<DWORD>(m_nPictureSize), &got, nullptr) &&
         got == static_cast<DWORD>(m_nPictureSize);
}

// ---- CTrackInfo ----------------------------------------------------------------------

CTrackInfo::CTrackInfo()
    : m_m4a(new CM4aTagReader), m_id3(new CId3TagReader), m_wma(new CWmaTagReader), m_pCurrent(nullptr) {
  m_szBaseName[0] = 0;
}

CTrackInfo::~CTrackInfo() {
  if (m_pCurrent) m_pCurrent->Close();
}

BOOL CTrackInfo::Open(LPCWSTR path) {
  // Cleared first, so with an unknown extension the getters answer null, -1 or FALSE.
  m_pCurrent = nullptr;
  if (!path) return FALSE;
  const WCHAR* dot = wcsrchr(path, u'.');
  if (!dot) return FALSE;
  if (_wcsicmp(dot, u".mp3") == 0) {
    m_pCurrent = m_id3.get();
  } else if (_wcsicmp(dot, u".wma") == 0) {
    m_pCurrent = m_wma.get();
  } else if (_wcsicmp(dot, u".m4a") == 0) {
    m_pCurrent = m_m4a.get();
  } else {
    return FALSE;
  }
  // Only a backslash separates: "C:\Music\Song.mp3" gives "Song", while a path with none leaves
  // the base name empty.
  const WCHAR* slash = wcsrchr(path, u'\\');
  size_t n = 0;
  if (slash && slash < dot) {
    n = static_cast<size_t>(dot - slash - 1);
    if (n > 127) n = 127;
    std::memcpy(m_szBaseName, slash + 1, n * sizeof(WCHAR));
  }
  m_szBaseName[n] = 0;
  // m_pCurrent stays set when the reader fails to open, so the getters still ask that reader.
  return m_pCurrent->Open(path);
}

int CTrackInfo::Close() { return m_pCurrent ? m_pCurrent->Close() : -1; }

// Leading spaces are skipped, and null, empty or all-space text gives the fallback: "  Abc" gives
// "Abc", "   " the fallback.
LPCWSTR CTrackInfo::WithFallback(LPCWSTR text, LPCWSTR fallback) {
  if (text) {
    while (*text == u' ') ++text;
    if (*text) return text;
  }
  return fallback;
}

LPCWSTR CTrackInfo::Title() { return m_pCurrent ? WithFallback(m_pCurrent->Title(), m_szBaseName) : nullptr; }
LPCWSTR CTrackInfo::Artist() {
  return m_pCurrent ? WithFallback(m_pCurrent->Artist(), u"Unknown Artist") : nullptr;
}
LPCWSTR CTrackInfo::Album() { return m_pCurrent ? WithFallback(m_pCurrent->Album(), u"Unknown Album") : nullptr; }
LPCWSTR CTrackInfo::Genre() { return m_pCurrent ? WithFallback(m_pCurrent->Genre(), u"Unknown Genre") : nullptr; }
int CTrackInfo::Number() { return m_pCurrent ? m_pCurrent->Number() : -1; }
BOOL CTrackInfo::PictureInfo(DWORD* type, int* size) {
  return m_pCurrent ? m_pCurrent->PictureInfo(type, size) : FALSE;
}
BOOL CTrackInfo::ReadPicture(BYTE* buffer) { return m_pCurrent ? m_pCurrent->ReadPicture(buffer) : FALSE; }
