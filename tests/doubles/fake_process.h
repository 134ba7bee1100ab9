#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/memory_info.h"
#include "platform/process.h"
#include "platform/random_source.h"

namespace gax::testing {

// What the program's exit throws in tests, to unwind to the test.
struct ProgramExit {
  int status = 0;
  std::string message;  // the fatal error's message; empty for a normal end
};

class FakeProcess : public platform::Process {
 public:
  explicit FakeProcess(std::vector<std::string> arguments = {})
      : arguments_(std::move(arguments)) {}
  const std::vector<std::string>& arguments() const override { return arguments_; }
  [[noreturn]] void exit(int status) override { throw ProgramExit{status, {}}; }
  [[noreturn]] void fail(std::string_view message) override {
    throw ProgramExit{1, std::string(message)};
  }
  void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  bool continuedAfterStop() override { return std::exchange(continued, false); }

  bool continued = false;  // the test's SIGCONT

 private:
  std::vector<std::string> arguments_;
};

class FixedMemory : public platform::MemoryInfo {
 public:
  platform::MemoryFigures read() override { return figures; }
  platform::MemoryFigures figures{300 * 1024, 120 * 1024, 8000};
};

// A generator that gives the values the test lists, then repeats the last one; or,
// with no list, a seeded standard generator.
class ScriptedRandom : public platform::RandomSource {
 public:
  void seed(std::uint32_t value) override {
    seeds.push_back(value);
    state_ = value;
  }
  double next() override;
  void script(std::vector<double> values) {
    values_ = std::move(values);
    index_ = 0;
  }

  std::vector<std::uint32_t> seeds;
  long draws = 0;

 private:
  std::vector<double> values_;
  std::size_t index_ = 0;
  std::uint64_t state_ = 1;
};

}  // namespace gax::testing
