// The host commands behind the page's bridge: JSON arguments in, JSON value or error text out.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launch_path.h"
#include "result.h"

namespace zel {

struct CommandContext {
  const OpenedFile& opened_file;
  // Looked up again on every save; nullopt when it cannot be determined or is missing.
  std::function<std::optional<std::filesystem::path>()> downloads_folder;
};

// Runs `opened_file`, `save_file` or `overwrite_file`. Unknown commands and missing or
// non-text arguments are refused with a text naming the command (and the argument).
Result<nlohmann::json> run_command(std::string_view command, const nlohmann::json& args,
                                   const CommandContext& ctx);

}  // namespace zel
