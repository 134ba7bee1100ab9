/*
 * Drives the register model from both sides: the program's side through read and write, the
 * carrying side through receive, takeTransmitted and the setters for room and modem lines. Each
 * test starts with a new chip and checks how an action on one side shows on the other.
 */
#include "platform/uart/chip_8250.h"

#include <gtest/gtest.h>

#include <vector>

namespace gax::platform::uart {
namespace {

// The chip alone: no descriptor, no clock. What the carrying side sets is what the
// registers read.
TEST(Chip8250, LineStatusComesFromTheReceiverAndTransmitterState) {
  struct Case {
    const char* name;
    bool received;
    bool room;
    bool byteWritten;
    std::uint8_t status;
  };
  const std::vector<Case> cases{
      {"idle", false, true, false, kLsrTransmitterEmpty},
      {"byte waiting", true, true, false, kLsrDataReady | kLsrTransmitterEmpty},
      {"no room", false, false, false, 0},
      {"byte not yet taken", true, true, true, kLsrDataReady},
  };
  for (const Case& c : cases) {
    Chip8250 chip;
    if (c.received) chip.receive('k');
    chip.setTransmitterRoom(c.room);
    // Written after the room is set, so the last case shows that an untaken byte keeps the
    // transmitter from reading empty even when there is room.
    if (c.byteWritten) chip.write(kTransmitHolding, 'x');
    EXPECT_EQ(chip.read(kLineStatus), c.status) << c.name;
  }
}

TEST(Chip8250, ReceiverBufferGivesItsByteOnceThenZero) {
  Chip8250 chip;
  EXPECT_EQ(chip.read(kReceiveBuffer), 0);
  // 0xFF cannot be confused with the 0 that an empty receiver gives.
  chip.receive(0xFF);
  EXPECT_TRUE(chip.receiverFull());
  EXPECT_EQ(chip.read(kReceiveBuffer), 0xFF);
  EXPECT_FALSE(chip.receiverFull());
  EXPECT_EQ(chip.read(kLineStatus) & kLsrDataReady, 0);
  EXPECT_EQ(chip.read(kReceiveBuffer), 0);
}

TEST(Chip8250, TransmitterHoldingGoesToTheCarryingSideOnce) {
  Chip8250 chip;
  EXPECT_FALSE(chip.takeTransmitted());
  chip.write(kTransmitHolding, 'A');
  EXPECT_EQ(chip.takeTransmitted(), std::optional<std::uint8_t>('A'));
  EXPECT_FALSE(chip.takeTransmitted());
  // Taking the byte is enough to make the transmitter empty again, as a new chip starts with room.
  EXPECT_NE(chip.read(kLineStatus) & kLsrTransmitterEmpty, 0);
}

TEST(Chip8250, ModemStatusShowsTheLinesSetAndModemControlReadsBack) {
  Chip8250 chip;
  EXPECT_EQ(chip.read(kModemStatus), 0);
  chip.setModemLines(true, false);
  EXPECT_EQ(chip.read(kModemStatus), kMsrCarrierDetect);
  chip.setModemLines(true, true);
  EXPECT_EQ(chip.read(kModemStatus), kMsrCarrierDetect | kMsrCts);

  EXPECT_TRUE(chip.dtrRaised()) << "DTR is up at the start";
  EXPECT_EQ(chip.read(kModemControl), kMcrDtr);
  // 0x0A has bits 1 and 3 set and bit 0, DTR, clear; the whole value reads back, not just the DTR
  // bit.
  chip.write(kModemControl, 0x0A);
  EXPECT_EQ(chip.read(kModemControl), 0x0A);
  EXPECT_FALSE(chip.dtrRaised());

  chip.write(kInterruptEnable, 0x0F);
  EXPECT_EQ(chip.read(kInterruptEnable), 0x0F);
  EXPECT_EQ(chip.read(kLineStatus), kLsrTransmitterEmpty) << "IER changes nothing";
}

}  // namespace
}  // namespace gax::platform::uart
