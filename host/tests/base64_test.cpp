/*
 * Tests the base64 codec: standard alphabet with padding, round trips at every length, the exact
 * error texts, and the streaming decoder that passes decoded bytes to a sink in pieces and stops
 * when the sink says so.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace zel {
namespace {

// The vectors cover empty input and each padding length: no "=", one "=", and two.
TEST(Base64, KnownVectorsRoundTrip) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text);
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes) << text;
  }
}

TEST(Base64, EveryByteAndLengthRoundTrips) {
  std::mt19937 rng(7);
  // Sizes 0 to 299 cover each remainder modulo 3; at size 256 the random bytes are replaced by
  // every byte value 0 to 255 exactly once.
  for (std::size_t size = 0; size < 300; ++size) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    if (size == 256) {
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i);
    }
    const auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded.ok()) << size;
    ASSERT_EQ(decoded.value(), bytes) << size;
  }
}

// Errors name the byte value and its index, e.g. a space at index 4 is "Invalid symbol 32, offset
// 4.". Line breaks and whitespace are refused, and "=" is allowed only at the end. "Zh==" differs
// from "Zg==" only in bits that padding discards, so it is refused as a non-canonical last symbol.
TEST(Base64, RejectsWithExactTexts) {
  const std::string line(76, 'A');
  const std::pair<std::string, std::string> cases[] = {
      {line + "\n" + line, "Invalid symbol 10, offset 76."},
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v\r\n", "Invalid symbol 13, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},  // URL-safe alphabet is not accepted
      {"\xC3\xA4==", "Invalid symbol 195, offset 0."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z===", "Invalid input length: 1"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vYmFyZh==", "Invalid last symbol 104, offset 9."},
  };
  for (const auto& [text, error] : cases) {
    const auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

TEST(Base64, StreamedDecodingMatchesWholeDecoding) {
  std::string bytes(10'000, '\0');
  std::mt19937 rng(3);
  for (auto& b : bytes) b = static_cast<char>(rng());
  const std::string good = encode_base64(bytes);
  std::string bad = good;
  // The damaged character sits far inside the text, so most piece sizes report it only after many
  // earlier pieces.
  bad[9'000] = '#';
  // Piece sizes below one 3-byte group, around it, and larger than the whole output are all tried.
  for (const std::size_t piece : {1, 2, 3, 4, 7, 4096, 1 << 20}) {
    std::string out;
    auto error = decode_base64_stream(
        good,
        [&](std::string_view p) {
          // A piece never exceeds max(piece, 3), so requests of 1 or 2 bytes still get whole
          // 3-byte groups.
          EXPECT_LE(p.size(), std::max<std::size_t>(piece, 3));
          out.append(p);
          return true;
        },
        piece);
    EXPECT_FALSE(error) << piece;
    EXPECT_EQ(out, bytes) << piece;

    error = decode_base64_stream(
        bad, [](std::string_view) { return true; }, piece);
    ASSERT_TRUE(error) << piece;
    // The offset counts from the start of the whole text, whatever the piece size.
    EXPECT_EQ(error->text, "Invalid symbol 35, offset 9000.");
  }
  // The sink answers true on its first call (1 < 2) and false on its second (2 < 2), so decoding
  // stops after two pieces and still reports no error.
  int calls = 0;
  EXPECT_FALSE(decode_base64_stream(
      good, [&](std::string_view) { return ++calls < 2; }, 300));
  EXPECT_EQ(calls, 2) << "a sink answering false stops the decoding";
}

}  // namespace
}  // namespace zel
