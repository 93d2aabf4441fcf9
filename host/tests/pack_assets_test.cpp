/*
 * Runs the asset packer, whose path comes from the PACK_ASSETS macro, on a small web tree and
 * reads the generated source back. The test checks that every file, hidden and empty ones
 * included, is packed under its relative path in sorted order. It also checks that a second run
 * over an unchanged tree leaves the output file untouched, while a changed file makes the output
 * differ.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "test_support.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

int Pack(const fs::path& web, const fs::path& out) {
  // Both paths are single-quoted so the shell passes each as one argument.
  const std::string command =
      std::string(PACK_ASSETS) + " '" + web.string() + "' '" + out.string() + "'";
  return std::system(command.c_str());
}

std::vector<std::string> KeysIn(const std::string& generated) {
  std::vector<std::string> keys;
  // Captures the key of each {"key", {kAssetN, size}} entry, in the order the entries appear in
  // the output.
  const std::regex entry(R"re(\{"([^"]*)", \{kAsset\d+, \d+\}\})re");
  for (std::sregex_iterator it(generated.begin(), generated.end(), entry), end; it != end; ++it) {
    keys.push_back((*it)[1]);
  }
  return keys;
}

TEST(PackAssets, PacksEveryFileSortedAndRewritesOnlyOnChange) {
  TempDir dir;
  const fs::path web = dir / "web";
  fs::create_directories(web / "sub" / "deep");
  WriteFile(web / "index.html", "<p>home</p>");
  WriteFile(web / ".hidden", "kept too");
  WriteFile(web / "empty.txt", "");
  WriteFile(web / "sub" / "deep" / "x.js", "x");
  WriteFile(web / "sub.js", "s");
  const fs::path out = dir / "assets.cpp";

  ASSERT_EQ(Pack(web, out), 0);
  const std::string first = ReadFile(out);
  // "sub.js" sorts before "sub/deep/x.js" because "." comes before "/" byte-wise.
  EXPECT_EQ(KeysIn(first), (std::vector<std::string>{".hidden", "empty.txt", "index.html", "sub.js",
                                                     "sub/deep/x.js"}));

  struct stat before, after;
  ::stat(out.c_str(), &before);
  ASSERT_EQ(Pack(web, out), 0);
  ::stat(out.c_str(), &after);
  // The same inode and the same modification time down to nanoseconds show the second run neither
  // rewrote nor replaced the file.
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged tree leaves the output alone";
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

  WriteFile(web / "index.html", "<p>changed</p>");
  ASSERT_EQ(Pack(web, out), 0);
  EXPECT_NE(ReadFile(out), first);
}

}  // namespace
}  // namespace zel
