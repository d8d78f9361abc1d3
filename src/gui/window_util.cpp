#include "gui/window_util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <memory>

#include "base/environment.h"
#include "gui/controller.h"

namespace quotray {

QRect screen_rect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

std::vector<QRect> screen_rects() {
  std::vector<QRect> rects;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) rects.push_back(primary->geometry());
  for (const QScreen* s : QGuiApplication::screens())
    if (s != primary) rects.push_back(s->geometry());
  return rects;
}

QRect screen_rect_at(QPoint p) {
  const QScreen* screen = QGuiApplication::screenAt(p);
  return screen ? screen->geometry() : screen_rect();
}

namespace {

// How far `p` lies outside `r`, squared; 0 inside. In doubles: a stored
// position may be as far out as an int goes.
double distance2(QPoint p, const QRect& r) {
  const auto outside = [](double v, double low, double high) {
    return v < low ? low - v : v > high ? v - high : 0.0;
  };
  const double dx = outside(p.x(), r.left(), r.right());
  const double dy = outside(p.y(), r.top(), r.bottom());
  return dx * dx + dy * dy;
}

}  // namespace

QPoint keep_on_screen(QPoint p, QSize size, const std::vector<QRect>& screens) {
  const QRect* best = nullptr;
  double best_distance = 0;
  for (const QRect& r : screens) {
    const double d = distance2(p, r);
    if (!best || d < best_distance) {  // the first of equals: the primary screen
      best = &r;
      best_distance = d;
    }
  }
  if (!best) return p;
  const QRect& r = *best;
  return {std::max(r.left(), std::min(p.x(), r.left() + r.width() - size.width())),
          std::max(r.top(), std::min(p.y(), r.top() + r.height() - size.height()))};
}

void set_stays_on_top(QWidget* window, bool on) {
  if (!window->windowHandle()) window->winId();  // creates the native window
  if (QWindow* w = window->windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, on);
}

bool stays_on_top(const QWidget* window) {
  const QWindow* w = window->windowHandle();
  return w && (w->flags() & Qt::WindowStaysOnTopHint);
}

void pulse_on_top(QWidget* window, int ms) {
  set_stays_on_top(window, true);
  // One timer per window: a new pulse restarts it instead of stacking.
  const QString name = QStringLiteral("on_top_pulse");
  auto* timer = window->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
  if (!timer) {
    timer = new QTimer(window);
    timer->setObjectName(name);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, window, [window] { set_stays_on_top(window, false); });
  }
  timer->start(ms);
}

void clear_current(QAbstractItemView* list) {
  // An explicit (invalid) current index: the view then no longer picks one
  // of its own when it takes the focus.
  list->setCurrentIndex(QModelIndex());
}

std::optional<std::pair<QString, QString>> save_failure(StockTrayApp& app) {
  try {
    app.core.save(app.cfg);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::pair{QStringLiteral("오류"),
                     QStringLiteral("설정을 저장할 수 없습니다.\n%1\n\n%2")
                         .arg(qs(path_text(data_paths().config_path)), QString::fromUtf8(e.what()))};
  }
}

bool save_or_report(StockTrayApp& app, QWidget* owner) {
  const auto failure = save_failure(app);
  if (failure) app.dialogs.error(owner, failure->first, failure->second);
  return !failure;
}

QString heading_font_family() {
  const QStringList installed = QFontDatabase::families();
  // The Windows font first, under its Korean and its English name; then
  // the usual Korean sans families of Linux desktops.
  for (const char* family : {"맑은 고딕", "Malgun Gothic", "Noto Sans CJK KR", "Noto Sans KR", "NanumGothic",
                             "Nanum Gothic", "UnDotum", "Baekmuk Gulim"}) {
    QString f = QString::fromUtf8(family);
    if (installed.contains(f, Qt::CaseInsensitive)) return f;
  }
  // Whatever fontconfig picks for Korean text.
  for (const QString& f : QFontDatabase::families(QFontDatabase::Korean)) {
    if (!QFontDatabase::isFixedPitch(f)) return f;
  }
  return QFont().family();
}

bool load_qt_korean(const QStringList& folders) {
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  for (const QString& folder : folders) {
    if (!translator->load(QStringLiteral("qtbase_ko"), folder)) continue;
    QCoreApplication::installTranslator(translator.release());
    return true;
  }
  return false;
}

QStringList qt_translation_folders() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

void use_korean_ui_font() {
  QFont font = QApplication::font();
  font.setFamily(heading_font_family());
  QApplication::setFont(font);
}

}  // namespace quotray
