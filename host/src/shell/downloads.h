// Where `save_file` writes: the user's XDG download directory.
#pragma once

#include <filesystem>
#include <optional>

namespace zel::shell {

// Read again on every call (user-dirs.dirs may change while the viewer runs). nullopt
// when no download directory is configured or it is not an existing folder: it is never
// created here.
std::optional<std::filesystem::path> downloads_folder();

}  // namespace zel::shell
