// Finding font files under watched folders, reading their faces, identifiers and the merge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "library/library.h"

namespace kw::library {
namespace {

namespace fs = std::filesystem;

fs::path fixtures() { return fs::path(KW_FIXTURES) / "scan"; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kw-scan-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> names_under(const fs::path& root, const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(fs::path(f).lexically_relative(root).string());
  return out;
}

TEST(FindFontFiles, ExtensionsLinksAndOverlappingFolders) {
  TempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "A/B");
  fs::path font = fixtures() / "families/beta.ttf";
  for (const char* name : {"Font.OTF", "font.Woff2", "x.fon", "font.otf.disabled", ".ttf", "font",
                           "font.ttf~", "B/inner.TTF", "B/.hidden.ttf"}) {
    fs::copy_file(font, root / "A" / name);
  }
  fs::create_symlink(root / "A/Font.OTF", root / "A/link.ttf");
  fs::create_directory(root / "A/dir.ttf");
  ::mkfifo((root / "A/pipe.ttf").c_str(), 0600);
  fs::create_directory_symlink(root / "A", root / "A/B/loop");

  auto files = find_font_files(
      {(root / "A").string(), (root / "A/B").string() + "/", (root / "missing").string()}, {});
  EXPECT_EQ(names_under(root, files),
            (std::vector<std::string>{"A/B/.hidden.ttf", "A/B/inner.TTF", "A/Font.OTF",
                                      "A/font.Woff2", "A/x.fon"}));

  fs::create_directory_symlink(root / "A/B", root / "watched-link");
  auto through_link = find_font_files({(root / "watched-link").string()}, {});
  EXPECT_EQ(through_link.size(), 2u);
  EXPECT_TRUE(find_font_files({}, {}).empty());
}

TEST(FindFontFiles, NeverEntersTheFoldersItIsToldToSkip) {
  TempDir dir;
  const fs::path& root = dir.path();
  fs::path font = fixtures() / "families/beta.ttf";
  fs::create_directories(root / "fonts/kernwell/deeper");
  fs::copy_file(font, root / "fonts/own.ttf");
  fs::copy_file(font, root / "fonts/kernwell/entry.ttf");
  fs::copy_file(font, root / "fonts/kernwell/deeper/entry.ttf");
  fs::create_directory_symlink(root / "fonts", root / "alias");
  struct Case {
    std::string name;
    std::vector<std::string> folders;
    std::vector<std::string> never_enter;
    std::vector<std::string> expected;
  };
  const std::string skip = (root / "fonts/kernwell").string();
  const Case cases[] = {
      {"nothing skipped",
       {(root / "fonts").string()},
       {},
       {"fonts/kernwell/deeper/entry.ttf", "fonts/kernwell/entry.ttf", "fonts/own.ttf"}},
      {"skipped below a watched folder", {(root / "fonts").string()}, {skip}, {"fonts/own.ttf"}},
      {"skipped when watched itself or below", {skip, skip + "/deeper"}, {skip}, {}},
      {"skipped through another path",
       {(root / "alias").string()},
       {(root / "alias/./kernwell/").string()},
       {"alias/own.ttf"}},
      {"a missing folder to skip",
       {(root / "fonts").string()},
       {(root / "gone").string()},
       {"fonts/kernwell/deeper/entry.ttf", "fonts/kernwell/entry.ttf", "fonts/own.ttf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_under(root, find_font_files(c.folders, c.never_enter)), c.expected);
  }
}

TEST(FindFontFiles, UnreadableSubfolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  fs::create_directories(dir.path() / "locked");
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "locked/a.ttf");
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "b.ttf");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EQ(find_font_files({dir.path().string()}, {}).size(), 1u);
}

TEST(ReadFaces, SortsFamiliesCaselessThenByWeight) {
  auto files = find_font_files({(fixtures() / "families").string()}, {});
  auto faces = read_faces(files, {}, {});
  std::vector<std::string> order;
  for (const auto& f : faces) order.push_back(f.family + " " + std::to_string(f.weight));
  EXPECT_EQ(order, (std::vector<std::string>{"alpha 300", "Alpha 400", "Alpha 700", "beta 400"}));
  EXPECT_EQ(faces[1].cap_height, 0.7f);
  EXPECT_EQ(faces[1].languages_full, (std::vector<std::string>{"en", "id"}));
  EXPECT_EQ(faces[1].codepoint_count, 72u);
}

TEST(ReadFaces, RejectedMiddleFaceOfACollectionIsSkipped) {
  std::string path = (fixtures() / "trio.ttc").string();
  auto faces = read_faces({path}, {fixtures().string()}, {"/nowhere"});
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].index, 0u);
  EXPECT_EQ(faces[1].index, 2u);
  EXPECT_EQ(faces[0].format, Format::collection);
  EXPECT_TRUE(faces[0].system);
  EXPECT_FALSE(faces[0].is_protected);
  EXPECT_NE(faces[0].id, faces[1].id);
  EXPECT_EQ(faces[1].id, face_id(path, 2));
}

TEST(FaceId, DependsOnPathAndIndexOnly) {
  EXPECT_EQ(face_id("/a.ttf", 0).size(), 24u);
  EXPECT_NE(face_id("/a.ttf", 0), face_id("/a.ttf", 1));
  EXPECT_EQ(face_id("/a.ttf", 3), face_id("/a.ttf", 3));
  // Invalid UTF-8 is hashed as its lossy decoding.
  EXPECT_EQ(face_id("/\xff.ttf", 0), face_id("/\xef\xbf\xbd.ttf", 0));
  EXPECT_EQ(face_id("", 0), "df3f619804a92fdb4057192d");  // SHA-256 of four zero bytes
}

TEST(MergeScan, CarriesUserFieldsAndTheEarlierDate) {
  struct Case {
    std::int64_t stored, fresh, expected;
  };
  const Case cases[] = {{1000, 2000, 1000}, {1000, 500, 500}, {0, 700, 700}, {-3, 700, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Face stored, fresh;
    stored.id = fresh.id = "x";
    stored.date_added = c.stored;
    stored.favourite = true;
    stored.tags = {"t"};
    fresh.date_added = c.fresh;
    auto merged = merge_scan({stored}, {fresh});
    EXPECT_EQ(merged[0].date_added, c.expected);
    EXPECT_TRUE(merged[0].favourite);
    EXPECT_EQ(merged[0].tags, std::vector<std::string>{"t"});
  }
  Face renamed;
  renamed.id = "y";
  Face old;
  old.id = "x";
  old.favourite = true;
  auto merged = merge_scan({old}, {renamed});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_FALSE(merged[0].favourite) << "a renamed file is a new face";
}

}  // namespace
}  // namespace kw::library
