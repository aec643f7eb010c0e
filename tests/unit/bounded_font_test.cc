// Hostile font files whose tables and face lists claim far more than they hold, each read by
// `kernwell face` in a process limited to 100 MB of address space.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "font/font.h"
#include "support/hostile_fonts.h"
#include "support/scoped_env.h"

namespace kw {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The end of a long output, where the last face's message is.
std::string tail(const std::string& text) {
  return text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
}

// The bytes of a file of `size` bytes holding `pieces`.
std::vector<std::uint8_t> assembled(std::uint64_t size, const test::Pieces& pieces) {
  std::vector<std::uint8_t> bytes(size);
  for (const auto& [offset, piece] : pieces) std::copy(piece.begin(), piece.end(), &bytes[offset]);
  return bytes;
}

std::uint64_t table_length(hb_face_t* face, const char* tag) {
  font::HbBlob blob(hb_face_reference_table(face, hb_tag_from_string(tag, 4)));
  return hb_blob_get_length(blob.get());
}

TEST(TableCaps, TablesAreReadOnlyAsFarAsTheirReadersUseThem) {
  // `name` and `cmap` claim the 20 MiB file from 4 and 8 KiB to its end.
  const auto data = assembled(20 * test::kMiB, test::single_face(20 * test::kMiB));
  font::HbFace face = font::accept_face(data, 0);
  ASSERT_TRUE(face);
  EXPECT_EQ(table_length(face.get(), "name"), test::name_bytes().size())
      << "cut where its records' text ends";
  EXPECT_EQ(table_length(face.get(), "cmap"), font::table_cap(HB_TAG('c', 'm', 'a', 'p')));
  EXPECT_EQ(table_length(face.get(), "head"), test::head_table().size());
  auto read = font::read_face(data, "/f/Claims.ttf", 0);
  ASSERT_TRUE(read.face) << read.error;
  EXPECT_EQ(read.face->family, "Claimed");
  EXPECT_EQ(read.face->codepoints.size(), 26u);
}

TEST(FileBudget, AFaceThatOverspendsItIsDamaged) {
  // 65,535 records of name ID 1, each pointing 60,000 bytes of text at the records themselves:
  // looking a name up would decode 3.9 GB.
  test::ByteWriter name;
  name.u16(0).u16(0xFFFF).u16(6);
  for (int i = 0; i < 0xFFFF; ++i) name.u16(3).u16(1).u16(0x409).u16(1).u16(60000).u16(0);
  const auto data = test::sfnt({{"cmap", test::cmap_bytes()},
                                {"head", test::head_table()},
                                {"hhea", test::hhea_table()},
                                {"maxp", test::maxp_table(3)},
                                {"name", name.take()}});
  auto read = font::read_face(data, "/f/Repeats.ttf", 0);
  EXPECT_FALSE(read.face);
  EXPECT_EQ(read.error,
            "/f/Repeats.ttf: damaged: reading it would cost more than its work "
            "budget of " +
                std::to_string(font::file_budget(data.size()) >> 20) + " MiB");
}

TEST(HostileFonts, RejectedWithTheirReasonWithin100MegabytesOfAddressSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under RLIMIT_AS";
  struct Expected {
    std::string reason;      // the last result's message after ": damaged: "; "" when all read
    std::size_t least_read;  // faces read with the family their `name` table gives
  };
  const Expected expected[] = {
      {"4294967296 bytes, larger than any font (512 MiB at most)", 0},
      {"1073741824 bytes, larger than any font (512 MiB at most)", 0},
      // Its list has no room for the faces it lists: not read at all.
      {"lists 4194304 faces, more than its 16777228 bytes have room for", 0},
      // Each face's own tables, capped, are read until the file's budget is spent.
      {"reading it would cost more than its work budget of 576 MiB", 10},
      // Tables the faces share are read once, so every face reads.
      {"", 100},
      {"", 1},
  };
  const auto fonts = test::hostile_fonts(font::kLargestFontFile);
  ASSERT_EQ(fonts.size(), std::size(expected));
  testing::TempFolder folder;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i].name);
    const std::string path = folder / fonts[i].name;
    ASSERT_TRUE(test::write_sparse(path, fonts[i].size, fonts[i].pieces));
    const auto outcome = test::run_face(KW_KERNWELL, path, 100'000'000);
    ::unlink(path.c_str());
    EXPECT_EQ(outcome.status, 0) << tail(outcome.output);
    EXPECT_GE(occurrences(outcome.output, "\"family\":\"Claimed\""), expected[i].least_read)
        << tail(outcome.output);
    if (expected[i].reason.empty()) {
      EXPECT_EQ(outcome.output.find("\"error\""), std::string::npos) << tail(outcome.output);
    } else {
      EXPECT_NE(outcome.output.find(path + ": damaged: " + expected[i].reason + "\"}]"),
                std::string::npos)
          << tail(outcome.output);
    }
  }
}

}  // namespace
}  // namespace kw
