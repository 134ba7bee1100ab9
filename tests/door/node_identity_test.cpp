#include "door/node_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "door/drop_file.h"
#include "doubles/test_door.h"

namespace gax {
namespace {

namespace fs = std::filesystem;

const fs::path kDropFixtures = fs::path(GAX_TEST_FIXTURES) / "dropfiles";

// What the loader makes of each board's drop file: the node number where the format
// carries one, otherwise the drop file's own canonical path.
TEST(NodeIdentity, FromEachDropFileFormat) {
  struct Case {
    const char* fixture;
    void (*option)(door::DoorSession&);
    const char* fileName;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {
      {"door32-stdio", [](door::DoorSession& s) { s.door32Option = true; }, "door32.sys", 3},
      {"doorsys-52", [](door::DoorSession& s) { s.doorSysOption = true; }, "DOOR.SYS", 2},
      {"wwiv5", [](door::DoorSession& s) { s.wwivOption = true; }, "chain.txt", std::nullopt},
      {"enigma", [](door::DoorSession& s) { s.qbbsOption = true; }, "DORINFO1.DEF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    testing::TestDoor t;
    c.option(t.door.session);
    t.door.session.stdioOption = true;
    // Reached through "..": the same node as by the plain path.
    const fs::path roundabout = kDropFixtures / c.fixture / ".." / c.fixture;
    door::loadDropFile(
        t.door, {roundabout, std::nullopt}, [](std::string_view) { return std::int16_t{1}; },
        [](const door::DoorSession&) {});
    std::optional<door::NodeIdentity> node = door::nodeIdentity(t.door.session);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->number, c.number);
    EXPECT_EQ(node->dropFile, fs::canonical(kDropFixtures / c.fixture / c.fileName));
  }
}

TEST(NodeIdentity, NamesAndFilesPerNode) {
  const door::NodeIdentity numbered{3, "/srv/bbs/node3/DOOR32.SYS"};
  EXPECT_EQ(numbered.describe(), "node 3");
  EXPECT_EQ(numbered.fileName("gaxnode", ".lck"), "gaxnode3.lck");

  const door::NodeIdentity first{std::nullopt, "/srv/bbs/node1/DORINFO1.DEF"};
  const door::NodeIdentity second{std::nullopt, "/srv/bbs/node2/DORINFO1.DEF"};
  const door::NodeIdentity shared{std::nullopt, "/srv/bbs/node1/DORINFO2.DEF"};
  EXPECT_EQ(first.describe(), "the node of /srv/bbs/node1/DORINFO1.DEF");
  // FNV-1a of the path (worked out apart from the program): the same name in every
  // run and every build, and another for every other node.
  EXPECT_EQ(first.fileName("gaxnode", ".lck"), "gaxnode-902375e57292a71b.lck");
  EXPECT_NE(first.fileName("gaxnode", ".lck"), second.fileName("gaxnode", ".lck"));
  EXPECT_NE(first.fileName("gaxnode", ".lck"), shared.fileName("gaxnode", ".lck"));
}

TEST(NodeIdentity, LocalSessionWithoutADropFileIsNoNode) {
  testing::TestDoor t;
  door::loadDropFile(
      t.door, {}, [](std::string_view) { return std::int16_t{1}; },
      [](const door::DoorSession&) {});
  EXPECT_FALSE(door::nodeIdentity(t.door.session).has_value());
}

}  // namespace
}  // namespace gax
