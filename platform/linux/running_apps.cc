// The applications that must be restarted to see a change of the fonts: fontconfig reads its
// font list once, when an application first uses it, and keeps it.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "fontconfig_manager.h"
#include "platform/activation.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;

// What /proc/<pid>/stat says of one process.
struct ProcessStat {
  std::string name;
  int parent = 0;
  double started = 0;  // seconds since boot
};

std::optional<ProcessStat> read_stat(const std::string& folder) {
  std::ifstream in(folder + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name sits in parentheses and may itself hold spaces and parentheses.
  std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessStat stat{line.substr(open + 1, close - open - 1)};
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  unsigned long long start_ticks = 0;
  // Fields after the name, counted from 3 (state): 4 is the parent, 22 the start time.
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 4) stat.parent = std::atoi(field.c_str());
    if (number == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  stat.started = static_cast<double>(start_ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return stat;
}

bool maps_fontconfig(const std::string& folder) {
  std::ifstream in(folder + "/maps");
  for (std::string line; std::getline(in, line);) {
    if (line.find("/libfontconfig.so") != std::string::npos) return true;
  }
  return false;
}

double seconds(const struct timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The last change of the fonts this user's applications see, in seconds since boot: the
// latest modification of the link folder, the reject file or the folder holding it.
std::optional<double> last_change_since_boot() {
  fontconfig::UserFolders folders = fontconfig::user_folders();
  std::optional<double> latest;
  for (const std::string& path :
       {folders.links.path(), folders.rejects, fs::path(folders.rejects).parent_path().string()}) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) continue;
    latest = std::max(latest.value_or(0), seconds(info.st_mtim));
  }
  if (!latest) return std::nullopt;
  struct timespec now_real, now_boot;
  ::clock_gettime(CLOCK_REALTIME, &now_real);
  ::clock_gettime(CLOCK_BOOTTIME, &now_boot);
  return *latest - (seconds(now_real) - seconds(now_boot));
}

bool all_digits(const char* name) {
  return *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

// The processes of this user, by process id.
std::map<int, ProcessStat> own_processes() {
  std::map<int, ProcessStat> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = ::readdir(proc)) {
    if (!all_digits(entry->d_name)) continue;
    std::string folder = std::string("/proc/") + entry->d_name;
    struct stat owner;
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
    if (auto stat = read_stat(folder)) processes.emplace(std::atoi(entry->d_name), *stat);
  }
  ::closedir(proc);
  return processes;
}

// The program itself and the processes it started (the web view's) are not the user's
// applications to restart.
bool descends_from_self(int pid, const std::map<int, ProcessStat>& processes) {
  const int self = ::getpid();
  for (int step = 0; pid > 1 && step < 64; ++step) {
    if (pid == self) return true;
    auto found = processes.find(pid);
    if (found == processes.end()) return false;
    pid = found->second.parent;
  }
  return false;
}

}  // namespace

std::vector<RunningApplication> applications_to_restart() {
  std::vector<RunningApplication> found;
  std::optional<double> change = last_change_since_boot();
  if (!change) return found;
  std::map<int, ProcessStat> processes = own_processes();
  for (const auto& [pid, stat] : processes) {
    if (stat.started >= *change || descends_from_self(pid, processes)) continue;
    if (maps_fontconfig("/proc/" + std::to_string(pid))) found.push_back({stat.name, pid});
  }
  return found;
}

}  // namespace kw::platform
