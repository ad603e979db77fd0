// The tag facade of the audio player: one interface for the three tag readers, the
// record they share, and CTrackInfo, which picks a reader by the file's extension and
// answers with fallbacks where a tag says nothing.
#pragma once

#include <memory>

#include "win32.h"

enum TagPictureType : DWORD {
  TAG_PICTURE_JPEG = 0,
  TAG_PICTURE_PNG = 1,
  TAG_PICTURE_OTHER = 2,  // the file says nothing of the format
  TAG_PICTURE_NONE = 3,
};

constexpr int GENRE_COUNT = 148;
extern const WCHAR* const g_GenreNames[GENRE_COUNT];

class ITagReader {
 public:
  virtual BOOL Open(LPCWSTR path) = 0;
  virtual int Close() = 0;
  virtual LPCWSTR Title() = 0;
  virtual LPCWSTR Artist() = 0;
  virtual int Number() = 0;
  virtual LPCWSTR Album() = 0;
  virtual LPCWSTR Genre() = 0;
  virtual BOOL PictureInfo(DWORD* type, int* size) = 0;
  virtual BOOL ReadPicture(BYTE* buffer) = 0;

 protected:
  // Readers are never deleted through the interface.
  ~ITagReader() = default;
};

// Reads through one window of the file, so that a tag's headers cost few system calls.
// Positions are absolute; the window is refilled only when a read leaves it.
class CTagFile {
 public:
  static constexpr DWORD kWindow = 4096;
  // Over a handle just opened, its pointer at the start.
  explicit CTagFile(HANDLE file) : file_(file) {}
  // Bytes copied (fewer at the end of the file or on a failing read).
  DWORD ReadAt(DWORD offset, void* buffer, DWORD count);
  // Asked of the file when first needed: most tags are read without it.
  DWORD Size();

 private:
  bool ReadFrom(DWORD at, void* buffer, DWORD count, DWORD* got);

  HANDLE file_;
  bool sizeKnown_ = false;
  DWORD size_ = 0;
  DWORD start_ = 0;
  DWORD filled_ = 0;
  // Where the file pointer stands, so that a read where it already is needs no seek.
  bool positionKnown_ = true;
  DWORD position_ = 0;
  BYTE window_[kWindow];
};

// The record every reader holds, with the operations that are the same in all three.
class CTagReaderBase : public ITagReader {
 public:
  CTagReaderBase();
  virtual ~CTagReaderBase();
  CTagReaderBase(const CTagReaderBase&) = delete;
  CTagReaderBase& operator=(const CTagReaderBase&) = delete;

  int Close() override;
  LPCWSTR Title() override { return m_bTitle ? m_szTitle : nullptr; }
  LPCWSTR Artist() override { return m_bArtist ? m_szArtist : nullptr; }
  int Number() override { return m_nNumber; }
  LPCWSTR Album() override { return m_bAlbum ? m_szAlbum : nullptr; }
  LPCWSTR Genre() override { return m_bGenre ? m_szGenre : nullptr; }
  BOOL PictureInfo(DWORD* type, int* size) override;
  BOOL ReadPicture(BYTE* buffer) override;

 protected:
  void Reset();
  // Opens the file for reading (a handle left open by an earlier Open is closed first).
  BOOL OpenFile(LPCWSTR path);
  // Keeps a picture only when all its bytes lie inside the file.
  void SetPicture(DWORD type, LONGLONG offset, LONGLONG size, DWORD fileSize);

  WCHAR m_szTitle[256];
  BYTE m_bTitle;
  WCHAR m_szAlbum[256];
  BYTE m_bAlbum;
  WCHAR m_szArtist[256];
  BYTE m_bArtist;
  WCHAR m_szGenre[256];
  BYTE m_bGenre;
  int m_nNumber;
  int m_nPictureOffset;
  DWORD m_dwPictureType;
  int m_nPictureSize;
  HANDLE m_hFile;
};

// Replaces a genre of the form "(n)", n in 0..147, by its name; TRUE when it did.
BOOL ApplyGenreNumber(WCHAR* genre);

class CM4aTagReader;
class CId3TagReader;
class CWmaTagReader;

class CTrackInfo : public ITagReader {
 public:
  CTrackInfo();
  virtual ~CTrackInfo();
  CTrackInfo(const CTrackInfo&) = delete;
  CTrackInfo& operator=(const CTrackInfo&) = delete;

  BOOL Open(LPCWSTR path) override;
  int Close() override;
  LPCWSTR Title() override;
  LPCWSTR Artist() override;
  int Number() override;
  LPCWSTR Album() override;
  LPCWSTR Genre() override;
  BOOL PictureInfo(DWORD* type, int* size) override;
  BOOL ReadPicture(BYTE* buffer) override;

 private:
  LPCWSTR WithFallback(LPCWSTR text, LPCWSTR fallback);

  WCHAR m_szBaseName[128];
  // Held by pointer so that the readers' headers can build on this one.
  std::unique_ptr<CM4aTagReader> m_m4a;
  std::unique_ptr<CId3TagReader> m_id3;
  std::unique_ptr<CWmaTagReader> m_wma;
  ITagReader* m_pCurrent;
};
