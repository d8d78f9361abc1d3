#pragma once
// What a row's hover text says beside its freshness: the venue of a
// Korean price, and the item's price targets. Texts are UTF-8.

#include <optional>
#include <string>

#include "core/app_core.h"

namespace quotray {

// "NXT 시세 · KRX 종가 71,000" when the last quote's price is the NXT
// price ("NXT 시세" alone without a KRX close, "NXT 시세 · KRX 종가 결정 전
// (장 마감 동시호가)" while KRX's closing call auction sets it); empty
// otherwise.
std::string venue_text(const std::optional<FetchStatus>& status);

// The lines a row's hover text adds after its freshness: the venue (or a
// US price's pre- or after-market, session_price_text), then
// "목표가: 75,000원 이상 (도달) · 70,000원 이하"; empty when there is
// neither.
std::string row_notes(const WatchItem& w, const std::optional<FetchStatus>& status);

}  // namespace quotray
