/*
 * Table-driven test of answer_range, which turns an optional Range header, a file size and a chunk
 * limit into a status, an offset, a length and a Content-Range text.
 */
#include "core/byte_range.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(ByteRange, AnswersForEachKindOfHeader) {
  const struct {
    std::optional<std::string> header;
    std::uint64_t size, max_chunk;
    int status;
    std::uint64_t offset, length;
    std::string content_range;
  } cases[] = {
      {std::nullopt, 100, 0, 200, 0, 100, ""},
      {"bytes=0-", 5'000'000, 0, 206, 0, 5'000'000, "bytes 0-4999999/5000000"},
      {"bytes=0-", 5'000'000, 1 << 20, 206, 0, 1 << 20, "bytes 0-1048575/5000000"},
      {"bytes=4999000-", 5'000'000, 1 << 20, 206, 4'999'000, 1000, "bytes 4999000-4999999/5000000"},
      {"bytes=10-19", 100, 0, 206, 10, 10, "bytes 10-19/100"},
      {"bytes=10-19", 100, 4, 206, 10, 4, "bytes 10-13/100"},
      {"bytes=5-5", 100, 0, 206, 5, 1, "bytes 5-5/100"},
      {"bytes=90-500", 100, 0, 206, 90, 10, "bytes 90-99/100"},
      {"bytes=-10", 100, 0, 206, 90, 10, "bytes 90-99/100"},
      {"bytes=-500", 100, 0, 206, 0, 100, "bytes 0-99/100"},
      {"Bytes=1-2 ", 100, 0, 206, 1, 2, "bytes 1-2/100"},
      // Ranges that start at or after the end cannot be served.
      {"bytes=100-", 100, 0, 416, 0, 0, "bytes */100"},
      {"bytes=100-200", 100, 0, 416, 0, 0, "bytes */100"},
      {"bytes=0-", 0, 0, 416, 0, 0, "bytes */0"},
      {"bytes=-0", 100, 0, 416, 0, 0, "bytes */100"},
      // Anything else is answered with the whole file.
      {"bytes=0-1,5-6", 100, 0, 200, 0, 100, ""},
      {"bytes=5-2", 100, 0, 200, 0, 100, ""},
      {"bytes=x-", 100, 0, 200, 0, 100, ""},
      {"bytes=-", 100, 0, 200, 0, 100, ""},
      {"bytes=1+2", 100, 0, 200, 0, 100, ""},
      {"items=0-1", 100, 0, 200, 0, 100, ""},
      {"bytes=99999999999999999999-", 100, 0, 200, 0, 100, ""},
  };
  for (const auto& c : cases) {
    const std::string label = c.header.value_or("(none)");
    // The optional string is turned into an optional view of the case's own string, or stays empty
    // when there is no header.
    const auto answer = answer_range(
        c.header ? std::optional<std::string_view>(*c.header) : std::nullopt, c.size, c.max_chunk);
    EXPECT_EQ(answer.status, c.status) << label;
    EXPECT_EQ(answer.offset, c.offset) << label;
    EXPECT_EQ(answer.length, c.length) << label;
    EXPECT_EQ(answer.content_range, c.content_range) << label;
  }
}

}  // namespace
}  // namespace zel
