/*
 * Turns an optional HTTP Range header and a file size into the status, offset, length and
 * Content-Range text of one answer. answer_range trims and parses the header through ParseRange,
 * which accepts only a single range after a case-insensitive "bytes=" and reads each bound with
 * ParseNumber. Whatever ParseRange rejects falls back to the whole file with status 200. A parsed
 * range is then checked against the file size, clamped to the end of the file and finally cut to
 * max_chunk.
 */
#include "byte_range.h"

#include <cctype>
#include <limits>

namespace zel {
namespace {

// Only spaces and tabs are trimmed, so "bytes= 0-99 " parses while other whitespace makes the
// header unparsable.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A run of decimal digits that fits 64 bits.
std::optional<std::uint64_t> ParseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The overflow test runs before multiplying: 18446744073709551615 still parses, but any longer
    // run of digits returns nullopt.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One "first-last", "first-" or "-suffix" range; `first` unset for a suffix range.
struct RangeSpec {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;  // for a suffix range: its length
};

std::optional<RangeSpec> ParseRange(std::string_view header) {
  header = Trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return std::nullopt;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    // Compared case-insensitively, so "Bytes=" and "BYTES=" are accepted too.
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return std::nullopt;
  }
  const std::string_view ranges = Trim(header.substr(kUnit.size()));
  // Any comma counts as several ranges and yields nullopt, which answer_range turns into the whole
  // file.
  if (ranges.find(',') != std::string_view::npos) return std::nullopt;  // multi-range
  const std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view left = Trim(ranges.substr(0, dash));
  const std::string_view right = Trim(ranges.substr(dash + 1));
  RangeSpec range;
  // "-500" is a suffix range: the number is kept in `last` as a length, and `first` stays unset.
  if (left.empty()) {
    range.last = ParseNumber(right);
    if (!range.last) return std::nullopt;
    return range;
  }
  range.first = ParseNumber(left);
  if (!range.first) return std::nullopt;
  if (!right.empty()) {
    range.last = ParseNumber(right);
    // A reversed range such as "bytes=9-3" is rejected, and the whole file is sent.
    if (!range.last || *range.last < *range.first) return std::nullopt;
  }
  return range;
}

}  // namespace

RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t file_size,
                         std::uint64_t max_chunk) {
  const RangeAnswer whole{200, 0, file_size, ""};
  if (!header) return whole;
  const auto range = ParseRange(*header);
  if (!range) return whole;

  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  if (!range->first) {
    // The last n bytes; an empty suffix or an empty file cannot be satisfied.
    const std::uint64_t n = *range->last;
    if (n == 0 || file_size == 0) return {416, 0, 0, "bytes */" + std::to_string(file_size)};
    // A suffix longer than the file selects all of it: "-500" on a 300-byte file gives bytes
    // 0-299.
    first = n >= file_size ? 0 : file_size - n;
    last = file_size - 1;
  } else {
    if (*range->first >= file_size) return {416, 0, 0, "bytes */" + std::to_string(file_size)};
    first = *range->first;
    // An end beyond the file, or no end at all, is clamped: "bytes=100-999" on a 500-byte file
    // gives 100-499.
    last = range->last && *range->last < file_size ? *range->last : file_size - 1;
  }
  // Compared as last - first so the test itself cannot overflow: with first 0, last 999 and
  // max_chunk 256, last becomes 255 and the length is 256.
  if (max_chunk > 0 && last - first >= max_chunk) last = first + max_chunk - 1;
  return {206, first, last - first + 1,
          "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
              std::to_string(file_size)};
}

}  // namespace zel
