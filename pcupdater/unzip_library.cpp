#include "unzip_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/text.h"
#include "user/user.h"

namespace {

// The running pass's archive name (for the messages) and error status, set by callbacks.
std::string g_unzipArchiveName;
int g_unzipErrorStatus = 0;

constexpr size_t kFileSpecSize = 261;

// The library is written as "UNZIP.dll" and asked for as "UNZIP.DLL": find it ignoring case.
std::string FindIgnoringCase(const std::string& folder, const char* name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  if (found.empty()) return {};
  return folder + (folder.back() == '/' ? "" : "/") + found;
}

bool ReportsError(const char* text) {
  return text && (std::strstr(text, "Error") || std::strstr(text, "error") ||
                  std::strstr(text, "could not open for reading"));
}

void ShowMessage(const std::string& text) {
  MessageBoxW(nullptr, plat::FromUtf8(text).c_str(), nullptr, MB_OK);
}

// Enters a folder for the duration of a pass and returns to where the process was.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const char* folder) : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    entered_ = saved_ >= 0 && folder && chdir(folder) == 0;
  }
  ~CurrentDirectory() {
    if (saved_ < 0) return;
    if (entered_ && fchdir(saved_) != 0) std::perror("unzip: cannot return to the previous folder");
    close(saved_);
  }
  bool entered() const { return entered_; }

 private:
  int saved_;
  bool entered_ = false;
};

}  // namespace

CUnzipLibrary::~CUnzipLibrary() { Free(); }

BOOL CUnzipLibrary::Load(BOOL fromTempFolder, const std::string& tempFolder) {
  if (IsLoaded()) return TRUE;
  Free();  // a library left from a failed load
  // Only an absolute path: a bare name would let the loader search elsewhere.
  if (fromTempFolder && !tempFolder.empty() && tempFolder[0] == '/') {
    std::string path = FindIgnoringCase(tempFolder, kUnzipLibraryName);
    if (!path.empty()) m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!m_module) {
    m_status = kLoadFailed;
    return FALSE;
  }
  m_getVersion = reinterpret_cast<GetUnzDllVersionProc>(dlsym(m_module, "GetUnzDllVersion"));
  m_exec = reinterpret_cast<UnzDllExecProc>(dlsym(m_module, "UnzDllExec"));
  if (!m_getVersion || !m_exec) {
    m_status = kEntryPointMissing;
    return FALSE;
  }
  return TRUE;
}

BOOL CUnzipLibrary::Free() {
  // A library that lacked an entry point is held too: release it as well.
  if (m_module) dlclose(m_module);
  m_module = nullptr;
  m_exec = nullptr;
  m_getVersion = nullptr;
  return TRUE;
}

int CUnzipLibrary::GetVersion() {
  if (IsLoaded()) return m_getVersion();
  m_status = kNotLoaded;
  return 0;
}

void CUnzipLibrary::FillParams(UnzParams* params) {
  std::memset(params, 0, sizeof *params);
  params->version = GetVersion();
  params->callback = UnzipErrorCallback;
  params->keepFolders = 1;
  params->overwrite = 1;
  params->fileSpecCount = 1;
  params->structCheck = kUnzStructCheck;
}

BOOL CUnzipLibrary::Test(const char* archiveName, const char* folder, int* count, UnzCallback callback) {
  int processed = RunPass(archiveName, folder, callback, true);
  if (count) *count = processed;
  return TRUE;
}

BOOL CUnzipLibrary::Extract(const char* archiveName, const char* folder, UnzCallback callback) {
  RunPass(archiveName, folder, callback, false);
  return TRUE;
}

int CUnzipLibrary::RunPass(const char* archiveName, const char* folder, UnzCallback callback, bool test) {
  g_unzipErrorStatus = 0;
  g_unzipArchiveName = archiveName ? archiveName : "";
  m_status = kOk;
  errno = 0;
  // The library extracts relative to the current directory. Should the folder not be
  // entered, the pass would unpack wherever the process happens to be: refuse instead.
  CurrentDirectory here(folder);
  if (!here.entered()) {
    m_status = kUnzipNoFolderStatus;
    return 0;
  }
  UnzParams params;
  FillParams(&params);
  if (!IsLoaded()) return 0;  // FillParams has set kNotLoaded
  if (callback) params.callback = callback;
  std::vector<char> name(g_unzipArchiveName.begin(), g_unzipArchiveName.end());
  name.push_back('\0');
  std::vector<char> spec(kFileSpecSize, '\0');
  std::strcpy(spec.data(), "*.*");
  params.archiveName = name.data();
  params.fileSpecs[0] = spec.data();
  if (test) params.switches[kUnzTestSwitch] = params.switches[kUnzTestListSwitch] = 1;
  int processed = m_exec(&params);
  m_status = g_unzipErrorStatus;
  return processed;
}

int NoteUnzipError(const UnzCallbackRecord* record) {
  if (!record) return 0;
  int status = 0;
  if (record->errorCode != 0)
    status = record->errorCode;
  else if (record->action != kUnzActionEntry && ReportsError(record->text))
    status = kUnzipMessageStatus;
  if (status) g_unzipErrorStatus = status;
  return status;
}

int UnzipErrorCallback(UnzCallbackRecord* record) {
  int status = NoteUnzipError(record);
  const char* text = record && record->text ? record->text : "";
  if (status == kUnzipMessageStatus)
    ShowMessage(g_unzipArchiveName + "\n" + text);
  else if (status)
    ShowMessage(g_unzipArchiveName + "\nError" + std::to_string(status) + ":\n" + text);
  return 0;
}
