// Local-file URLs: "<origin>/<token>/<whole path percent-encoded as one component>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zel {

// Every byte but A–Z a–z 0–9 - _ . ! ~ * ' ( ) becomes %XX (what the page's
// encodeURIComponent does to UTF-8 text).
std::string percent_encode_component(std::string_view text);

// Decodes %XX escapes; nullopt on a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

std::string file_url(std::string_view origin, std::string_view token, std::string_view path);

// The path of a request target "/<token>/<encoded path>", or nullopt when the token
// does not match or the rest does not decode.
std::optional<std::string> file_url_path(std::string_view target, std::string_view token);

}  // namespace zel
