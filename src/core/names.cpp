// Name resolution: a display name for a watch item that has none, found on
// the pool and handed to the UI thread as UPDATE_WATCH_NAME.
#include "core/app_core.h"
#include "tickers/loader.h"

namespace quotray {

void AppCore::_async_resolve_name(const std::string& market, const std::string& code) {
  executor.submit([this, market, code, directory = kr_tickers] {
    std::string name;
    try {
      if (market == "KR") {
        name = directory->get_kr_name(code);
      } else if (market == "US") {
        name = QuoteProviderUS::get_name(code);
      } else {
        // The Korean source serves other codes but has no names to give.
        name = code;
      }
    } catch (...) {
      // A missing or broken ticker list: the code stands in for the name.
      name = code;
    }
    if (name.empty()) name = code;
    tk_queue.post(UiCommand::tuple(cmd::UPDATE_WATCH_NAME, {market, code, name}));
  });
}

}  // namespace quotray
