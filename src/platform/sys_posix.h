// What the files that include the POSIX network headers share; those
// headers clash with the classic names of platform.h, so no file includes
// both.
#pragma once

#include "platform/sys_internal.h"

#include <sys/socket.h>

namespace sys {

// The negative errno value of the call that just failed (-EIO without one).
int errnoResult();
// The socket address of addr:portNet in storage; its length.
socklen_t socketAddress(const IpAddress &addr, uint16_t portNet, sockaddr_storage *storage);

} // namespace sys
