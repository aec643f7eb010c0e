// How long a snapshot and a font request take while a rescan of a corpus reads its fonts,
// against the same requests with nothing else running, in one process.
//
//   kw_bench_during_rescan [--rounds N] CORPUS_DIR
//
// The library watches the corpus and is filled by a first rescan. Then, for each round, one
// thread runs a rescan while the main thread answers snapshots and font requests (faces
// spread over the library) for as long as the rescan is reading; only requests that both
// start and end while it reads are counted. The idle figures are the same requests with no
// rescan running. Before the rescan read without the library lock, each of these requests
// waited for the rest of the scan: half its reading time on average, printed as the peer.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "commands/font_scheme.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Samples {
  std::vector<double> snapshot, font;
};

// One snapshot and one font request, timed; `scanning` says whether both ran inside a scan.
void sample(kw::app::App& app, const std::string& id, Samples& into, bool need_scanning) {
  auto start = Clock::now();
  bool before = app.scan.running;
  auto snapshot = kw::app::dispatch(app, "snapshot", "{}");
  double snapshot_ms = ms_since(start);
  start = Clock::now();
  auto font = kw::app::handle_font_request(app, "/" + id);
  double font_ms = ms_since(start);
  if (!snapshot.ok || font.status != 200) {
    std::fprintf(stderr, "a request failed\n");
    std::exit(1);
  }
  if (need_scanning && !(before && app.scan.running)) return;
  into.snapshot.push_back(snapshot_ms);
  into.font.push_back(font_ms);
}

std::vector<std::string> spread_ids(kw::app::App& app, std::size_t count) {
  auto library = app.library.lock();
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    ids.push_back(library->faces[i * library->faces.size() / count].id);
  }
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      corpus = std::filesystem::absolute(arg).string();
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "usage: kw_bench_during_rescan [--rounds N] CORPUS_DIR\n");
    return 2;
  }
  char home[] = "/tmp/kw-bench-XXXXXX";
  if (!::mkdtemp(home)) return 1;
  ::setenv("HOME", home, 1);
  ::unsetenv("XDG_DATA_HOME");
  std::filesystem::path data = std::filesystem::path(home) / ".local/share/kernwell";
  std::filesystem::create_directories(data);
  std::ofstream(data / "library.json") << R"({"watchedFolders":[")" + corpus + R"("]})";

  kw::app::App app = kw::app::App::create();
  kw::app::dispatch(app, "rescan", "{}");
  auto ids = spread_ids(app, 64);

  Samples idle, during;
  std::vector<double> scans;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& id : ids) sample(app, id, idle, false);
    app.library.lock()->file_stamps.clear();  // every file read again, as a full rescan does
    std::atomic<bool> done = false;
    Clock::time_point scan_start = Clock::now();
    std::thread rescan([&] {
      kw::app::dispatch(app, "rescan", "{}");
      done = true;
    });
    while (!app.scan.running && !done) std::this_thread::yield();
    for (std::size_t i = 0; app.scan.running; ++i) sample(app, ids[i % ids.size()], during, true);
    scans.push_back(ms_since(scan_start));
    rescan.join();
  }
  std::filesystem::remove_all(home);

  double scan = median(scans);
  std::printf("library: %zu faces; rescan reading time median %.0f ms over %d rounds\n",
              app.library.lock()->faces.size(), scan, rounds);
  for (auto [name, quiet, busy] : {std::tuple{"snapshot", &idle.snapshot, &during.snapshot},
                                   std::tuple{"font request", &idle.font, &during.font}}) {
    double q = median(*quiet), b = median(*busy);
    std::printf(
        "%-12s idle median %7.2f ms (%zu) | during a rescan %7.2f ms (%zu): %.2fx idle; "
        "waiting for the scan (the peer) %.0f ms: %.3fx of it\n",
        name, q, quiet->size(), b, busy->size(), b / q, scan / 2, b / (scan / 2));
  }
  return 0;
}
