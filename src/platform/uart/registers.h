#pragma once

#include <array>
#include <cstdint>

// Register offsets and bits of the 8250 family, named as in the data sheet and in
// Linux's serial_reg.h.
namespace gax::platform::uart {

inline constexpr std::uint16_t kCom1Base = 0x3F8;
inline constexpr std::uint16_t kCom2Base = 0x2F8;
inline constexpr std::uint16_t kCom3Base = 0x3E8;
inline constexpr std::uint16_t kCom4Base = 0x2E8;
// Index n - 1 holds the base of COMn.
inline constexpr std::array<std::uint16_t, 4> kComBases{kCom1Base, kCom2Base, kCom3Base, kCom4Base};
inline constexpr std::uint16_t kRegisterSpan = 8;

// The base of COM`comPort`; 0 (no port) outside COM1 to COM4.
inline constexpr std::uint16_t comPortBase(int comPort) {
  if (comPort < 1 || comPort > static_cast<int>(kComBases.size())) return 0;
  return kComBases[static_cast<std::size_t>(comPort - 1)];
}

inline constexpr std::uint16_t kReceiveBuffer = 0;    // RBR, read
inline constexpr std::uint16_t kTransmitHolding = 0;  // THR, write
inline constexpr std::uint16_t kInterruptEnable = 1;  // IER
inline constexpr std::uint16_t kModemControl = 4;     // MCR
inline constexpr std::uint16_t kLineStatus = 5;       // LSR
inline constexpr std::uint16_t kModemStatus = 6;      // MSR

inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrTransmitterEmpty = 0x20;  // THRE
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrCarrierDetect = 0x80;  // DCD
inline constexpr std::uint8_t kMcrDtr = 0x01;

// How many reads of the line status the program's key poll makes at the most before
// it looks at the keyboard. Nothing below the chip counts on this number: the line
// port answers status reads from what it knows of the line (line/line_port.h).
inline constexpr int kLineStatusReadsPerPoll = 100;

}  // namespace gax::platform::uart
