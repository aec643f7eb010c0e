// Hostile font files whose tables and face lists claim far more than they hold, made sparse:
// the few bytes that matter are written and the rest is a hole, so each takes kilobytes on
// disk. Shared by the test that reads them in a small process and the benchmark that times it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sfnt_builder.h"

namespace kw::test {

using Data = std::vector<std::uint8_t>;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

/// The bytes written into a sparse file: (offset, bytes) pieces.
using Pieces = std::vector<std::pair<std::uint64_t, Data>>;

/// Writes `pieces` into a new file of `size` bytes, the rest a hole; false on any failure.
inline bool write_sparse(const std::string& path, std::uint64_t size, const Pieces& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (const auto& [offset, bytes] : pieces) {
    written = written && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
  }
  written = written && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (fd >= 0) ::close(fd);
  return written;
}

/// A face's directory at `base` with head, hhea and maxp right behind it, and `name` and `cmap`
/// records at `name_at` and `cmap_at` that claim the file up to its end (`size`).
inline Data claiming_face(std::uint64_t base, std::uint64_t name_at, std::uint64_t cmap_at,
                          std::uint64_t size) {
  const std::vector<Table> small = {
      {"head", head_table()}, {"hhea", hhea_table()}, {"maxp", maxp_table(3)}};
  ByteWriter w;
  w.u32(0x00010000).u16(5).u16(0).u16(0).u16(0);
  w.tag("cmap").u32(0).u32(static_cast<std::uint32_t>(cmap_at));
  w.u32(static_cast<std::uint32_t>(size - cmap_at));
  std::uint64_t at = base + 12 + 16 * 5;
  for (const auto& [tag, bytes] : small) {
    w.tag(tag)
        .u32(0)
        .u32(static_cast<std::uint32_t>(at))
        .u32(static_cast<std::uint32_t>(bytes.size()));
    at += (bytes.size() + 3) / 4 * 4;
  }
  w.tag("name").u32(0).u32(static_cast<std::uint32_t>(name_at));
  w.u32(static_cast<std::uint32_t>(size - name_at));
  for (const auto& [tag, bytes] : small) w.raw(bytes).zeros((4 - bytes.size() % 4) % 4);
  return w.take();
}

/// A `name` table whose family (name ID 1) is "Claimed".
inline const Data& name_bytes() {
  static const Data bytes = name_table({{3, 1, 0x409, 1, utf16("Claimed")}});
  return bytes;
}

/// A `cmap` table mapping A to Z.
inline const Data& cmap_bytes() {
  static const Data bytes = cmap_table({{3, 1, format4({{0x41, 0x5A}})}});
  return bytes;
}

/// One face at 0 whose `name` (at 4 KiB) and `cmap` (at 8 KiB) claim the rest of the file.
inline Pieces single_face(std::uint64_t size) {
  return {{0, claiming_face(0, 4096, 8192, size)}, {4096, name_bytes()}, {8192, cmap_bytes()}};
}

/// A collection of `faces` faces whose `name` and `cmap` tables each claim the file from their
/// start to its end: each face's own tables 64 KiB apart, or one pair all faces share.
inline Pieces claiming_collection(std::uint32_t faces, std::uint64_t size, bool shared) {
  ByteWriter header;
  header.tag("ttcf").u32(0x00010000).u32(faces);
  for (std::uint32_t k = 0; k < faces; ++k) header.u32(4096 + 256 * k);
  Pieces pieces = {{0, header.take()}};
  const std::uint64_t tables = 4096 + 256 * std::uint64_t{faces};
  for (std::uint32_t k = 0; k < faces; ++k) {
    const std::uint64_t name_at = tables + (shared ? 0 : 65536 * std::uint64_t{k});
    const std::uint64_t cmap_at = name_at + 32768;
    pieces.push_back({4096 + 256 * k, claiming_face(4096 + 256 * k, name_at, cmap_at, size)});
    if (k == 0 || !shared) {
      pieces.push_back({name_at, name_bytes()});
      pieces.push_back({cmap_at, cmap_bytes()});
    }
  }
  return pieces;
}

/// A collection header listing `faces` face offsets and nothing else: the offsets are the hole.
inline Pieces long_listing(std::uint32_t faces) {
  ByteWriter header;
  header.tag("ttcf").u32(0x00010000).u32(faces);
  return {{0, header.take()}};
}

/// How a `kernwell face` run ended: its exit status (128 + the signal when killed), its
/// standard output, its peak resident memory and its wall time.
struct Outcome {
  int status = -1;
  std::string output;
  long peak_kib = 0;
  double seconds = 0;
};

/// `kernwell face <path>` (the program at `kernwell`) in a child limited to `address_space`
/// bytes of address space when above 0, and to a minute, so a fault cannot hang its caller.
inline Outcome run_face(const char* kernwell, const std::string& path, rlim_t address_space) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const rlimit limit{address_space, address_space};
    if (address_space > 0) ::setrlimit(RLIMIT_AS, &limit);
    ::alarm(60);
    ::execl(kernwell, kernwell, "face", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  ::close(out[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peak_kib = usage.ru_maxrss;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

/// One hostile file: its name, size and written pieces.
struct HostileFont {
  const char* name;
  std::uint64_t size;
  Pieces pieces;
};

/// The hostile files, in the order the test and the benchmark read them; `largest` is the size
/// of the largest file read as a font.
inline std::vector<HostileFont> hostile_fonts(std::uint64_t largest) {
  return {
      {"name-claims-4GiB.ttf", 4096 * kMiB, single_face(4096 * kMiB)},
      {"100-faces-claim-1GiB.ttc", 1024 * kMiB, claiming_collection(100, 1024 * kMiB, false)},
      {"4194304-faces.ttc", 12 + 4 * std::uint64_t{4194304}, long_listing(4194304)},
      {"100-faces-claim-512MiB.ttc", largest, claiming_collection(100, largest, false)},
      {"100-faces-share-512MiB.ttc", largest, claiming_collection(100, largest, true)},
      {"name-claims-512MiB.ttf", largest, single_face(largest)},
  };
}

}  // namespace kw::test
