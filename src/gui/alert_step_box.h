#pragma once
// The alert step in percent, as the settings window edits it. It shows the
// step in force exactly: a value the user can set (one decimal, 0.1 to
// 30.0) as "1.5", a hand-edited one outside that as it is ("50.0",
// "1e-09"), and "꺼짐" for zero or less, where alerts are off. It takes
// what the user types or steps to, within that range and at one decimal;
// anything else typed is refused as a whole, never cut to fit.

#include <QAbstractSpinBox>
#include <QString>
#include <optional>

namespace quotray {

class AlertStepBox : public QAbstractSpinBox {
  Q_OBJECT

 public:
  static constexpr double kMin = 0.1;
  static constexpr double kMax = 30.0;
  // Longest text a user may type; anything longer cannot be a step.
  static constexpr int kMaxTyped = 8;

  explicit AlertStepBox(QWidget* parent);

  // Shows `pct` as the step in force; emits nothing.
  void set_value(double pct);
  double value() const { return value_; }

  // What the box shows for `pct`.
  static QString text_for(double pct);
  // A typed step: digits with at most one decimal, from 0.1 to 30.0.
  static std::optional<double> parse(const QString& text);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The user set a new step (typed and finished, or stepped to).
  void committed(double pct);
  // The user finished typing `text`, which is no step; the box shows the
  // step in force again.
  void refused(const QString& text);

 protected:
  StepEnabled stepEnabled() const override;

 private:
  void finish_typing();
  void show_value();

  double value_ = 0;
};

}  // namespace quotray
