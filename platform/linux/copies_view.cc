// What fontconfig shows applications of the copies of a face: which files it lists and which
// face it gives for their family and style, all from one fresh configuration.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "fontconfig_manager.h"
#include "fontconfig_view.h"
#include "platform/activation.h"

namespace kw::platform {
namespace {

std::string absolute(const std::string& path) {
  std::error_code error;
  return std::filesystem::absolute(path, error).string();
}

CopiesAnswer answer(const fontconfig::FreshConfig& fresh, const fontconfig::UserFolders& folders,
                    const CopiesQuestion& question) {
  CopiesAnswer out;
  std::vector<std::vector<std::string>> listed_as;  // per face: the paths fontconfig lists
  for (const auto& [file, index] : question.faces) {
    listed_as.emplace_back();
    for (const std::string& path : fontconfig::listed_paths(folders, absolute(file))) {
      if (fresh.files().contains(path)) listed_as.back().push_back(path);
    }
    out.listed.push_back(!listed_as.back().empty());
  }
  // Matching costs a pass over every font of the system; with one of the faces listed, that one
  // is the only copy applications can get, whatever else the match would give.
  if (std::count(out.listed.begin(), out.listed.end(), true) < 2) return out;
  auto pick = fresh.pick(question.family, question.style);
  if (!pick) return out;
  for (std::size_t k = 0; k < question.faces.size() && !out.picked; ++k) {
    const auto& paths = listed_as[k];
    bool same_file = std::find(paths.begin(), paths.end(), pick->file) != paths.end();
    if (same_file && pick->index == question.faces[k].second) out.picked = k;
  }
  out.pick =
      ManagerPick{pick->file, pick->index, pick->family, pick->style, out.picked.has_value()};
  return out;
}

}  // namespace

std::optional<std::vector<CopiesAnswer>> ask_about_copies(
    const std::vector<CopiesQuestion>& questions) {
  fontconfig::UserFolders folders = fontconfig::user_folders();
  std::lock_guard lock(fontconfig::batch_mutex());
  fontconfig::FreshConfig fresh;
  if (!fresh.loaded()) return std::nullopt;
  std::vector<CopiesAnswer> answers;
  answers.reserve(questions.size());
  for (const auto& question : questions) answers.push_back(answer(fresh, folders, question));
  return answers;
}

}  // namespace kw::platform
