// The settings window on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "gui/alert_step_box.h"
#include "gui/price_window.h"
#include "gui/settings_window.h"
#include "gui/window_util.h"
#include "platform/autostart.h"
#include "test_platform.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::item;
using test::WindowFixture;

SettingsWindow* settings_window(StockTrayApp& app) {
  return qobject_cast<SettingsWindow*>(app._settings_win.data());
}

QStringList row_texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

QStringList codes(const StockTrayApp& app) {
  QStringList out;
  for (const auto& w : app.cfg.watchlist) out << QString::fromStdString(w.code);
  return out;
}

QPoint row_centre(QListWidget* list, int row) { return list->visualItemRect(list->item(row)).center(); }

// "예(&Y)" and "&Yes" as shown: without the keyboard mnemonic.
QString without_mnemonic(QString text) {
  static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)$|&"));
  return text.remove(mnemonic);
}

// Whether a row's mark is drawn (the bell) or blank.
bool has_bell(const QListWidgetItem* row) {
  const QImage img = row->icon().pixmap(16, 16).toImage();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) != 0) return true;
  return false;
}

// Whether a row's bell is drawn in grey (alerts off for every item).
bool bell_is_grey(const QListWidgetItem* row) {
  const QImage img = row->icon().pixmap(16, 16).toImage();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (qAlpha(p) == 255 && (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))) return false;
    }
  return true;
}

// What the next modal message box showed; filled in while it is open.
struct SeenBox {
  QRect frame;
  QWidget* owner = nullptr;
  QStringList buttons;
};

// Waits (from the event loop) for the next modal message box, notes where
// it stands, its owner and its buttons, and presses `press`.
const SeenBox& answer_next_box(QMessageBox::StandardButton press) {
  static SeenBox seen;
  seen = SeenBox{};
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, press] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    seen.frame = box->frameGeometry();
    seen.owner = box->parentWidget();
    for (QAbstractButton* b : box->buttons()) seen.buttons << without_mnemonic(b->text());
    box->button(press)->click();
    poll->deleteLater();
  });
  poll->start(5);
  return seen;
}

}  // namespace

class SettingsWindowTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;
  QByteArray saved_xdg_;

  SettingsWindow* open(std::vector<WatchItem> items) {
    f->make(std::move(items))._open_settings();
    return settings_window(*f->app);
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // As the program starts.
    QVERIFY(load_qt_korean(qt_translation_folders()));
    use_korean_ui_font();
    saved_xdg_ = qgetenv("XDG_CONFIG_HOME");
  }
  void init() {
    f.emplace();
    // Autostart entries go to the test's own folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((f->dir.path() / "xdg").string()));
  }
  void cleanup() {
    f.reset();
    qputenv("XDG_CONFIG_HOME", saved_xdg_);
  }

  void layoutAndPlace() {
    SettingsWindow* w = open({});
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("종목 설정"));
    QCOMPARE(w->size(), QSize(540, 600));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    // The test's data folder is not the default one: an XDG entry starts
    // it all the same, the Run value would not.
    QCOMPARE(w->startup_note == nullptr, test::kAutostartIsXdgEntry);
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(w->pos(), QPoint((s.width() - 540) / 2, (s.height() - 600) / 2 - 40));
    QCOMPARE(w->heading->text(), QStringLiteral("감시 종목"));
    QCOMPARE(w->heading->font().family(), heading_font_family());
    QCOMPARE(w->heading->font().pointSize(), 11);
    QVERIFY(w->heading->font().bold());
    qInfo() << "heading font:" << w->heading->font().family();
    QStringList buttons;
    for (QPushButton* b : {w->add_code_btn, w->add_name_btn, w->remove_btn, w->toggle_btn, w->close_btn})
      buttons << b->text();
    QCOMPARE(buttons,
             (QStringList{"코드로 추가 (KR/US)", "종목명으로 추가 (KR)", "삭제", "활성/비활성", "닫기"}));
    // An XDG entry starts it at login; the Run value with Windows.
    QCOMPARE(w->startup_chk->text(), test::kAutostartIsXdgEntry
                                         ? QStringLiteral("로그인 시 자동 실행")
                                         : QStringLiteral("Windows 시작 시 자동 실행"));
    QVERIFY(stays_on_top(w));  // the opening pulse, then off
    QTRY_VERIFY_WITH_TIMEOUT(!stays_on_top(w), 1000);
    QVERIFY(w->isVisible());
    QVERIFY(f->calls.empty());
  }

  void listShowsEveryItemAndGreysDisabledOnes() {
    SettingsWindow* w =
        open({item("005930", "삼성전자"), item("AAPL", "", "US", false), item("000660", "SK하이닉스")});
    QCOMPARE(row_texts(w->list), (QStringList{" 삼성전자 (005930)", " AAPL (AAPL)", " SK하이닉스 (000660)"}));
    QCOMPARE(w->list->item(1)->foreground().color(), QColor("gray"));
    QVERIFY(!w->list->item(0)->data(Qt::ForegroundRole).isValid());
    QVERIFY(!w->list->item(2)->data(Qt::ForegroundRole).isValid());
  }

  void standardButtonsReadKorean() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QStringList texts;
    for (auto b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
      texts << without_mnemonic(box.button(b)->text());
    QCOMPARE(texts, (QStringList{"확인", "취소", "예", "아니요"}));
  }

  void translationIsLookedForBesideTheProgramFirst() {
    // The Windows bundle's translations folder, here a copy of Qt's file.
    const QDir beside(QString::fromStdString((f->dir.path() / "translations").string()));
    QVERIFY(beside.mkpath(QStringLiteral(".")));
    const QString qm = QDir(qt_translation_folders().last()).filePath(QStringLiteral("qtbase_ko.qm"));
    QVERIFY(QFile::copy(qm, beside.filePath(QStringLiteral("qtbase_ko.qm"))));
    QVERIFY(load_qt_korean({beside.path()}));
    QVERIFY(!load_qt_korean({beside.filePath(QStringLiteral("nothing here"))}));
    QCOMPARE(qt_translation_folders().first(), QCoreApplication::applicationDirPath() + "/translations");
  }

  void hangulAndLatinRowsShareOneFaceAndOnePitch() {
    // Qt's offscreen platform on Windows reads no system fonts at all.
    if (QFontDatabase::families(QFontDatabase::Korean).isEmpty())
      QSKIP("no font with Hangul on this platform");
    std::vector<WatchItem> items;
    for (int i = 0; i < 8; ++i) {
      items.push_back(item(std::to_string(100000 + i).c_str(), "KODEX 200선물인버스2X"));
      items.push_back(item("AAPL", "AAPL", "US"));
    }
    SettingsWindow* w = open(items);
    // The one font holds both scripts, so no row falls back to another face.
    const QFontMetrics fm(w->list->font());
    for (char32_t c : {U'삼', U'닉', U'0', U'(', U'A'})
      QVERIFY2(fm.inFontUcs4(c), qPrintable(QString::number(c)));
    QCOMPARE(w->list->font().family(), heading_font_family());
    QCOMPARE(QApplication::font().family(), heading_font_family());
    QSet<int> pitches;
    for (int i = 0; i + 1 < w->list->count(); ++i)
      pitches << w->list->visualItemRect(w->list->item(i + 1)).top() -
                     w->list->visualItemRect(w->list->item(i)).top();
    QCOMPARE(pitches.size(), 1);
    // Eleven whole rows in view, not a twelfth.
    const int pitch = *pitches.begin();
    QCOMPARE(w->list->viewport()->height() / pitch, 11);
    qInfo() << "list font" << w->list->font().family() << "row pitch" << pitch;
  }

  void noRowLooksSelectedUntilTheUserSelectsOne() {
    SettingsWindow* w = open({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    // Taking the focus (as on opening) makes no row current.
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(w->list, &focus);
    QVERIFY(!w->list->currentIndex().isValid());
    QVERIFY(!w->remove_btn->isEnabled());
    QVERIFY(!w->toggle_btn->isEnabled());
    QTest::mouseClick(w->list->viewport(), Qt::LeftButton, {}, row_centre(w->list, 1));
    QCOMPARE(w->selected_index(), std::optional<int>(1));
    QVERIFY(w->remove_btn->isEnabled());
    QVERIFY(w->toggle_btn->isEnabled());
    // An action that redraws the list leaves nothing selected, and nothing current.
    w->toggle_btn->click();
    QVERIFY(!w->list->currentIndex().isValid());
    QVERIFY(!w->remove_btn->isEnabled());
    QVERIFY(!w->toggle_btn->isEnabled());
    QApplication::sendEvent(w->list, &focus);
    QVERIFY(!w->list->currentIndex().isValid());
  }

  void boxesOfTheHiddenRootOpenWhereTheUserIs() {
    SettingsWindow* w = open({});
    w->move(40, 30);  // away from the middle of the screen
    QWidget* root = f->app->tk_root.get();
    const Dialogs real = Dialogs::standard([this] { return f->app->_settings_win.data(); });
    const QPoint screen_centre = QGuiApplication::primaryScreen()->geometry().center();
    struct Case {
      bool settings_open;
      QWidget* owner;
      QPoint centre;
    };
    const std::vector<Case> cases = {
        {true, root, w->frameGeometry().center()},  // over the settings window
        {false, root, screen_centre},               // else the middle of the screen
    };
    for (const Case& c : cases) {
      if (!c.settings_open) {
        w->close();
        QTRY_VERIFY(!f->app->_settings_win);
      }
      const SeenBox& seen = answer_next_box(QMessageBox::Ok);
      real.warn(c.owner, QStringLiteral("제한"),
                QStringLiteral("감시 종목은 최대 30개까지 추가할 수 있습니다."));
      QCOMPARE(seen.owner, c.owner);  // the owner is kept
      QVERIFY2((seen.frame.center() - c.centre).manhattanLength() <= 2,
               qPrintable(
                   QStringLiteral("box at %1,%2").arg(seen.frame.center().x()).arg(seen.frame.center().y())));
    }
    // A question gets the same placement, in Korean, and its answer.
    const SeenBox& seen = answer_next_box(QMessageBox::Yes);
    QVERIFY(real.ask_yes_no(root, QStringLiteral("삭제"), QStringLiteral("삭제할까요?")));
    QCOMPARE(seen.buttons, (QStringList{"예", "아니요"}));
    QVERIFY((seen.frame.center() - screen_centre).manhattanLength() <= 2);
  }

  // The alerts in a group of their own above "닫기", which stays the last
  // thing in the window, at its bottom right, and last in the Tab order.
  void alertControlsSitInTheirGroupAboveClose() {
    SettingsWindow* w = open({item("005930", "삼성전자")});
    QCOMPARE(w->notify_btn->text(), QStringLiteral("알림 켜기/끄기"));
    auto* group = qobject_cast<QGroupBox*>(w->threshold_spin->parentWidget());
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("알림"));
    QCOMPARE(w->notify_btn->parentWidget(), group);
    auto* label = group->findChild<QLabel*>();
    QCOMPARE(label->text(), QStringLiteral("알림 간격 (%)"));
    QCOMPARE(label->buddy(), w->threshold_spin);
    QCOMPARE(w->threshold_spin->text(), QStringLiteral("1.5"));
    QVERIFY(!w->notify_btn->isEnabled());  // nothing selected yet
    const QRect close = w->close_btn->geometry();
    QVERIFY(group->geometry().top() > w->toggle_btn->geometry().bottom());
    QVERIFY(group->geometry().bottom() < close.top());
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c != w->close_btn && c->isVisible())
        QVERIFY2(c->geometry().bottom() < close.top(), c->metaObject()->className());
    }
    QCOMPARE(close.right(), w->width() - 1 - 10);
    QCOMPARE(close.bottom(), w->height() - 1 - 10 - 8);
    QCOMPARE(w->size(), QSize(540, 600));
  }

  // The box shows the step in force, whatever the file holds, and changes
  // nothing until the user sets another; with alerts off the bells are
  // grey.
  void alertStepShowsWhatIsInForce_data() {
    QTest::addColumn<double>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("off");
    QTest::newRow("default") << 1.5 << "1.5" << false;
    QTest::newRow("top of the range") << 30.0 << "30.0" << false;
    QTest::newRow("tiny: every change alerts") << 1e-9 << "1e-09" << false;
    QTest::newRow("more decimals") << 0.7999999999999999 << "0.7999999999999999" << false;
    QTest::newRow("above the range") << 50.0 << "50.0" << false;
    QTest::newRow("zero: off") << 0.0 << "꺼짐" << true;
    QTest::newRow("negative: off") << -2.0 << "꺼짐" << true;
  }
  void alertStepShowsWhatIsInForce() {
    QFETCH(double, file);
    QFETCH(QString, shown);
    QFETCH(bool, off);
    AppConfig cfg;
    cfg.watchlist = {WatchItem{"005930", "삼성전자", "KR", true, true}, item("AAPL", "Apple", "US")};
    cfg.notify_threshold_pct = file;
    f->make(cfg)._open_settings();
    SettingsWindow* w = settings_window(*f->app);
    QCOMPARE(w->threshold_spin->text(), shown);
    QCOMPARE(w->threshold_spin->value(), file);
    QVERIFY(has_bell(w->list->item(0)));
    QVERIFY(!has_bell(w->list->item(1)));
    QCOMPARE(bell_is_grey(w->list->item(0)), off);
    QCOMPARE(w->threshold_spin->toolTip().isEmpty(), file == 1.5 || file == 30.0);
    QCOMPARE(f->app->cfg.notify_threshold_pct, file);
    QCOMPARE(f->saves, 0);
  }

  // What is typed is saved as typed, once the entry is finished; text that
  // is no step (out of range, two decimals) is refused whole with a
  // message, and the box shows the step in force again.
  void alertStepTakesWhatIsTyped_data() {
    QTest::addColumn<double>("file");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("step");      // in force afterwards
    QTest::addColumn<QString>("saved");    // as written in the file; "" nothing written
    QTest::addColumn<QString>("refused");  // the text named in the error box; "" none
    QTest::newRow("a step") << 1.5 << "0.5" << 0.5 << "0.5"
                            << "";
    QTest::newRow("the least, over a tiny one") << 1e-9 << "0.1" << 0.1 << "0.1"
                                                << "";
    QTest::newRow("the most") << 1.5 << "30" << 30.0 << "30.0"
                              << "";
    QTest::newRow("back on from off") << 0.0 << "2.5" << 2.5 << "2.5"
                                      << "";
    QTest::newRow("the same again") << 1.5 << "1.5" << 1.5 << ""
                                    << "";
    QTest::newRow("above the range") << 1.5 << "31" << 1.5 << ""
                                     << "31";
    QTest::newRow("below the range") << 1.5 << "0" << 1.5 << ""
                                     << "0";
    QTest::newRow("two decimals") << 1.5 << "0.25" << 1.5 << ""
                                  << "0.25";
    QTest::newRow("letters are not taken") << 1.5 << "abc" << 1.5 << ""
                                           << "";
    QTest::newRow("out of range over off") << 0.0 << "99" << 0.0 << ""
                                           << "99";
  }
  void alertStepTakesWhatIsTyped() {
    QFETCH(double, file);
    QFETCH(QString, typed);
    QFETCH(double, step);
    QFETCH(QString, saved);
    QFETCH(QString, refused);
    AppConfig cfg;
    cfg.watchlist = {WatchItem{"005930", "삼성전자", "KR", true, true}};
    cfg.notify_threshold_pct = file;
    f->make(cfg)._open_settings();
    SettingsWindow* w = settings_window(*f->app);
    AlertStepBox* box = w->threshold_spin;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QCOMPARE(f->saves, 0);  // not before the entry is finished
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f->app->cfg.notify_threshold_pct, step);
    QCOMPARE(box->value(), step);
    QCOMPARE(box->text(), AlertStepBox::text_for(step));
    QCOMPARE(f->saves, saved.isEmpty() ? 0 : 1);
    if (!saved.isEmpty())
      QVERIFY2(f->config_on_disk().find(test::native_text("\"notify_threshold_pct\": " + saved.toStdString() +
                                                          "\n")) != std::string::npos,
               f->config_on_disk().c_str());
    QCOMPARE(f->calls.size(), size_t(refused.isEmpty() ? 0 : 1));
    if (!refused.isEmpty()) {
      QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
      QCOMPARE(f->calls[0].owner, static_cast<QWidget*>(w));
      QVERIFY2(f->calls[0].text.contains(QStringLiteral("0.1에서 30.0")), qPrintable(f->calls[0].text));
      QVERIFY2(f->calls[0].text.endsWith(QStringLiteral("입력한 값: ") + refused),
               qPrintable(f->calls[0].text));
    }
    // The bells follow whether alerts are on.
    QCOMPARE(bell_is_grey(w->list->item(0)), !(step > 0));
  }

  // Arrow steps count at once, in whole tenths within the range.
  void alertStepStepsInTenths_data() {
    QTest::addColumn<double>("file");
    QTest::addColumn<int>("steps");      // up when positive
    QTest::addColumn<QString>("saved");  // "" nothing written
    QTest::newRow("up from 0.7") << 0.7 << 1 << "0.8";
    QTest::newRow("up from 2.2, twice") << 2.2 << 2 << "2.4";
    QTest::newRow("down from 0.3") << 0.3 << -1 << "0.2";
    QTest::newRow("up from off") << 0.0 << 1 << "0.1";
    QTest::newRow("up from a tiny step") << 1e-9 << 1 << "0.1";
    QTest::newRow("down from above the range") << 50.0 << -1 << "30.0";
    QTest::newRow("up from two decimals") << 1.55 << 1 << "1.6";
    QTest::newRow("down from two decimals") << 1.55 << -1 << "1.5";
    QTest::newRow("up at the top") << 30.0 << 1 << "";
    QTest::newRow("down at the bottom") << 0.1 << -1 << "";
  }
  void alertStepStepsInTenths() {
    QFETCH(double, file);
    QFETCH(int, steps);
    QFETCH(QString, saved);
    AppConfig cfg;
    cfg.notify_threshold_pct = file;
    f->make(cfg)._open_settings();
    AlertStepBox* box = settings_window(*f->app)->threshold_spin;
    box->setFocus();
    for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(box, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(f->saves, saved.isEmpty() ? 0 : std::abs(steps));
    if (saved.isEmpty()) {
      QCOMPARE(f->app->cfg.notify_threshold_pct, file);
      return;
    }
    QCOMPARE(box->text(), saved);
    QCOMPARE(ordered_json(f->app->cfg.notify_threshold_pct).dump(), saved.toStdString());
  }

  // As every edit: a failed save still leaves the list showing memory.
  void failedSaveStillShowsTheAlertSwitch() {
    SettingsWindow* w = open({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    f->break_config_file();
    QTest::mouseClick(w->list->viewport(), Qt::LeftButton, {}, row_centre(w->list, 1));
    w->notify_btn->click();
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QVERIFY(f->app->cfg.watchlist[1].notify);
    QVERIFY(has_bell(w->list->item(1)));
    QCOMPARE(w->selected_index(), std::nullopt);
  }

  void alertToggleMarksTheRowSavesAndStartsAfresh() {
    SettingsWindow* w = open({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    std::vector<std::string> notes;
    f->app->core.notify = [&](const std::string&, const std::string& msg) {
      notes.push_back(msg);
      return true;
    };
    const WatchKey key{"US", "AAPL"};
    f->app->core.last_bucket[key] = 2;  // from an earlier time on
    for (bool on : {true, false}) {
      QTest::mouseClick(w->list->viewport(), Qt::LeftButton, {}, row_centre(w->list, 1));
      w->notify_btn->click();
      QCOMPARE(f->app->cfg.watchlist[1].notify, on);
      QVERIFY(!f->app->cfg.watchlist[0].notify);
      QCOMPARE(ordered_json::parse(f->config_on_disk())["watchlist"][1]["notify"].get<bool>(), on);
      // A bell as the row's mark; the text stays as it was.
      QCOMPARE(row_texts(w->list), (QStringList{" 삼성전자 (005930)", " Apple (AAPL)"}));
      QCOMPARE(has_bell(w->list->item(1)), on);
      QVERIFY(!has_bell(w->list->item(0)));
      QCOMPARE(w->selected_index(), std::nullopt);
      QVERIFY(!w->notify_btn->isEnabled());
      if (on) {
        // Switched on, the item's memory starts afresh: bucket 2 notifies
        // again at the next check.
        QVERIFY(!f->app->core.last_bucket.contains(key));
        f->app->core._maybe_notify(f->app->core.current_item(item("AAPL", "", "US")), 103.2, 3.2);
        QCOMPARE(notes, std::vector<std::string>{"Apple 103.20 (+3.20%)"});
      }
    }
    // Switched off, the next check stays quiet.
    f->app->core._maybe_notify(f->app->core.current_item(item("AAPL", "", "US")), 110, 10);
    QCOMPARE(notes.size(), size_t(1));
    QCOMPARE(f->saves, 2);
    QVERIFY(f->drain_commands().empty());  // nothing the tray menu shows
  }

  void alertStepIsUsedByTheNextCheck() {
    SettingsWindow* w = open({WatchItem{"005930", "삼성전자", "KR", true, true}});
    std::vector<std::string> notes;
    f->app->core.notify = [&](const std::string&, const std::string& msg) {
      notes.push_back(msg);
      return true;
    };
    AlertStepBox* box = w->threshold_spin;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("0.5"));
    QTest::keyClick(box, Qt::Key_Return);
    // The next check divides by the new step: 1.2 % is bucket 2 of 0.5.
    f->app->core._maybe_notify(f->app->cfg.watchlist[0], 71000, 1.2);
    QCOMPARE(notes.size(), size_t(1));
    QCOMPARE(f->app->core.last_bucket.at({"KR", "005930"}), 2);
  }

  void reopeningRaisesTheSameWindowUntilClosed() {
    SettingsWindow* w = open({item("005930", "삼성전자")});
    f->app->cfg.watchlist.push_back(item("AAPL", "Apple", "US"));
    w->showMinimized();
    f->app->_open_settings();
    QCOMPARE(settings_window(*f->app), w);
    QVERIFY(!w->isMinimized());
    QCOMPARE(w->list->count(), 1);  // not refreshed on this path

    f->app->price_alpha_idle = 0.4;
    w->close_btn->click();
    QTRY_VERIFY(!f->app->_settings_win);
    f->app->_open_settings();
    SettingsWindow* again = settings_window(*f->app);
    QVERIFY(again);
    QCOMPARE(again->list->count(), 2);
    QCOMPARE(again->pct_lbl->text(), QStringLiteral("40%"));
  }

  void dragCarriesTheFirstOfFourToTheEnd() {
    SettingsWindow* w =
        open({item("A", "a", "US"), item("B", "b", "US"), item("C", "c", "US"), item("D", "d", "US")});
    QWidget* vp = w->list->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, row_centre(w->list, 0));
    for (int row = 1; row <= 3; ++row) {
      QTest::mouseMove(vp, row_centre(w->list, row));
      // The dragged item stays selected under the pointer.
      QCOMPARE(w->selected_index(), std::optional<int>(row));
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, row_centre(w->list, 3));
    QCOMPARE(codes(*f->app), (QStringList{"B", "C", "D", "A"}));
    QCOMPARE(row_texts(w->list), (QStringList{" b (B)", " c (C)", " d (D)", " a (A)"}));
    QCOMPARE(f->saves, 3);
    QCOMPARE(f->drain_commands(), std::vector<std::string>(3, cmd::REFRESH_MENU));
    QCOMPARE(f->config_on_disk(), config_text(f->app->cfg));
    QVERIFY(!w->drag_from);

    // A jump over several rows in one motion swaps only its two ends.
    QTest::mousePress(vp, Qt::LeftButton, {}, row_centre(w->list, 0));
    QTest::mouseMove(vp, row_centre(w->list, 3));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, row_centre(w->list, 3));
    QCOMPARE(codes(*f->app), (QStringList{"A", "C", "D", "B"}));
  }

  void dragInAnEmptyListDoesNothing() {
    SettingsWindow* w = open({});
    QWidget* vp = w->list->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(vp, QPoint(10, 60));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(10, 60));
    QCOMPARE(f->saves, 0);
    QVERIFY(f->drain_commands().empty());
  }

  void failedSaveDuringADragKeepsTheSwapAndSaysSoOnce() {
    SettingsWindow* w = open({item("A", "a", "US"), item("B", "b", "US"), item("C", "c", "US")});
    f->break_config_file();
    QWidget* vp = w->list->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, row_centre(w->list, 0));
    QTest::mouseMove(vp, row_centre(w->list, 1));
    QTest::mouseMove(vp, row_centre(w->list, 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, row_centre(w->list, 2));
    QCOMPARE(codes(*f->app), (QStringList{"B", "A", "C"}));
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[0].owner, w);
    QVERIFY(f->calls[0].text.contains(QString::fromStdString(f->config_path().string())));
    // The list and the menu show the order in memory; the drag ends.
    QCOMPARE(row_texts(w->list), (QStringList{" b (B)", " a (A)", " c (C)"}));
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::REFRESH_MENU});
  }

  void sliderAppliesLiveAndSavesAtRelease() {
    AppConfig cfg;
    cfg.price_alpha_idle = 0.65;
    f->make(cfg)._open_price_window();
    f->app->_open_settings();
    SettingsWindow* w = settings_window(*f->app);
    QWidget* price = f->app->_price_win;
    QCOMPARE(w->pct_lbl->text(), QStringLiteral("65%"));
    QCOMPARE(w->slider->value(), 65 * SettingsWindow::kSliderSteps);
    const std::string before = f->config_on_disk();

    w->slider->setValue(6590);  // 65.9
    QCOMPARE(w->pct_lbl->text(), QStringLiteral("65%"));
    QCOMPARE(f->app->price_alpha_idle, 0.659);
    QCOMPARE(f->app->cfg.price_alpha_idle, 0.659);
    QVERIFY(std::abs(price->windowOpacity() - 0.659) < 1.0 / 255);
    QCOMPARE(f->config_on_disk(), before);

    // A change from the keyboard applies at once and is saved with the
    // next save for any other reason.
    QTest::keyClick(w->slider, Qt::Key_Left);
    QCOMPARE(w->pct_lbl->text(), QStringLiteral("64%"));
    QCOMPARE(f->app->price_alpha_idle, 0.649);
    QCOMPARE(f->saves, 0);

    QTest::mouseRelease(w->slider, Qt::LeftButton, {}, w->slider->rect().center());
    QCOMPARE(f->saves, 1);
    QCOMPARE(ordered_json::parse(f->config_on_disk())["price_alpha_idle"].get<double>(),
             f->app->price_alpha_idle);
  }

  // "시간외 시세 표시": on unless the file says otherwise; each tick applies
  // to the next US request and is saved at once (the key is written only
  // while the setting is off).
  void extendedHoursBoxIsSaved() {
    SettingsWindow* w = open({item("AAPL", "AAPL", "US")});
    QCOMPARE(w->extended_chk->text(), QStringLiteral("시간외 시세 표시"));
    QVERIFY(w->extended_chk->isChecked());
    w->extended_chk->click();
    QVERIFY(!f->app->cfg.show_extended_hours);
    QVERIFY(!f->app->core.show_extended_hours);
    QCOMPARE(f->saves, 1);
    QVERIFY2(f->config_on_disk().find("\"show_extended_hours\": false") != std::string::npos,
             f->config_on_disk().c_str());
    w->extended_chk->click();
    QVERIFY(f->app->cfg.show_extended_hours);
    QVERIFY(f->app->core.show_extended_hours);
    QCOMPARE(f->saves, 2);
    QVERIFY2(f->config_on_disk().find("show_extended_hours") == std::string::npos,
             f->config_on_disk().c_str());
    QVERIFY(f->calls.empty());

    AppConfig off;
    off.show_extended_hours = false;
    f.emplace();
    f->make(off)._open_settings();
    QVERIFY(!settings_window(*f->app)->extended_chk->isChecked());
    QVERIFY(!f->app->core.show_extended_hours);
  }

  void startupBoxFollowsTheEntry() {
    if (!test::kAutostartIsXdgEntry) {
      QSKIP("drives the XDG entry; on Windows the box writes the Run key (test_autostart_win, e2e_wine)");
    }
    const auto entry = [&] { return autostart_entry_path(); };
    SettingsWindow* w = open({});
    QVERIFY(!w->startup_chk->isChecked());
    w->startup_chk->click();
    QVERIFY(w->startup_chk->isChecked());
    QVERIFY(std::filesystem::exists(entry()));
    w->startup_chk->click();
    QVERIFY(!w->startup_chk->isChecked());
    QVERIFY(!std::filesystem::exists(entry()));

    // Any entry counts as on, whatever it holds.
    std::filesystem::create_directories(entry().parent_path());
    test::write_file(entry(), "[Desktop Entry]\nExec=/some/other/program\n");
    w->close();
    QTRY_VERIFY(!f->app->_settings_win);
    f->app->_open_settings();
    QVERIFY(settings_window(*f->app)->startup_chk->isChecked());
    QVERIFY(f->calls.empty());
  }

  void startupFailuresShowTheRealState() {
    if (!test::kAutostartIsXdgEntry) {
      QSKIP("drives the XDG entry; on Windows the box writes the Run key (test_autostart_win, e2e_wine)");
    }
    SettingsWindow* w = open({});
    // The folder for the entry cannot be made: a file has its name.
    const auto xdg = f->dir.path() / "xdg";
    test::write_file(xdg, "not a folder");
    w->startup_chk->click();
    QVERIFY(!w->startup_chk->isChecked());
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[0].owner, w);
    QVERIFY(f->calls[0].text.startsWith(QStringLiteral("자동 실행 설정을 바꿀 수 없습니다.")));

    // A state that cannot be read shows as off, and says why once the
    // window is up.
    w->close();
    QTRY_VERIFY(!f->app->_settings_win);
    std::filesystem::remove(xdg);
    std::filesystem::create_symlink(xdg, xdg);  // a loop
    f->calls.clear();
    f->app->_open_settings();
    w = settings_window(*f->app);
    QVERIFY(!w->startup_chk->isChecked());
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].owner, w);
    QVERIFY(f->calls[0].text.startsWith(QStringLiteral("자동 실행 설정을 읽을 수 없습니다.")));
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::SettingsWindowTest)
#include "settings_window_test.moc"
