#pragma once
// UI commands and the queue through which any thread reaches the UI thread.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quotray {

// A bare command word (args empty, is_tuple false) or a tuple whose first
// element is the word and whose further elements are its arguments.
struct UiCommand {
  std::string word;
  std::vector<std::string> args;
  bool is_tuple = false;

  static UiCommand bare(std::string word) { return UiCommand{std::move(word), {}, false}; }
  static UiCommand tuple(std::string head, std::vector<std::string> args) {
    return UiCommand{std::move(head), std::move(args), true};
  }
  bool operator==(const UiCommand&) const = default;
};

namespace cmd {
inline constexpr const char* OPEN_SETTINGS = "OPEN_SETTINGS";
inline constexpr const char* OPEN_PRICE_WINDOW = "OPEN_PRICE_WINDOW";
inline constexpr const char* REFRESH_MENU = "REFRESH_MENU";
inline constexpr const char* TOGGLE_PRICE = "TOGGLE_PRICE";
// The tray menu's "종목명 숨기기".
inline constexpr const char* TOGGLE_HIDE_NAMES = "TOGGLE_HIDE_NAMES";
inline constexpr const char* REFRESH_NOW = "REFRESH_NOW";
inline constexpr const char* QUIT = "QUIT";
inline constexpr const char* UPDATE_WATCH_NAME = "UPDATE_WATCH_NAME";
// (TARGET_REACHED, market, code, "target_above" or "target_below", serial)
inline constexpr const char* TARGET_REACHED = "TARGET_REACHED";
}  // namespace cmd

// tk_queue: unbounded FIFO, many producers, one consumer. Posting never
// blocks for longer than a push; taking never waits.
class CommandQueue {
 public:
  void post(UiCommand c);
  void post(const char* word) { post(UiCommand::bare(word)); }
  std::optional<UiCommand> try_take();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UiCommand> queue_;
};

}  // namespace quotray
