// The registry over one SQLite database per device. One connection per process and
// device, opened on first use, with its prepared statements cached.
//
// Schema: keys(fold, path, parent, name) holds every key below the four roots, by
// its full path folded to lower case (fold) and as first written (path); parent is
// the parent's fold, so subkeys are one index range. vals(id, key, fold, name, type,
// data) holds the values by their key's fold and their own folded name; id keeps the
// order in which values were first written. A subtree is the fold range
// [path + "\\", path + "]"), since ']' follows '\\'.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/device.h"
#include "kernel/journal.h"
#include "kernel/text.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"

namespace {

using plat::FromUtf8;
using plat::ToUtf8;

constexpr int kApplicationId = 0x4E415652;  // identifies our databases
// This is both SQLite's busy timeout and the length of the deadline that Retried uses during Open.
constexpr int kBusyTimeoutMs = 5000;
// SplitSubKey rejects any path component longer than this, counted in UTF-16 units.
constexpr size_t kMaxKeyNameChars = 255;
// RegSetValueExW rejects any value name longer than this.
constexpr size_t kMaxValueNameChars = 16383;

// Lower-cases each UTF-16 unit on its own and encodes the result as UTF-8. Every key and value
// lookup compares these strings, so "Software\\Foo" and "SOFTWARE\\foo" find the same row.
std::string Fold(std::u16string_view s) {
  std::u16string f(s);
  for (auto& c : f) c = towlower16(c);
  return ToUtf8(f);
}
std::string FoldUtf8(const std::string& s) { return Fold(FromUtf8(s)); }

// These are the four predefined root handles. Any other handle must come from NewHandle, whose
// numbers start at 0x10000 and so never collide with them.
const char* RootName(std::uintptr_t v) {
  switch (v) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    default: return nullptr;
  }
}

// What a handle stands for. path keeps the spelling first written and is used for the journal;
// fold is the lookup form; root marks a predefined key, which has no row in keys.
struct KeyRef {
  std::string path;  // display path, UTF-8
  std::string fold;
  bool root = false;
};

// Produces lower-case byte pairs separated by commas; for example, bytes 0x0A and 0xFF give
// "0a,ff".
std::string Hex(const BYTE* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

// Returns nullptr for a type not listed; TypeText then falls back to the decimal number.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_RESOURCE_LIST: return "REG_RESOURCE_LIST";
    case REG_QWORD: return "REG_QWORD";
    default: return nullptr;
  }
}

// Holds the per-device registry state: one connection, its cached statements, the open key
// handles, the transaction depth and the change stamp. Every public entry point locks mutex before
// using any of it.
class Registry {
 public:
  // Nothing is opened here; Ready opens the database inside the device folder's .device subfolder
  // on first use.
  explicit Registry(plat::Device& device) : root_(device.root()), dbPath_(device.root() + "/.device/registry.db") {}
  // The cached statements are finalized before the close, because sqlite3_close will not close a
  // connection that still has unfinalized statements.
  ~Registry() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    if (db_) sqlite3_close(db_);
  }

  // The mutex is recursive so that Batch and Unjournaled can hold it across the registry calls
  // they wrap, since each of those calls locks it again.
  std::recursive_mutex mutex;
  const std::string& dbPath() const { return dbPath_; }
  bool IsOpen() const { return db_ != nullptr; }
  // Changes whenever the connection closes, so that a statement fetched before is
  // known to be gone.
  unsigned generation() const { return generation_; }
  bool quiet = false;  // seeding, the system's bookkeeping: no journal entries

  // See plat::registry::ChangeStamp: another connection's commit changes the data
  // version, this connection's own writes its change count.
  std::uint64_t Stamp(std::int64_t dataVersion) {
    // Worked example: two calls with no write in between give the same stamp. A write by this
    // connection raises total_changes, a commit by another connection raises data_version, and a
    // reopen raises generation_. Any one of these raises the stamp by one.
    const Mark mark{generation_, dataVersion, sqlite3_total_changes64(db_)};
    // mark_ starts with a generation that no connection has, so the first call raises stamp_ from
    // 1 to 2.
    if (!(mark == mark_)) {
      mark_ = mark;
      ++stamp_;
    }
    return stamp_;
  }

  // Opens the database on first use. ERROR_SUCCESS or the failure, reported once.
  LONG Ready() {
    // failure_ is set by Fail and by Failed on a damaged file, and this class never resets it.
    // After a failure, every call returns that failure without trying to open again.
    if (db_) return ERROR_SUCCESS;
    if (failure_) return failure_;
    return Open();
  }

  // A cached statement, reset and cleared; nullptr (and the failure) on error.
  sqlite3_stmt* Prepare(const char* sql, LONG* error) {
    // The cache is keyed by the address of the SQL text, not its content. Callers pass string
    // literals, so each call site reuses its own statement.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      *error = Failed(rc, false, "prepare");
      return nullptr;
    }
    statements_.emplace(sql, st);
    return st;
  }

  // Maps a failed SQLite call to a registry error and reports it.
  LONG Failed(int rc, bool writing, const char* what) {
    int primary = rc & 0xFF;
    std::string msg = std::string("registry: ") + what + " failed on " + dbPath_ + ": " +
                      (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
      // A damaged file is reported only once; later calls return failure_ through Ready without
      // reporting it again.
      if (!failure_) Report(msg + " (the database is damaged; it is left as it is)");
      failure_ = ERROR_BADDB;
      Close();
      return ERROR_BADDB;
    }
    Report(msg);
    return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
  }

  // Transactions nest: only the outermost begins and commits.
  LONG Begin() {
    // Example: a Batch's Begin at depth 0 starts the transaction. A key creation inside it raises
    // depth_ to 2, and that call's End lowers it to 1 without committing.
    if (depth_++ > 0) return ERROR_SUCCESS;
    batchFailed_ = false;
    // BEGIN IMMEDIATE takes the write lock at once, so a competing writer waits out the busy
    // timeout here instead of failing partway through the batch.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // When the begin fails, depth_ goes back to 0, and callers return without calling End.
      depth_ = 0;
      return Failed(rc, true, "begin");
    }
    return ERROR_SUCCESS;
  }
  LONG End(bool ok) {
    // A damaged file makes Failed close the connection, and closing it drops the open transaction.
    // This call then resets depth_ and returns the stored failure.
    if (!db_) {
      depth_ = 0;
      return failure_;
    }
    // A failure at any level marks the whole batch. The outermost End then rolls back and returns
    // success, because the failing call has already returned its own error.
    if (!ok) batchFailed_ = true;
    if (--depth_ > 0) return ERROR_SUCCESS;
    if (batchFailed_) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return ERROR_SUCCESS;
    }
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      LONG e = Failed(rc, true, "commit");
      // Failed may have closed the connection, so db_ is checked before the rollback.
      if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return e;
    }
    return ERROR_SUCCESS;
  }

  // Handles of open keys. Numbers are never reused, so a closed handle stays invalid.
  HKEY NewHandle(KeyRef ref) {
    // Handles step by 4 from 0x10000: the first three are 0x10000, 0x10004 and 0x10008.
    std::uintptr_t h = next_;
    next_ += 4;
    handles_[h] = std::move(ref);
    return reinterpret_cast<HKEY>(h);
  }
  // Roots are never stored in handles_, so closing one here fails; RegCloseKey deals with roots
  // before it gets here.
  bool CloseHandle(HKEY key) { return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) > 0; }
  // A root resolves by its value alone. A key handle yields a copy of its KeyRef, which may name a
  // key that has been deleted since the handle was made.
  bool Resolve(HKEY key, KeyRef& out) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    if (const char* name = RootName(v)) {
      out.path = name;
      out.fold = FoldUtf8(name);
      out.root = true;
      return true;
    }
    auto it = handles_.find(v);
    if (it == handles_.end()) return false;
    out = it->second;
    return true;
  }

  void Report(const std::string& msg) {
    plat::Log("trace", {{"text", msg}});
    std::fprintf(stderr, "%s\n", msg.c_str());
  }

 private:
  // Records code as the lasting failure and closes the connection, so Ready returns code from then
  // on.
  LONG Fail(LONG code, const std::string& msg) {
    Report(msg);
    failure_ = code;
    Close();
    return code;
  }

  // Raising generation_ tells any live Query that its statement was finalized here, so it will not
  // reset that statement afterwards.
  void Close() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    depth_ = 0;
    ++generation_;
  }

  LONG Open() {
    struct stat st {};
    // The folder is checked first so that neither mkdir nor SQLite creates a database for a device
    // folder that is not there.
    if (root_.empty() || ::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(ERROR_CANTOPEN, "registry: the device folder '" + root_ + "' is missing; cannot open " + dbPath_);
    std::string folder = root_ + "/.device";
    // EEXIST is accepted because the folder already exists after a first run, or another process
    // may create it at the same moment.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
      return Fail(ERROR_CANTOPEN, "registry: cannot create " + folder + " for " + dbPath_ + ": " + std::strerror(errno));
    int rc = sqlite3_open_v2(dbPath_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      return Fail(ERROR_CANTOPEN, "registry: cannot open " + dbPath_ + ": " + why);
    }
    // With extended result codes on, every caller masks the result with 0xFF to get the primary
    // code.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    // Reading the header first: a damaged file must fail here, before anything
    // could write to it.
    int tables = -1, appId = -1;
    // Reading sqlite_schema forces SQLite to read the file header, so a file that is not a
    // database fails here. A count of 0 means an empty or new file.
    rc = ScalarInt("SELECT count(*) FROM sqlite_schema", &tables);
    if (rc == SQLITE_OK) rc = ScalarInt("PRAGMA application_id", &appId);
    if (rc != SQLITE_OK) return OpenFailed(rc);
    if (tables > 0 && appId != kApplicationId)
      return Fail(ERROR_BADDB, "registry: " + dbPath_ + " is not a registry database; it is left as it is");
    if (tables > 0) {
      std::string check;
      // quick_check returns the single row "ok" when it finds no problem; any other text is passed
      // into the message.
      rc = ScalarText("PRAGMA quick_check", &check);
      if (rc != SQLITE_OK) return OpenFailed(rc);
      if (check != "ok")
        return Fail(ERROR_BADDB, "registry: " + dbPath_ + " is damaged (" + check + "); it is left as it is");
    }
    // Every process of the device may be opening a new registry at this moment (programs
    // started together): the switch to WAL and the schema wait for the others as long as
    // any other call would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    std::string mode;
    // This step and the schema step share one deadline, so together they wait at most
    // kBusyTimeoutMs.
    rc = Retried(deadline, [&] { return ScalarText("PRAGMA journal_mode=WAL", &mode); });
    if (rc != SQLITE_OK) return OpenFailed(rc);
    // Any answer other than "wal" means the mode could not be set, and the registry is not used.
    if (mode != "wal") return Fail(ERROR_CANTOPEN, "registry: cannot use WAL mode on " + dbPath_ + " (" + mode + ")");
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // Only a database with no tables yet gets the schema script.
    if (tables == 0) {
      // Two processes may create it at once; the schema is idempotent.
      const char* schema =
          "BEGIN IMMEDIATE;"
          "CREATE TABLE IF NOT EXISTS keys(fold TEXT PRIMARY KEY, path TEXT NOT NULL, parent TEXT NOT NULL,"
          " name TEXT NOT NULL) WITHOUT ROWID;"
          "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent, fold);"
          "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key TEXT NOT NULL, fold TEXT NOT NULL,"
          " name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
          "PRAGMA application_id=1312904786;"
          "COMMIT;";
      // When the script fails partway through, its transaction may still be open. Rolling it back
      // lets the retry start again from BEGIN IMMEDIATE.
      rc = Retried(deadline, [&] {
        int result = sqlite3_exec(db_, schema, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK && !sqlite3_get_autocommit(db_))
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
      });
      if (rc != SQLITE_OK) return OpenFailed(rc);
    }
    return ERROR_SUCCESS;
  }

  LONG OpenFailed(int rc) {
    int primary = rc & 0xFF;
    // db_ is non-null here because sqlite3_open_v2 succeeded before any step that can reach this
    // function.
    std::string why = sqlite3_errmsg(db_);
    // The generic text for the code is appended only when it adds something to the connection's
    // own message.
    if (why != sqlite3_errstr(rc)) why += std::string(" (") + sqlite3_errstr(rc) + ")";
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
      return Fail(ERROR_BADDB, "registry: " + dbPath_ + " is damaged or not a database: " + why +
                                   "; it is left as it is");
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM)
      return Fail(ERROR_CANTOPEN, "registry: cannot open " + dbPath_ + " for writing: " + why);
    return Fail(ERROR_CANTREAD, "registry: cannot read " + dbPath_ + ": " + why);
  }

  // Runs one step of the open again while another connection holds the database, until
  // the deadline. SQLite answers "database is locked" at once, without waiting, where
  // waiting could deadlock: two connections converting a new database to WAL together,
  // each holding the read lock that the other's conversion must see go. The one told so
  // lets go of its lock; tried again, it finds the conversion done.
  template <typename Step>
  int Retried(std::chrono::steady_clock::time_point deadline, const Step& step) {
    // The pause doubles from 1 ms up to a 50 ms cap: 1, 2, 4, 8, 16, 32, 50, 50, and so on. Once
    // the deadline has passed, the last busy result is returned as it is.
    for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 50)) {
      const int rc = step();
      const int primary = rc & 0xFF;
      if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
        return rc;
      sqlite3_sleep(pauseMs);
    }
  }

  // The statement is prepared and finalized on each call, outside the statement cache. *out keeps
  // its old value when the statement returns no row.
  int ScalarInt(const char* sql, int* out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        *out = sqlite3_column_int(st, 0);
        rc = SQLITE_OK;
      } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(st);
    return rc;
  }
  int ScalarText(const char* sql, std::string* out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        *out = t ? reinterpret_cast<const char*>(t) : "";
        rc = SQLITE_OK;
      } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(st);
    return rc;
  }

  std::string root_;
  std::string dbPath_;
  sqlite3* db_ = nullptr;
  LONG failure_ = ERROR_SUCCESS;
  // The statement cache is keyed by the address of the SQL text, and Close empties it.
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  // Close leaves handles_ alone, so handles made before a reconnect still resolve.
  std::unordered_map<std::uintptr_t, KeyRef> handles_;
  std::uintptr_t next_ = 0x10000;
  // This is the nesting count of Begin calls not yet matched by End.
  int depth_ = 0;
  bool batchFailed_ = false;
  unsigned generation_ = 0;
  struct Mark {
    unsigned generation;
    std::int64_t dataVersion, changes;
    bool operator==(const Mark& o) const {
      return generation == o.generation && dataVersion == o.dataVersion && changes == o.changes;
    }
  };
  Mark mark_{~0u, 0, 0};  // matches no connection's
  std::uint64_t stamp_ = 1;
};

// Returns the single Registry of the current device, created through the device's Get on first
// use.
Registry& Reg() { return plat::CurrentDevice().Get<Registry>(); }

// One use of a cached statement; resets it when done.
class Query {
 public:
  // When Prepare fails, st_ is null and error_ holds the mapped error; callers check ok() before
  // binding.
  Query(Registry& reg, const char* sql) : reg_(reg), st_(reg.Prepare(sql, &error_)), generation_(reg.generation()) {}
  ~Query() {
    // A statement from a connection that has since closed was already finalized in Close, so it
    // must not be reset.
    if (st_ && reg_.generation() == generation_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  LONG error() const { return error_; }
  bool ok() const { return st_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporary strings such as a Fold result may
  // be destroyed right after the call.
  Query& Text(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& Int(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Query& Blob(int i, const void* p, size_t n) {
    // A zero-length blob is bound with a non-null pointer, so SQLite stores an empty blob rather
    // than NULL, which the data NOT NULL column would reject.
    sqlite3_bind_blob(st_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or an error code (already mapped into error()).
  int Step(bool writing) {
    int rc = sqlite3_step(st_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      error_ = reg_.Failed(rc, writing, writing ? "write" : "read");
      // Failed may have closed the connection; dropping st_ keeps the destructor away from the
      // finalized statement.
      if (reg_.generation() != generation_) st_ = nullptr;  // Failed() closed the connection
    }
    return rc;
  }
  std::string ColText(int c) {
    const unsigned char* t = sqlite3_column_text(st_, c);
    // The copy uses the column's byte count, so embedded zero bytes are kept; a NULL column gives
    // an empty string.
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, c)))
             : std::string();
  }
  std::string ColBlob(int c) {
    const void* p = sqlite3_column_blob(st_, c);
    int n = sqlite3_column_bytes(st_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  std::int64_t ColInt(int c) { return sqlite3_column_int64(st_, c); }

 private:
  Registry& reg_;
  LONG error_ = ERROR_SUCCESS;
  sqlite3_stmt* st_;
  unsigned generation_;
};

// Whether a key exists (roots always do).
LONG KeyExists(Registry& reg, const KeyRef& key, bool* exists) {
  // Roots have no row in keys, so they always exist.
  if (key.root) {
    *exists = true;
    return ERROR_SUCCESS;
  }
  Query q(reg, "SELECT 1 FROM keys WHERE fold=?");
  if (!q.ok()) return q.error();
  int rc = q.Text(1, key.fold).Step(false);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return q.error();
  *exists = rc == SQLITE_ROW;
  return ERROR_SUCCESS;
}

// Splits a subkey path into its components (empty ones skipped, as Windows does for
// a trailing backslash). False for a component longer than a key name may be.
bool SplitSubKey(LPCWSTR subKey, std::vector<std::u16string>& parts) {
  // A null subKey gives no components, which means the base key itself. For example, "A\\\\B\\"
  // splits into {"A", "B"}.
  if (!subKey) return true;
  std::u16string cur;
  for (const WCHAR* p = subKey;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (cur.size() > kMaxKeyNameChars) return false;
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur.push_back(*p);
    }
  }
  return true;
}

// Resolves the base handle, requires the base key to still exist, and looks up the full folded
// path. When creating, it inserts each missing component inside one transaction, then returns a
// new handle.
LONG OpenOrCreate(HKEY base, LPCWSTR subKey, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef parent;
  if (!reg.Resolve(base, parent)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  if (!SplitSubKey(subKey, parts)) return ERROR_INVALID_PARAMETER;
  if (LONG e = reg.Ready()) return e;

  bool exists = false;
  if (LONG e = KeyExists(reg, parent, &exists)) return e;
  // A handle to a key deleted since it was opened gives ERROR_KEY_DELETED when creating and
  // ERROR_FILE_NOT_FOUND when opening.
  if (!exists) return create ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;

  KeyRef target = parent;
  target.root = parent.root && parts.empty();
  for (auto& part : parts) {
    target.fold += "\\" + Fold(part);
    target.path += "\\" + ToUtf8(part);
  }
  if (!parts.empty()) {
    Query q(reg, "SELECT path FROM keys WHERE fold=?");
    if (!q.ok()) return q.error();
    int rc = q.Text(1, target.fold).Step(false);
    if (rc == SQLITE_ROW) {
      // The stored spelling replaces the caller's, so opening "software\\x" still reports
      // "Software\\X" when that is how the key was first written.
      target.path = q.ColText(0);
      exists = true;
    } else if (rc == SQLITE_DONE) {
      exists = false;
    } else {
      return q.error();
    }
  }
  if (!exists && !create) return ERROR_FILE_NOT_FOUND;
  if (!exists) {
    // All components are created in one transaction, so a failure rolls back the keys created
    // before it in the same call.
    if (LONG e = reg.Begin()) return e;
    // Walk down from the parent: keys on the way keep the case they already have.
    std::string fold = parent.fold, path = parent.path;
    bool ok = true;
    LONG error = ERROR_SUCCESS;
    for (auto& part : parts) {
      std::string parentFold = fold;
      fold += "\\" + Fold(part);
      Query find(reg, "SELECT path FROM keys WHERE fold=?");
      if (!find.ok()) {
        error = find.error();
        ok = false;
        break;
      }
      int rc = find.Text(1, fold).Step(false);
      if (rc == SQLITE_ROW) {
        path = find.ColText(0);
        continue;
      }
      if (rc != SQLITE_DONE) {
        error = find.error();
        ok = false;
        break;
      }
      path += "\\" + ToUtf8(part);
      Query ins(reg, "INSERT INTO keys(fold, path, parent, name) VALUES(?,?,?,?)");
      if (!ins.ok()) {
        error = ins.error();
        ok = false;
        break;
      }
      if (ins.Text(1, fold).Text(2, path).Text(3, parentFold).Text(4, ToUtf8(part)).Step(true) != SQLITE_DONE) {
        error = ins.error();
        ok = false;
        break;
      }
    }
    LONG e = reg.End(ok);
    // The error from the failing step wins over End's result; ERROR_CANTWRITE covers a failure
    // that carried no code.
    if (!ok) return error ? error : ERROR_CANTWRITE;
    if (e) return e;
    target.path = path;
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  target.root = false;
  *result = reg.NewHandle(target);
  return ERROR_SUCCESS;
}

// The text the journal shows for a value's data.
plat::JValue JournalData(DWORD type, const BYTE* data, DWORD n) {
  // A REG_DWORD of exactly 4 bytes is read little-endian; bytes 01 00 00 00 give 1. The top byte
  // is widened to DWORD before the shift by 24.
  if ((type == REG_DWORD) && n == 4 && data)
    return plat::JValue(static_cast<long long>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24));
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data) {
    std::u16string text;
    // Strings are read as UTF-16LE until the first NUL; an odd trailing byte is ignored. Any other
    // type is shown as hex.
    for (DWORD i = 0; i + 1 < n; i += 2) {
      char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
      if (!c) break;
      text.push_back(c);
    }
    return plat::JValue(text);
  }
  return plat::JValue(Hex(data, data ? n : 0));
}

std::string TypeText(DWORD type) {
  const char* name = TypeName(type);
  return name ? name : std::to_string(type);
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  // options and access are not used, so every handle can both read and write.
  return OpenOrCreate(key, subKey, false, result, nullptr);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  return OpenOrCreate(key, subKey, true, result, disposition);
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) { return OpenOrCreate(key, subKey, false, result, nullptr); }
LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) { return OpenOrCreate(key, subKey, true, result, nullptr); }

LONG RegCloseKey(HKEY key) {
  // Closing a root is a no-op that succeeds.
  if (RootName(reinterpret_cast<std::uintptr_t>(key))) return ERROR_SUCCESS;
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  return reg.CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key) {
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  // The key only needs to resolve; the checkpoint covers the whole database, not just this key.
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  // Moves the committed WAL into the database file and syncs it.
  Query q(reg, "PRAGMA wal_checkpoint(FULL)");
  if (!q.ok()) return q.error();
  int rc = q.Step(true);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return q.error();
  if (rc == SQLITE_ROW && q.ColInt(0) != 0)  // another process kept the checkpoint from finishing
    reg.Report("registry: flush of " + ref.path + " could not complete the checkpoint of " + reg.dbPath() +
               " (busy); the values are committed and survive the process, the next flush completes it");
  if (!reg.quiet) plat::Log("reg.flush", {{"key", ref.path}});
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  // With data null, only the type and the size are returned.
  if (data && !dataBytes) return ERROR_INVALID_PARAMETER;
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  Query q(reg, "SELECT type, data FROM vals WHERE key=? AND fold=?");
  if (!q.ok()) return q.error();
  // A null name means the key's default value, which is stored under the empty name.
  int rc = q.Text(1, ref.fold).Text(2, Fold(name ? name : u"")).Step(false);
  // Reads are journaled too (without the data): what a program looked up, and whether
  // it was there, is often what a person checking a run wants to know.
  if (rc == SQLITE_DONE) {
    if (!reg.quiet) plat::Log("reg.read", {{"key", ref.path}, {"value", name ? name : u""}, {"found", false}});
    return ERROR_FILE_NOT_FOUND;
  }
  if (rc != SQLITE_ROW) return q.error();
  std::string bytes = q.ColBlob(1);
  if (!reg.quiet)
    plat::Log("reg.read", {{"key", ref.path}, {"value", name ? name : u""}, {"found", true},
                           {"type", TypeName(static_cast<DWORD>(q.ColInt(0)))}});
  if (type) *type = static_cast<DWORD>(q.ColInt(0));
  if (!data) {
    if (dataBytes) *dataBytes = static_cast<DWORD>(bytes.size());
    return ERROR_SUCCESS;
  }
  // Worked example: a 6-byte value with *dataBytes set to 4 returns ERROR_MORE_DATA, sets
  // *dataBytes to 6 and leaves the buffer untouched.
  if (*dataBytes < bytes.size()) {
    *dataBytes = static_cast<DWORD>(bytes.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  *dataBytes = static_cast<DWORD>(bytes.size());
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes) {
  if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
  std::u16string valueName = name ? name : u"";
  if (valueName.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  bool exists = false;
  if (LONG e = KeyExists(reg, ref, &exists)) return e;
  // A key deleted after its handle was opened cannot receive values.
  if (!exists) return ERROR_KEY_DELETED;
  {
    Query q(reg,
            "INSERT INTO vals(key, fold, name, type, data) VALUES(?,?,?,?,?)"
            " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!q.ok()) return q.error();
    q.Text(1, ref.fold).Text(2, Fold(valueName)).Text(3, ToUtf8(valueName)).Int(4, type).Blob(5, data, dataBytes);
    if (q.Step(true) != SQLITE_DONE) return q.error();
  }
  if (!reg.quiet)
    plat::Log("reg.write", {{"key", ref.path},
                            {"value", valueName},
                            {"type", TypeText(type)},
                            {"data", JournalData(type, data, dataBytes)},
                            {"bytes", static_cast<unsigned>(dataBytes)}});
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::u16string valueName = name ? name : u"";
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  {
    // RETURNING yields one row for each deleted value, so SQLITE_DONE on the first step means
    // there was no such value.
    Query q(reg, "DELETE FROM vals WHERE key=? AND fold=? RETURNING id");
    if (!q.ok()) return q.error();
    int rc = q.Text(1, ref.fold).Text(2, Fold(valueName)).Step(true);
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return q.error();
    // The statement is stepped through to SQLITE_DONE so it completes before the Query resets it.
    while ((rc = q.Step(true)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return q.error();
  }
  if (!reg.quiet) plat::Log("reg.delete", {{"key", ref.path}, {"value", valueName}});
  return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  if (!SplitSubKey(subKey, parts)) return ERROR_INVALID_PARAMETER;
  // A root itself cannot be deleted, though a root with a subkey path can.
  if (ref.root && parts.empty()) return ERROR_ACCESS_DENIED;
  if (LONG e = reg.Ready()) return e;
  std::string fold = ref.fold;
  for (auto& part : parts) fold += "\\" + Fold(part);
  std::string path;
  {
    Query q(reg, "SELECT path FROM keys WHERE fold=?");
    if (!q.ok()) return q.error();
    int rc = q.Text(1, fold).Step(false);
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return q.error();
    path = q.ColText(0);
  }
  // Example: for fold "hkey_current_user\\software\\x", lo is "...\\x\\" and hi is "...\\x]".
  // Since ']' follows '\\', every descendant lies in [lo, hi), while a sibling such as "...\\xy"
  // does not.
  std::string lo = fold + "\\", hi = fold + "]";
  if (LONG e = reg.Begin()) return e;
  LONG error = ERROR_SUCCESS;
  {
    // Values are deleted before keys, inside one transaction, so a failure in either step rolls
    // back both.
    Query dv(reg, "DELETE FROM vals WHERE key=? OR (key>=? AND key<?)");
    if (!dv.ok()) error = dv.error();
    else if (dv.Text(1, fold).Text(2, lo).Text(3, hi).Step(true) != SQLITE_DONE) error = dv.error();
  }
  if (!error) {
    Query dk(reg, "DELETE FROM keys WHERE fold=? OR (fold>=? AND fold<?)");
    if (!dk.ok()) error = dk.error();
    else if (dk.Text(1, fold).Text(2, lo).Text(3, hi).Step(true) != SQLITE_DONE) error = dk.error();
  }
  LONG e = reg.End(error == ERROR_SUCCESS);
  if (error) return error;
  if (e) return e;
  if (!reg.quiet) plat::Log("reg.delete", {{"key", path}});
  return ERROR_SUCCESS;
}

namespace {
// Copies a name into a counted buffer the Win32 way.
LONG PutName(const std::u16string& name, LPWSTR buf, LPDWORD chars) {
  // On input *chars counts the terminator; on output it does not. For example, "Run" needs *chars
  // of at least 4 and leaves 3. When the buffer is too small, *chars is left unchanged.
  if (!buf || !chars) return ERROR_INVALID_PARAMETER;
  if (*chars < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buf, name.data(), name.size() * sizeof(WCHAR));
  buf[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}
}  // namespace

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataBytes) {
  if (data && !dataBytes) return ERROR_INVALID_PARAMETER;
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  // Values come in id order, which is the order of their first write. Each call runs a fresh
  // OFFSET query, so deleting a value during enumeration shifts the later indexes.
  Query q(reg, "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  if (!q.ok()) return q.error();
  int rc = q.Text(1, ref.fold).Int(2, index).Step(false);
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return q.error();
  std::u16string valueName = FromUtf8(q.ColText(0));
  std::string bytes = q.ColBlob(2);
  // The name is checked first: a name buffer that is too small returns before the type and data
  // are filled in.
  if (LONG e = PutName(valueName, name, nameChars)) return e;
  if (type) *type = static_cast<DWORD>(q.ColInt(1));
  if (dataBytes) {
    if (data && *dataBytes < bytes.size()) {
      *dataBytes = static_cast<DWORD>(bytes.size());
      return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, bytes.data(), bytes.size());
    *dataBytes = static_cast<DWORD>(bytes.size());
  }
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR className,
                   LPDWORD classChars, PFILETIME lastWriteTime) {
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  // Subkeys come in folded-name order. No class or write time is stored, so an empty class and a
  // zero time are returned.
  Query q(reg, "SELECT name FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
  if (!q.ok()) return q.error();
  int rc = q.Text(1, ref.fold).Int(2, index).Step(false);
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return q.error();
  if (LONG e = PutName(FromUtf8(q.ColText(0)), name, nameChars)) return e;
  if (className && classChars && *classChars > 0) className[0] = 0;
  if (classChars) *classChars = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                      LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime) {
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  KeyRef ref;
  if (!reg.Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (LONG e = reg.Ready()) return e;
  DWORD nKeys = 0, maxKey = 0, nValues = 0, maxName = 0, maxData = 0;
  {
    Query q(reg, "SELECT name FROM keys WHERE parent=?");
    if (!q.ok()) return q.error();
    q.Text(1, ref.fold);
    int rc;
    while ((rc = q.Step(false)) == SQLITE_ROW) {
      ++nKeys;
      // Lengths are counted in UTF-16 units, converting each stored UTF-8 name.
      maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(FromUtf8(q.ColText(0)).size()));
    }
    if (rc != SQLITE_DONE) return q.error();
  }
  {
    Query q(reg, "SELECT name, length(data) FROM vals WHERE key=?");
    if (!q.ok()) return q.error();
    q.Text(1, ref.fold);
    int rc;
    while ((rc = q.Step(false)) == SQLITE_ROW) {
      ++nValues;
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(FromUtf8(q.ColText(0)).size()));
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(q.ColInt(1)));
    }
    if (rc != SQLITE_DONE) return q.error();
  }
  if (className && classChars && *classChars > 0) className[0] = 0;
  if (classChars) *classChars = 0;
  if (subKeys) *subKeys = nKeys;
  if (maxSubKeyChars) *maxSubKeyChars = maxKey;
  if (maxClassChars) *maxClassChars = 0;
  if (values) *values = nValues;
  if (maxValueNameChars) *maxValueNameChars = maxName;
  if (maxValueBytes) *maxValueBytes = maxData;
  if (securityDescriptorBytes) *securityDescriptorBytes = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

namespace plat::registry {

std::string DatabasePath() { return Reg().dbPath(); }

std::uint64_t ChangeStamp() {
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  // A registry that cannot be opened gives 0; otherwise the number changes whenever this
  // connection or another one may have changed the data.
  if (reg.Ready()) return 0;
  Query q(reg, "PRAGMA data_version");
  if (!q.ok() || q.Step(false) != SQLITE_ROW) return 0;
  return reg.Stamp(q.ColInt(0));
}

Unjournaled::Unjournaled() {
  Registry& reg = Reg();
  // The mutex is held for the object's whole life, so registry calls from other threads wait. The
  // earlier quiet value is restored at the end, so nesting works.
  reg.mutex.lock();
  wasQuiet_ = reg.quiet;
  reg.quiet = true;
}

Unjournaled::~Unjournaled() {
  Registry& reg = Reg();
  reg.quiet = wasQuiet_;
  reg.mutex.unlock();
}

namespace detail {

// Opens the outermost transaction and holds the mutex until destruction; status_ keeps the reason
// when the batch could not start.
Batch::Batch() {
  Registry& reg = Reg();
  reg.mutex.lock();
  status_ = reg.Ready();
  if (!status_) status_ = reg.Begin();
  // Writes made inside the batch are not journaled.
  if (!status_) reg.quiet = true;
}

Batch::~Batch() {
  Registry& reg = Reg();
  // A batch destroyed without a successful Commit ends with End(false), which rolls back the whole
  // transaction.
  if (!status_ && !done_) {
    reg.quiet = false;
    reg.End(false);
  }
  reg.mutex.unlock();
}

LONG Batch::Commit() {
  // Only the first Commit does any work; a later call returns success, or status_ when the batch
  // never started.
  if (status_ || done_) return status_ ? status_ : ERROR_SUCCESS;
  done_ = true;
  Registry& reg = Reg();
  reg.quiet = false;
  return reg.End(true);
}

// Collects every key in fold order, each with its values in folded-name order. Roots have no row,
// so their own values get records built here. keys is appended to only when everything was read.
bool ReadAll(std::vector<KeyRecord>& keys, LONG* error) {
  Registry& reg = Reg();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  LONG e = reg.Ready();
  if (!e) {
    std::unordered_map<std::string, size_t> byFold;
    std::vector<std::pair<std::string, KeyRecord>> all;  // (fold, record)
    {
      Query q(reg, "SELECT fold, path FROM keys ORDER BY fold");
      if (!q.ok()) {
        e = q.error();
      } else {
        int rc;
        while ((rc = q.Step(false)) == SQLITE_ROW) all.push_back({q.ColText(0), KeyRecord{q.ColText(1), {}}});
        if (rc != SQLITE_DONE) e = q.error();
      }
    }
    if (!e) {
      Query q(reg, "SELECT key, name, type, data FROM vals ORDER BY key, fold");
      if (!q.ok()) {
        e = q.error();
      } else {
        for (size_t i = 0; i < all.size(); ++i) byFold[all[i].first] = i;
        std::vector<std::pair<std::string, KeyRecord>> roots;
        int rc;
        while ((rc = q.Step(false)) == SQLITE_ROW) {
          std::string k = q.ColText(0);
          ValueRecord v{FromUtf8(q.ColText(1)), static_cast<DWORD>(q.ColInt(2)), q.ColBlob(3)};
          auto it = byFold.find(k);
          if (it != byFold.end()) {
            all[it->second].second.values.push_back(std::move(v));
            continue;
          }
          // A root's own values (roots have no row of their own).
          bool placed = false;
          // At most four roots can be collected, so a linear search is enough.
          for (auto& r : roots)
            if (r.first == k) {
              r.second.values.push_back(std::move(v));
              placed = true;
            }
          if (!placed) {
            const char* names[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
            for (const char* n : names)
              if (FoldUtf8(n) == k) {
                roots.push_back({k, KeyRecord{n, {}}});
                roots.back().second.values.push_back(std::move(v));
              }
          }
        }
        if (rc != SQLITE_DONE) e = q.error();
        for (auto& r : roots) all.push_back(std::move(r));
        // Sorting by fold puts a root before its own subkeys, since "hkey_current_user" sorts
        // before "hkey_current_user\\...". A stable sort keeps the order of each record's values.
        std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; });
      }
    }
    if (!e)
      for (auto& [fold, rec] : all) keys.push_back(std::move(rec));
  }
  if (error) *error = e;
  return e == ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace plat::registry
