// Reading hostile font files with `kernwell face`: wall time and peak memory of each, against
// reading a normal face of the corpus in the same run.
//
//   kw_bench_hostile_fonts [--runs N] KERNWELL NORMAL_FONT
//
// Makes the sparse files of tests/unit/support/hostile_fonts.h in a temporary folder (kilobytes on
// disk), runs `KERNWELL face FILE` N times on each and on NORMAL_FONT (no memory limit, so the
// figures are the real cost), and prints the medians with their ratios to NORMAL_FONT's.
#include "support/hostile_fonts.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "font/font.h"

namespace {

struct Medians {
  double seconds;
  double peak_mib;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Medians measure(const char* kernwell, const std::string& path, int runs) {
  std::vector<double> seconds, peaks;
  for (int run = 0; run < runs; ++run) {
    const auto outcome = kw::test::run_face(kernwell, path, 0);
    if (outcome.status != 0) {
      std::fprintf(stderr, "%s: kernwell face ended with %d\n", path.c_str(), outcome.status);
      std::exit(1);
    }
    seconds.push_back(outcome.seconds);
    peaks.push_back(static_cast<double>(outcome.peak_kib) / 1024);
  }
  return {median(seconds), median(peaks)};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  if (argc == 5 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::max(1, std::atoi(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: kw_bench_hostile_fonts [--runs N] KERNWELL NORMAL_FONT\n");
    return 2;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "kw-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const Medians normal = measure(argv[1], argv[2], runs);
  std::printf(
      "| file | time | ratio | peak memory | ratio |\n| --- | ---: | ---: | ---: | ---: |\n");
  std::printf("| %s (normal) | %.1f ms | 1 | %.1f MiB | 1 |\n",
              std::filesystem::path(argv[2]).filename().c_str(), normal.seconds * 1000,
              normal.peak_mib);
  for (const auto& font : kw::test::hostile_fonts(kw::font::kLargestFontFile)) {
    const std::string path = folder + "/" + font.name;
    if (!kw::test::write_sparse(path, font.size, font.pieces)) return 1;
    const Medians hostile = measure(argv[1], path, runs);
    std::filesystem::remove(path);
    std::printf("| %s | %.1f ms | %.2fx | %.1f MiB | %.2fx |\n", font.name, hostile.seconds * 1000,
                hostile.seconds / normal.seconds, hostile.peak_mib,
                hostile.peak_mib / normal.peak_mib);
  }
  std::filesystem::remove(folder);
  return 0;
}
