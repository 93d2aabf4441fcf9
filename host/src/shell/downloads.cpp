/*
 * Looks up the XDG download directory afresh on each call. It is answered only when it is set,
 * non-empty and an existing folder.
 */
#include "downloads.h"

#include <glib.h>

#include <system_error>

namespace zel::shell {

std::optional<std::filesystem::path> downloads_folder() {
  g_reload_user_special_dirs_cache();
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || !*dir) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace zel::shell
