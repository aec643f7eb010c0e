// The snapshot a page starts with: only the library's first families, enough to fill the first
// screen of the list, so that a large library's first rows are drawn (and their previews asked
// for) without waiting for every face to be written, carried to the page and read there. The
// page asks for the whole snapshot once those rows are painted.
#pragma once

#include <cstddef>
#include <string>

#include "library/library.h"
#include "state/app.h"

namespace kw::app {

/// The library cut to its first families in its own order, those the list shows unless asked
/// for the system's internal ones: whole families until they hold at least `faces` faces (or
/// the library has no more), with the library's folders, the switched-on files among them and
/// the stamps of their files.
library::Library first_families(const library::Library& library, std::size_t faces);
/// {"complete", "snapshot"}: the Snapshot of the first families holding at least `faces` faces,
/// and whether they are every face of the library (the Snapshot of the library then).
std::string start_snapshot(App& app, std::size_t faces);

}  // namespace kw::app
