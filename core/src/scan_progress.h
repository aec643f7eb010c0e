// How far a scan has got: files read of the files found, counted by the scan's workers and
// read by other threads while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

namespace kw::library {

struct ScanProgress {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> read{0};   // files read so far
  std::atomic<std::uint64_t> total{0};  // files found
};

/// `read_faces`, counting each file read in `progress`.
std::vector<Face> read_faces(const std::vector<std::string>& files,
                             const std::vector<std::string>& system_folders,
                             const std::vector<std::string>& protected_folders,
                             ScanProgress& progress);

}  // namespace kw::library
