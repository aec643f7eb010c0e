// The scan step of a rescan over an unchanged folder tree, with the file stamps of the
// previous scan (each file's stamp taken and compared, no file read) against the same step
// without them (every file read), alternating in one process, warm page cache.
// Usage: kw_bench_rescan FOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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
  auto first = kw::library::rescan_files(files, {}, {}, none, none, progress);  // warms the cache
  std::vector<double> full, unchanged;
  std::size_t read_unchanged = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto all = kw::library::rescan_files(files, first.faces, {}, none, none, progress);
    full.push_back(ms_since(start));
    start = Clock::now();
    auto kept = kw::library::rescan_files(files, first.faces, first.stamps, none, none, progress);
    unchanged.push_back(ms_since(start));
    read_unchanged = kept.read.size();
  }
  std::printf("%zu files, %zu faces, %zu stamps kept; median of %d rounds\n", files.size(),
              first.faces.size(), first.stamps.size(), rounds);
  std::printf("full scan (every file read)   %8.1f ms\n", median(full));
  std::printf("unchanged rescan (%zu read)     %8.1f ms\n", read_unchanged, median(unchanged));
  std::printf("unchanged / full: %.3f (goal <= 0.1)\n", median(unchanged) / median(full));
  return 0;
}
