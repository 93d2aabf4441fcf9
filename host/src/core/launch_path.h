// The file named at launch, and the value the page reads back with `opened_file`.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel {

// `args` as the process got them, program path first. The second element is kept,
// exactly as typed, only when the file system reports metadata for it (file or
// folder, links followed, relative to the working folder).
std::optional<std::string> launch_path(const std::vector<std::string>& args);

// Written once at start-up; read from command handlers.
class OpenedFile {
 public:
  explicit OpenedFile(std::optional<std::string> path) : path_(std::move(path)) {}
  std::optional<std::string> get() const {
    std::lock_guard lock(mu_);
    return path_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> path_;
};

}  // namespace zel
