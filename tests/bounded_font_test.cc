// Hostile font files whose tables and face lists claim far more than they hold, each read by
// `kernwell face` in a process limited to 100 MB of address space.
#include <gtest/gtest.h>

#include <string>

#include "font/font.h"
#include "hostile_fonts.h"
#include "scoped_env.h"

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

TEST(HostileFonts, RejectedWithTheirReasonWithin100MegabytesOfAddressSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under RLIMIT_AS";
  struct Expected {
    std::string reason;      // the last result's message after ": damaged: "; "" when all read
    std::size_t least_read;  // faces read with the family their `name` table gives
  };
  const Expected expected[] = {
      {"4294967296 bytes, larger than any font (512 MiB at most)", 0},
      {"1073741824 bytes, larger than any font (512 MiB at most)", 0},
      {"reading it would cost more than its work budget of 80 MiB", 0},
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
