#include "platform/line/telnet_codec.h"

namespace gax::platform::line {

namespace {

constexpr std::uint8_t kIac = TelnetCodec::kInterpretAsCommand;
constexpr std::uint8_t kSubnegotiationEnd = 240;    // SE
constexpr std::uint8_t kSubnegotiationBegin = 250;  // SB
constexpr std::uint8_t kFirstOptionVerb = 251;      // WILL; then WONT, DO, DONT
constexpr char kEscapedIac[] = {'\xff', '\xff'};

}  // namespace

void TelnetCodec::decode(std::string_view received, std::string& data) {
  for (char c : received) step(static_cast<std::uint8_t>(c), data);
}

void TelnetCodec::step(std::uint8_t byte, std::string& data) {
  switch (state_) {
    case State::Data:
      if (byte == kIac) {
        state_ = State::Command;
      } else {
        data.push_back(static_cast<char>(byte));
      }
      return;
    case State::Command:
      if (byte == kIac) {
        data.push_back(static_cast<char>(byte));
        state_ = State::Data;
      } else if (byte >= kFirstOptionVerb) {
        state_ = State::Option;
      } else if (byte == kSubnegotiationBegin) {
        state_ = State::Subnegotiation;
      } else {
        // NOP, GA, AYT, BRK and the rest: two bytes, nothing for the program.
        state_ = State::Data;
      }
      return;
    case State::Option:
      state_ = State::Data;
      return;
    case State::Subnegotiation:
      if (byte == kIac) state_ = State::SubnegotiationCommand;
      return;
    case State::SubnegotiationCommand:
      // IAC IAC inside a subnegotiation is a data byte of it, and still dropped.
      state_ = byte == kSubnegotiationEnd ? State::Data : State::Subnegotiation;
      return;
  }
}

std::string_view TelnetCodec::encode(const std::uint8_t& byte) {
  if (byte == kIac) return {kEscapedIac, sizeof kEscapedIac};
  return {reinterpret_cast<const char*>(&byte), 1};
}

}  // namespace gax::platform::line
