// Point-to-point message queues, power notifications and power status, as the
// device's kernel and power manager provide them, and the power fake that drives them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "kernel/types.h"

namespace plat {
class Device;
}

// ---- Message queues ------------------------------------------------------------------
#define MSGQUEUE_NOPRECOMMIT 0x00000001u
#define MSGQUEUE_ALLOW_BROKEN 0x00000002u
#define MSGQUEUE_MSGALERT 0x00000001u  // flag of one message

struct MSGQUEUEOPTIONS {
  DWORD dwSize;         // sizeof(MSGQUEUEOPTIONS), 20
  DWORD dwFlags;        // MSGQUEUE_NOPRECOMMIT, MSGQUEUE_ALLOW_BROKEN
  DWORD dwMaxMessages;  // 0: no limit
  DWORD cbMaxMessage;   // largest message in bytes
  BOOL bReadAccess;     // this handle reads (TRUE) or writes (FALSE)
};
using LPMSGQUEUEOPTIONS = MSGQUEUEOPTIONS*;
using PMSGQUEUEOPTIONS = MSGQUEUEOPTIONS*;
static_assert(sizeof(MSGQUEUEOPTIONS) == 20, "the programs pass dwSize 20");

struct MSGQUEUEINFO {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMaxMessages;
  DWORD cbMaxMessage;
  DWORD dwCurrentMessages;
  DWORD dwMaxQueueMessages;  // most messages held at once so far
  WORD wNumReaders;
  WORD wNumWriters;
};
using LPMSGQUEUEINFO = MSGQUEUEINFO*;

#ifndef ERROR_PIPE_NOT_CONNECTED
#define ERROR_PIPE_NOT_CONNECTED 233L
#endif

// A queue handle is waitable: a read handle is signalled while the queue holds a
// message, a write handle while it has room. EventModify(EVENT_SET) on a read handle
// signals it without a message (waits return, a read still waits for a message);
// EVENT_RESET or a read that empties the queue takes that signal back.
// Named queues share the namespace of named kernel objects; a second CreateMsgQueue
// of the name opens the same queue (ERROR_ALREADY_EXISTS). Closing a handle ends a
// read waiting on it with ERROR_INVALID_HANDLE.
HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
HANDLE OpenMsgQueue(HANDLE sourceProcess, HANDLE queue, LPMSGQUEUEOPTIONS options);
// ERROR_INSUFFICIENT_BUFFER when the next message is larger than the buffer (it stays
// queued); ERROR_TIMEOUT when none came in time.
BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, DWORD timeoutMs,
                  DWORD* flags);
// ERROR_INSUFFICIENT_BUFFER when the message exceeds cbMaxMessage; ERROR_TIMEOUT when
// the queue stayed full.
BOOL WriteMsgQueue(HANDLE queue, LPVOID buffer, DWORD size, DWORD timeoutMs, DWORD flags);
BOOL GetMsgQueueInfo(HANDLE queue, LPMSGQUEUEINFO info);
BOOL CloseMsgQueue(HANDLE queue);

// ---- Power notifications -------------------------------------------------------------
#define POWER_NOTIFY_ALL 0xFFFFFFFFu
#define PBT_TRANSITION 0x00000001u
#define PBT_RESUME 0x00000002u
#define PBT_POWERSTATUSCHANGE 0x00000004u
#define PBT_POWERINFOCHANGE 0x00000008u

// One record in a notification queue: the header, then Length bytes of payload.
struct POWER_BROADCAST {
  DWORD Message;  // PBT_...
  DWORD Flags;
  DWORD Length;   // payload bytes
  WCHAR SystemPowerState[1];
};
using PPOWER_BROADCAST = POWER_BROADCAST*;

// The payload of PBT_POWERINFOCHANGE.
struct POWER_BROADCAST_POWER_INFO {
  DWORD dwNumLevels;
  DWORD dwBatteryLifeTime;
  DWORD dwBatteryFullLifeTime;
  DWORD dwBackupBatteryLifeTime;
  DWORD dwBackupBatteryFullLifeTime;
  BYTE bACLineStatus;
  BYTE bBatteryFlag;
  BYTE bBatteryLifePercent;
  BYTE bBackupBatteryFlag;
  BYTE bBackupBatteryLifePercent;
};
using PPOWER_BROADCAST_POWER_INFO = POWER_BROADCAST_POWER_INFO*;
static_assert(offsetof(POWER_BROADCAST, SystemPowerState) == 12, "payload follows three DWORDs");
static_assert(sizeof(POWER_BROADCAST) == 16, "the programs ignore records shorter than the header");
static_assert(offsetof(POWER_BROADCAST, SystemPowerState) + offsetof(POWER_BROADCAST_POWER_INFO, bACLineStatus) ==
                  32,
              "the programs read the AC line status at record offset 32");
static_assert(sizeof(POWER_BROADCAST_POWER_INFO) == 28, "");

// The returned handle names the registration; StopPowerNotifications ends it.
HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags);
DWORD StopPowerNotifications(HANDLE notification);

// ---- Power status --------------------------------------------------------------------
#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_BACKUP_POWER 0x02
#define AC_LINE_UNKNOWN 0xFF
#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF
#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFFu
#define BATTERY_CHEMISTRY_ALKALINE 0x01
#define BATTERY_CHEMISTRY_NICD 0x02
#define BATTERY_CHEMISTRY_NIMH 0x03
#define BATTERY_CHEMISTRY_LION 0x04
#define BATTERY_CHEMISTRY_LIPOLY 0x05
#define BATTERY_CHEMISTRY_UNKNOWN 0xFF

struct SYSTEM_POWER_STATUS_EX {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE Reserved1;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
};
using PSYSTEM_POWER_STATUS_EX = SYSTEM_POWER_STATUS_EX*;
static_assert(sizeof(SYSTEM_POWER_STATUS_EX) == 24, "");

struct SYSTEM_POWER_STATUS_EX2 {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE Reserved1;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
  DWORD BatteryVoltage;         // mV
  DWORD BatteryCurrent;         // mA, negative while discharging
  DWORD BatteryAverageCurrent;
  DWORD BatteryAverageInterval;
  DWORD BatterymAHourConsumed;
  DWORD BatteryTemperature;     // 0.1 degrees C
  DWORD BackupBatteryVoltage;
  BYTE BatteryChemistry;
};
using PSYSTEM_POWER_STATUS_EX2 = SYSTEM_POWER_STATUS_EX2*;
static_assert(sizeof(SYSTEM_POWER_STATUS_EX2) == 56, "the programs pass a 56-byte record");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryVoltage) == 24, "");

BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX status, BOOL update);
// Copies at most `length` bytes of the record; returns the bytes copied (0: failure).
DWORD GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length, BOOL update);

namespace plat {

// The power fake: the battery and the charger. Starts on battery at 80 %, not
// charging. Each change is journaled ("power", op, value) and written as records to
// every queue registered for it: the AC line gives PBT_POWERSTATUSCHANGE then
// PBT_POWERINFOCHANGE, the battery level and charging PBT_POWERINFOCHANGE, Resume()
// PBT_RESUME. A full queue loses the record, as the power manager never waits.
class PowerFake {
 public:
  explicit PowerFake(Device& device);
  void SetAcLine(bool online);
  void SetBatteryPercent(int percent);  // 0..100; outside: no reading (255)
  void SetCharging(bool charging);
  void SetStatusKnown(bool known);      // false: the battery driver gives no reading
  void Resume();
  SYSTEM_POWER_STATUS_EX2 Status() const;

  // For RequestPowerNotifications.
  struct Registration;
  void Add(std::shared_ptr<Registration> r);
  bool Remove(const Registration* r);

 private:
  void Broadcast(DWORD message);
  bool ac_ = false;
  bool charging_ = false;
  bool known_ = true;
  int percent_ = 80;
  std::vector<std::shared_ptr<Registration>> registrations_;  // under the kernel lock
};

}  // namespace plat
