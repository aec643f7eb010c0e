// Character searches over a library of N faces (default 20,000) made from a scanned corpus:
// the first search (which builds the code point index), the searches after it, and a direct
// scan answering the same searches by reading every font file of the corpus, in one process.
//
//   kw_bench_characters [--faces N] [--rounds N] CORPUS_DIR
//
// The corpus's faces are repeated under fresh ids until the library holds N faces, as a large
// library holds many copies and versions of the same fonts. Each round builds a fresh
// application state and calls faces_with_characters once per query; the direct scan reads each
// file of the corpus once per query (fewer reads than the library's faces would need). Prints
// the first search, the median of the later searches and of the direct scan, and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "library/library.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char* const kQueries[] = {"€", "U+0400-04FF", "ÄÖÜß", "中", "U+0600-0605", "Ж ﬁ"};

// The faces mapping every code point of the query, reading each file of the corpus.
std::size_t direct_scan(const std::vector<std::string>& files,
                        const std::vector<kw::library::CodepointRange>& wanted) {
  std::size_t found = 0;
  for (const auto& path : files) {
    auto results = kw::font::read_file_faces(path);
    if (!results) continue;
    for (const auto& result : *results) {
      if (!result.face) continue;
      bool all = true;
      for (auto [first, last] : wanted) {
        for (std::uint32_t cp = first; all && cp <= last; ++cp) {
          all = result.face->codepoints.contains(cp);
        }
      }
      found += all ? 1 : 0;
    }
  }
  return found;
}

std::vector<kw::library::Face> repeated(const std::vector<kw::library::Face>& faces,
                                        std::size_t count) {
  std::vector<kw::library::Face> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(faces[i % faces.size()]);
    out.back().id = std::to_string(i) + "-" + out.back().id;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 20000;
  int rounds = 3;
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--faces" && i + 1 < argc) {
      count = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      corpus = arg;
    }
  }
  if (corpus.empty() || count == 0 || rounds < 1) {
    std::fprintf(stderr, "usage: kw_bench_characters [--faces N] [--rounds N] CORPUS_DIR\n");
    return 2;
  }
  const auto files = kw::library::find_font_files({corpus}, {});
  const auto scanned = kw::library::read_faces(files, {}, {});
  if (scanned.empty()) {
    std::fprintf(stderr, "no faces in %s\n", corpus.c_str());
    return 1;
  }
  std::vector<double> firsts, searches, scans;
  std::size_t matched = 0;
  for (int round = 0; round < rounds; ++round) {
    kw::library::Library library;
    library.faces = repeated(scanned, count);
    kw::app::App app(std::move(library));
    auto start = Clock::now();
    kw::app::dispatch(app, "faces_with_characters", R"({"text":"A"})");
    firsts.push_back(ms_since(start));
    for (const char* query : kQueries) {
      const std::string args = std::string(R"({"text":")") + query + R"("})";
      start = Clock::now();
      auto reply = kw::app::dispatch(app, "faces_with_characters", args);
      searches.push_back(ms_since(start));
      if (round == 0) matched += reply.ok ? 1 : 0;
    }
  }
  for (const char* query : kQueries) {
    auto parsed = kw::library::parse_character_query(query);
    auto start = Clock::now();
    direct_scan(files, parsed.ranges);
    scans.push_back(ms_since(start));
  }
  const double search = median(searches), scan = median(scans);
  std::printf("corpus: %zu files, %zu faces; library: %zu faces; %d rounds\n", files.size(),
              scanned.size(), count, rounds);
  std::printf("first search (builds the index): median %.0f ms\n", median(firsts));
  std::printf(
      "later searches: median %.1f ms (goal <= 200 ms), %zu of the first round's searches "
      "answered\n",
      search, matched);
  std::printf("direct scan of the corpus files per search: median %.0f ms\n", scan);
  std::printf("ratio direct scan / search: %.0fx\n", scan / search);
  return 0;
}
