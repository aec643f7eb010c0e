// Campaigns: weight slots and preset roles, each role-by-language cell checked against the
// library, the grid, the proof and the coverage matrix.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "library.h"

namespace kw::campaign {

using library::Campaign;
using library::Face;
using library::Role;
using library::WeightSlot;

}  // namespace kw::campaign
