/*
 * Builds and parses local-file URLs. A path is percent-encoded as one component behind the origin
 * and a secret token. A request target is split back into token and path: the token is compared in
 * time that depends only on the lengths, the rest is decoded, and NUL bytes are refused.
 */
#include "file_url.h"

namespace zel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares in time that depends only on the lengths, so the token cannot be guessed byte by
// byte from response times.
bool SameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return diff == 0;
}

}  // namespace

std::string percent_encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High nibble, then low nibble: the byte 0xC3 gives "%C3" and a space gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow the '%'. For "a%4" (size 3), i is 1 and 1 + 2 >= 3, so the text
      // is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // This check runs after decoding, so both a literal NUL and "%00" are refused. The decoded
    // path is later handed to open() as a C string.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::string file_url(std::string_view origin, std::string_view token, std::string_view path) {
  std::string url(origin);
  url += '/';
  url += token;
  url += '/';
  url += percent_encode_component(path);
  return url;
}

std::optional<std::string> file_url_path(std::string_view target, std::string_view token) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  target.remove_prefix(1);
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Only the text up to the second slash is the token; any later slashes belong to the encoded
  // path.
  if (!SameToken(target.substr(0, slash), token)) return std::nullopt;
  auto path = percent_decode(target.substr(slash + 1));
  // A target of just "/<token>/" names no file and is refused.
  if (!path || path->empty()) return std::nullopt;
  return path;
}

}  // namespace zel
