// The now-playing queue as the controller and the browser see it.
#pragma once

#include "win32.h"

class CMediaDatabase;

class IPlayQueue {
 public:
  virtual void Redraw(BOOL immediate) = 0;
  virtual void Clear() = 0;
  virtual void Select(int row) = 0;
  virtual LPCWSTR NextPath() = 0;
  virtual LPCWSTR PrevPath() = 0;
  virtual LPCWSTR CurrentPath() = 0;
  virtual int CurrentIndex() = 0;
  virtual void SetModes(UINT repeatMode, UINT shuffle) = 0;
  virtual void SetCount(UINT rows) = 0;
  virtual void Append(CMediaDatabase* database, UINT songIndex) = 0;
  virtual CMediaDatabase* GetDatabase() = 0;

 protected:
  // The destructor is protected and not virtual, so no queue is ever deleted through this
  // interface; whoever owns the concrete queue deletes it.
  ~IPlayQueue() = default;
};
