// Switching 100 font files on and then off through fontconfig, with the check by a fresh
// fontconfig configuration after each batch and without it, timed in one process.
//
//   kw_bench_activation [--rounds N] [--files N] FONT_FILE
//
// Works in a temporary home of its own (HOME and the XDG folders point into it), with N copies
// of FONT_FILE outside the user's font folders, so every switch makes or removes an entry in
// the link folder. The first round warms the caches and is not counted. Prints the medians of
// each step and the ratio checked / unchecked.
#include "platform/activation.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/fontconfig_manager.h"
#include "private_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kw::platform::ActivationOutcome;
using kw::platform::Direction;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times one batch and stops the benchmark when a file did not switch.
double timed(std::vector<ActivationOutcome> (*batch)(const std::vector<std::string>&, Direction),
             const std::vector<std::string>& files, Direction direction) {
  auto start = Clock::now();
  auto outcomes = batch(files, direction);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& outcome : outcomes) {
    if (!outcome.ok) {
      std::fprintf(stderr, "%s: %s\n", outcome.path.c_str(), outcome.reason.c_str());
      std::exit(1);
    }
  }
  return seconds;
}

std::vector<ActivationOutcome> checked(const std::vector<std::string>& files, Direction direction) {
  return direction == Direction::on ? kw::platform::activate(files)
                                    : kw::platform::deactivate(files);
}

struct Round {
  double on = 0, off = 0, on_unchecked = 0, off_unchecked = 0;
};

Round run_round(const std::vector<std::string>& files) {
  using kw::platform::fontconfig::switch_unchecked;
  Round round;
  round.on = timed(checked, files, Direction::on);
  round.off = timed(checked, files, Direction::off);
  round.on_unchecked = timed(switch_unchecked, files, Direction::on);
  round.off_unchecked = timed(switch_unchecked, files, Direction::off);
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7, count = 100;
  std::string font;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--files" && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else {
      font = arg;
    }
  }
  if (font.empty()) {
    std::fprintf(stderr, "usage: kw_bench_activation [--rounds N] [--files N] FONT_FILE\n");
    return 2;
  }
  auto made = kw::bench::make_private_home("kw-bench-activation");
  if (!made) return 1;
  fs::path home = *made;
  std::vector<std::string> files;
  fs::create_directories(home / "fonts");
  for (int i = 0; i < count; ++i) {
    files.push_back((home / "fonts" / ("face-" + std::to_string(i) + ".ttf")).string());
    fs::copy_file(font, files.back());
  }

  run_round(files);  // warms the caches
  std::vector<double> on, off, on_unchecked, off_unchecked;
  for (int i = 0; i < rounds; ++i) {
    Round round = run_round(files);
    on.push_back(round.on);
    off.push_back(round.off);
    on_unchecked.push_back(round.on_unchecked);
    off_unchecked.push_back(round.off_unchecked);
    std::printf("round %d: on %.3f s, off %.3f s; unchecked on %.3f s, off %.3f s\n", i + 1,
                round.on, round.off, round.on_unchecked, round.off_unchecked);
  }
  fs::remove_all(home);
  const double a = median(on), b = median(off), c = median(on_unchecked), d = median(off_unchecked);
  std::printf("cores: %u; files: %d; medians of %d rounds\n", std::thread::hardware_concurrency(),
              count, rounds);
  std::printf("on, checked         %8.3f s\n", a);
  std::printf("off, checked        %8.3f s\n", b);
  std::printf("on, unchecked       %8.3f s\n", c);
  std::printf("off, unchecked      %8.3f s\n", d);
  std::printf("checked / unchecked %8.2f  (on and off together)\n", (a + b) / (c + d));
  std::printf("on + off, checked   %8.3f s  (goal < 2 s)\n", a + b);
  return 0;
}
