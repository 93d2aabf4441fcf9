/*
 * Tests launch_path, which picks the file a viewer was started with from its argument list. Per
 * the cases, only the second argument counts. It is returned exactly as typed, with no
 * normalising, when it names an existing file, folder or link to an existing file, and nothing is
 * returned when it is missing, empty, a dangling link or absent.
 */
#include "core/launch_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Runs from inside a temporary folder so relative paths have something to resolve against.
class LaunchPath : public ::testing::Test {
 protected:
  // good-link resolves to the real PDF, while dangling-link points at docs/gone.pdf, which is
  // never created.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directory("docs");
    WriteFile("docs/a b.pdf", "%PDF-");
    fs::create_symlink("docs/a b.pdf", "good-link");
    fs::create_symlink("docs/gone.pdf", "dangling-link");
  }
  void TearDown() override { fs::current_path(previous_); }

  // TearDown runs before members are destroyed, so the working folder is restored before dir_
  // removes the folder it pointed into.
  TempDir dir_;
  fs::path previous_;
};

TEST_F(LaunchPath, KeepsAnExistingSecondArgumentExactlyAsTyped) {
  const std::string absolute = (dir_ / "docs/a b.pdf").string();
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> kept;
  } cases[] = {
      {{"zel-viewer"}, std::nullopt},
      {{"zel-viewer", "docs/missing.pdf"}, std::nullopt},
      {{"zel-viewer", ""}, std::nullopt},
      {{"zel-viewer", "docs/a b.pdf"}, "docs/a b.pdf"},
      {{"zel-viewer", "./docs/../docs/a b.pdf"}, "./docs/../docs/a b.pdf"},
      {{"zel-viewer", absolute}, absolute},
      {{"zel-viewer", "docs"}, "docs"},
      {{"zel-viewer", "good-link"}, "good-link"},
      {{"zel-viewer", "dangling-link"}, std::nullopt},
      {{"zel-viewer", "docs/missing.pdf", "docs/a b.pdf"}, std::nullopt},
      {{"zel-viewer", "docs/a b.pdf", "docs/missing.pdf"}, "docs/a b.pdf"},
  };
  for (const auto& c : cases) {
    // The message shows the second argument, or "(none)" for the one-argument case.
    EXPECT_EQ(launch_path(c.args), c.kept) << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

}  // namespace
}  // namespace zel
