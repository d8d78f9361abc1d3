// The window's global key in the settings window and at start, on the
// offscreen platform: where global keys cannot work the window says so;
// elsewhere (a registration standing in for the platform's) a recorded
// combination is registered and saved, and one refused (not a global key,
// taken by another program) leaves the key held before.
#include <QApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>

#include "base/log.h"
#include "gui/settings_window.h"
#include "temp_dir.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::WindowFixture;

SettingsWindow* settings_window(StockTrayApp& app) {
  return qobject_cast<SettingsWindow*>(app._settings_win.data());
}

QString field_text(const SettingsWindow* w) {
  return w->hotkey_edit->keySequence().toString(QKeySequence::PortableText);
}

}  // namespace

class HotkeyTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;
  // What the stand-in registration was asked, "" for none, and what it
  // answers per combination (kOk when not listed).
  std::vector<std::string> asked;
  std::map<std::string, HotkeyResult> answers;

  StockTrayApp& make(const std::string& stored, bool global_keys) {
    AppConfig cfg;
    cfg.toggle_hotkey = stored;
    StockTrayApp& app = f->make(cfg);
    if (global_keys) {
      app.register_hotkey = [this](const std::optional<KeyCombo>& combo) {
        const std::string text = combo ? key_combo_text(*combo) : std::string();
        asked.push_back(text);
        const auto it = answers.find(text);
        return it == answers.end() ? HotkeyResult::kOk : it->second;
      };
    }
    return app;
  }

  SettingsWindow* open(StockTrayApp& app) {
    app._open_settings();
    return settings_window(app);
  }

  // Types a combination into the field as the user would; recording ends
  // a second after the last key.
  static void record(SettingsWindow* w, Qt::Key key, Qt::KeyboardModifiers mods) {
    w->hotkey_edit->setFocus();
    QTest::keyClick(w->hotkey_edit, key, mods);
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // The machine's own session must not count as this test's.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
  }
  void init() {
    f.emplace();
    asked.clear();
    answers.clear();
  }
  void cleanup() {
    f.reset();
    qunsetenv("WAYLAND_DISPLAY");
  }

  // No X11 display here (the offscreen platform), and a Wayland session:
  // the field is shown disabled with the stored key, and a note says why.
  void whereGlobalKeysCannotWorkTheWindowSaysSo() {
#ifdef _WIN32
    QSKIP("RegisterHotKey works whatever the Qt platform");
#endif
    for (const bool wayland : {false, true}) {
      init();
      if (wayland) qputenv("WAYLAND_DISPLAY", "wayland-0");
      StockTrayApp& app = make("Ctrl+Alt+Q", false);
      app.hotkey = std::make_unique<GlobalHotkey>([] {});
      QCOMPARE(app.hotkey_support(), wayland ? HotkeySupport::kWayland : HotkeySupport::kNoDisplay);
      QCOMPARE(app.hotkey->set(parse_key_combo("Ctrl+Alt+Q")), HotkeyResult::kUnavailable);
      SettingsWindow* w = open(app);
      QVERIFY(!w->hotkey_edit->isEnabled());
      QVERIFY(!w->hotkey_clear_btn->isEnabled());
      QCOMPARE(field_text(w), QStringLiteral("Ctrl+Alt+Q"));
      QVERIFY(w->hotkey_note->isVisible());
      QVERIFY2(w->hotkey_note->text().startsWith(
                   wayland ? QStringLiteral("Wayland 세션에서는 전역 단축키를 쓸 수 없습니다.")
                           : QStringLiteral("이 화면에서는 전역 단축키를 쓸 수 없습니다.")),
               qPrintable(w->hotkey_note->text()));
      // The field and its note stay inside the window, above the close button.
      const QRect note = w->hotkey_note->geometry();
      QVERIFY2(note.bottom() < w->close_btn->geometry().top(), "the note runs into the close button");
      QVERIFY(w->hotkey_edit->geometry().bottom() < note.top());
      // The key stays in the file for a session that has global keys.
      QCOMPARE(app.cfg.toggle_hotkey, std::string("Ctrl+Alt+Q"));
      cleanup();
    }
  }

  // Recorded, the key is registered, stored and saved at once; the clear
  // button drops it.
  void recordedKeyIsRegisteredAndSavedClearedKeyDropped() {
    StockTrayApp& app = make("", true);
    SettingsWindow* w = open(app);
    QVERIFY(w->hotkey_edit->isEnabled());
    QVERIFY(!w->hotkey_note->isVisible());
    QVERIFY(!w->hotkey_clear_btn->isEnabled());
    record(w, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(app.cfg.toggle_hotkey, std::string("Ctrl+Alt+Q"), 3000);
    QCOMPARE(asked, std::vector<std::string>{"Ctrl+Alt+Q"});
    QCOMPARE(f->saves, 1);
    QVERIFY(f->config_on_disk().find("\"toggle_hotkey\": \"Ctrl+Alt+Q\"") != std::string::npos);
    QCOMPARE(field_text(w), QStringLiteral("Ctrl+Alt+Q"));
    QVERIFY(w->hotkey_clear_btn->isEnabled());
    QVERIFY(f->calls.empty());

    // The same combination again changes nothing.
    w->apply_hotkey(QStringLiteral("Alt+Ctrl+Q"));
    QCOMPARE(asked.size(), 1u);
    QCOMPARE(f->saves, 1);

    QTest::mouseClick(w->hotkey_clear_btn, Qt::LeftButton);
    QCOMPARE(asked.back(), std::string());
    QCOMPARE(app.cfg.toggle_hotkey, std::string());
    QCOMPARE(f->saves, 2);
    QVERIFY(f->config_on_disk().find("toggle_hotkey") == std::string::npos);
    QVERIFY(w->hotkey_edit->keySequence().isEmpty());
    QVERIFY(!w->hotkey_clear_btn->isEnabled());
  }

  // Tab moves on through the window, as everywhere else, rather than
  // being recorded as a key.
  void tabLeavesTheFieldWithoutRecording() {
    StockTrayApp& app = make("", true);
    SettingsWindow* w = open(app);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->hotkey_edit->setFocus();
    QTRY_VERIFY(w->hotkey_edit->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(!w->hotkey_edit->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(w->hotkey_edit->hasFocus());
    QTest::qWait(1500);  // recording would end a second after the last key
    QVERIFY(w->hotkey_edit->keySequence().isEmpty());
    QVERIFY(asked.empty());
    QVERIFY(f->calls.empty());
  }

  // Taken by another program: a message, and the key held before stays
  // registered, stored and shown.
  void takenCombinationIsRefusedAndThePreviousKept() {
    answers["Ctrl+Alt+W"] = HotkeyResult::kTaken;
    StockTrayApp& app = make("", true);
    QCOMPARE(app.set_toggle_hotkey(parse_key_combo("Ctrl+Alt+Q")), HotkeyResult::kOk);
    SettingsWindow* w = open(app);
    record(w, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(f->calls.size(), 1u, 3000);
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QVERIFY(f->calls[0].owner == w);
    QVERIFY2(
        f->calls[0].text.startsWith(QStringLiteral("이미 다른 프로그램이 쓰는 단축키입니다: Ctrl+Alt+W")),
        qPrintable(f->calls[0].text));
    QCOMPARE(asked, (std::vector<std::string>{"Ctrl+Alt+Q", "Ctrl+Alt+W"}));
    QCOMPARE(app.cfg.toggle_hotkey, std::string("Ctrl+Alt+Q"));
    QVERIFY(app.toggle_hotkey_registered());
    QCOMPARE(field_text(w), QStringLiteral("Ctrl+Alt+Q"));
    QCOMPARE(f->saves, 0);
    QVERIFY(!w->hotkey_note->isVisible());
    const std::string log = test::read_file(f->dir.path() / "app.log");
    QVERIFY2(log.find("HOTKEY: Ctrl+Alt+W is taken by another program; the key stays Ctrl+Alt+Q") !=
                 std::string::npos,
             log.c_str());
  }

  // What is no global key (it would take the user's typing, or is a key
  // the platforms do not name alike) is refused before any registration.
  void whatIsNoGlobalKeyIsRefusedWithAMessage() {
    for (const char* typed : {"Q", "Shift+Q", "Space", "Ctrl+Alt+!", "Ctrl+Alt+Backspace", "Ctrl+Tab"}) {
      init();
      StockTrayApp& app = make("", true);
      QCOMPARE(app.set_toggle_hotkey(parse_key_combo("F9")), HotkeyResult::kOk);
      SettingsWindow* w = open(app);
      w->apply_hotkey(QString::fromLatin1(typed));
      QCOMPARE(f->calls.size(), 1u);
      QVERIFY2(f->calls[0].text.startsWith(
                   QStringLiteral("창 보이기/감추기 단축키로 쓸 수 없는 조합입니다: %1").arg(typed)),
               qPrintable(f->calls[0].text));
      QCOMPARE(asked, std::vector<std::string>{"F9"});
      QCOMPARE(app.cfg.toggle_hotkey, std::string("F9"));
      QCOMPARE(field_text(w), QStringLiteral("F9"));
      cleanup();
    }
    init();
  }

  // A stored key another program holds at start: logged, kept in the file
  // (it may be free next time), and the window says it is not registered
  // until a combination is.
  void storedKeyTakenAtStartIsKeptAndShownUnregistered() {
    answers["Ctrl+Alt+Q"] = HotkeyResult::kTaken;
    StockTrayApp& app = make("Ctrl+Alt+Q", true);
    app.start();
    QCOMPARE(asked, std::vector<std::string>{"Ctrl+Alt+Q"});
    QVERIFY(!app.toggle_hotkey_registered());
    QCOMPARE(app.cfg.toggle_hotkey, std::string("Ctrl+Alt+Q"));
    const std::string log = test::read_file(f->dir.path() / "app.log");
    QVERIFY2(log.find("HOTKEY: Ctrl+Alt+Q is taken by another program; not registered") != std::string::npos,
             log.c_str());
    SettingsWindow* w = open(app);
    QVERIFY(w->hotkey_note->isVisible());
    QCOMPARE(w->hotkey_note->text(),
             QStringLiteral(
                 "Ctrl+Alt+Q 키는 다른 프로그램이 쓰고 있어 등록하지 못했습니다. 다른 조합을 고르세요."));
    // Free again: the same combination recorded registers it.
    answers.clear();
    w->apply_hotkey(QStringLiteral("Ctrl+Alt+Q"));
    QVERIFY(app.toggle_hotkey_registered());
    QVERIFY(!w->hotkey_note->isVisible());
    QVERIFY(f->calls.empty());
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::HotkeyTest)
#include "hotkey_test.moc"
