#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/utf8.h"
#include "platform/platform.h"

namespace kw::platform {

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME would turn every folder below it into one relative to the working folder.
  if (home == nullptr || *home == '\0' || !utf8::valid(home)) return std::nullopt;
  return std::string(home);
}

std::optional<std::string> account_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  struct passwd entry;
  struct passwd* found = nullptr;
  int error;
  while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  std::string home = found->pw_dir;
  if (!home.starts_with('/') || !utf8::valid(home)) return std::nullopt;
  // Service accounts name a home that is not there ("/nonexistent") or not theirs ("/").
  struct stat info;
  if (::stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      ::access(home.c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  return home;
}

namespace {

// Whether `folder` is a folder (not a link to one) of this user that no one else can write to,
// created 0700 if it was missing; it is then closed to everyone else.
bool claim_private(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::string private_folder(const std::string& parent) {
  std::string usual = parent + "/kernwell-" + std::to_string(::geteuid());
  if (claim_private(usual)) return usual;
  // Any other name in a shared folder could be taken the same way, and a name no one can guess
  // would change with every process, each keeping its own library: so nothing is kept.
  static std::once_flag said;
  std::call_once(said, [&] {
    std::fprintf(stderr,
                 "kernwell: %s is not a private folder of this user, so Kernwell has nowhere "
                 "to keep its library; set XDG_DATA_HOME or HOME to a folder of yours\n",
                 usual.c_str());
  });
  return kNoFolder;
}

std::string make_data_directory() {
  std::string folder = data_directory();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

std::vector<std::string> keep_existing(const std::vector<std::string>& candidates) {
  std::vector<std::string> kept;
  for (const std::string& candidate : candidates) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace kw::platform
