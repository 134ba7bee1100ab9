#pragma once

#include <cstdint>
#include <optional>

#include "platform/uart/registers.h"

namespace gax::platform::uart {

// One 8250 as the program sees it through its registers. It has no clock and makes no
// system call: every register reads from the chip's own state, which the side that
// carries its bytes sets (a received byte, room in the transmitter, the modem lines)
// and takes from (the byte written to the transmitter, DTR).
class Chip8250 {
 public:
  // The program's side: a read of the register at `offset` from the base. Reading the
  // receiver buffer takes its byte.
  std::uint8_t read(std::uint16_t offset);
  void write(std::uint16_t offset, std::uint8_t value);

  // The carrying side.
  bool receiverFull() const { return received_.has_value(); }
  void receive(std::uint8_t byte) { received_ = byte; }
  // A byte left over from a caller who has gone is nobody's key.
  void clearReceiver() { received_.reset(); }
  void setTransmitterRoom(bool room) { transmitterRoom_ = room; }
  // The byte the program wrote to the transmitter, once.
  std::optional<std::uint8_t> takeTransmitted();
  void setModemLines(bool carrier, bool clearToSend);
  bool dtrRaised() const { return (modemControl_ & kMcrDtr) != 0; }

 private:
  std::uint8_t lineStatus() const;
  std::uint8_t modemStatus() const;

  std::optional<std::uint8_t> received_;
  std::optional<std::uint8_t> transmitted_;
  bool transmitterRoom_ = true;
  bool carrier_ = false;
  bool clearToSend_ = false;
  std::uint8_t modemControl_ = kMcrDtr;
  std::uint8_t interruptEnable_ = 0;
};

}  // namespace gax::platform::uart
