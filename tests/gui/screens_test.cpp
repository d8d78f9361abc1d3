// The floating price window on two monitors side by side, on the offscreen
// platform set up with two screens: the primary 1280 x 800 at 0,0 and a
// second 1024 x 768 to its right.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>

#include "gui/price_window.h"
#include "gui/window_util.h"
#include "temp_dir.h"
#include "test_platform.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::item;
using test::WindowFixture;

constexpr const char* kScreens = R"({"screens": [
  {"name": "primary", "x": 0, "y": 0, "width": 1280, "height": 800},
  {"name": "second", "x": 1280, "y": 0, "width": 1024, "height": 768}]})";

PriceWindow* price_window(StockTrayApp& app) { return qobject_cast<PriceWindow*>(app._price_win.data()); }

// A coordinate of the table: a number, or an edge less the window's size
// ("1280-w": flush with the primary's right edge), or "centre".
int coordinate(const QString& e, int window, int centre) {
  if (e == "centre") return centre;
  if (e.contains("-w") || e.contains("-h")) return e.section(QLatin1Char('-'), 0, 0).toInt() - window;
  return e.toInt();
}

}  // namespace

class ScreensTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;

  PriceWindow* open(AppConfig cfg) {
    f->make(std::move(cfg))._open_price_window();
    return price_window(*f->app);
  }
  static AppConfig config_at(const char* pos, int enabled, int disabled) {
    AppConfig cfg;
    for (int i = 0; i < enabled + disabled; ++i)
      cfg.watchlist.push_back(item(std::to_string(100000 + i).c_str(), "n", "KR", i < enabled));
    cfg.price_window_pos = ordered_json::parse(pos);
    return cfg;
  }

 private slots:
  void initTestCase() {
    use_korean_ui_font();
    QCOMPARE(QGuiApplication::screens().size(), 2);
  }
  void init() { f.emplace(); }
  void cleanup() { f.reset(); }

  // A stored position stays on the screen that holds it, inside that
  // screen's own area; off every screen, it goes to the nearest one.
  void opensOnTheScreenItWasPutOn_data() {
    QTest::addColumn<QByteArray>("pos");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::newRow("on the second screen") << QByteArray(R"({"x": 1500, "y": 100})") << "1500"
                                          << "100";
    QTest::newRow("past the second's right edge") << QByteArray(R"({"x": 2300, "y": 100})") << "2304-w"
                                                  << "100";
    QTest::newRow("below the shorter second screen") << QByteArray(R"({"x": 1500, "y": 790})") << "1500"
                                                     << "768-h";
    QTest::newRow("right of every screen") << QByteArray(R"({"x": 5000, "y": 300})") << "2304-w"
                                           << "300";
    QTest::newRow("far out") << QByteArray(R"({"x": 2147483647, "y": -2147483648})") << "2304-w"
                             << "0";
    QTest::newRow("left of the primary") << QByteArray(R"({"x": -50, "y": 100})") << "0"
                                         << "100";
    QTest::newRow("on the primary") << QByteArray(R"({"x": 100, "y": 50})") << "100"
                                    << "50";
    QTest::newRow("past the primary's right edge") << QByteArray(R"({"x": 1270, "y": 790})") << "1280-w"
                                                   << "800-h";
    QTest::newRow("none: centred on the primary") << QByteArray("null") << "centre"
                                                  << "centre";
  }
  void opensOnTheScreenItWasPutOn() {
    QFETCH(QByteArray, pos);
    QFETCH(QString, x);
    QFETCH(QString, y);
    PriceWindow* win = open(config_at(pos.constData(), 2, 0));
    const QSize s = win->size();
    QCOMPARE(win->pos(), QPoint(coordinate(x, s.width(), (1280 - s.width()) / 2),
                                coordinate(y, s.height(), (800 - s.height()) / 2)));
  }

  // Dragged onto the second screen, it is stored there.
  void dragToTheSecondScreenIsStoredThere() {
    PriceWindow* win = open(config_at("null", 2, 0));
    // x 1669 as a user dropped it, where the window fits (its width
    // depends on the fonts at hand).
    const QPoint target(std::min(1669, 2304 - win->width()), 300);
    QVERIFY(target.x() > 1280);
    const QPoint grab = win->pos() + QPoint(5, 5);
    win->on_press(grab);
    win->on_motion(target + QPoint(5, 5), true);
    win->on_release();
    QCOMPARE(win->pos(), target);
    win->close();  // saves a pending position at once
    const ordered_json stored = ordered_json::parse(f->config_on_disk())["price_window_pos"];
    QCOMPARE(stored.dump(), (ordered_json{{"x", target.x()}, {"y", 300}}).dump());
  }

  // Rows added at the bottom of a screen (or a figure widening at its right
  // edge) would grow the window past it: it moves up or left by as little
  // as that takes, and the stored position stays the user's.
  void growingKeepsItOnItsScreen_data() {
    QTest::addColumn<QByteArray>("pos");
    QTest::addColumn<QString>("change");  // "enable": eight more rows; "widen": a wide figure
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::newRow("rows past the primary's bottom") << QByteArray(R"({"x": 100, "y": 760})") << "enable"
                                                    << "100"
                                                    << "800-h";
    QTest::newRow("rows past the second's bottom") << QByteArray(R"({"x": 1500, "y": 740})") << "enable"
                                                   << "1500"
                                                   << "768-h";
    QTest::newRow("rows that fit") << QByteArray(R"({"x": 100, "y": 100})") << "enable"
                                   << "100"
                                   << "100";
    QTest::newRow("figure past the primary's right edge") << QByteArray(R"({"x": 1279, "y": 100})") << "widen"
                                                          << "1280-w"
                                                          << "100";
    QTest::newRow("figure past the second's right edge") << QByteArray(R"({"x": 2303, "y": 300})") << "widen"
                                                         << "2304-w"
                                                         << "300";
  }
  void growingKeepsItOnItsScreen() {
    QFETCH(QByteArray, pos);
    QFETCH(QString, change);
    QFETCH(QString, x);
    QFETCH(QString, y);
    PriceWindow* win = open(config_at(pos.constData(), 1, 8));
    const ordered_json stored = f->app->cfg.price_window_pos;
    const QSize before = win->size();
    if (change == "enable") {
      for (auto& w : f->app->cfg.watchlist) w.enabled = true;
    } else {
      // A price of ten digits and three commas, a column of ten digits.
      f->app->core.store({"KR", "100000"}, CacheEntry{"ok", 1234567890.0, 1234567000.0, 10, 1});
    }
    win->refresh_rows();
    test::settle_layout();
    const QSize s = win->size();
    QVERIFY(change == "enable" ? s.height() > before.height() : s.width() > before.width());
    QCOMPARE(win->pos(), QPoint(coordinate(x, s.width(), 0), coordinate(y, s.height(), 0)));
    QCOMPARE(f->saves, 0);
    QCOMPARE(f->app->cfg.price_window_pos.dump(), stored.dump());
  }

  // The settings window opens centred (40 px above the middle) on the
  // screen the price window is on; on the primary when that one is hidden.
  void settingsOpenWhereThePriceWindowIs_data() {
    QTest::addColumn<QByteArray>("pos");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QRect>("screen");
    const QRect primary(0, 0, 1280, 800);
    const QRect second(1280, 0, 1024, 768);
    QTest::newRow("on the primary") << QByteArray(R"({"x": 100, "y": 100})") << false << primary;
    QTest::newRow("on the second") << QByteArray(R"({"x": 1500, "y": 300})") << false << second;
    QTest::newRow("hidden on the second") << QByteArray(R"({"x": 1500, "y": 300})") << true << primary;
  }
  void settingsOpenWhereThePriceWindowIs() {
    QFETCH(QByteArray, pos);
    QFETCH(bool, hidden);
    QFETCH(QRect, screen);
    PriceWindow* win = open(config_at(pos.constData(), 2, 0));
    if (hidden) win->hide();
    f->app->_open_settings();
    QWidget* settings = f->app->_settings_win.data();
    QVERIFY(settings);
    const QSize s = settings->size();
    QCOMPARE(settings->pos(), QPoint(screen.x() + (screen.width() - s.width()) / 2,
                                     screen.y() + (screen.height() - s.height()) / 2 - 40));
  }

  // While the user drags, the window follows the pointer only.
  void growingDuringADragIsLeftToThePointer() {
    PriceWindow* win = open(config_at(R"({"x": 100, "y": 760})", 1, 8));
    const QPoint at = win->pos();
    win->on_press(at + QPoint(3, 3));
    for (auto& w : f->app->cfg.watchlist) w.enabled = true;
    win->refresh_rows();
    test::settle_layout();
    QCOMPARE(win->pos(), at);
    win->on_release();
  }
};

}  // namespace quotray

int main(int argc, char** argv) {
  // The offscreen platform reads its screens from a file named in the
  // platform's name, before the application starts; named relative to the
  // working folder, as a drive letter's colon would end the name early.
  const std::string config = "quotray-screens-" + std::to_string(quotray::test::process_id()) + ".json";
  quotray::test::write_file(config, quotray::kScreens);
  qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + config));
  QApplication app(argc, argv);
  std::filesystem::remove(config);  // read
  quotray::ScreensTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "screens_test.moc"
