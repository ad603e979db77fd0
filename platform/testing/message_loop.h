// Running an in-process device test's own thread like a program's message loop.
#pragma once

#include "user/user.h"

namespace plat::testing {

// Lets the device run for `ms` of its time (at once on virtual time), handling this
// thread's messages all along.
inline void RunMessages(DWORD ms) {
  const DWORD end = ::GetTickCount() + ms;
  plat::user::PumpMessages();
  while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
    ::Sleep(1);
    plat::user::PumpMessages();
  }
}

}  // namespace plat::testing
