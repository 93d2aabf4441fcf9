// Strict standard base64 (RFC 4648, padded, no line breaks).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace zel {

// Decodes `text` into bytes. Fails with exactly one of:
//   "Invalid symbol <byte>, offset <pos>."
//   "Invalid input length: <n>"
//   "Invalid last symbol <byte>, offset <pos>."
//   "Invalid padding"
Result<std::string> decode_base64(std::string_view text);

// Decodes `text` piece by piece (up to `piece_size` bytes each) into `sink`, so large inputs
// need no buffer of their own size. Answers the decoding error (same texts as above) or
// nullopt; a sink answering false stops the decoding early with nullopt. On an error the
// sink may already have received a prefix of the bytes: the caller discards them.
std::optional<Error> decode_base64_stream(std::string_view text,
                                          const std::function<bool(std::string_view)>& sink,
                                          std::size_t piece_size = 256 * 1024);

std::string encode_base64(std::string_view bytes);

}  // namespace zel
