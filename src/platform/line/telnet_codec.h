#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gax::platform::line {

// The telnet duties on a TCP socket that a board hands over after it has done the
// option negotiation itself: commands are taken out of what the caller sends, and a
// data byte 0xFF is escaped on the way out. Nothing is ever answered or offered.
// Input may be split anywhere, a command across several reads included.
class TelnetCodec {
 public:
  static constexpr std::uint8_t kInterpretAsCommand = 0xFF;

  // The caller's data bytes in `received`, appended to `data`.
  void decode(std::string_view received, std::string& data);
  // A data byte as it goes on the wire: 0xFF twice, any other byte once.
  static std::string_view encode(const std::uint8_t& byte);

 private:
  enum class State { Data, Command, Option, Subnegotiation, SubnegotiationCommand };
  void step(std::uint8_t byte, std::string& data);

  State state_ = State::Data;
};

}  // namespace gax::platform::line
