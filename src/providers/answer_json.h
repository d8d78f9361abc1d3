#pragma once
// JSON answers of the quote servers, read within fixed bounds: a server
// cannot make one answer cost more than its size limit and a shallow tree.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quotray {

// The deepest nesting of arrays and objects accepted in an answer; the real
// ones nest four deep.
constexpr int kMaxAnswerDepth = 64;

// Parses `body`; throws nlohmann::json::exception when it is not JSON and
// std::length_error when it nests deeper than `max_depth`, as soon as the
// parser gets there.
nlohmann::json parse_answer_json(std::string_view body, int max_depth = kMaxAnswerDepth);

}  // namespace quotray
