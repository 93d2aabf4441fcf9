// The page assets compiled into the executable, and how a request path finds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace zel {

struct Asset {
  std::string_view key;  // "app.html", "vendor/zel.js" (no leading "/")
  std::span<const uint8_t> brotli;
};

// The generated table (sorted by key).
std::span<const Asset> embedded_assets();

// Request path → asset key: strip one trailing "/", percent-decode, drop the leading "/";
// "" means "index.html"; then try key, key + ".html", key + "/index.html", "index.html".
std::optional<std::string> resolve_asset(std::string_view request_path,
                                         const std::function<bool(std::string_view)>& exists);

const Asset* find_asset(std::string_view key);

// Expands an asset's Brotli bytes.
Result<std::string> expand_asset(const Asset& asset);

// From recognisable content first (images, executables), else from the extension.
std::string content_type(std::string_view path, std::string_view head);

}  // namespace zel
