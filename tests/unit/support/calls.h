// Test helper: commands run through the dispatch, as the page runs them, their answers parsed.
#pragma once

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"

namespace kw::testing {

/// Runs commands that must be accepted; each answer is parsed by one parser, so an answer's
/// element lasts until the next call.
class Calls {
 public:
  /// The answer of `name` with `args`, parsed; a refusal fails the test.
  simdjson::dom::element operator()(app::App& app, std::string_view name, std::string_view args) {
    app::Reply reply = app::dispatch(app, name, args);
    EXPECT_TRUE(reply.ok) << reply.body;
    answers_.push_back(std::move(reply.body));
    return parser_.parse(answers_.back()).value();
  }

 private:
  simdjson::dom::parser parser_;
  std::vector<std::string> answers_;
};

/// The id of the library's first face whose file's path ends with `file_name`, or "".
inline std::string id_of(app::App& app, std::string_view file_name) {
  for (const auto& face : app.library.lock()->faces) {
    if (face.path.ends_with(file_name)) return face.id;
  }
  return "";
}

}  // namespace kw::testing
