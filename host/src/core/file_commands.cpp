// Writing the page's bytes: new files in the downloads folder under a free name, and
// replacement of an existing file through a temporary file. A failed write leaves no partial
// file and no damaged target; the one exception is a target that can only be written in place
// (a device, or a writable file in a folder we may not add to).
#include "file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>

#include "base64.h"

namespace zel {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kForbidden = "\\/:*?\"<>|";

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a late write error reported by close() is not lost.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error SystemError(int errnum) { return Error{system_error_text(errnum)}; }

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Flushes to the disk and closes; returns 0 or the errno of the failure.
int SyncAndClose(Fd& fd) {
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;  // EINVAL: not syncable (pipe)
  if (fd.close() != 0) return errno;
  return 0;
}

std::optional<Error> Validate(std::string_view data_b64) {
  return decode_base64_stream(data_b64, [](std::string_view) { return true; });
}

// A failure found before anything was written. A bad `dataB64` is reported first, whatever
// else is wrong.
Error FailureBeforeWriting(std::string_view data_b64, Error failure) {
  if (auto bad = Validate(data_b64)) return *bad;
  return failure;
}

// Decodes straight into the open file (no buffer the size of the file), then flushes and
// closes it. On an error the file holds an unknown prefix and must be discarded.
std::optional<Error> DecodeInto(Fd& fd, std::string_view data_b64) {
  int write_error = 0;
  auto bad = decode_base64_stream(data_b64, [&](std::string_view piece) {
    write_error = WriteAll(fd.get(), piece);
    return write_error == 0;
  });
  if (bad) return bad;
  if (write_error) return FailureBeforeWriting(data_b64, SystemError(write_error));
  if (const int err = SyncAndClose(fd)) return SystemError(err);
  return std::nullopt;
}

bool Exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// A NUL would silently cut the name short at the system call.
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(10, '0');
  for (char& c : s) c = kDigits[rng() % 36];
  return s;
}

// Writes into the existing `path` directly (truncating it): for files that cannot be replaced
// by renaming (devices, pipes) or whose folder does not let us add a file. The data is checked
// first, since a bad `dataB64` must leave the file untouched.
Result<std::monostate> WriteInPlace(const std::string& path, std::string_view data_b64) {
  if (auto bad = Validate(data_b64)) return *bad;
  Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) return SystemError(errno);
  if (auto failed = DecodeInto(fd, data_b64)) return *failed;
  return std::monostate{};
}

// The file an overwrite really targets: a symbolic link is followed so that the link stays.
std::string ResolveTarget(const std::string& path) {
  struct stat lst;
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

}  // namespace

std::string system_error_text(int errnum) {
  return std::error_code(errnum, std::generic_category()).message() + " (os error " +
         std::to_string(errnum) + ")";
}

std::string safe_file_name(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    if (kForbidden.find(c) != std::string_view::npos) c = '_';
  }
  return safe;
}

StemExt split_stem_ext(std::string_view safe_name) {
  if (safe_name.empty() || safe_name == "." || safe_name == "..") return {"file", ""};
  const std::size_t dot = safe_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(safe_name), ""};
  return {std::string(safe_name.substr(0, dot)), std::string(safe_name.substr(dot))};
}

Result<std::string> save_file(const std::optional<fs::path>& downloads, std::string_view name,
                              std::string_view data_b64) {
  const std::string safe = safe_file_name(name);
  if (HasNul(safe)) return FailureBeforeWriting(data_b64, SystemError(EINVAL));
  struct stat st;
  if (!downloads || ::stat(downloads->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return FailureBeforeWriting(data_b64, Error{"unknown path"});
  }
  // A text whose length alone shows it is not base64 fails before any name is taken.
  if (data_b64.size() % 4 != 0) return *Validate(data_b64);

  const StemExt parts = split_stem_ext(safe);
  // "", "." and ".." name the downloads folder or its parent, which always exist: they go
  // straight to the numbered names and can never be written to.
  const bool names_a_folder = safe.empty() || safe == "." || safe == "..";
  for (unsigned long long n = names_a_folder ? 1 : 0;; ++n) {
    const fs::path candidate =
        *downloads / (n == 0 ? safe : parts.stem + " (" + std::to_string(n) + ")" + parts.ext);
    if (Exists(candidate)) continue;
    // Exclusive create: if another program took the name since the check, try the next one.
    Fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return FailureBeforeWriting(data_b64, SystemError(errno));
    }
    if (auto failed = DecodeInto(fd, data_b64)) {
      ::unlink(candidate.c_str());
      return *failed;
    }
    return candidate.string();
  }
}

Result<std::monostate> overwrite_file(std::string_view path_text, std::string_view data_b64) {
  if (HasNul(path_text)) return FailureBeforeWriting(data_b64, SystemError(EINVAL));
  if (path_text.empty()) return FailureBeforeWriting(data_b64, SystemError(ENOENT));
  const std::string target = ResolveTarget(std::string(path_text));

  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return FailureBeforeWriting(data_b64, SystemError(EISDIR));
    if (!S_ISREG(st.st_mode)) return WriteInPlace(target, data_b64);
    // Renaming over the target would ignore its own permissions, so ask the system whether we
    // may write it (without truncating it) before doing anything else.
    Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (probe.get() < 0) return FailureBeforeWriting(data_b64, SystemError(errno));
  }

  const fs::path target_path(target);
  const fs::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  fs::path temp;
  int fd_num = -1;
  for (int attempt = 0; attempt < 100 && fd_num < 0; ++attempt) {
    // Shortened so a target whose name is near the length limit still gets a temporary file.
    temp = folder /
           ("." + target_path.filename().string().substr(0, 200) + "." + RandomSuffix() + ".tmp");
    fd_num = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_num < 0 && errno != EEXIST) break;
  }
  if (fd_num < 0) {
    const int err = errno;
    // A writable file in a folder that does not let us add one: write it in place.
    if (exists && (err == EACCES || err == EPERM)) return WriteInPlace(target, data_b64);
    return FailureBeforeWriting(data_b64, SystemError(err));
  }
  Fd fd(fd_num);
  // The create mode went through the umask; an existing file keeps its exact bits and, where
  // we are allowed to keep it, its owner.
  if (exists) {
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      // Not permitted for another user's file: it then belongs to us, like any file we create.
    }
    ::fchmod(fd.get(), mode);  // after fchown, which may clear set-id bits
  }
  if (auto failed = DecodeInto(fd, data_b64)) {
    ::unlink(temp.c_str());
    return *failed;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return SystemError(err);
  }
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::monostate{};
}

}  // namespace zel
