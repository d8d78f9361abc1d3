// The floating window's look on the offscreen platform: its text sizes
// ("글자 크기") and colour schemes ("상승/하락 색"), chosen in the settings
// window. Run at 100 % and, with QT_SCALE_FACTOR=1.5, at 150 %; screenshots
// of each scheme and of "크게" go to the build's artefacts folder.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "gui/price_window.h"
#include "gui/quote_look.h"
#include "gui/settings_window.h"
#include "gui/window_util.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::item;
using test::WindowFixture;

PriceWindow* price_window(StockTrayApp& app) { return qobject_cast<PriceWindow*>(app._price_win.data()); }
SettingsWindow* settings_window(StockTrayApp& app) {
  return qobject_cast<SettingsWindow*>(app._settings_win.data());
}
QString color_of(const QLabel* l) { return l->palette().color(QPalette::WindowText).name(); }
qreal screen_scale() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }
QString scale_suffix() { return screen_scale() == 1.0 ? QString() : QStringLiteral("@150"); }

// WCAG 2: the relative luminance of an sRGB colour and the contrast ratio
// of two.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(double r, double g, double b) {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}
double contrast(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }
// `c` shown at `opacity` over a desktop of the grey `desk` (0 black, 1
// white), composed as window managers compose, on the sRGB values.
double luminance_over(const QColor& c, double opacity, double desk) {
  const auto mix = [&](double v) { return opacity * v + (1 - opacity) * desk; };
  return luminance(mix(c.redF()), mix(c.greenF()), mix(c.blueF()));
}

// The three rows every look test shows: up, down, unchanged.
std::vector<WatchItem> three_rows() {
  return {item("005930", "삼성전자"), item("000660", "SK하이닉스"), item("AAPL", "Apple", "US")};
}
void store_three(StockTrayApp& app) {
  // Wide figures, to see that none is cut.
  app.core.store({"KR", "005930"}, CacheEntry{"ok", 267040.0, 100000.0, 1234567890, 1});
  app.core.store({"KR", "000660"}, CacheEntry{"ok", 71500.0, 73000.0, 12345, 1});
  app.core.store({"US", "AAPL"}, CacheEntry{"ok", 1234.5, 1234.5, 12345678, 1});
}

// Pixels of `color` (within a small distance) in `label` drawn on white at
// the screen's scale, counted left of its text (its left padding), in the
// upper and the lower half of what they cover.
struct ArrowPixels {
  int count = 0;
  int upper = 0;
  int lower = 0;
};
ArrowPixels arrow_pixels(CellLabel* label) {
  const qreal s = screen_scale();
  QImage img(label->size() * s, QImage::Format_ARGB32);
  img.setDevicePixelRatio(s);
  img.fill(Qt::white);
  label->render(&img);
  const QColor color = label->palette().color(QPalette::WindowText);
  const int left_of = static_cast<int>(label->contentsRect().left() * s);
  std::vector<int> per_row(img.height(), 0);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < left_of; ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
              std::abs(c.blue() - color.blue()) <
          60)
        ++per_row[y];
    }
  }
  ArrowPixels out;
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < img.height(); ++y) {
    if (per_row[y] == 0) continue;
    out.count += per_row[y];
    if (top < 0) top = y;
    bottom = y;
  }
  for (int y = top; out.count > 0 && y <= bottom; ++y)
    (2 * y < top + bottom ? out.upper : out.lower) += per_row[y];
  return out;
}

}  // namespace

class PriceLookTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;

  PriceWindow* open(AppConfig cfg) {
    f->make(std::move(cfg))._open_price_window();
    PriceWindow* win = price_window(*f->app);
    store_three(*f->app);
    win->refresh_rows();
    test::settle_layout();
    return win;
  }
  static AppConfig config(double scale, ColorScheme scheme) {
    AppConfig cfg;
    cfg.watchlist = three_rows();
    cfg.font_scale = scale;
    cfg.color_scheme = scheme;
    return cfg;
  }
  void save_shot(QWidget* w, const QString& name) {
    QDir().mkpath(QStringLiteral(QUOTRAY_TEST_ARTIFACTS));
    const QString path = QStringLiteral(QUOTRAY_TEST_ARTIFACTS "/%1%2.png").arg(name, scale_suffix());
    QVERIFY2(w->grab().save(path), qPrintable(path));
    qInfo() << "screenshot:" << path;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    use_korean_ui_font();
    qInfo() << "display scale" << screen_scale();
  }
  void init() { f.emplace(); }
  void cleanup() { f.reset(); }

  // At every size the rows are evenly spaced, each row's cells on one line,
  // no figure cut, and the window drawn at the screen's own resolution.
  void rowsEvenAndFiguresWholeAtEverySize_data() {
    QTest::addColumn<double>("scale");
    for (const auto& c : kFontScaleChoices) QTest::newRow(c.label) << c.scale;
    QTest::newRow("smallest a file may ask") << kFontScaleMin;
    QTest::newRow("largest a file may ask") << kFontScaleMax;
  }
  void rowsEvenAndFiguresWholeAtEverySize() {
    QFETCH(double, scale);
    for (const ColorScheme scheme : {ColorScheme::kKr, ColorScheme::kMono}) {
      f.emplace();
      PriceWindow* win = open(config(scale, scheme));
      QCOMPARE(win->font().pointSizeF(), QApplication::font().pointSizeF() * scale);
      const auto& rows = win->rows();
      QCOMPARE(rows.size(), 3u);
      std::vector<int> tops;
      for (const auto& r : rows) {
        const int top = r.name_lbl->geometry().top();
        tops.push_back(top);
        for (CellLabel* l : r.labels()) {
          QCOMPARE(l->geometry().top(), top);
          QCOMPARE(l->height(), r.name_lbl->height());
          QVERIFY(l->height() >= l->fontMetrics().height());
        }
        for (CellLabel* l : {r.price_lbl, r.diff_lbl, r.pct_lbl, r.vol_lbl}) {
          QVERIFY(l->text() != QStringLiteral("-"));
          QCOMPARE(l->shown_text(), l->text());
          QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
                   qPrintable(l->text()));
        }
      }
      QCOMPARE(tops[1] - tops[0], rows[0].name_lbl->height());
      QCOMPARE(tops[2] - tops[1], tops[1] - tops[0]);
      QCOMPARE(win->size(), win->sizeHint());
      const QPixmap shot = win->grab();
      QCOMPARE(shot.devicePixelRatio(), screen_scale());
      QCOMPARE(shot.size(), win->size() * screen_scale());
    }
  }

  // A size chosen in the settings window applies at once: the window grows
  // and stays on its screen, the figures filled again, the choice saved.
  void growingWindowStaysOnItsScreen() {
    PriceWindow* win = open(config(1.0, ColorScheme::kKr));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    win->move(screen.bottomRight() - QPoint(win->width() - 1, win->height() - 1));
    const QSize before = win->size();
    f->app->_open_settings();
    SettingsWindow* s = settings_window(*f->app);
    QCOMPARE(s->font_scale_box->currentText(), QStringLiteral("보통"));
    s->font_scale_box->setCurrentIndex(3);
    emit s->font_scale_box->activated(3);
    test::settle_layout();
    QCOMPARE(f->app->cfg.font_scale, 1.5);
    QVERIFY(win->width() > before.width() && win->height() > before.height());
    // Moved back by as little as it takes: flush with the screen's far
    // edges again, or at its near edge where it is wider than the screen
    // (at 150 % the offscreen screen is 533 pixels wide).
    const QPoint flush(std::max(screen.left(), screen.right() + 1 - win->width()),
                       std::max(screen.top(), screen.bottom() + 1 - win->height()));
    QCOMPARE(win->pos(), flush);
    QCOMPARE(win->rows().at(0).price_lbl->text(), QStringLiteral("267,040"));
    QCOMPARE(f->saves, 1);
    QVERIFY2(f->config_on_disk().find("\"font_scale\": 1.5") != std::string::npos,
             f->config_on_disk().c_str());
    // Back to the default: the key leaves the file.
    s->font_scale_box->setCurrentIndex(1);
    emit s->font_scale_box->activated(1);
    test::settle_layout();
    QCOMPARE(win->size(), before);
    QCOMPARE(f->saves, 2);
    QVERIFY(f->config_on_disk().find("font_scale") == std::string::npos);
    QVERIFY(f->calls.empty());
  }

  // The colours of up, down and unchanged rows in each scheme; only the
  // grey one marks the direction with an arrow, ▲ up and ▼ down.
  void schemeColours_data() {
    QTest::addColumn<int>("scheme");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("diff");
    QTest::addColumn<int>("arrow");
    const auto add = [](const char* name, ColorScheme s, int row, const char* color, const char* diff,
                        int arrow) {
      QTest::newRow(name) << static_cast<int>(s) << row << color << diff << arrow;
    };
    add("kr up", ColorScheme::kKr, 0, "#c00000", "+167,040", 0);
    add("kr down", ColorScheme::kKr, 1, "#0040c0", "-1,500", 0);
    add("kr unchanged", ColorScheme::kKr, 2, "#000000", "0.00", 0);
    add("us up", ColorScheme::kUs, 0, "#006400", "+167,040", 0);
    add("us down", ColorScheme::kUs, 1, "#c00000", "-1,500", 0);
    add("us unchanged", ColorScheme::kUs, 2, "#000000", "0.00", 0);
    add("mono up", ColorScheme::kMono, 0, "#404040", "+167,040", 1);
    add("mono down", ColorScheme::kMono, 1, "#404040", "-1,500", -1);
    add("mono unchanged", ColorScheme::kMono, 2, "#404040", "0.00", 0);
  }
  void schemeColours() {
    QFETCH(int, scheme);
    QFETCH(int, row);
    QFETCH(QString, color);
    QFETCH(QString, diff);
    QFETCH(int, arrow);
    PriceWindow* win = open(config(1.0, static_cast<ColorScheme>(scheme)));
    const auto& r = win->rows().at(row);
    for (QLabel* l : {r.price_lbl, r.diff_lbl, r.pct_lbl}) QCOMPARE(color_of(l), color);
    QCOMPARE(r.vol_lbl->palette().color(QPalette::WindowText), win->palette().color(QPalette::WindowText));
    QCOMPARE(r.diff_lbl->text(), diff);
    QCOMPARE(r.pct_lbl->arrow(), arrow);
    const ArrowPixels drawn = arrow_pixels(r.pct_lbl);
    if (arrow == 0) {
      QCOMPARE(drawn.count, 0);
    } else {
      // Small but more than a speck, and pointing its way: a ▲ is wider
      // at its foot.
      QVERIFY2(drawn.count >= 8 * screen_scale() * screen_scale(), qPrintable(QString::number(drawn.count)));
      QVERIFY2(drawn.count < r.pct_lbl->fontMetrics().height() * r.pct_lbl->fontMetrics().height() *
                                 screen_scale() * screen_scale() / 2,
               qPrintable(QString::number(drawn.count)));
      QVERIFY2(arrow > 0 ? drawn.lower > drawn.upper : drawn.upper > drawn.lower,
               qPrintable(QStringLiteral("%1 / %2").arg(drawn.upper).arg(drawn.lower)));
    }
    // The arrow sits left of the figure, which keeps its width.
    QCOMPARE(r.pct_lbl->shown_text(), r.pct_lbl->text());
  }

  // Each scheme's figures against the window's background, both shown at
  // the slider's every opacity over a white and a black desktop: the
  // window's opacity fades text and background alike, so at 1 % nothing in
  // it stands out from the desktop, whatever its colours. What a scheme
  // must give: 4.5:1 at full opacity, and over both desktops from 85 % up.
  void contrastOverTheDesktop() {
    f->make(config(1.0, ColorScheme::kKr))._open_price_window();
    PriceWindow* win = price_window(*f->app);
    const QColor background = win->palette().color(QPalette::Window);
    f->app->_open_settings();
    const QSlider* slider = settings_window(*f->app)->slider;
    for (const auto& choice : kColorSchemeChoices) {
      const QuoteColors& colors = quote_colors(choice.scheme);
      double full = 1e9;
      double worst = 1e9;
      double worst_at = 0;
      double holds_from = 0;  // the lowest opacity from which 4.5:1 holds
      for (const char* name : {colors.up, colors.down, colors.flat}) {
        const QColor c{QLatin1String(name)};
        full = std::min(full, contrast(luminance_over(c, 1, 0), luminance_over(background, 1, 0)));
        for (int v = slider->maximum(); v >= slider->minimum(); --v) {
          const double a = v / (100.0 * SettingsWindow::kSliderSteps);
          for (const double desk : {0.0, 1.0}) {
            const double r = contrast(luminance_over(c, a, desk), luminance_over(background, a, desk));
            if (r < worst) {
              worst = r;
              worst_at = a;
            }
            if (r < 4.5) holds_from = std::max(holds_from, a + 1.0 / (100 * SettingsWindow::kSliderSteps));
          }
        }
      }
      qInfo().noquote() << QStringLiteral(
                               "%1: %2:1 at full opacity on %3; worst %4:1 at %5 %; 4.5:1 from %6 %")
                               .arg(QLatin1String(color_scheme_name(choice.scheme)))
                               .arg(full, 0, 'f', 2)
                               .arg(background.name())
                               .arg(worst, 0, 'f', 3)
                               .arg(worst_at * 100, 0, 'f', 2)
                               .arg(holds_from * 100, 0, 'f', 2);
      QVERIFY2(full >= 4.5, color_scheme_name(choice.scheme));
      QVERIFY2(holds_from <= 0.85, color_scheme_name(choice.scheme));
    }
  }

  // The two boxes sit on the line of "화면밝기", above its slider, in a
  // window that keeps its size; each shows what is in force.
  void settingsBoxesBesideTheSlider() {
    AppConfig cfg = config(1.1, ColorScheme::kMono);  // a size set by hand
    f->make(cfg)._open_settings();
    SettingsWindow* s = settings_window(*f->app);
    QCOMPARE(s->size(), QSize(540, 600));
    QStringList sizes;
    for (int i = 0; i < s->font_scale_box->count(); ++i) sizes << s->font_scale_box->itemText(i);
    QCOMPARE(sizes, (QStringList{"작게", "보통", "크게", "아주 크게", "110%"}));
    QCOMPARE(s->font_scale_box->currentText(), QStringLiteral("110%"));
    QCOMPARE(s->color_scheme_box->count(), 3);
    QCOMPARE(s->color_scheme_box->currentText(), QStringLiteral("회색"));
    QStringList buddies;
    for (QLabel* l : s->findChildren<QLabel*>())
      if (l->buddy() == s->font_scale_box || l->buddy() == s->color_scheme_box) buddies << l->text();
    QCOMPARE(buddies, (QStringList{"글자 크기", "상승/하락 색"}));
    const QRect window = s->rect();
    for (QComboBox* box : {s->font_scale_box, s->color_scheme_box}) {
      QVERIFY(box->isVisible());
      QVERIFY(window.contains(box->geometry()));
      QVERIFY(box->geometry().bottom() < s->slider->geometry().top());
      QVERIFY(box->geometry().top() > s->list->geometry().bottom());
      QVERIFY(box->width() >= box->sizeHint().width());
    }
    QVERIFY(s->font_scale_box->geometry().right() < s->color_scheme_box->geometry().left());
    // The window's last widget still ends where it did.
    QCOMPARE(s->close_btn->geometry().bottom(), s->height() - 1 - 10 - 8);
    // Nothing was changed by showing it.
    QCOMPARE(f->saves, 0);
  }

  // A scheme chosen applies to the open window at once and is saved; a
  // save that fails says so once and leaves the colours applied.
  void schemeChosenAppliesAndSaves() {
    PriceWindow* win = open(config(1.0, ColorScheme::kKr));
    f->app->_open_settings();
    SettingsWindow* s = settings_window(*f->app);
    QCOMPARE(s->color_scheme_box->currentText(), QStringLiteral("한국식 (상승 빨강)"));
    s->color_scheme_box->setCurrentIndex(1);
    emit s->color_scheme_box->activated(1);
    QCOMPARE(color_of(win->rows().at(0).price_lbl), QStringLiteral("#006400"));
    QCOMPARE(f->saves, 1);
    QVERIFY2(f->config_on_disk().find("\"color_scheme\": \"us\"") != std::string::npos,
             f->config_on_disk().c_str());
    s->color_scheme_box->setCurrentIndex(0);
    emit s->color_scheme_box->activated(0);
    QCOMPARE(color_of(win->rows().at(0).price_lbl), QStringLiteral("#c00000"));
    QVERIFY(f->config_on_disk().find("color_scheme") == std::string::npos);
    QVERIFY(f->calls.empty());

    f->break_config_file();
    s->color_scheme_box->setCurrentIndex(2);
    emit s->color_scheme_box->activated(2);
    QCOMPARE(color_of(win->rows().at(1).price_lbl), QStringLiteral("#404040"));
    QCOMPARE(win->rows().at(1).pct_lbl->arrow(), -1);
    QCOMPARE(f->app->cfg.color_scheme, ColorScheme::kMono);
    QCOMPARE(f->calls.size(), 1u);
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
  }

  // Pictures of each scheme and of "크게" for the documentation.
  void screenshots() {
    for (const auto& choice : kColorSchemeChoices) {
      f.emplace();
      PriceWindow* win = open(config(1.0, choice.scheme));
      save_shot(win, QStringLiteral("colors-%1").arg(QLatin1String(color_scheme_name(choice.scheme))));
    }
    f.emplace();
    PriceWindow* win = open(config(1.25, ColorScheme::kKr));
    save_shot(win, QStringLiteral("size-large"));
    f->app->_open_settings();
    save_shot(settings_window(*f->app), QStringLiteral("settings-look"));
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::PriceLookTest)
#include "price_look_test.moc"
