// The three watcher threads: storage volumes appearing and vanishing, MTP mode, and
// power changes. Each starts its thread when built and reports to its sink; one that
// cannot set up what it waits on has no thread and never reports.
#pragma once

#include <mutex>
#include <vector>

#include "mfc.h"
#include "worker_thread.h"

// Sink codes of the watchers.
#define WATCH_MTP 1
#define WATCH_AC_POWER 2
#define WATCH_POWER_STATUS 3
#define WATCH_VOLUME_FIRST 8  // + the index of the watched volume

class CStorageWatcher : public CWorkerThread {
 public:
  // The sink is set before the thread starts, so no report can miss it.
  explicit CStorageWatcher(HANDLE stopEvent, CWatcherSink* sink = nullptr);
  ~CStorageWatcher() override;

  // Watches one more path; whether it exists now.
  BOOL AddPath(LPCWSTR path);
  int GetPathCount() const;
  // Empty for an index out of range.
  CString GetPath(int index) const;

 protected:
  DWORD Run() override;

 private:
  static bool Exists(LPCWSTR path, WIN32_FIND_DATAW& data);
  void CheckPaths();

  WIN32_FIND_DATAW m_findData{};
  HANDLE m_hChange = nullptr;
  mutable std::mutex m_lock;  // the paths and flags: AddPath runs beside the thread
  CStringArray m_saPaths;
  std::vector<BOOL> m_present;
};

class CMtpWatcher : public CWorkerThread {
 public:
  explicit CMtpWatcher(HANDLE stopEvent, CWatcherSink* sink = nullptr);
  ~CMtpWatcher() override;

 protected:
  DWORD Run() override;

 private:
  // Raise, then wait for the end of MTP mode; FALSE when the stop came first.
  BOOL HandleMtpMode();

  HANDLE m_hDeactivated = nullptr;
  HANDLE m_hActivated = nullptr;
};

class CPowerWatcher : public CWorkerThread {
 public:
  explicit CPowerWatcher(HANDLE stopEvent, CWatcherSink* sink = nullptr);
  ~CPowerWatcher() override;
  bool IsWatching() const { return ThreadHandle() != nullptr; }

 protected:
  DWORD Run() override;

 private:
  void ReadOne();
  void Release();

  HANDLE m_hNotify = nullptr;
  HANDLE m_hQueue = nullptr;
  BYTE m_acLine = 0;
};
