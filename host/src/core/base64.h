// Strict standard base64 (RFC 4648, padded, no line breaks).
#pragma once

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

std::string encode_base64(std::string_view bytes);

}  // namespace zel
