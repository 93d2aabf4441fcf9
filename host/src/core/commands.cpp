// The bridge's command dispatcher. Refusals read
//   "unknown command `<name>`"
//   "missing or non-text argument `<argument>` for command `<name>`"
#include "commands.h"

#include <string>

#include "file_commands.h"

namespace zel {
namespace {

using nlohmann::json;

// The text argument `key`, or nullptr when it is missing or not a string.
const std::string* TextArg(const json& args, const char* key) {
  // Arguments that are not an object are treated as if every argument were missing.
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  // Points into `args` and stays valid only while it lives; no copy of a large dataB64 is made.
  return it->get_ptr<const std::string*>();
}

Error MissingArg(std::string_view command, std::string_view key) {
  return Error{"missing or non-text argument `" + std::string(key) + "` for command `" +
               std::string(command) + "`"};
}

}  // namespace

Result<json> run_command(std::string_view command, const json& args, const CommandContext& ctx) {
  if (command == "opened_file") {
    const auto path = ctx.opened_file.get();
    // An empty answer becomes JSON null, not an error.
    return path ? json(*path) : json(nullptr);
  }
  if (command == "save_file") {
    const std::string* name = TextArg(args, "name");
    // `name` is checked before `dataB64`, so when both are missing the refusal names `name`.
    if (!name) return MissingArg(command, "name");
    const std::string* data = TextArg(args, "dataB64");
    if (!data) return MissingArg(command, "dataB64");
    // An unset lookup is treated like a folder that cannot be determined: nullopt goes to
    // save_file, which reports it.
    const auto downloads = ctx.downloads_folder ? ctx.downloads_folder() : std::nullopt;
    auto written = save_file(downloads, *name, *data);
    if (!written) return Error{written.error()};
    // The answer is the path of the file written.
    return json(std::move(written).value());
  }
  if (command == "overwrite_file") {
    const std::string* path = TextArg(args, "path");
    if (!path) return MissingArg(command, "path");
    const std::string* data = TextArg(args, "dataB64");
    if (!data) return MissingArg(command, "dataB64");
    auto done = overwrite_file(*path, *data);
    if (!done) return Error{done.error()};
    // Success carries no value, so the page receives JSON null.
    return json(nullptr);
  }
  return Error{"unknown command `" + std::string(command) + "`"};
}

}  // namespace zel
