#include "providers/answer_json.h"

#include <stdexcept>
#include <string>

namespace quotray {

nlohmann::json parse_answer_json(std::string_view body, int max_depth) {
  using nlohmann::json;
  // The callback sees each array and object as it opens, at the depth of
  // its parent; stopping there keeps both memory and the recursion of the
  // tree's destruction bounded.
  const json::parser_callback_t guard = [max_depth](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= max_depth) {
      throw std::length_error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    }
    return true;
  };
  return json::parse(body.begin(), body.end(), guard);
}

}  // namespace quotray
