// The fontconfig activation of one user, in the steps that the report and the benchmark also
// use: where a file's entries live, and the switch without its check.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "link_folder.h"
#include "platform/activation.h"

namespace kw::platform::fontconfig {

/// Where one user's switches live.
struct UserFolders {
  /// The user's font folders, which fontconfig always reads.
  std::vector<std::string> fonts;
  /// The program's folder of entries for files elsewhere; empty without a home folder.
  LinkFolder links{""};
  /// The program's fontconfig file of reject entries; empty without a configuration folder.
  std::string rejects;
};

/// The folders of the user named by the environment.
UserFolders user_folders();
/// Whether `path` (absolute) lies in one of the user's font folders.
bool in_user_folders(const UserFolders& folders, const std::string& path);
/// The paths under which fontconfig would list `path` (absolute): its own, and its entry.
std::vector<std::string> listed_paths(const UserFolders& folders, const std::string& path);

/// Held while the user's entries and reject file are read or changed.
std::mutex& batch_mutex();
/// Switches each file without asking a fresh configuration afterwards whether it took effect.
std::vector<ActivationOutcome> switch_unchecked(const std::vector<std::string>& paths,
                                                Direction direction);

}  // namespace kw::platform::fontconfig
