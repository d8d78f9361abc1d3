#pragma once
// Editing the watch list from the settings window: add by code, add a
// Korean item found by part of its name (through the search result
// window), remove the selected item, enable or disable it. Each change is
// saved at once, the settings list redrawn and the tray menu rebuilt; adds
// and the toggle also fetch every enabled item at once. A failed save is
// reported in a box; the rest still follows the list in memory, so the
// rows on screen are always the items the next action works on.

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QListWidget;
class QPushButton;

namespace quotray {

class SettingsWindow;

// The watch list holds at most this many items, enabled or not.
inline constexpr int MAX_WATCH_ITEMS = 30;

// A typed code without surrounding white space, letters upper-cased.
QString normalize_code(const QString& typed);
// The market of a normalised code: six characters 0-9 or A-Z beginning
// with a digit are "KR", Latin letters A-Z only are "US"; anything else is
// refused (none).
std::optional<std::string> market_of_code(const QString& code);

void add_by_code(SettingsWindow& win);
void search_by_name(SettingsWindow& win);
void remove_selected(SettingsWindow& win);
void toggle_enabled(SettingsWindow& win);
// Switches alerts of the selected item; switched on, its alert memory
// starts afresh. Saved at once.
void toggle_notify(SettingsWindow& win);
// "별칭…": asks for the selected item's alias, showing the one it has. An
// empty entry clears it; one that cannot be an alias (too long, control
// characters) is refused with a box saying why, and asked again with what
// was typed. Saved at once; the floating window and the tray follow.
void edit_alias(SettingsWindow& win);

// "검색 결과 (한국)": the hits of a name search; its button adds the
// selected one. Modal over the whole program while it is open.
class SearchResultWindow : public QDialog {
  Q_OBJECT

 public:
  // (name, code) pairs in list order.
  using Hits = std::vector<std::pair<std::string, std::string>>;

  SearchResultWindow(SettingsWindow& owner, Hits hits);

  void add_selected();
  const Hits& hits() const { return hits_; }

  QListWidget* list = nullptr;
  QPushButton* add_btn = nullptr;

 private:
  SettingsWindow& owner_;
  Hits hits_;
};

}  // namespace quotray
