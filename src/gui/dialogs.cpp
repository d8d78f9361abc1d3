#include "gui/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

#include "gui/window_util.h"

namespace quotray {

namespace {

// A message box whose owner is not on screen (the hidden root sits at the
// top-left corner, far from the user) opens over `stand_in` when that is
// shown, else in the middle of the screen. Its owner stays as given.
class PlacedBox : public QMessageBox {
 public:
  PlacedBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* owner,
            QWidget* stand_in)
      : QMessageBox(icon, title, text, buttons, owner), stand_in_(stand_in) {}

 protected:
  void showEvent(QShowEvent* event) override {
    // Qt sizes the box and places it over its owner here, before it is
    // mapped; moving it now means it never shows in the wrong place.
    QMessageBox::showEvent(event);
    const QWidget* owner = parentWidget();
    if (owner && owner->window()->isVisible()) return;
    const QRect over = stand_in_ && stand_in_->isVisible() ? stand_in_->frameGeometry() : screen_rect();
    QRect box(QPoint(), frameGeometry().size());
    box.moveCenter(over.center());
    move(box.topLeft());
  }

 private:
  QWidget* stand_in_;
};

QMessageBox::StandardButton ask(QMessageBox::Icon icon, QWidget* owner, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                const std::function<QWidget*()>& stand_in) {
  PlacedBox box(icon, title, text, buttons, owner, stand_in ? stand_in() : nullptr);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

Dialogs Dialogs::standard(const std::function<QWidget*()>& stand_in) {
  Dialogs d;
  auto box = [stand_in](QMessageBox::Icon icon) {
    return [icon, stand_in](QWidget* owner, const QString& title, const QString& text) {
      ask(icon, owner, title, text, QMessageBox::Ok, stand_in);
    };
  };
  d.warn = box(QMessageBox::Warning);
  d.error = box(QMessageBox::Critical);
  d.inform = box(QMessageBox::Information);
  d.ask_yes_no = [stand_in](QWidget* owner, const QString& title, const QString& text) {
    return ask(QMessageBox::Question, owner, title, text, QMessageBox::Yes | QMessageBox::No, stand_in) ==
           QMessageBox::Yes;
  };
  d.edit_text = [](QWidget* owner, const QString& title, const QString& label,
                   const QString& initial) -> std::optional<QString> {
    bool ok = false;
    QString text = QInputDialog::getText(owner, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  d.ask_text = [edit = d.edit_text](QWidget* owner, const QString& title, const QString& label) {
    return edit(owner, title, label, QString());
  };
  return d;
}

}  // namespace quotray
