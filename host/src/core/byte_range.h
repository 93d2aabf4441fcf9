// Answers to HTTP requests for a file, with or without a single byte range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

struct RangeAnswer {
  int status;                 // 200, 206 or 416
  std::uint64_t offset = 0;   // first byte to send
  std::uint64_t length = 0;   // bytes to send
  std::string content_range;  // "bytes a-b/size" (206), "bytes */size" (416), else empty
};

// `range` is the Range header when present. Unparsable or multi-range headers are
// answered with the whole file; `max_chunk` caps one 206 answer (0 = no cap).
RangeAnswer answer_range(std::optional<std::string_view> range, std::uint64_t file_size,
                         std::uint64_t max_chunk = 0);

}  // namespace zel
