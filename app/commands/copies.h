// What the library's copies mean for each face: a conflict applications see, or a quiet note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library.h"

namespace kw::app {

/// The library's copy groups and, per face in the order of the faces, what they mean for it.
struct CopyWords {
  std::vector<library::CopyGroup> groups;
  std::vector<std::uint32_t> group_of;  // its group's position + 1, or 0 for none
  std::vector<std::string> conflict;    // why applications may get another version, or empty
  std::vector<std::string> note;        // a word on its copies that needs no action, or empty
};

/// Whether applications can find the face: in a font folder fontconfig reads, or switched on.
bool seen_by_applications(const library::Face& face, bool active);
/// The copies of the library's faces in words; `active` as library::active_faces answers it.
CopyWords copy_words(const library::Library& library, const std::vector<bool>& active);
/// The lower-case name of a kind of copies ("identical", "versions").
std::string_view kind_name(library::CopyKind kind);

}  // namespace kw::app
