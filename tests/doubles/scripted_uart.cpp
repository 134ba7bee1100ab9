#include "doubles/scripted_uart.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace gax::testing {

namespace uart = platform::uart;

namespace {

// A caller's line that plays a script: no descriptor, nothing gathered, every byte
// sent is taken at once unless the script says the line is busy or stuck.
class ScriptedBackEnd final : public uart::LineBackEnd {
 public:
  explicit ScriptedBackEnd(LineScript& script) : script_(script) {}

  bool byteReady() override {
    if (!script_.keys) return !script_.input.empty();
    if (!fetched_) fetched_ = nextKey();
    return fetched_.has_value();
  }
  std::uint8_t takeByte() override {
    if (script_.keys) return *std::exchange(fetched_, std::nullopt);
    const std::uint8_t byte = script_.input.front();
    script_.input.pop_front();
    return byte;
  }
  bool roomToSend() override {
    if (script_.stuck) return false;
    if (script_.busyChecks > 0) {
      --script_.busyChecks;
      return false;
    }
    return true;
  }
  void send(std::uint8_t byte) override { script_.sent.push_back(static_cast<char>(byte)); }
  ModemLines modemLines() override { return {script_.carrier, script_.cts}; }
  void setDtr(bool raised) override { script_.dtr = raised; }

  platform::wait::Need prepareForWait(platform::wait::Purpose, platform::wait::TimePoint) override {
    return {};
  }
  void told(platform::wait::Outcome) override {}
  void drainOutput(std::chrono::milliseconds) override {}
  bool hasPendingOutput() const override { return false; }
  void flushPendingOutput() override {}
  // What the script holds stands for the kernel's queue, not for bytes in user space.
  bool hasBufferedInput() const override { return false; }
  void setUtf8(bool) override {}
  void setPastesAsText(bool asText) override {
    script_.pastesAsText = asText;
    if (script_.keys) script_.keys->setPastesAsText(asText);
  }

 private:
  // As a line port does: a read only when no key is left, and it takes all there is.
  std::optional<std::uint8_t> nextKey() {
    if (!script_.keys->hasKeys() && !script_.input.empty()) {
      const std::string read(script_.input.begin(), script_.input.end());
      script_.input.clear();
      script_.keys->feed(read, script_.now());
    }
    return script_.keys->next(script_.now());
  }

  std::optional<std::uint8_t> fetched_;
  LineScript& script_;
};

// Outside the four COM blocks the offset is taken from the low bits, as a decoder of
// eight registers would.
constexpr std::uint16_t kOffsetMask = uart::kRegisterSpan - 1;

std::uint16_t baseOf(std::uint16_t port) {
  for (std::uint16_t base : uart::kComBases) {
    if (port >= base && port < base + uart::kRegisterSpan) return base;
  }
  return port & ~kOffsetMask;
}

}  // namespace

ScriptedUart::ScriptedUart(platform::Process& process)
    : bus_(
          [this](int) {
            return uart::OpenedBackEnd{std::make_unique<ScriptedBackEnd>(script_), {}};
          },
          process) {}

std::uint16_t ScriptedUart::count(std::uint16_t port) {
  ++accesses_;
  lastBase_ = baseOf(port);
  return static_cast<std::uint16_t>(port - lastBase_);
}

std::uint8_t ScriptedUart::readPort(std::uint16_t port) {
  if (count(port) == uart::kLineStatus) ++lineStatusReads_;
  return bus_.readPort(port);
}

void ScriptedUart::writePort(std::uint16_t port, std::uint8_t value) {
  if (count(port) == uart::kInterruptEnable) ierWrites_.push_back(value);
  bus_.writePort(port, value);
}

}  // namespace gax::testing
