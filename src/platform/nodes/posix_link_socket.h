#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/link_socket.h"

namespace gax::platform {

// The link over SOCK_SEQPACKET Unix-domain sockets: the kernel keeps each message
// whole, tells a closed or killed peer at once (a hang-up on the socket), and gives the
// peer's credentials, which must be this process's own user.
class PosixLinkNetwork final : public LinkNetwork {
 public:
  // How long a connected node may take to send its first message before it is dropped
  // (it is kept meanwhile: no look at the listener waits for it).
  static constexpr std::chrono::milliseconds kFirstMessageBound{200};

  std::unique_ptr<LinkListener> listen(const std::filesystem::path& place,
                                       std::string* whyNot) override;
  std::unique_ptr<LinkChannel> connect(const std::filesystem::path& place) override;
  std::uint64_t freshGameId() override;
};

}  // namespace gax::platform
