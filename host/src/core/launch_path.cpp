/*
 * Keeps the first argument after the program path only when std::filesystem::status finds it,
 * links followed.
 */
#include "launch_path.h"

#include <filesystem>
#include <system_error>

namespace zel {

std::optional<std::string> launch_path(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  std::error_code ec;
  const auto status = std::filesystem::status(args[1], ec);  // follows links
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  return args[1];
}

}  // namespace zel
