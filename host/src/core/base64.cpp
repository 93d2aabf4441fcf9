// Table-driven strict base64: four pre-shifted lookup tables turn a group of four symbols into
// three bytes with one OR; any invalid symbol sets a high flag bit, which sends the group to
// the slow path that works out the exact error.
#include "base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kBad = 0x01000000;  // above the 24 data bits of a group

constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = 0xFF;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr auto kValues = MakeValues();

constexpr std::array<std::uint32_t, 256> MakeShifted(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = kValues[c] == 0xFF ? kBad : static_cast<std::uint32_t>(kValues[c]) << shift;
  }
  return table;
}
constexpr auto kD0 = MakeShifted(18);
constexpr auto kD1 = MakeShifted(12);
constexpr auto kD2 = MakeShifted(6);
constexpr auto kD3 = MakeShifted(0);

bool IsSymbol(unsigned char c) { return kValues[c] != 0xFF; }

Error InvalidSymbol(unsigned char byte, std::size_t offset) {
  return Error{"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
               "."};
}

// Works out why `text` is not strict base64. Rules, in order:
//  1. Scanning from the start, the first byte that is neither a symbol nor part of the run of
//     "=" that ends the text is an invalid symbol (so is an "=" with anything after it).
//  2. One symbol left over in the final group: invalid length (the count of symbols).
//  3. The final group's padding must make it exactly four long: else invalid padding
//     (this covers a missing "=", too many, and "=" after a complete group).
//  4. The last symbol's unused low bits must be zero.
Error DecodeFailure(std::string_view text) {
  std::size_t pad_start = text.size();
  while (pad_start > 0 && text[pad_start - 1] == '=') --pad_start;
  for (std::size_t i = 0; i < pad_start; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsSymbol(c)) return InvalidSymbol(c, i);
  }
  const std::size_t symbols = pad_start;
  const std::size_t padding = text.size() - pad_start;
  const std::size_t left_over = symbols % 4;
  if (left_over == 1) return Error{"Invalid input length: " + std::to_string(symbols)};
  if (left_over == 0 || padding != 4 - left_over) return Error{"Invalid padding"};
  const auto last = static_cast<unsigned char>(text[symbols - 1]);
  const std::uint8_t unused_mask = left_over == 2 ? 0x0F : 0x03;
  if (kValues[last] & unused_mask) {
    return Error{"Invalid last symbol " + std::to_string(last) + ", offset " +
                 std::to_string(symbols - 1) + "."};
  }
  return Error{"Invalid padding"};  // not reached for text that failed the fast path
}

// Decodes `groups` complete four-symbol groups; false when one holds a non-symbol.
bool DecodeGroups(const unsigned char* in, std::size_t groups, unsigned char* dst) {
  for (std::size_t g = 0; g < groups; ++g, in += 4, dst += 3) {
    const std::uint32_t v = kD0[in[0]] | kD1[in[1]] | kD2[in[2]] | kD3[in[3]];
    if (v & kBad) return false;
    dst[0] = static_cast<unsigned char>(v >> 16);
    dst[1] = static_cast<unsigned char>(v >> 8);
    dst[2] = static_cast<unsigned char>(v);
  }
  return true;
}

// Decodes the final group when it is padded (`padding` is 1 or 2); false when it is not
// canonical.
bool DecodePaddedGroup(const unsigned char* in, std::size_t padding, unsigned char* dst) {
  const std::uint32_t v = kD0[in[0]] | kD1[in[1]] | (padding == 1 ? kD2[in[2]] : 0);
  const std::uint32_t unused = padding == 1 ? 0xFF : 0xFFFF;
  if ((v & kBad) || (v & unused)) return false;
  dst[0] = static_cast<unsigned char>(v >> 16);
  if (padding == 1) dst[1] = static_cast<unsigned char>(v >> 8);
  return true;
}

std::size_t PaddingOf(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  return text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0) return DecodeFailure(text);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  const std::size_t padding = PaddingOf(text);
  std::string out(groups * 3 - padding, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t full_groups = padding ? groups - 1 : groups;
  if (!DecodeGroups(in, full_groups, dst)) return DecodeFailure(text);
  if (padding && !DecodePaddedGroup(in + full_groups * 4, padding, dst + full_groups * 3)) {
    return DecodeFailure(text);
  }
  return out;
}

std::optional<Error> decode_base64_stream(std::string_view text,
                                          const std::function<bool(std::string_view)>& sink,
                                          std::size_t piece_size) {
  if (text.empty()) return std::nullopt;
  if (text.size() % 4 != 0) return DecodeFailure(text);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t padding = PaddingOf(text);
  const std::size_t full_groups = text.size() / 4 - (padding ? 1 : 0);
  const std::size_t groups_per_piece = std::max<std::size_t>(piece_size / 3, 1);
  std::string piece(groups_per_piece * 3, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(piece.data());
  for (std::size_t done = 0; done < full_groups;) {
    const std::size_t n = std::min(groups_per_piece, full_groups - done);
    if (!DecodeGroups(in + done * 4, n, dst)) return DecodeFailure(text);
    done += n;
    if (!sink(std::string_view(piece.data(), n * 3))) return std::nullopt;
  }
  if (padding) {
    if (!DecodePaddedGroup(in + full_groups * 4, padding, dst)) return DecodeFailure(text);
    sink(std::string_view(piece.data(), 3 - padding));
  }
  return std::nullopt;
}

std::string encode_base64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* dst = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, dst += 4) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = kAlphabet[(v >> 6) & 63];
    dst[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest) {
    const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) dst[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace zel
