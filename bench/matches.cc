// The first matches_for over a scanned corpus (every face measured) against the scan of the
// same corpus, and a second call on the same library, timed in one process, round by round.
//
//   kw_bench_matches [--rounds N] CORPUS_DIR
//
// Each round scans the corpus (find_font_files + read_faces), builds a fresh application state
// from the result (so the shape cache starts empty) and calls matches_for twice. The first
// round only warms the page cache and is not counted. Prints the medians, the faces measured
// per second and the ratios first call / scan and second call / first call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "library/library.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Round {
  double scan = 0;
  double first = 0;
  double second = 0;
  std::size_t faces = 0;
  std::size_t measured = 0;
  std::size_t rows = 0;
};

Round run_round(const std::string& corpus) {
  Round round;
  auto start = Clock::now();
  auto files = kw::library::find_font_files({corpus}, {});
  auto faces = kw::library::read_faces(files, {}, {});
  round.scan = seconds_since(start);
  round.faces = faces.size();
  const std::string args = R"({"id":")" + faces.front().id + R"(","script":null,"limit":24})";
  kw::library::Library library;
  library.faces = std::move(faces);
  kw::app::App app(std::move(library));

  start = Clock::now();
  auto first = kw::app::dispatch(app, "matches_for", args);
  round.first = seconds_since(start);
  start = Clock::now();
  auto second = kw::app::dispatch(app, "matches_for", args);
  round.second = seconds_since(start);
  if (!first.ok || first.body != second.body) {
    std::fprintf(stderr, "matches_for: the two calls disagree\n");
    std::exit(1);
  }
  round.measured = app.shapes.lock()->size();
  round.rows = static_cast<std::size_t>(std::count(first.body.begin(), first.body.end(), '{')) / 2;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      corpus = arg;
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "usage: kw_bench_matches [--rounds N] CORPUS_DIR\n");
    return 2;
  }
  run_round(corpus);  // warms the page cache
  std::vector<double> scan, first, second;
  Round last;
  for (int i = 0; i < rounds; ++i) {
    last = run_round(corpus);
    scan.push_back(last.scan);
    first.push_back(last.first);
    second.push_back(last.second);
    std::printf("round %d: scan %.3f s, first matches_for %.3f s, second %.4f s\n", i + 1,
                last.scan, last.first, last.second);
  }
  const double s = median(scan), f = median(first), c = median(second);
  std::printf("cores: %u; faces: %zu, measured: %zu, rows: %zu; medians of %d rounds\n",
              std::thread::hardware_concurrency(), last.faces, last.measured, last.rows, rounds);
  std::printf("scan                  %8.3f s  %8.0f faces/s\n", s, last.faces / s);
  std::printf("first matches_for     %8.3f s  %8.0f faces measured/s\n", f, last.measured / f);
  std::printf("second matches_for    %8.4f s\n", c);
  std::printf("first / scan          %8.2f  (goal <= 2)\n", f / s);
  std::printf("second / first        %8.4f  (goal < 0.1)\n", c / f);
  return 0;
}
