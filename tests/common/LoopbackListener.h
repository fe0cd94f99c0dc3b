// A listening socket on 127.0.0.1 with a port the system picks: what every
// fake peer of the network tests starts from.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace testnet {

// Returns the socket and sets port; the caller closes the socket.
inline int OpenLoopbackListener(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t len = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len);
  port = ntohs(address.sin_port);
  ::listen(listener, backlog);
  return listener;
}

}  // namespace testnet
