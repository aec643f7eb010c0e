// Finding font files under watched folders, reading their faces, identifiers and the merge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "library/library.h"

namespace kw::library {
namespace {

namespace fs = std::filesystem;

// Every fixture this file reads lies under KW_FIXTURES/scan; KW_FIXTURES is a macro holding a
// folder path.
fs::path fixtures() { return fs::path(KW_FIXTURES) / "scan"; }

// Makes a fresh, uniquely named folder under the system temporary folder with mkdtemp, and deletes
// it with everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kw-scan-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so the pattern is passed as a
    // writable std::string buffer rather than a literal.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overloads report failure through `ignored` instead of throwing, so cleanup
    // never throws from the destructor. Owner permissions are put back on the root first so that a
    // locked root cannot stop the removal.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Turns each absolute result into a path relative to `root` and keeps the input order.
// Expectations then do not depend on the random folder name, and they still catch a change in the
// order the results come in.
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
  // Every copy has the same font's bytes, so only the name decides whether a file is kept. The
  // result keeps .otf, .woff2, .fon and .ttf in any letter case, and keeps a hidden file. It drops
  // a name that is only ".ttf", a name with no extension, and names with a suffix after the
  // extension.
  for (const char* name : {"Font.OTF", "font.Woff2", "x.fon", "font.otf.disabled", ".ttf", "font",
                           "font.ttf~", "B/inner.TTF", "B/.hidden.ttf"}) {
    fs::copy_file(font, root / "A" / name);
  }
  // A file symlink with a font extension is left out of the result, as are the folder and the FIFO
  // named *.ttf below.
  fs::create_symlink(root / "A/Font.OTF", root / "A/link.ttf");
  fs::create_directory(root / "A/dir.ttf");
  ::mkfifo((root / "A/pipe.ttf").c_str(), 0600);
  // A folder link back to A forms a cycle; the scan still ends and lists each file once.
  fs::create_directory_symlink(root / "A", root / "A/B/loop");

  // A/B lies inside A and carries a trailing slash, and the third folder does not exist. The
  // result still has each file once, and the missing folder is not an error.
  auto files = find_font_files(
      {(root / "A").string(), (root / "A/B").string() + "/", (root / "missing").string()}, {});
  EXPECT_EQ(names_under(root, files),
            (std::vector<std::string>{"A/B/.hidden.ttf", "A/B/inner.TTF", "A/Font.OTF",
                                      "A/font.Woff2", "A/x.fon"}));

  // A watched folder that is itself a folder symlink is followed. Its two files from A/B come
  // back, and the loop link inside it is not entered.
  fs::create_directory_symlink(root / "A/B", root / "watched-link");
  auto through_link = find_font_files({(root / "watched-link").string()}, {});
  EXPECT_EQ(through_link.size(), 2u);
  // No watched folders gives no files.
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
  // A watched folder equal to or below a skip folder yields nothing. A skip folder reached through
  // the alias, spelled with ./ and a trailing slash, is still skipped, and the results keep the
  // alias spelling of the watched folder.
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
  // root ignores folder permissions, so the locked folder would be read and the count would be 2.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  fs::create_directories(dir.path() / "locked");
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "locked/a.ttf");
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "b.ttf");
  // With no permission at all the subfolder cannot be listed; the scan still returns the one
  // readable file instead of failing.
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EQ(find_font_files({dir.path().string()}, {}).size(), 1u);
}

TEST(ReadFaces, SortsFamiliesCaselessThenByWeight) {
  auto files = find_font_files({(fixtures() / "families").string()}, {});
  auto faces = read_faces(files, {}, {});
  std::vector<std::string> order;
  for (const auto& f : faces) order.push_back(f.family + " " + std::to_string(f.weight));
  // Families compare without case, then by weight. "alpha 300" comes before "Alpha 400" even
  // though byte order would put the uppercase name first.
  EXPECT_EQ(order, (std::vector<std::string>{"alpha 300", "Alpha 400", "Alpha 700", "beta 400"}));
  // faces[1] is Alpha at weight 400; these values come from that fixture file.
  EXPECT_EQ(faces[1].cap_height, 0.7f);
  EXPECT_EQ(faces[1].languages_full, (std::vector<std::string>{"en", "id"}));
  EXPECT_EQ(faces[1].codepoint_count, 72u);
}

TEST(ReadFaces, RejectedMiddleFaceOfACollectionIsSkipped) {
  std::string path = (fixtures() / "trio.ttc").string();
  // The second list holds the fixture folder, and the face comes out marked system. The third list
  // holds only a path that does not exist, and is_protected stays false.
  auto faces = read_faces({path}, {fixtures().string()}, {"/nowhere"});
  // The collection holds three faces and the middle one is rejected, so 2 remain.
  ASSERT_EQ(faces.size(), 2u);
  // Indexes keep each face's position in the collection (0 and 2); the faces are not renumbered.
  EXPECT_EQ(faces[0].index, 0u);
  EXPECT_EQ(faces[1].index, 2u);
  EXPECT_EQ(faces[0].format, Format::collection);
  EXPECT_TRUE(faces[0].system);
  EXPECT_FALSE(faces[0].is_protected);
  EXPECT_NE(faces[0].id, faces[1].id);
  // A face's id is face_id of its file path and its index, so faces of one file get different ids.
  EXPECT_EQ(faces[1].id, face_id(path, 2));
}

TEST(FaceId, DependsOnPathAndIndexOnly) {
  // An id is 24 characters long, changes with the index, and is the same on every call with the
  // same inputs.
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
  // Each case is {stored date, fresh date, expected}. The stored date wins when it is earlier
  // (1000 over 2000), and the fresh one wins when it is earlier (500 over 1000). A stored date of
  // 0 or below counts as unset, so the fresh 700 is kept.
  const Case cases[] = {{1000, 2000, 1000}, {1000, 500, 500}, {0, 700, 700}, {-3, 700, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Face stored, fresh;
    // The shared id is what makes merge_scan treat the two as one face.
    stored.id = fresh.id = "x";
    stored.date_added = c.stored;
    stored.favourite = true;
    stored.tags = {"t"};
    fresh.date_added = c.fresh;
    // The fresh face has no favourite or tags; the merged face takes them from the stored one.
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
  // With no id in common, the stored face is dropped and only the fresh one is returned, without
  // the stored favourite.
  auto merged = merge_scan({old}, {renamed});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_FALSE(merged[0].favourite) << "a renamed file is a new face";
}

// Compares whole face lists as JSON text, so every field that to_json writes takes part in the
// comparison.
std::string faces_json(std::vector<Face> faces) {
  Library library;
  library.faces = std::move(faces);
  return to_json(library).value_or("");
}

// A null times argument sets both the access and the modification time to the current time.
void set_mtime_now(const fs::path& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

// Stamps are only kept for files that were not changed within the last second.
void let_stamps_settle() { ::usleep(1'100'000); }

// Writes `from`'s bytes over `to` in place (the same inode) and puts `to`'s modification
// time back, as a tool that copies times would: only the change time tells it apart.
void overwrite_keeping_mtime(const fs::path& from, const fs::path& to) {
  // The times are read before the copy so they can be restored afterwards; st_atim and st_mtim are
  // the access and modification times.
  struct stat before {};
  ASSERT_EQ(::stat(to.c_str(), &before), 0);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // utimensat takes the access time first, then the modification time. It cannot set the change
  // time, which moves to now.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

TEST(RescanFiles, IncrementalGivesWhatAFullRescanGives) {
  TempDir dir;
  fs::path corpus = dir.path() / "corpus";
  fs::create_directories(corpus);
  // The corpus copies three fixture trees, so the rescan meets many kinds of file.
  fs::copy(fixtures(), corpus / "scan", fs::copy_options::recursive);
  fs::copy(fs::path(KW_FIXTURES) / "page/library", corpus / "page", fs::copy_options::recursive);
  fs::copy(fs::path(KW_FIXTURES) / "face_reading", corpus / "reading", fs::copy_options::recursive);
  std::vector<std::string> folders{corpus.string()}, system{"/nowhere"};
  // Waiting first makes every file's stamp old enough for the first scan to keep it.
  let_stamps_settle();
  auto files = find_font_files(folders, {});
  ScanProgress progress;
  // With no stored faces or stamps, every file is read and a stamp is recorded for each one.
  auto first = rescan_files(files, {}, {}, system, system, progress);
  ASSERT_EQ(first.stamps.size(), files.size());
  EXPECT_EQ(first.read, files);
  EXPECT_EQ(progress.read, files.size());
  EXPECT_EQ(progress.total, files.size());

  ScanProgress unchanged_progress;
  // With the first scan's faces and stamps and no file changed, nothing is read and progress total
  // stays 0. Faces and stamps come back unchanged.
  auto unchanged =
      rescan_files(files, first.faces, first.stamps, system, system, unchanged_progress);
  EXPECT_TRUE(unchanged.read.empty());
  EXPECT_EQ(faces_json(unchanged.faces), faces_json(first.faces));
  EXPECT_EQ(unchanged.stamps, first.stamps);
  EXPECT_EQ(unchanged_progress.total, 0u);

  // Five changes, each of a different kind: a new file, a touched modification time, a file
  // replaced by renaming another over it, a renamed file, and an in-place overwrite. trio.ttc is
  // also removed.
  fs::path families = corpus / "scan/families";
  fs::path added = corpus / "new/added.ttf", touched = families / "beta.ttf";
  fs::path replaced = families / "Alpha.ttf", renamed = families / "moved.ttf";
  fs::path in_place = families / "Alpha-Bold.ttf";
  fs::create_directory(corpus / "new");
  fs::copy_file(fixtures() / "families/alpha-light.ttf", added);
  fs::remove(corpus / "scan/trio.ttc");
  set_mtime_now(touched);
  fs::copy_file(fixtures() / "families/Alpha-Bold.ttf", corpus / "replacement.tmp");
  fs::rename(corpus / "replacement.tmp", replaced);
  fs::rename(families / "alpha-light.ttf", renamed);
  // With equal sizes and a restored modification time, only the change time shows the in-place
  // edit.
  ASSERT_EQ(fs::file_size(fixtures() / "families/alpha-light.ttf"), fs::file_size(in_place));
  overwrite_keeping_mtime(fixtures() / "families/alpha-light.ttf", in_place);

  files = find_font_files(folders, {});
  ScanProgress incremental_progress;
  auto incremental =
      rescan_files(files, first.faces, first.stamps, system, system, incremental_progress);
  // Empty stamps force every file to be read. This is the reference the incremental result must
  // match once both are merged into the first scan's faces.
  auto full = rescan_files(files, first.faces, {}, system, system, progress);
  EXPECT_EQ(faces_json(merge_scan(first.faces, incremental.faces)),
            faces_json(merge_scan(first.faces, full.faces)));
  std::vector<std::string> changed{added.string(), replaced.string(), touched.string(),
                                   renamed.string(), in_place.string()};
  // paths::Less puts the expected list in the order rescan_files reports what it read. The removed
  // trio.ttc is not in the list, since nothing is read for a file that is gone.
  std::sort(changed.begin(), changed.end(), paths::Less{});
  EXPECT_EQ(incremental.read, changed);
  EXPECT_EQ(incremental_progress.total, changed.size());
  EXPECT_EQ(incremental_progress.read, changed.size());
  EXPECT_EQ(full.read, files);
  // The files changed just now are read again next time: their stamps are not trusted yet.
  EXPECT_EQ(incremental.stamps.size(), files.size() - changed.size());
}

TEST(RescanFiles, StampsSurviveTheStoredForm) {
  Library library;
  // A stamp with a negative modified time and a device value wider than 32 bits must come back
  // unchanged through to_json and from_json.
  library.file_stamps = {{"/f/a.ttf", 10, -5, 1'700'000'000'123'456'789, 42, (8ULL << 32) | 1}};
  auto loaded = from_json(to_json(library).value());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->file_stamps, library.file_stamps);

  struct Case {
    const char* name;
    std::string stamps;
  };
  // Each malformed stamp section is dropped whole: another scanner number, a non-object, an entry
  // missing fields, or entries out of path order. A later rescan with empty stamps then reads
  // every file, as the full rescan above does.
  std::vector<Case> dropped = {
      {"another scanner", R"({"scanner":999,"files":[]})"},
      {"not an object", R"([1,2])"},
      {"a bad entry", R"({"scanner":1,"files":[{"path":"/a"}]})"},
      {"out of order",
       R"({"scanner":1,"files":[)"
       R"({"path":"/b","size":1,"modifiedNs":1,"changedNs":1,"inode":1,"device":1},)"
       R"({"path":"/a","size":1,"modifiedNs":1,"changedNs":1,"inode":1,"device":1}]})"},
  };
  for (const auto& c : dropped) {
    SCOPED_TRACE(c.name);
    auto read = from_json(R"({"faces":[],"watchedFolders":["/f"],"fileStamps":)" + c.stamps + "}");
    ASSERT_TRUE(read) << "the library still loads";
    EXPECT_TRUE(read->file_stamps.empty());
    EXPECT_EQ(read->watched_folders, std::vector<std::string>{"/f"});
  }
}

}  // namespace
}  // namespace kw::library
