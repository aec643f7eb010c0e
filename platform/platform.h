// Platform services: where Kernwell keeps its files and where the system keeps fonts. Every
// answer reads the environment and the file system again; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kw::platform {

/// The folder of library.json and kernwell.log (not created here, unless it is the private
/// folder in /tmp that serves when neither the environment nor the password database names a
/// home).
std::string data_directory();
/// The data folder, made when missing (the folders above it as any other, itself 0700: the
/// names of the files in it are the user's alone).
std::string make_data_directory();
/// The system's font folders that exist, in the platform's order.
std::vector<std::string> system_font_directories();
/// The font folders whose faces cannot be switched off, that exist, in order.
std::vector<std::string> protected_font_directories();

/// The folders where switching on keeps entries of its own, which a scan never enters.
std::vector<std::string> activation_folders();

/// The home folder: HOME when it is set, not empty and valid UTF-8.
std::optional<std::string> home_folder();
/// The user's home folder in the password database, when it is an absolute path in valid UTF-8
/// to a folder the user can write to.
std::optional<std::string> account_home();
/// A path below which nothing can be made: the data folder when there is none to be had.
inline constexpr const char* kNoFolder = "/dev/null/kernwell";
/// A folder inside `parent` that only this user can enter: `kernwell-<uid>`, created 0700 when
/// missing and used only if it is a real folder owned by the user that no one else can write
/// to; else kNoFolder, said once on standard error. Never a shared name.
std::string private_folder(const std::string& parent);
/// The user owning the other end of a TCP connection from this machine (the socket `sock` is
/// ours), as the kernel's socket table reports it; nothing when it cannot tell.
std::optional<unsigned> peer_user(int sock);

/// Opens `folder` (a full path) in the user's file manager; the reason when it could not be
/// asked or said within two seconds that it failed.
std::optional<std::string> show_in_file_manager(const std::string& folder);

/// The user's own font folder, which fontconfig reads and font files are installed into by
/// default (existing or not); nothing without a home.
std::optional<std::string> user_font_folder();
/// Moves the file `path` to the user's trash, where the file manager can restore it from; the
/// reason when it could not be moved.
std::optional<std::string> move_to_trash(const std::string& path);
/// Puts the file last moved to the trash from `path` back there; the reason when it could not.
std::optional<std::string> restore_from_trash(const std::string& path);

/// The candidates whose metadata the file system reports (following links), in their order.
std::vector<std::string> keep_existing(const std::vector<std::string>& candidates);

}  // namespace kw::platform
