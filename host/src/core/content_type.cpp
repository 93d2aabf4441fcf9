// Content types: from the bytes where a format announces itself, else from the extension.
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "assets.h"

namespace zel {
namespace {

// The size test comes first, so a head too short for the prefix never matches and substr is never
// called past the end.
bool StartsWith(std::string_view s, std::string_view prefix, std::size_t at = 0) {
  return s.size() >= at + prefix.size() && s.substr(at, prefix.size()) == prefix;
}

using namespace std::string_view_literals;

std::optional<std::string_view> TypeFromContent(std::string_view head) {
  if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (StartsWith(head, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return "image/gif";
  // A RIFF head is told apart by the four bytes at offset 8; a RIFF head with any other form falls
  // through to the later checks and then to the extension.
  if (StartsWith(head, "RIFF")) {
    if (StartsWith(head, "WEBP", 8)) return "image/webp";
    if (StartsWith(head, "WAVE", 8)) return "audio/wav";
    if (StartsWith(head, "AVI ", 8)) return "video/x-msvideo";
  }
  // The sv suffix keeps the embedded NUL; a plain literal would be cut at it to three bytes.
  if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv)) return "image/tiff";
  // The brand is read from offset 8; a head shorter than 12 bytes gets an empty brand and so
  // counts as video/mp4.
  if (StartsWith(head, "ftyp", 4)) {
    const std::string_view brand = head.size() >= 12 ? head.substr(8, 4) : "";
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") {
      return "image/heic";
    }
    if (brand == "avif") return "image/avif";
    if (brand == "M4A ") return "audio/mp4";
    if (brand == "qt  ") return "video/quicktime";
    // Any brand not listed above, known or not, is reported as video/mp4.
    return "video/mp4";
  }
  if (StartsWith(head, "\x1A\x45\xDF\xA3"sv)) {
    // Searches the whole head, so the answer depends on how much of the file the caller passed in.
    return head.find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
  }
  if (StartsWith(head, "OggS")) return "audio/ogg";
  if (StartsWith(head, "fLaC")) return "audio/flac";
  if (StartsWith(head, "ID3") || StartsWith(head, "\xFF\xFB"sv) || StartsWith(head, "\xFF\xF3"sv) ||
      StartsWith(head, "\xFF\xF2"sv)) {
    return "audio/mpeg";
  }
  if (StartsWith(head, "%PDF-")) return "application/pdf";
  if (StartsWith(head, "PK\x03\x04"sv)) return "application/zip";
  // Without sv this literal would be empty at the NUL, and an empty prefix matches every head.
  if (StartsWith(head, "\0asm"sv)) return "application/wasm";
  if (StartsWith(head, "MZ")) return "application/vnd.microsoft.portable-executable";
  // Split in two literals because a hex escape swallows following hex digits, and "E" is one;
  // "\x7FELF" would not be the intended four bytes.
  if (StartsWith(head,
                 "\x7F"
                 "ELF"sv))
    return "application/x-executable";
  return std::nullopt;
}

// The count of 39 must match the entries, and the entries must be sorted by extension in byte
// order for the lookup below.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kByExtension{{
    {"aac", "audio/aac"},         {"avi", "video/x-msvideo"},
    {"bmp", "image/bmp"},         {"css", "text/css"},
    {"csv", "text/csv"},          {"exe", "application/vnd.microsoft.portable-executable"},
    {"flac", "audio/flac"},       {"gif", "image/gif"},
    {"heic", "image/heic"},       {"htm", "text/html"},
    {"html", "text/html"},        {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},
    {"js", "text/javascript"},    {"json", "application/json"},
    {"m4a", "audio/mp4"},         {"md", "text/markdown"},
    {"mjs", "text/javascript"},   {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},   {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},         {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},         {"ogv", "video/ogg"},
    {"pdf", "application/pdf"},   {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"tif", "image/tiff"},
    {"tiff", "image/tiff"},       {"txt", "text/plain"},
    {"wasm", "application/wasm"}, {"wav", "audio/wav"},
    {"webm", "video/webm"},       {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},       {"xml", "application/xml"},
    {"zip", "application/zip"},
}};
// Pairs compare by extension first, so this checks the order that lower_bound relies on at compile
// time.
static_assert(std::is_sorted(kByExtension.begin(), kByExtension.end()), "looked up by bisection");

std::optional<std::string_view> TypeFromExtension(std::string_view path) {
  // Either kind of slash ends the folder part, so a dot in a folder name, as in "a.b/file", is not
  // taken for an extension.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // No dot, or a name ending in a dot such as "archive.", gives no type; ".bashrc" yields
  // "bashrc", which the table lacks.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  // Lowercased so "PHOTO.JPG" matches "jpg".
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it =
      std::lower_bound(kByExtension.begin(), kByExtension.end(), ext,
                       [](const auto& entry, const std::string& e) { return entry.first < e; });
  // Only an exact match counts: "jp" lands on "jpeg" and is rejected.
  if (it == kByExtension.end() || it->first != ext) return std::nullopt;
  return it->second;
}

}  // namespace

std::string content_type(std::string_view path, std::string_view head) {
  // Content wins over the name: a PNG saved as "x.jpg" is answered as image/png.
  if (auto type = TypeFromContent(head)) return std::string(*type);
  if (auto type = TypeFromExtension(path)) return std::string(*type);
  // Used when neither the bytes nor the extension are recognised, including a path with no
  // extension.
  return "application/octet-stream";
}

}  // namespace zel
