/*
 * Tests the file-writing helpers against real temporary folders. Names are split into stem and
 * extension, base64 data is decoded, and bytes are written either under a new free name in a
 * folder or over an existing path. Besides each answer, most tests compare the folder's full
 * listing through Names, so any stray or temporary file fails them. Cases that must change the
 * process itself, such as dropping to an ordinary user or lowering the file size limit, run
 * through RunInChild so the test runner keeps its own rights and limits.
 */
#include "core/file_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/base64.h"
#include "test_support.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using testing::Names;
using testing::ReadFile;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteFile;

// The extension starts at the last dot unless that dot is the first character, so ".bashrc" has
// none. An empty name, "." and ".." all get the stem "file", while "..." splits at its last dot
// into ".." and ".".
TEST(FileNames, SplitStemAndExtension) {
  const struct {
    std::string name, stem, ext;
  } cases[] = {
      {"report.pdf", "report", ".pdf"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {".bashrc", ".bashrc", ""},
      {"notes.", "notes", "."},
      {"README", "README", ""},
      {"", "file", ""},
      {".", "file", ""},
      {"..", "file", ""},
      {"...", "..", "."},
      {"a b.c d", "a b", ".c d"},
  };
  for (const auto& c : cases) {
    const StemExt parts = split_stem_ext(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.ext, c.ext) << c.name;
  }
}

TEST(SaveFile, PicksTheFirstFreeSafeName) {
  const struct {
    std::string name;
    std::vector<std::string> taken_files, taken_folders;
    std::string written;
  } cases[] = {
      {"report.pdf", {"report.pdf", "report (1).pdf"}, {}, "report (2).pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, {}, "archive.tar (1).gz"},
      {".bashrc", {".bashrc"}, {}, ".bashrc (1)"},
      {"notes.", {"notes."}, {}, "notes (1)."},
      {"README", {"README"}, {}, "README (1)"},
      {"data.csv", {}, {"data.csv"}, "data (1).csv"},
      {"a/b:c?.txt", {}, {}, "a_b_c_.txt"},
      {"\\/:*?\"<>|", {}, {}, "_________"},
      {"Ärger 文件 .txt ", {}, {}, "Ärger 文件 .txt "},
      {"", {}, {}, "file (1)"},
      {"", {"file (1)"}, {}, "file (2)"},
      {".", {}, {}, "file (1)"},
      {"..", {}, {}, "file (1)"},
      {"../escape.txt", {}, {}, ".._escape.txt"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, so names taken by one case cannot affect the next.
    TempDir downloads;
    for (const auto& f : c.taken_files) WriteFile(downloads / f, "old");
    for (const auto& d : c.taken_folders) fs::create_directory(downloads / d);
    // The listing before the call plus the expected name must equal the listing after it, so
    // exactly one file is added.
    auto before = Names(downloads.path());

    const auto answer = save_file(downloads.path(), c.name, encode_base64("new bytes"));
    ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
    EXPECT_EQ(answer.value(), (downloads / c.written).string()) << c.name;
    EXPECT_EQ(ReadFile(downloads / c.written), "new bytes") << c.name;
    before.insert(c.written);
    EXPECT_EQ(Names(downloads.path()), before) << c.name << ": exactly one new file";
    for (const auto& f : c.taken_files) EXPECT_EQ(ReadFile(downloads / f), "old");
  }
}

// Empty base64 input is accepted and gives a zero-byte file rather than an error.
TEST(SaveFile, EmptyDataWritesAnEmptyFile) {
  TempDir downloads;
  const auto answer = save_file(downloads.path(), "empty.bin", "");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(fs::file_size(answer.value()), 0u);
}

TEST(SaveFile, RefusalsWriteNothing) {
  TempDir downloads;
  WriteFile(downloads / "a-file", "x");
  // Two 76-character lines joined by a newline: the newline is rejected, reported as symbol 10 at
  // offset 76, so line-wrapped base64 is refused.
  const std::string bad = std::string(76, 'A') + "\n" + std::string(76, 'A');
  const struct {
    std::optional<fs::path> folder;
    std::string data, error;
  } cases[] = {
      {downloads.path(), bad, "Invalid symbol 10, offset 76."},
      {downloads.path(), "QQ", "Invalid padding"},
      {std::nullopt, encode_base64("x"), "unknown path"},
      {downloads / "missing", encode_base64("x"), "unknown path"},
      {downloads / "a-file", encode_base64("x"), "unknown path"},
      // The data is judged before the folder.
      {std::nullopt, "QQ", "Invalid padding"},
  };
  // After every refusal, whether from bad data, no folder, a missing folder or a plain file given
  // as folder, the listing must still be just "a-file".
  for (const auto& c : cases) {
    const auto answer = save_file(c.folder, "out.txt", c.data);
    ASSERT_FALSE(answer.ok()) << c.error;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(Names(downloads.path()), std::set<std::string>{"a-file"});
  }
}

// A name that looks free when checked but exists when created (here: a link to nowhere, which
// no metadata check reports but an exclusive create refuses) is skipped, never written through.
TEST(SaveFile, NameTakenAfterTheCheckIsSkipped) {
  // The link's target elsewhere.pdf is never created, so the answer must move on to "report
  // (1).pdf" and elsewhere.pdf must still not exist afterwards.
  TempDir downloads;
  fs::create_symlink(downloads / "elsewhere.pdf", downloads / "report.pdf");
  const auto answer = save_file(downloads.path(), "report.pdf", encode_base64("pdf"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), (downloads / "report (1).pdf").string());
  EXPECT_FALSE(fs::exists(downloads / "elsewhere.pdf"));
  EXPECT_EQ(ReadFile(downloads / "report (1).pdf"), "pdf");
}

// A shorter write must keep the 0640 mode. A write through the symlink must change notes.txt while
// link.txt stays a link, and a path that does not exist yet is created. The final listing catches
// any temporary file left beside a target.
TEST(OverwriteFile, ReplacesContentKeepingModeAndLinks) {
  TempDir dir;
  WriteFile(dir / "notes.txt", "old content that is longer");
  fs::permissions(dir / "notes.txt", fs::perms(0640));
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");

  ASSERT_TRUE(overwrite_file((dir / "notes.txt").string(), encode_base64("new")).ok());
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "new");
  EXPECT_EQ(fs::status(dir / "notes.txt").permissions(), fs::perms(0640));

  ASSERT_TRUE(overwrite_file((dir / "link.txt").string(), encode_base64("via link")).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "via link");

  ASSERT_TRUE(overwrite_file((dir / "fresh.txt").string(), encode_base64("created")).ok());
  EXPECT_EQ(ReadFile(dir / "fresh.txt"), "created");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"fresh.txt", "link.txt", "notes.txt"}))
      << "no temporary files left";
}

// Decoding errors, a missing parent folder, a directory path and an empty path each fail with the
// message shown, and after each one keep.txt must still read "old" with no other name in the
// folder.
TEST(OverwriteFile, FailuresKeepTheOldContent) {
  TempDir dir;
  WriteFile(dir / "keep.txt", "old");
  const struct {
    std::string path, data, error;
  } cases[] = {
      {(dir / "keep.txt").string(), "QQ", "Invalid padding"},
      {(dir / "keep.txt").string(), "Zm9v\n", "Invalid symbol 10, offset 4."},
      {(dir / "no-folder" / "x.txt").string(), encode_base64("x"),
       "No such file or directory (os error 2)"},
      {dir.path().string(), encode_base64("x"), "Is a directory (os error 21)"},
      {"", encode_base64("x"), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto answer = overwrite_file(c.path, c.data);
    ASSERT_FALSE(answer.ok()) << c.path;
    EXPECT_EQ(answer.error(), c.error) << c.path;
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "old");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"keep.txt"});
  }
}

// The folder is writable, so only an explicit check stops a rename from replacing the file.
TEST(OverwriteFile, ReadOnlyFileIsRefusedAndUnchanged) {
  TempDir dir;
  // The folder is made fully writable so the refusal can only come from the file's own 0444 mode.
  fs::permissions(dir.path(), fs::perms::all);
  WriteFile(dir / "locked.txt", "old");
  fs::permissions(dir / "locked.txt", fs::perms(0444));
  const std::string path = (dir / "locked.txt").string();
  // Permission bits do not bind the superuser, so check as an ordinary user.
  const std::string error = RunInChild([&] {
    // As root, the group is dropped before the user, since after setuid the process could no
    // longer change its group. If either call fails, the child answers an empty string, which
    // fails the expectation below.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string();
    const auto answer = overwrite_file(path, encode_base64("new"));
    return answer.ok() ? std::string("ok") : answer.error();
  });
  EXPECT_EQ(error, "Permission denied (os error 13)");
  EXPECT_EQ(ReadFile(dir / "locked.txt"), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"locked.txt"});
}

// A write that fails part-way (here: the file size limit) leaves no partial file behind.
TEST(FileCommands, FailedWritesLeaveNoPartialFile) {
  TempDir dir;
  WriteFile(dir / "keep.txt", "old");
  const std::string big = encode_base64(std::string(100'000, 'x'));
  const std::string answers = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Ignoring SIGXFSZ makes an oversized write fail with an error instead of killing the child.
    // The 10,000-byte limit is far below the 100,000 decoded bytes, so both calls fail part-way.
    const rlimit limit{10'000, 10'000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto saved = save_file(dir.path(), "big.bin", big);
    const auto overwritten = overwrite_file((dir / "keep.txt").string(), big);
    return (saved.ok() ? "ok" : saved.error()) + "|" +
           (overwritten.ok() ? "ok" : overwritten.error());
  });
  // Both calls report the same error, keep.txt keeps "old", and no partial big.bin or temporary
  // name remains.
  EXPECT_EQ(answers, "File too large (os error 27)|File too large (os error 27)");
  EXPECT_EQ(ReadFile(dir / "keep.txt"), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace zel
