/*
 * Sorts a descriptor number into one of four answers by asking the kernel in turn whether it is
 * open, whether it is a socket, and whether it is TCP over IPv4 or IPv6. It only queries, so the
 * descriptor stays open and unchanged.
 */
#include "platform/line/inherited_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace gax::platform::line {

namespace {

bool socketOption(int descriptor, int option, int& value) {
  socklen_t length = sizeof value;
  return getsockopt(descriptor, SOL_SOCKET, option, &value, &length) == 0;
}

}  // namespace

InheritedSocket checkInheritedSocket(int descriptor) {
  if (descriptor < 0 || fcntl(descriptor, F_GETFD) < 0) return InheritedSocket::NotOpen;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return InheritedSocket::NotOpen;
  if (!S_ISSOCK(status.st_mode)) return InheritedSocket::NotSocket;
  int domain = 0;
  int type = 0;
  int protocol = 0;
  // An option that cannot be read counts as NotTcp, so the values compared below were all filled
  // in.
  if (!socketOption(descriptor, SO_DOMAIN, domain) || !socketOption(descriptor, SO_TYPE, type) ||
      !socketOption(descriptor, SO_PROTOCOL, protocol)) {
    return InheritedSocket::NotTcp;
  }
  const bool internet = domain == AF_INET || domain == AF_INET6;
  return internet && type == SOCK_STREAM && protocol == IPPROTO_TCP ? InheritedSocket::Tcp
                                                                    : InheritedSocket::NotTcp;
}

}  // namespace gax::platform::line
