// A rescan over an unchanged folder tree as the window and `--serve` run it (walking the
// folders, finding what changed, reading it, putting its faces in place), with the file stamps
// of the previous scan (each file's stamp taken and compared, no file read) against the same
// rescan without them (every file read), alternating in one process, warm page cache. The
// folder walk, which both include, is also timed on its own.
// Usage: kw_bench_rescan FOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kw_bench_rescan FOLDER [ROUNDS]\n");
    return 2;
  }
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::vector<std::string> folders{argv[1]}, none;
  auto files = kw::library::find_font_files(folders, none);
  kw::library::ScanProgress progress;
  std::vector<kw::library::Face> faces;  // the library, as the first scan leaves it
  auto first = kw::library::rescan_files(files, {}, none, none, progress);  // warms the cache
  auto stamps = first.stamps;
  kw::library::apply_scan(faces, std::move(first), none, none);
  std::vector<double> full, unchanged, walk;
  std::size_t read_unchanged = 0;
  auto rescan = [&](std::vector<kw::library::Face>& into,
                    const std::vector<kw::library::FileStamp>& known) {
    auto start = Clock::now();
    auto outcome = kw::library::rescan_files(kw::library::find_font_files(folders, none), known,
                                             none, none, progress);
    std::size_t read = outcome.read.size();
    kw::library::apply_scan(into, std::move(outcome), none, none);
    return std::pair{ms_since(start), read};
  };
  for (int round = 0; round < rounds; ++round) {
    auto start_walk = Clock::now();
    auto found = kw::library::find_font_files(folders, none);
    walk.push_back(ms_since(start_walk));
    auto copy = faces;
    full.push_back(rescan(copy, {}).first);
    auto [took, read] = rescan(faces, stamps);
    unchanged.push_back(took);
    read_unchanged = read;
  }
  std::printf("%zu files, %zu faces, %zu stamps kept; median of %d rounds\n", files.size(),
              faces.size(), stamps.size(), rounds);
  std::printf("full scan (every file read)   %8.1f ms\n", median(full));
  std::printf("unchanged rescan (%zu read)     %8.1f ms\n", read_unchanged, median(unchanged));
  std::printf("of which the folder walk      %8.1f ms\n", median(walk));
  std::printf("unchanged / full: %.3f (goal <= 0.1)\n", median(unchanged) / median(full));
  return 0;
}
