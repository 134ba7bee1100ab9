// One drop-file loader on a file of any bytes: a caller is read, or the program stops
// with a message; it never crashes. Built once per loader, which GAX_DROP_OPTION (the
// command-line option that picks it) and GAX_DROP_FILE (the file's name) name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "door/drop_file.h"
#include "doubles/test_door.h"
#include "frontend/command_line.h"
#include "fuzz_support.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& directory = fuzz::scratchDirectory();
  fuzz::writeFile(directory / GAX_DROP_FILE,
                  std::string_view(reinterpret_cast<const char*>(data), size));
  testing::TestDoor t;
  t.door.session = door::DoorSession{};
  t.door.homeDirectory = directory;
  frontend::applyOptions(frontend::parseCommandLine({GAX_DROP_OPTION, "-STDIO"}), t.door.session);
  try {
    door::loadDropFile(
        t.door, door::DropFileLocation{directory, std::nullopt},
        [](std::string_view) { return std::int16_t{1}; }, [](const door::DoorSession&) {});
  } catch (const testing::ProgramExit& exit) {
    if (exit.status != 0 && exit.message.empty()) fuzz::violated("a failure without a message");
    return 0;
  }
  return 0;
}
