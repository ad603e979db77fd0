// navreg: a device's registry from the command line.
//
//   navreg DEVICE_DIR COMMAND [ARGS...] [+ COMMAND [ARGS...]]...
//
// Commands: dump | seed FILE | set KEY VALUE dword N | set KEY VALUE sz TEXT |
// delete KEY [VALUE] | get KEY VALUE | flush KEY | hold | wait
// "get" prints the value as a dump line; "hold" prints "ready" and waits until it is
// killed (a process of the device that stays alive); "wait" prints "waiting" and reads
// its standard input to its end before going on, so that several processes sharing one
// pipe there are let go at the same moment. Exit status 0, 1 when a call
// failed, 2 for bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "kernel/text.h"
#include "registry/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: navreg DEVICE_DIR COMMAND [ARGS] [+ COMMAND [ARGS]]...\n"
               "  dump | seed FILE | set KEY VALUE dword N | set KEY VALUE sz TEXT |\n"
               "  delete KEY [VALUE] | get KEY VALUE | flush KEY | hold | wait\n");
  return 2;
}

int Check(LONG e, const std::string& what) {
  if (e == ERROR_SUCCESS) return 0;
  std::fprintf(stderr, "navreg: %s failed (error %d)\n", what.c_str(), static_cast<int>(e));
  return 1;
}

int Run(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  if (cmd == "dump" && a.size() == 1) {
    std::string text = plat::registry::Dump();
    std::fputs(text.c_str(), stdout);
    return text.rfind("# the registry cannot be read", 0) == 0 ? 1 : 0;
  }
  if (cmd == "seed" && a.size() == 2) {
    std::string error;
    if (plat::registry::SeedFile(a[1], &error)) return 0;
    std::fprintf(stderr, "navreg: %s\n", error.c_str());
    return 1;
  }
  if (cmd == "set" && a.size() == 5 && a[3] == "dword") {
    char* end = nullptr;
    unsigned long long n = std::strtoull(a[4].c_str(), &end, 0);
    if (*end || n > 0xFFFFFFFFull) return Usage();
    return Check(plat::registry::SetDword(a[1], a[2], static_cast<DWORD>(n)), "set");
  }
  if (cmd == "set" && a.size() == 5 && a[3] == "sz") return Check(plat::registry::SetString(a[1], a[2], a[4]), "set");
  if (cmd == "delete" && (a.size() == 2 || a.size() == 3))
    return Check(plat::registry::Delete(a[1], a.size() == 3 ? a[2] : std::string()), "delete");
  if (cmd == "get" && a.size() == 3) {
    HKEY h;
    if (int r = Check(plat::registry::OpenPath(a[1], false, &h), "open")) return r;
    DWORD type = 0, size = 0;
    std::u16string name = plat::FromUtf8(a[2]);
    LONG e = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size + 1);
    if (!e) e = RegQueryValueExW(h, name.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(h);
    if (int r = Check(e, "get")) return r;
    std::printf("type=%u bytes=%u data=", static_cast<unsigned>(type), static_cast<unsigned>(size));
    for (DWORD i = 0; i < size; ++i) std::printf("%s%02x", i ? "," : "", data[i]);
    std::printf("\n");
    return 0;
  }
  if (cmd == "flush" && a.size() == 2) {
    HKEY h;
    if (int r = Check(plat::registry::OpenPath(a[1], false, &h), "open")) return r;
    LONG e = RegFlushKey(h);
    RegCloseKey(h);
    return Check(e, "flush");
  }
  if (cmd == "hold" && a.size() == 1) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (cmd == "wait" && a.size() == 1) {
    std::printf("waiting\n");
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  plat::DeviceOptions options;
  options.root = argv[1];
  options.program = "navreg";
  plat::DeviceScope scope(options);
  std::vector<std::string> command;
  for (int i = 2; i <= argc; ++i) {
    if (i == argc || std::string(argv[i]) == "+") {
      if (command.empty()) return Usage();
      if (int r = Run(command)) return r;
      command.clear();
    } else {
      command.push_back(argv[i]);
    }
  }
  std::fflush(stdout);
  return 0;
}
