// Decode + write of base64 text through the core (`save_file`) against `base64 -d` of the same
// text into a file, measured in the same run. Prints best-of-N times and ratios (below 1: the
// core is faster). "core dec" is decoding alone; "core save" and "b64 -d+sync" include the
// flush to disk that `save_file` always does.
//   cmake --build build/host --target bench_base64 && build/host/host/bench_base64
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/base64.h"
#include "core/file_commands.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Each measurement runs this many times and only the fastest counts, so one run slowed by a cold
// cache or a busy disk does not skew the table.
constexpr int kRuns = 3;

template <class F>
double BestSeconds(F&& run) {
  // Starts far above any real duration, so the first run always replaces it.
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string RandomBytes(std::size_t size) {
  // Seeding with the size gives the same data for a size on every run of the benchmark.
  std::mt19937_64 rng(size);
  std::string bytes(size, '\0');
  // A tail shorter than eight bytes would keep its zeros; every size used here is a whole number
  // of mebibytes, so there is none.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = rng();
    std::copy_n(reinterpret_cast<const char*>(&v), 8, bytes.data() + i);
  }
  return bytes;
}

// An unopenable path is skipped, and the result of fsync is ignored.
void FsyncPath(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main() {
  // The process id keeps the folders of runs made at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("zel-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%8s %12s %12s %12s %12s %10s %10s\n", "size", "core dec", "core save", "base64 -d",
              "b64 -d+sync", "save/b64", "save/b64+s");
  for (const std::size_t mb : {1, 10, 100}) {
    // Shifting by 20 turns mebibytes into bytes: 10 << 20 is 10,485,760.
    const std::string bytes = RandomBytes(mb << 20);
    const std::string text = zel::encode_base64(bytes);
    const fs::path input = dir / "input.b64";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // base64 -d reads it.
    std::ofstream(input, std::ios::binary).write(text.data(), static_cast<long>(text.size()));

    const double decode = BestSeconds([&] {
      std::size_t decoded = 0;
      // The sink only counts bytes, so this times decoding with no writing at all.
      const auto bad = zel::decode_base64_stream(text, [&](std::string_view piece) {
        decoded += piece.size();
        return true;
      });
      if (bad || decoded != bytes.size()) std::abort();
    });
    const double save = BestSeconds([&] {
      // Removing the file after each run lets the next run take "out.bin" again rather than a
      // numbered name.
      auto written = zel::save_file(dir, "out.bin", text);
      if (!written) std::abort();
      fs::remove(written.value());
    });
    const fs::path base_out = dir / "base.bin";
    // The command runs through the shell, so these times include starting it.
    const std::string command = "base64 -d '" + input.string() + "' > '" + base_out.string() + "'";
    const double baseline = BestSeconds([&] {
      if (std::system(command.c_str()) != 0) std::abort();
    });
    const double baseline_sync = BestSeconds([&] {
      if (std::system(command.c_str()) != 0) std::abort();
      FsyncPath(base_out);
    });
    auto check = zel::save_file(dir, "check.bin", text);
    // Correctness is checked once, after all timing; a mismatch exits with 1 and leaves the
    // temporary folder behind.
    if (!check || ReadAll(check.value()) != bytes || ReadAll(base_out) != bytes) {
      std::fprintf(stderr, "output differs at %zu MB\n", mb);
      return 1;
    }
    fs::remove(check.value());
    std::printf("%6zuMB %11.1fms %11.1fms %11.1fms %11.1fms %10.2f %10.2f\n", mb, decode * 1e3,
                save * 1e3, baseline * 1e3, baseline_sync * 1e3, save / baseline,
                save / baseline_sync);
  }
  fs::remove_all(dir);
  return 0;
}
