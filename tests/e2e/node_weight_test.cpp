// What a node waiting at the menu carries: each shared object costs every node its own
// dirty pages, so a node that plays no league game maps the C library and nothing else
// (libsodium is loaded by the first signature, and no maths library is linked at all).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e/game_robot_support.h"
#include "e2e/gax_run_support.h"

namespace gax::e2e {
namespace {

// The shared objects in a process's map, by file name.
std::set<std::string> sharedObjectsOf(int pid) {
  std::set<std::string> objects;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string name = std::filesystem::path(line.substr(slash)).filename().string();
    if (name.find(".so") != std::string::npos) objects.insert(name);
  }
  return objects;
}

bool isTheCLibrary(const std::string& name) {
  return name.starts_with("libc.so") || name.starts_with("ld-linux");
}

TEST(NodeWeight, AtTheMenuANodeMapsTheCLibraryAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build maps its runtimes and the C++ library";
#endif
  GaxRun run;
  run.addFile("node1/DORINFO1.DEF", dropFileFixture("enigma/DORINFO1.DEF"));
  ASSERT_TRUE(
      run.start({"-STDIO", "-QBBS", (run.directory() / "node1").string()}, CallerLine::Stdio));
  ASSERT_TRUE(run.waitUntil([&] { return menuPromptShown(run.caller()); }, "the menu"));

  const std::set<std::string> objects = sharedObjectsOf(run.pid());
  ASSERT_FALSE(objects.empty()) << "no map of process " << run.pid();
  for (const std::string& name : objects) {
    EXPECT_TRUE(isTheCLibrary(name)) << name << " is mapped by a node at the menu";
  }
}

}  // namespace
}  // namespace gax::e2e
