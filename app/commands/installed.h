// What installing font files shares with the trash commands: files put in place are switched on
// when fontconfig reads their folder.
#pragma once

#include <string>
#include <vector>

#include "platform/activation.h"
#include "state/app.h"

namespace kw::app {

// Whether fontconfig reads the fonts of `folder` by itself (the user's and the system's font
// folders).
bool seen_by_fontconfig(const std::string& folder);
// Switches the files on and records them as on; the outcomes that failed.
std::vector<platform::ActivationOutcome> switch_on(App& app, const std::vector<std::string>& files);

}  // namespace kw::app
