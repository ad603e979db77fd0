// The reference the card copy benchmarks measure against: a plain copy of a tree with
// POSIX calls, as a careful copier makes it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

inline bool FlushPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  bool flushed = ::fsync(fd) == 0;
  return ::close(fd) == 0 && flushed;
}

inline bool PlainCopyFile(const std::string& from, const std::string& to, std::vector<char>& buffer) {
  int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  bool copied = out >= 0;
  for (ssize_t got; copied && (got = ::read(in, buffer.data(), buffer.size())) != 0;)
    copied = got > 0 && ::write(out, buffer.data(), got) == got;
  copied = copied && ::fsync(out) == 0;
  if (out >= 0) ::close(out);
  ::close(in);
  return copied;
}

// The files and folders below `from` into the folder `to`, each file flushed once written,
// each folder once filled.
inline bool PlainCopy(const std::string& from, const std::string& to, std::vector<char>& buffer) {
  DIR* dir = ::opendir(from.c_str());
  if (!dir) return false;
  bool copied = true;
  while (dirent* e = copied ? ::readdir(dir) : nullptr) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string source = from + "/" + name, target = to + "/" + name;
    struct stat st {};
    bool folder =
        e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && ::lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    copied = folder ? ::mkdir(target.c_str(), 0755) == 0 && PlainCopy(source, target, buffer)
                    : PlainCopyFile(source, target, buffer);
  }
  ::closedir(dir);
  return copied && FlushPath(to, O_RDONLY | O_DIRECTORY);
}

}  // namespace bench
