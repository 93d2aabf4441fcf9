// `save_file` and `overwrite_file`: writing the page's bytes to disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace zel {

// The C library's message for `errnum` + " (os error N)".
std::string system_error_text(int errnum);

// Each of \ / : * ? " < > | becomes "_"; everything else is kept.
std::string safe_file_name(std::string_view name);

struct StemExt {
  std::string stem;
  std::string ext;  // with its dot, or empty
};
// "" "." ".." → {"file", ""}; "README" ".bashrc" → all stem; "a.tar.gz" → {"a.tar", ".gz"}.
StemExt split_stem_ext(std::string_view safe_name);

// Decodes `data_b64`, picks the first free name in `downloads` ("name", "stem (1).ext", …),
// creates it exclusively (moving on when another program took the name meanwhile) and
// answers the full path. No downloads folder → "unknown path".
Result<std::string> save_file(const std::optional<std::filesystem::path>& downloads,
                              std::string_view name, std::string_view data_b64);

// Replaces the content of `path` (created when missing) through a temporary file in the
// same folder, so a failure leaves the old content.
Result<std::monostate> overwrite_file(std::string_view path, std::string_view data_b64);

}  // namespace zel
