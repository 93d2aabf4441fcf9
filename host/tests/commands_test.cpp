/*
 * Tests run_command, which looks up a command by name and runs it with JSON arguments against a
 * CommandContext holding the opened file and a function that finds the downloads folder. Tests
 * that save use a fresh temporary folder through TempDir, so nothing is written outside it.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "test_support.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ReadFile;
using testing::TempDir;

TEST(Commands, OpenedFileAnswersTheSameValueEveryTime) {
  // opened_file answers the path given at launch, or JSON null when there was none; both an empty
  // object and null are accepted as arguments.
  OpenedFile some(std::string("docs/quote.pdf"));
  OpenedFile none(std::nullopt);
  const CommandContext with{some, {}};
  const CommandContext without{none, {}};
  // Two rounds check that asking again gives the same answer.
  for (int call = 0; call < 2; ++call) {
    const auto answer = run_command("opened_file", json::object(), with);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), json("docs/quote.pdf"));
    const auto empty = run_command("opened_file", nullptr, without);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().is_null());
  }
}

TEST(Commands, RefusesUnknownCommandsAndBadArguments) {
  OpenedFile none(std::nullopt);
  TempDir downloads;
  const CommandContext ctx{none, [&] { return std::optional(downloads.path()); }};
  // Command names and argument keys are case-sensitive, null arguments count as missing, and a
  // value that is not text is refused; with no arguments the error names `name`, so it is checked
  // before `dataB64`.
  const struct {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"delete_file", json::object(), "unknown command `delete_file`"},
      {"Save_File", {{"name", "a"}, {"dataB64", ""}}, "unknown command `Save_File`"},
      {"save_file", json::object(), "missing or non-text argument `name` for command `save_file`"},
      {"save_file", nullptr, "missing or non-text argument `name` for command `save_file`"},
      {"save_file",
       {{"name", 5}, {"dataB64", ""}},
       "missing or non-text argument `name` for command `save_file`"},
      {"save_file",
       {{"name", "a"}, {"datab64", ""}},
       "missing or non-text argument `dataB64` for command `save_file`"},
      {"overwrite_file",
       {{"dataB64", ""}},
       "missing or non-text argument `path` for command `overwrite_file`"},
      {"overwrite_file",
       {{"path", "/tmp/x"}, {"dataB64", json::array()}},
       "missing or non-text argument `dataB64` for command `overwrite_file`"},
  };
  for (const auto& c : cases) {
    const auto answer = run_command(c.command, c.args, ctx);
    ASSERT_FALSE(answer.ok()) << c.error;
    EXPECT_EQ(answer.error(), c.error);
  }
  // No refused command may leave a file behind.
  EXPECT_TRUE(fs::is_empty(downloads.path()));
}

TEST(Commands, SaveAndOverwriteThroughJson) {
  OpenedFile none(std::nullopt);
  TempDir downloads;
  int lookups = 0;
  // The counter records each call to the folder lookup.
  const CommandContext ctx{none, [&] {
                             ++lookups;
                             return std::optional(downloads.path());
                           }};
  const auto saved =
      run_command("save_file", {{"name", "a.txt"}, {"dataB64", encode_base64("one")}}, ctx);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), json((downloads / "a.txt").string()));
  const auto again =
      run_command("save_file", {{"name", "a.txt"}, {"dataB64", encode_base64("two")}}, ctx);
  ASSERT_TRUE(again.ok()) << again.error();
  // Saving the same name again does not replace the file; " (1)" is put before the extension.
  EXPECT_EQ(again.value(), json((downloads / "a (1).txt").string()));
  EXPECT_EQ(lookups, 2) << "the downloads folder is looked up on every save";

  const auto overwritten = run_command(
      "overwrite_file",
      {{"path", (downloads / "a.txt").string()}, {"dataB64", encode_base64("three")}}, ctx);
  ASSERT_TRUE(overwritten.ok()) << overwritten.error();
  // overwrite_file answers null and replaces the contents of the file at the given path.
  EXPECT_TRUE(overwritten.value().is_null());
  EXPECT_EQ(ReadFile(downloads / "a.txt"), "three");

  // A lookup that finds no downloads folder makes save_file fail with "unknown path".
  const CommandContext no_downloads{none, [] { return std::optional<fs::path>(); }};
  const auto refused = run_command("save_file", {{"name", "a"}, {"dataB64", ""}}, no_downloads);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unknown path");
}

}  // namespace
}  // namespace zel
