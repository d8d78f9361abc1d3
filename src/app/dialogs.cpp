/*
 * Fills a set of callable hooks with Qt's modal message and input boxes, so callers reach dialogs
 * through the returned object and a different set can stand in for it.
 */
#include "app/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace quotray {

Dialogs Dialogs::standard() {
  Dialogs d;
  d.warn = [](QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::warning(owner, title, text);
  };
  d.error = [](QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::critical(owner, title, text);
  };
  d.inform = [](QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::information(owner, title, text);
  };
  d.ask_yes_no = [](QWidget* owner, const QString& title, const QString& text) {
    // Anything but a press of Yes, Escape included, comes back as false.
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  d.ask_text = [](QWidget* owner, const QString& title, const QString& label) -> std::optional<QString> {
    bool ok = false;
    QString text = QInputDialog::getText(owner, title, label, QLineEdit::Normal, QString(), &ok);
    // Cancel gives no value, while OK on an empty field gives an empty string.
    if (!ok) return std::nullopt;
    return text;
  };
  return d;
}

}  // namespace quotray
