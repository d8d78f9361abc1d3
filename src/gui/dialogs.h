#pragma once
// The small modal dialogs of the windows: message boxes and the one-line
// text question, each shown over an owner window. They sit behind this
// record of functions so tests can answer them and check what was asked.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace quotray {

struct Dialogs {
  // Message boxes: a warning, an error, an information.
  std::function<void(QWidget* owner, const QString& title, const QString& text)> warn;
  std::function<void(QWidget* owner, const QString& title, const QString& text)> error;
  std::function<void(QWidget* owner, const QString& title, const QString& text)> inform;
  // A yes/no question; true for yes.
  std::function<bool(QWidget* owner, const QString& title, const QString& text)> ask_yes_no;
  // A one-line entry with OK and cancel; the text as typed, or nothing when
  // cancelled.
  std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& label)> ask_text;
  // The same entry holding `initial` to start with, for editing a text.
  std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& label,
                                       const QString& initial)>
      edit_text;

  // The toolkit's standard boxes (QMessageBox, QInputDialog). A message
  // box whose owner is not on screen opens centred over `stand_in()` when
  // that window is shown, else centred on the screen.
  static Dialogs standard(const std::function<QWidget*()>& stand_in = {});
};

}  // namespace quotray
