// Finding and expanding the page assets compiled into the executable.
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace zel {
namespace {

// Both letter cases are accepted; -1 marks any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Request paths are decoded leniently: an escape that is not "%" + two hex digits stays as
// typed, and then simply matches no asset.
std::string DecodeRequestPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Two characters must follow the "%": "a%20b" becomes "a b", while "%4" at the end stays as
    // typed.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = HexValue(path[i + 1]);
      const int lo = HexValue(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // An encoded "%2F" becomes "/", so it then separates folders in the key like a typed
        // slash.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> resolve_asset(std::string_view request_path,
                                         const std::function<bool(std::string_view)>& exists) {
  // Only one slash is removed: "docs//" still ends in "/" after this.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string key = DecodeRequestPath(request_path);
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  // Both "" and "/" end up here.
  if (key.empty()) key = "index.html";
  // Order matters: "guide" tries "guide", "guide.html", "guide/index.html", then "index.html", so
  // nullopt comes only when "index.html" is absent as well.
  for (std::string candidate :
       {key, key + ".html", key + "/index.html", std::string("index.html")}) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

const Asset* find_asset(std::string_view key) {
  const auto table = embedded_assets();
  // Bisection needs the table sorted by key; lower_bound finds the first key not below the one
  // sought, and the next line demands equality.
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Asset& a, std::string_view k) { return a.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::string> expand_asset(const Asset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return Error{"cannot expand asset " + std::string(asset.key) + ": out of memory"};
  std::string out;
  std::size_t avail_in = asset.brotli.size();
  const uint8_t* next_in = asset.brotli.data();
  // Compressed text assets typically expand four- to eightfold.
  std::size_t produced = 0;
  // A 10 KB asset starts with a 40 KB buffer; tiny assets get at least 4096 bytes.
  out.resize(std::max<std::size_t>(asset.brotli.size() * 4, 4096));
  for (;;) {
    std::size_t avail_out = out.size() - produced;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data()) + produced;
    const auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                  &next_out, nullptr);
    // The decoder lowers avail_out by what it wrote, so this counts all bytes produced so far.
    produced = out.size() - avail_out;
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // The decoder state keeps its place in the input, so after doubling the loop resumes where
      // it stopped.
      out.resize(out.size() * 2);
      continue;
    }
    // Every other result, including a request for more input when the compressed bytes end too
    // early, is reported as corrupt.
    return Error{"cannot expand asset " + std::string(asset.key) + ": corrupt data"};
  }
  // Drops the unused tail of the buffer.
  out.resize(produced);
  return out;
}

}  // namespace zel
