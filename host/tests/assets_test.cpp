/*
 * Tests the embedded web assets: how request paths map to asset keys, that the table compiled into
 * the binary matches the web folder on disk, that damaged compressed bytes give an error, and how
 * content types are picked. resolve_asset takes an existence check, so the first test runs against
 * a small set of keys instead of the real table.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <set>

#include "test_support.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(Assets, RequestPathsFindTheirAsset) {
  // std::less<> lets count take the std::string_view key directly, with no temporary string.
  const std::set<std::string, std::less<>> table = {"index.html",      "app.html", "vendor/zel.js",
                                                    "docs/index.html", "a b/ä.js", "100%.txt"};
  const auto exists = [&](std::string_view key) { return table.count(key) > 0; };
  // The pairs show the rules: empty, "/" and "//" give index.html; a trailing slash is dropped; a
  // name with no extension tries ".html" ("/app" to app.html) and then "/index.html" ("/docs" to
  // docs/index.html); percent escapes are decoded ("%20" to a space, "%25" to "%"); anything not
  // found falls back to index.html.
  const std::pair<std::string, std::string> cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"//", "index.html"},
      {"/app", "app.html"},
      {"/app.html", "app.html"},
      {"/app/", "app.html"},
      {"/vendor/zel.js", "vendor/zel.js"},
      {"/vendor/zel.js/", "vendor/zel.js"},
      {"/docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"/missing.js", "index.html"},
      {"/App.html", "index.html"},  // lookups are case-sensitive
      {"/a%20b/%C3%A4.js", "a b/ä.js"},
      {"/100%25.txt", "100%.txt"},
      {"/100%.txt", "100%.txt"},  // a stray "%" stays as typed
      {"/%zz", "index.html"},
  };
  for (const auto& [request, key] : cases) {
    EXPECT_EQ(resolve_asset(request, exists), key) << request;
  }
  // With only app.html present there is no index.html to fall back on, so an unknown path resolves
  // to nothing.
  const auto no_landing_page = [](std::string_view key) { return key == "app.html"; };
  EXPECT_EQ(resolve_asset("/missing", no_landing_page), std::nullopt);
}

// The table compiled into this binary holds exactly the web folder, byte for byte.
TEST(Assets, EmbeddedTableExpandsToTheWebFolder) {
  // ZEL_WEB_DIR comes from the build and names the folder the table was made from.
  const fs::path web_dir = ZEL_WEB_DIR;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(web_dir)) {
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(web_dir).string());
  }
  ASSERT_TRUE(files.count("app.html"));
  ASSERT_TRUE(files.count("index.html"));

  const auto table = embedded_assets();
  std::set<std::string> keys;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Asset& asset = table[i];
    // Each key must be strictly greater than the one before it, so the table is in order with no
    // duplicates.
    if (i > 0) {
      EXPECT_LT(table[i - 1].key, asset.key) << "the table is sorted and unique";
    }
    keys.insert(std::string(asset.key));
    // find_asset must return the address of the entry in the table itself, not a copy.
    EXPECT_EQ(find_asset(asset.key), &asset);
    const auto expanded = expand_asset(asset);
    ASSERT_TRUE(expanded.ok()) << asset.key << ": " << expanded.error();
    // Expanded bytes are compared with the file on disk, so a stale build fails here.
    EXPECT_TRUE(expanded.value() == testing::ReadFile(web_dir / std::string(asset.key)))
        << asset.key << " differs (was " << web_dir << " rebuilt after the host?)";
  }
  // Equal sets mean no file on disk lacks an entry and no entry lacks a file.
  EXPECT_EQ(keys, files);
  EXPECT_EQ(find_asset("missing.js"), nullptr);
  // Table keys carry no leading slash, and find_asset matches keys exactly, unlike resolve_asset.
  EXPECT_EQ(find_asset("/app.html"), nullptr);
}

TEST(Assets, CorruptCompressedBytesAreAnError) {
  static const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12};
  const auto expanded = expand_asset(Asset{"broken.js", garbage});
  ASSERT_FALSE(expanded.ok());
  // The error text names the asset key.
  EXPECT_EQ(expanded.error(), "cannot expand asset broken.js: corrupt data");
}

// The content head is looked at before the extension, and extension matching ignores case
// ("styles.CSS"). Names without an extension, ending in a dot, or with a dot only in a folder name
// give application/octet-stream. The `s` literals keep their embedded zero bytes, which a plain
// literal would cut off when turned into std::string.
TEST(ContentType, FromContentFirstThenExtension) {
  using namespace std::string_literals;
  const struct {
    std::string path, head, type;
  } cases[] = {
      {"app.html", "<!doctype html>", "text/html"},
      {"vendor/zel.js", "export", "text/javascript"},
      {"vendor/pdf.min.mjs", "", "text/javascript"},
      {"manifest.json", "{", "application/json"},
      {"icons/zel-192.png", "\x89PNG\r\n\x1a\n", "image/png"},
      {"styles.CSS", "", "text/css"},
      {"logo.svg", "<svg", "image/svg+xml"},
      {"notes.txt", "hello", "text/plain"},
      {"clip.mkv", "", "video/x-matroska"},
      {"song.m4a", "", "audio/mp4"},
      {"Makefile", "all:", "application/octet-stream"},
      {"trailing.", "", "application/octet-stream"},
      {"dir.d/noext", "", "application/octet-stream"},
      // Recognisable content wins over a wrong or missing extension.
      {"photo.txt", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"download", "GIF89a", "image/gif"},
      {"a.bin", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"a.bin", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wav"},
      {"a.bin",
       "\0\0\0\x20"
       "ftypisom"s,
       "video/mp4"},
      {"a.bin",
       "\0\0\0\x18"
       "ftypheic"s,
       "image/heic"},
      {"a.bin", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"a.bin", "OggS\0"s, "audio/ogg"},
      {"a.bin", "ID3\x04", "audio/mpeg"},
      {"a.bin", "fLaC", "audio/flac"},
      {"scan.png", "%PDF-1.7", "application/pdf"},
      {"a.bin", "PK\x03\x04", "application/zip"},
      {"ZEL-Setup.exe", "MZ\x90\0"s, "application/vnd.microsoft.portable-executable"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.path, c.head), c.type) << c.path;
}

}  // namespace
}  // namespace zel
