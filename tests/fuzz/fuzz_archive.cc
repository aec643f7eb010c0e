// Archive extraction over any bytes: an archive is either refused with nothing left in the
// folder, or each file taken is a new file of the folder named by its place, within the limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive.h"

namespace {

bool any_name(std::string_view) { return true; }

// The folder the archives are extracted into, removed when the fuzzer exits.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kw-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("archive", 0);
  static const Folder made;
  const std::string& folder = made.path;
  if (fd < 0 || folder.empty() || ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  const kw::archive::Limits limits{.entry_bytes = 1 << 20, .total_bytes = 4 << 20, .entries = 64};
  auto taken = kw::archive::extract(fd, folder, limits, any_name);
  std::uintmax_t total = 0;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    total += entry.file_size();
    ++count;
    std::filesystem::remove(entry.path());
  }
  if (!taken.refusal.empty() && count != 0) std::abort();  // a refusal leaves nothing
  if (count != taken.files.size() || total > limits.total_bytes) std::abort();
  for (const auto& file : taken.files) {
    if (std::filesystem::path(file.path).parent_path() != folder) std::abort();
  }
  return 0;
}
