// Several stream drivers on one device: each opener is asked in turn until one opens
// the name; a name no driver knows is not found.
#include <gtest/gtest.h>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "testing/device_test.h"

namespace {

class Port : public plat::StreamObject {
 public:
  const char* KindName() const override { return "test port"; }
};

plat::StreamOpener OpenerOf(std::u16string own) {
  return [own](std::u16string_view name, DWORD, DWORD) -> HANDLE {
    if (name != own) return nullptr;
    return plat::NewHandle(std::make_shared<Port>());
  };
}

class StreamOpenersTest : public plat::testing::DeviceTest {};

TEST_F(StreamOpenersTest, EachDriverOpensItsOwnName) {
  auto open = [](LPCWSTR name) { return CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); };
  EXPECT_EQ(open(u"COM7:"), INVALID_HANDLE_VALUE);
  plat::AddStreamOpener(OpenerOf(u"COM7:"));
  plat::AddStreamOpener(OpenerOf(u"bkl1:"));
  plat::AddStreamOpener(OpenerOf(u"OTG1:"));
  for (LPCWSTR name : {u"COM7:", u"bkl1:", u"OTG1:"}) {
    HANDLE h = open(name);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  EXPECT_EQ(open(u"UFN9:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
