#include "gui/watchlist_edit.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "base/text.h"
#include "core/item_names.h"
#include "gui/controller.h"
#include "gui/settings_window.h"
#include "gui/window_util.h"
#include "tickers/loader.h"

namespace quotray {

namespace {

const QString kDuplicateTitle = QStringLiteral("안내");
const QString kDuplicateText = QStringLiteral("이미 추가된 종목입니다.");

constexpr int kSearchLimit = 50;

// Both adds start here: a full list refuses before any dialog opens.
bool refuse_when_full(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  if (app.cfg.watchlist.size() < static_cast<std::size_t>(MAX_WATCH_ITEMS)) return false;
  app.dialogs.warn(app.tk_root.get(), QStringLiteral("제한"),
                   QStringLiteral("감시 종목은 최대 30개까지 추가할 수 있습니다."));
  return true;
}

bool contains(const StockTrayApp& app, const std::string& market, const std::string& code) {
  return std::any_of(app.cfg.watchlist.begin(), app.cfg.watchlist.end(),
                     [&](const WatchItem& w) { return w.market == market && w.code == code; });
}

// Appends `item` with a loading entry in the cache and saves; a failed
// save is reported over `owner`.
void append_item(SettingsWindow& win, QWidget* owner, const WatchItem& item) {
  StockTrayApp& app = win.app();
  app.core.edit_config([&](AppConfig& c) { c.watchlist.push_back(item); });
  app.core.store(watch_key(item), CacheEntry::loading());
  save_or_report(app, owner);
}

}  // namespace

QString normalize_code(const QString& typed) { return typed.trimmed().toUpper(); }

std::optional<std::string> market_of_code(const QString& code) {
  const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  const auto letter = [](QChar c) { return c >= u'A' && c <= u'Z'; };
  const auto all = [&](auto pred) { return std::all_of(code.begin(), code.end(), pred); };
  // KRX gives new listings six-character codes with capital letters
  // (0044K0); they still begin with a digit, unlike any US ticker.
  if (code.size() == 6 && digit(code.front()) && all([&](QChar c) { return digit(c) || letter(c); }))
    return "KR";
  if (!code.isEmpty() && all(letter)) return "US";
  return std::nullopt;
}

void add_by_code(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  if (refuse_when_full(win)) return;
  const auto answer = app.dialogs.ask_text(&win, QStringLiteral("종목 추가"),
                                           QStringLiteral("종목코드를 입력하세요\n(한국: 6자리 숫자 / 미국: "
                                                          "AAPL, MSFT 등)"));
  if (!answer || answer->isEmpty()) return;
  const QString code = normalize_code(*answer);
  const auto market = market_of_code(code);
  if (!market) {
    app.dialogs.error(
        &win, QStringLiteral("오류"),
        QStringLiteral("종목코드 형식이 올바르지 않습니다.\n한국: 6자리 숫자\n미국: 영문 티커(AAPL)"));
    return;
  }
  const std::string c = code.toStdString();
  if (contains(app, *market, c)) {
    app.dialogs.inform(&win, kDuplicateTitle, kDuplicateText);
    return;
  }
  append_item(win, &win, WatchItem{c, c, *market, true, false});
  win.refresh_list();
  app.core._async_resolve_name(*market, c);
  app.post(cmd::REFRESH_MENU);
  app.core.submit_refresh_all();
}

void search_by_name(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  if (refuse_when_full(win)) return;
  const auto answer =
      app.dialogs.ask_text(&win, QStringLiteral("종목명 검색 (한국)"), QStringLiteral("종목명 일부를 입력:"));
  if (!answer || answer->isEmpty()) return;
  SearchResultWindow::Hits hits;
  try {
    // As Korean users type names: case and blanks aside, initial consonants
    // for syllables, a code for its item.
    hits = app.core.kr_tickers->search_names(answer->trimmed().toStdString(), kSearchLimit);
  } catch (const std::exception& e) {
    // Nothing is kept of a failed reading; the next search reads again.
    app.dialogs.error(&win, QStringLiteral("오류"),
                      QStringLiteral("종목 목록을 읽을 수 없습니다.\n%1").arg(QString::fromUtf8(e.what())));
    return;
  }
  if (hits.empty()) {
    app.dialogs.inform(
        &win, QStringLiteral("검색 결과"),
        QStringLiteral("일치하는 종목이 없습니다.\n\n※ 일부 종목은 종목코드로 직접 추가해 주세요."));
    return;
  }
  auto* results = new SearchResultWindow(win, std::move(hits));
  win.search_win = results;
  results->show();
  results->raise();
  results->activateWindow();
  results->list->setFocus();
}

void remove_selected(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  const auto index = win.selected_index();
  if (!index || *index >= static_cast<int>(app.cfg.watchlist.size())) return;
  const WatchItem item = app.cfg.watchlist[*index];
  const QString question = QStringLiteral("%1(%2) 삭제할까요?").arg(qs(item.name), qs(item.code));
  if (!app.dialogs.ask_yes_no(&win, QStringLiteral("삭제"), question)) return;
  // The question was modal: the list cannot have been reordered meanwhile.
  app.core.edit_config([&](AppConfig& c) { c.watchlist.erase(c.watchlist.begin() + *index); });
  app.core.erase(watch_key(item));
  save_or_report(app, &win);
  win.refresh_list();
  app.post(cmd::REFRESH_MENU);
}

void toggle_enabled(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  const auto index = win.selected_index();
  if (!index || *index >= static_cast<int>(app.cfg.watchlist.size())) return;
  app.core.edit_config([&](AppConfig& c) {
    auto& w = c.watchlist[*index];
    w.enabled = !w.enabled;
  });
  save_or_report(app, &win);
  win.refresh_list();
  app.post(cmd::REFRESH_MENU);
  app.core.submit_refresh_all();
}

void toggle_notify(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  const auto index = win.selected_index();
  if (!index || *index >= static_cast<int>(app.cfg.watchlist.size())) return;
  bool on = false;
  WatchKey key;
  app.core.edit_config([&](AppConfig& c) {
    auto& w = c.watchlist[*index];
    w.notify = !w.notify;
    on = w.notify;
    key = watch_key(w);
  });
  // A bucket remembered from an earlier time on would hold back the first
  // alert of this one.
  if (on) app.core.forget_alert(key);
  save_or_report(app, &win);
  win.refresh_list();
}

void edit_alias(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  const auto index = win.selected_index();
  if (!index || *index >= static_cast<int>(app.cfg.watchlist.size())) return;
  const WatchItem item = app.cfg.watchlist[*index];
  const QString label = QStringLiteral("%1 (%2)의 별칭 (%3자 이내, 비우면 지웁니다):")
                            .arg(qs(item.name.empty() ? item.code : item.name), qs(item.code))
                            .arg(kAliasMaxChars);
  QString typed = qs(item.alias);
  std::string alias;
  for (;;) {
    const auto answer = app.dialogs.edit_text(&win, QStringLiteral("별칭"), label, typed);
    if (!answer) return;
    alias = std::string(strip_space(answer->toStdString()));
    const auto problem = alias_problem(alias);
    if (!problem) break;
    app.dialogs.error(&win, QStringLiteral("오류"),
                      *problem == AliasProblem::kTooLong
                          ? QStringLiteral("별칭은 %1자까지 쓸 수 있습니다.\n입력한 별칭: %2자")
                                .arg(kAliasMaxChars)
                                .arg(qs(alias).toUcs4().size())
                          : QStringLiteral("별칭에는 줄바꿈, 탭 같은 제어 문자를 쓸 수 없습니다."));
    typed = *answer;  // asked again with what was typed: nothing is lost
  }
  if (alias == item.alias) return;
  // The question was modal, yet the pump ran meanwhile: the item is looked
  // for by its key, not its row.
  bool found = false;
  app.core.edit_config([&](AppConfig& c) {
    for (auto& w : c.watchlist) {
      if (watch_key(w) != watch_key(item)) continue;
      w.alias = alias;
      found = true;
      break;
    }
  });
  if (!found) return;
  save_or_report(app, &win);
  win.refresh_list();
  app.names_changed();
}

SearchResultWindow::SearchResultWindow(SettingsWindow& owner, Hits hits)
    : QDialog(&owner), owner_(owner), hits_(std::move(hits)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("검색 결과 (한국)"));
  setFixedSize(460, 360);
  // The program's other windows take no input while this one is open.
  setWindowModality(Qt::ApplicationModal);
  // Escape rejects a dialog without closing it; gone is gone either way.
  connect(this, &QDialog::finished, this, &QObject::deleteLater);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(10, 10, 10, 0);
  v->setSpacing(0);
  list = new QListWidget(this);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const auto& [name, code] : hits_) list->addItem(QStringLiteral("%1 (%2)").arg(qs(name), qs(code)));
  clear_current(list);
  // Fills what the fixed window leaves above the button (about 15 rows).
  v->addWidget(list, 1);
  add_btn = new QPushButton(QStringLiteral("선택 종목 추가"), this);
  add_btn->setAutoDefault(false);
  connect(add_btn, &QPushButton::clicked, this, &SearchResultWindow::add_selected);
  // Nothing to add until a hit is selected.
  add_btn->setEnabled(false);
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { add_btn->setEnabled(list->selectionModel()->hasSelection()); });
  v->addSpacing(10 + 8);  // the list's margin below, then the button's own
  v->addWidget(add_btn, 0, Qt::AlignHCenter);
  v->addSpacing(8);
}

void SearchResultWindow::add_selected() {
  StockTrayApp& app = owner_.app();
  const auto rows = list->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const auto& [name, code] = hits_.at(static_cast<std::size_t>(rows.front().row()));
  if (contains(app, "KR", code)) {
    app.dialogs.inform(this, kDuplicateTitle, kDuplicateText);
    return;
  }
  append_item(owner_, this, WatchItem{code, name, "KR", true, false});
  owner_.refresh_list();
  app.post(cmd::REFRESH_MENU);
  app.core.submit_refresh_all();
  close();
}

}  // namespace quotray
