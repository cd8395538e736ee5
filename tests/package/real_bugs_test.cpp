// The real, fixed lock bugs of real_bugs/ (README.md there names each thread): each buggy
// package gets a finding of its kind, and its fixed shape none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "checked_package.h"

namespace varnel::package {
namespace {

namespace fs = std::filesystem;

// The finding kind a folder of real_bugs/ holds bugs of.
std::string kindOfFolder(const std::string& folder) {
  return folder == "defer-lock" ? "deferred-lock" : folder;
}

std::vector<fs::path> bugFolders() {
  std::vector<fs::path> folders;
  for (const auto& kind : fs::directory_iterator(VARNEL_REAL_BUGS)) {
    if (!kind.is_directory()) continue;
    for (const auto& bug : fs::directory_iterator(kind.path()))
      if (bug.is_directory()) folders.push_back(bug.path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

size_t ofKind(const std::set<FoundAt>& found, const std::string& kind) {
  return std::count_if(found.begin(), found.end(),
                       [&](const FoundAt& at) { return std::get<2>(at) == kind; });
}

TEST(RealBugs, EachBugIsFoundAndItsFixIsClean) {
  const std::vector<fs::path> folders = bugFolders();
  ASSERT_GE(folders.size(), 16u);
  for (const fs::path& folder : folders) {
    const std::string kind = kindOfFolder(folder.parent_path().filename().string());
    std::vector<SourceFile> files = readFolder(folder.string());
    ASSERT_FALSE(files.empty()) << folder;
    EXPECT_GE(ofKind(CheckedPackage(files).found(), kind), 1u) << folder << ": no " << kind;

    const fs::path fixed = folder / "fixed.go.txt";
    if (!fs::exists(fixed) || files.size() != 1) continue;
    std::ifstream in(fixed, std::ios::binary);
    files.front().text.assign(std::istreambuf_iterator<char>(in), {});
    const std::set<FoundAt> afterFix = CheckedPackage(files).found();
    EXPECT_EQ(ofKind(afterFix, kind), 0u) << folder << ": the fix still has a " << kind;
  }
}

}  // namespace
}  // namespace varnel::package
