// One `set_active` call over 1,000 faces as the page sends it for a selection (every file
// switched, the switch checked by a fresh fontconfig configuration, the library changed and
// saved, the running applications looked up, the snapshot answered), then the call that
// switches them off again, against the floor of the same switch: the bare link-folder entries
// made (or removed) and fontconfig's caches of the link folder rewritten once.
//
//   kw_bench_set_active [--rounds N] [--faces N] FONT_FILE
//
// Works in a temporary home of its own (HOME and the XDG folders point into it) with N copies
// of FONT_FILE in a watched folder outside the user's font folders, beside the system's fonts.
// The first round warms the caches and is not counted. Prints the medians of the wall and CPU
// times (user + system, every thread of the process) and the ratios against the floor.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "platform/linux/fontconfig_manager.h"
#include "platform/linux/fontconfig_view.h"
#include "private_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kw::app::App;

struct Cost {
  double wall = 0, cpu = 0;
};

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename Work>
Cost timed(Work work) {
  auto start = Clock::now();
  double cpu = cpu_seconds();
  work();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a command that must be accepted and must not report a failed switch.
void call(App& app, std::string_view name, const std::string& args) {
  auto reply = kw::app::dispatch(app, name, args);
  if (!reply.ok || reply.body.find(R"("failures":[{)") != std::string::npos) {
    std::fprintf(stderr, "%.*s: %.300s\n", int(name.size()), name.data(), reply.body.c_str());
    std::exit(1);
  }
}

// The floor: the entries alone, then fontconfig's caches of the link folder once.
Cost bare_switch(const std::vector<std::string>& files, bool on) {
  using namespace kw::platform::fontconfig;
  return timed([&] {
    auto folders = user_folders();
    for (const auto& file : files) {
      bool changed = false;
      if (on ? folders.links.place(file, hold(file), changed)
             : folders.links.remove(file, changed)) {
        std::fprintf(stderr, "%s: the entry could not be %s\n", file.c_str(),
                     on ? "made" : "removed");
        std::exit(1);
      }
    }
    const std::string& links = folders.links.path();
    refresh_caches({fs::path(links).parent_path().string(), links});
  });
}

struct Round {
  Cost on, off, floor_on, floor_off;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, count = 1000;
  std::string font;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--faces" && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else {
      font = arg;
    }
  }
  if (font.empty()) {
    std::fprintf(stderr, "usage: kw_bench_set_active [--rounds N] [--faces N] FONT_FILE\n");
    return 2;
  }
  auto made = kw::bench::make_private_home("kw-bench-set-active");
  if (!made) return 1;
  fs::path home = *made;
  fs::path folder = home / "fonts";
  fs::create_directories(folder);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back((folder / ("face-" + std::to_string(i) + ".ttf")).string());
    fs::copy_file(font, files.back());
  }

  App app = App::create();
  call(app, "add_folder", R"({"path":")" + folder.string() + R"("})");
  std::string ids;
  std::size_t library_faces = 0;
  {
    auto library = app.library.lock();
    library_faces = library->faces.size();
    for (const auto& face : library->faces) {
      if (face.path.starts_with(folder.string()))
        ids += (ids.empty() ? "\"" : ",\"") + face.id + "\"";
    }
  }
  auto run_round = [&] {
    Round round;
    round.on = timed([&] { call(app, "set_active", R"({"ids":[)" + ids + R"(],"on":true})"); });
    round.off = timed([&] { call(app, "set_active", R"({"ids":[)" + ids + R"(],"on":false})"); });
    round.floor_on = bare_switch(files, true);
    round.floor_off = bare_switch(files, false);
    return round;
  };
  run_round();  // warms the caches
  std::vector<double> on, off, on_cpu, off_cpu, floor_on, floor_off, floor_cpu;
  for (int i = 0; i < rounds; ++i) {
    Round r = run_round();
    on.push_back(r.on.wall);
    off.push_back(r.off.wall);
    on_cpu.push_back(r.on.cpu);
    off_cpu.push_back(r.off.cpu);
    floor_on.push_back(r.floor_on.wall);
    floor_off.push_back(r.floor_off.wall);
    floor_cpu.push_back(r.floor_on.cpu + r.floor_off.cpu);
    std::printf("round %d: on %.3f s (CPU %.3f), off %.3f s (CPU %.3f); floor %.3f + %.3f s\n",
                i + 1, r.on.wall, r.on.cpu, r.off.wall, r.off.cpu, r.floor_on.wall,
                r.floor_off.wall);
  }
  fs::remove_all(home);
  double cpu = median(on_cpu) + median(off_cpu), floor = median(floor_cpu);
  std::printf("cores: %u; %d faces switched of %zu in the library; medians of %d rounds\n",
              std::thread::hardware_concurrency(), count, library_faces, rounds);
  std::printf("set_active on       %8.3f s  (CPU %.3f s)\n", median(on), median(on_cpu));
  std::printf("set_active off      %8.3f s  (CPU %.3f s)\n", median(off), median(off_cpu));
  std::printf("floor on + off      %8.3f s  (CPU %.3f s)\n", median(floor_on) + median(floor_off),
              floor);
  std::printf("CPU / floor CPU     %8.2f  (on and off together)\n", cpu / floor);
  std::printf("slowest of on, off  %8.3f s  (goal < 2 s)\n", std::max(median(on), median(off)));
  return 0;
}
