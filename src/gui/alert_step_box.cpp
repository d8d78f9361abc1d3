#include "gui/alert_step_box.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/alerts.h"

namespace quotray {

namespace {

// A step the user can set: one decimal, within the range.
bool settable(double pct) {
  return pct >= AlertStepBox::kMin && pct <= AlertStepBox::kMax && std::round(pct * 10) / 10 == pct;
}

// Above this, typed text can only be a paste gone wrong.
constexpr int kMaxEdited = 32;

}  // namespace

AlertStepBox::AlertStepBox(QWidget* parent) : QAbstractSpinBox(parent) {
  // Enter, and the focus leaving, finish what was typed.
  connect(this, &QAbstractSpinBox::editingFinished, this, &AlertStepBox::finish_typing);
  show_value();
}

QString AlertStepBox::text_for(double pct) {
  if (!alerts_on(pct)) return QStringLiteral("꺼짐");
  if (pct < 1e6 && std::round(pct * 10) / 10 == pct) return QString::number(pct, 'f', 1);
  // Anything else as it is: the shortest text that reads back the same.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, pct).ptr;
  return QString::fromLatin1(buf, static_cast<int>(end - buf));
}

std::optional<double> AlertStepBox::parse(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^([0-9]+\\.?[0-9]?|\\.[0-9])$"));
  const QString t = text.trimmed();
  if (t.size() > kMaxTyped || !form.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);  // the C locale's decimal point
  if (!ok || v < kMin || v > kMax) return std::nullopt;
  return v;
}

void AlertStepBox::set_value(double pct) {
  value_ = pct;
  show_value();
}

void AlertStepBox::show_value() {
  lineEdit()->setText(text_for(value_));
  setToolTip(!alerts_on(value_) ? QStringLiteral("알림 간격이 0 이하여서 알림이 꺼져 있습니다.")
             : settable(value_)
                 ? QString()
                 : QStringLiteral("설정 파일에 적힌 알림 간격입니다. 0.1에서 30.0 사이로 바꿀 수 "
                                  "있습니다."));
  updateGeometry();
}

void AlertStepBox::stepBy(int steps) {
  // From what was typed, when it is a step; else from the step in force.
  double from = value_;
  if (const auto typed = parse(lineEdit()->text()); typed && lineEdit()->text() != text_for(value_))
    from = *typed;
  // Counted in whole tenths, so that steps add up to exactly what they
  // show (0.7 + 0.1 is 0.8, not 0.7999999999999999).
  long long tenths = 0;  // alerts off: the first step up is the least one
  if (alerts_on(from)) {
    double t = std::min(from * 10, kMax * 10 + 10);
    if (const double whole = std::round(t); std::fabs(t - whole) < 1e-6) t = whole;
    tenths = static_cast<long long>(steps > 0 ? std::floor(t) : std::ceil(t));
  }
  tenths = std::clamp<long long>(tenths + steps, std::llround(kMin * 10), std::llround(kMax * 10));
  const double v = static_cast<double>(tenths) / 10;
  const bool changed = v != value_;
  value_ = v;
  show_value();
  if (changed) emit committed(v);
}

AlertStepBox::StepEnabled AlertStepBox::stepEnabled() const {
  if (!alerts_on(value_)) return StepUpEnabled;
  StepEnabled e = StepNone;
  if (value_ < kMax) e |= StepUpEnabled;
  if (value_ > kMin) e |= StepDownEnabled;
  return e;
}

QValidator::State AlertStepBox::validate(QString& input, int& /*pos*/) const {
  const QString shown = text_for(value_);
  if (input == shown) return QValidator::Acceptable;
  if (input.size() > kMaxEdited) return QValidator::Invalid;
  // Digits and a decimal point while typing, whatever their value: a step
  // out of range is refused when the typing is finished, not cut now. The
  // characters of the text shown may be edited too.
  const bool typing = std::all_of(input.begin(), input.end(), [&](QChar c) {
    return c.isDigit() || c == u'.' || c.isSpace() || shown.contains(c);
  });
  if (!typing) return QValidator::Invalid;
  return parse(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

void AlertStepBox::finish_typing() {
  const QString typed = lineEdit()->text();
  if (typed == text_for(value_)) return;
  const auto v = parse(typed);
  if (!v) {
    show_value();  // before anyone is told: a box taking the focus finishes nothing more
    emit refused(typed.trimmed());
    return;
  }
  const bool changed = *v != value_;
  value_ = *v;
  show_value();
  if (changed) emit committed(*v);
}

QSize AlertStepBox::sizeHint() const {
  ensurePolished();
  const QFontMetrics fm = fontMetrics();
  int w = 0;
  for (const QString& s : {text_for(kMax), text_for(0), text_for(value_)})
    w = std::max(w, fm.horizontalAdvance(s + QLatin1Char(' ')));
  w += 2;  // the cursor
  QStyleOptionSpinBox opt;
  initStyleOption(&opt);
  return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, QSize(w, lineEdit()->sizeHint().height()), this);
}

QSize AlertStepBox::minimumSizeHint() const { return sizeHint(); }

}  // namespace quotray
