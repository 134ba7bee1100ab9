#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The platform's folders each do one job and lean one way: a circle of includes between
// two of them, or a namespace that is not its folder's, is a fault that builds cleanly.

namespace {

namespace fs = std::filesystem;

const fs::path kPlatform = fs::path(GAX_SOURCE_DIR) / "src" / "platform";
const std::string kRootFolder = ".";

struct SourceFile {
  fs::path path;
  std::string folder;  // below platform/, or "." for the device interfaces at the root
  std::string text;
};

std::vector<SourceFile> platformSources() {
  std::vector<SourceFile> sources;
  for (const auto& entry : fs::recursive_directory_iterator(kPlatform)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    const fs::path relative = entry.path().lexically_relative(kPlatform);
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string folder =
        relative.has_parent_path() ? relative.begin()->string() : kRootFolder;
    sources.push_back({relative, folder, text.str()});
  }
  return sources;
}

// The project headers a file includes, as paths below src/.
std::vector<std::string> includesOf(const std::string& text) {
  static const std::regex kInclude(R"re(#include "([^"]+)")re");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kInclude);
       it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

std::string folderOfInclude(const std::string& include) {
  const fs::path path = fs::path(include).lexically_relative("platform");
  return path.has_parent_path() ? path.begin()->string() : kRootFolder;
}

// Which folders each folder may use, as the folders' READMEs say.
const std::map<std::string, std::set<std::string>> kMayUse{
    {".", {}},  // the device interfaces include no folder
    {"files", {}},
    {"line", {"posix", "text", "uart"}},
    {"nodes", {"files", "posix", "wait"}},
    {"posix", {}},
    {"terminal", {"posix", "text", "wait"}},
    {"text", {}},
    {"uart", {"wait"}},
    {"wait", {}},
};

TEST(PlatformLayout, FoldersIncludeEachOtherOneWayOnly) {
  std::map<std::string, std::set<std::string>> uses;
  for (const SourceFile& file : platformSources()) {
    for (const std::string& include : includesOf(file.text)) {
      EXPECT_TRUE(include.starts_with("platform/"))
          << file.path << " reaches above the platform: " << include;
      const std::string target = folderOfInclude(include);
      // The root holds the interfaces that every folder implements or asks for.
      if (target != file.folder && target != kRootFolder) uses[file.folder].insert(target);
    }
  }
  for (const auto& [folder, targets] : uses) {
    ASSERT_TRUE(kMayUse.contains(folder)) << folder << "/ is new: say what it may use";
    for (const std::string& target : targets) {
      EXPECT_TRUE(kMayUse.at(folder).contains(target)) << folder << "/ includes " << target << "/";
    }
  }
  // A depth-first walk from each folder: reaching itself again is a circle.
  std::function<bool(const std::string&, const std::string&, std::set<std::string>&)> reaches =
      [&](const std::string& from, const std::string& goal, std::set<std::string>& seen) {
        for (const std::string& next : uses[from]) {
          if (next == goal) return true;
          if (seen.insert(next).second && reaches(next, goal, seen)) return true;
        }
        return false;
      };
  for (const auto& [folder, targets] : uses) {
    std::set<std::string> seen;
    EXPECT_FALSE(reaches(folder, folder, seen)) << folder << "/ is in a circle of includes";
  }
}

TEST(PlatformLayout, NamespacesAreTheFolders) {
  static const std::regex kNamespace(R"(namespace (gax::platform[a-z_:]*) \{)");
  for (const SourceFile& file : platformSources()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(file.text, match, kNamespace)) << file.path;
    const std::string expected =
        file.folder == kRootFolder ? "gax::platform" : "gax::platform::" + file.folder;
    EXPECT_EQ(match[1], expected) << file.path;
  }
}

}  // namespace
