#include "core/quote_notes.h"

#include "core/alerts.h"
#include "core/status.h"
#include "core/targets.h"

namespace quotray {

std::string venue_text(const std::optional<FetchStatus>& status) {
  if (!status || !status->last_good || status->venue != Venue::kNxt) return {};
  std::string out = "NXT 시세";
  if (status->krx_close_pending) {
    out += " · KRX 종가 결정 전 (장 마감 동시호가)";
  } else if (status->krx_close) {
    out += " · KRX 종가 " + group_thousands(static_cast<double>(*status->krx_close), 0);
  }
  return out;
}

std::string row_notes(const WatchItem& w, const std::optional<FetchStatus>& status) {
  std::string out = venue_text(status);
  if (const std::string session = session_price_text(w.market, status); !session.empty()) {
    out += (out.empty() ? "" : "\n") + session;
  }
  const std::string targets = targets_text(w);
  if (!targets.empty()) {
    if (!out.empty()) out += "\n";
    out += "목표가: " + targets;
  }
  return out;
}

}  // namespace quotray
