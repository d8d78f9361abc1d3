// The XDG autostart entry, in a temporary XDG_CONFIG_HOME.
#include <QTest>
#include <filesystem>

#include "platform/autostart.h"
#include "temp_dir.h"

namespace quotray {

namespace fs = std::filesystem;

class AutostartTest : public QObject {
  Q_OBJECT

  std::optional<test::TempDir> dir_;
  QByteArray saved_xdg_;
  QByteArray saved_home_;

  fs::path entry() const { return dir_->path() / "xdg" / "autostart" / "Quotray.desktop"; }

 private slots:
  void initTestCase() {
    saved_xdg_ = qgetenv("XDG_CONFIG_HOME");
    saved_home_ = qgetenv("HOME");
  }
  void init() {
    dir_.emplace();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir_->path() / "xdg").string()));
  }
  void cleanup() {
    qputenv("XDG_CONFIG_HOME", saved_xdg_);
    qputenv("HOME", saved_home_);
    dir_.reset();
  }

  void entryFolder_data() {
    QTest::addColumn<QByteArray>("xdg");  // XDG_CONFIG_HOME below the test folder, or as given
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("<dir>/xdg") << "<dir>/xdg/autostart/Quotray.desktop";
    QTest::newRow("empty") << QByteArray("") << "<dir>/home/.config/autostart/Quotray.desktop";
    QTest::newRow("relative, ignored") << QByteArray("xdg") << "<dir>/home/.config/autostart/Quotray.desktop";
  }
  void entryFolder() {
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    const QString d = QString::fromStdString(dir_->path().string());
    qputenv("HOME", (d + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", QString::fromUtf8(xdg).replace("<dir>", d).toUtf8());
    QCOMPARE(QString::fromStdString(autostart_entry_path().string()), expected.replace("<dir>", d));
  }

  void offWhenAbsentOnWhenAnyEntryExists() {
    QVERIFY(!startup_registered());
    fs::create_directories(entry().parent_path());
    test::write_file(entry(), "");  // any content counts
    QVERIFY(startup_registered());
    fs::remove(entry());
    fs::create_symlink(dir_->path() / "nowhere", entry());  // even a dangling link
    QVERIFY(startup_registered());
  }

  void writtenWithTheQuotedPathAndRemoved() {
    set_startup(true, QStringLiteral("/opt/My Apps/Quotray/quotray"));
    QVERIFY(startup_registered());
    QCOMPARE(test::read_file(entry()), std::string("[Desktop Entry]\n"
                                                   "Type=Application\n"
                                                   "Name=Quotray\n"
                                                   "Exec=\"/opt/My Apps/Quotray/quotray\"\n"
                                                   "Terminal=false\n"
                                                   "X-GNOME-Autostart-enabled=true\n"));
    set_startup(true, QStringLiteral("/usr/bin/quotray"));  // overwritten
    QVERIFY(test::read_file(entry()).find("Exec=\"/usr/bin/quotray\"\n") != std::string::npos);
    set_startup(false, QString());
    QVERIFY(!fs::exists(entry()));
    QVERIFY(!startup_registered());
    set_startup(false, QString());  // clearing when absent is no failure
  }

  void execQuoting_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    // Written without raw strings, which moc cannot read. Exec quoting
    // escapes '"', '`', '$' and '\'; the string escaping then doubles
    // every backslash.
    QTest::newRow("plain") << "/usr/bin/quotray"
                           << "\"/usr/bin/quotray\"";
    QTest::newRow("spaces") << "/home/a b/quotray"
                            << "\"/home/a b/quotray\"";
    QTest::newRow("quote, backtick, dollar") << "/x/\"a`$b"
                                             << "\"/x/\\\\\"a\\\\`\\\\$b\"";
    QTest::newRow("backslash") << "/x\\y"
                               << "\"/x\\\\\\\\y\"";
    QTest::newRow("percent") << "/x/100%/q"
                             << "\"/x/100%%/q\"";
    QTest::newRow("Korean") << "/home/사용자/quotray"
                            << "\"/home/사용자/quotray\"";
  }
  void execQuoting() {
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(QString::fromStdString(desktop_exec_argument(path.toStdString())), exec);
  }

  void startupProgram_data() {
    QTest::addColumn<QString>("exe");   // the running executable, below the test folder
    QTest::addColumn<QString>("link");  // usr/bin/<name> leads here ("" none, "file" a copy)
    QTest::addColumn<QString>("expected");
    QTest::newRow("installed, through its link") << "usr/lib/quotray/quotray"
                                                 << "../lib/quotray/quotray"
                                                 << "usr/bin/quotray";
    QTest::newRow("installed, absolute link") << "usr/lib/quotray/quotray"
                                              << "<dir>/usr/lib/quotray/quotray"
                                              << "usr/bin/quotray";
    QTest::newRow("installed tool") << "usr/lib/quotray/quotray-tool"
                                    << "../lib/quotray/quotray-tool"
                                    << "usr/bin/quotray-tool";
    QTest::newRow("installed, no link") << "usr/lib/quotray/quotray"
                                        << ""
                                        << "usr/lib/quotray/quotray";
    QTest::newRow("link to another program") << "usr/lib/quotray/quotray"
                                             << "../lib/other/quotray"
                                             << "usr/lib/quotray/quotray";
    QTest::newRow("dangling link") << "usr/lib/quotray/quotray"
                                   << "../lib/gone/quotray"
                                   << "usr/lib/quotray/quotray";
    QTest::newRow("a copy in bin") << "usr/lib/quotray/quotray"
                                   << "file"
                                   << "usr/lib/quotray/quotray";
    QTest::newRow("build tree") << "build/release/bundle/quotray"
                                << ""
                                << "build/release/bundle/quotray";
    QTest::newRow("another folder under lib") << "usr/lib/other/quotray"
                                              << "../lib/other/quotray"
                                              << "usr/lib/other/quotray";
  }
  void startupProgram() {
    QFETCH(QString, exe);
    QFETCH(QString, link);
    QFETCH(QString, expected);
    const fs::path d = dir_->path();
    fs::create_directories((d / exe.toStdString()).parent_path());
    test::write_file(d / exe.toStdString(), "");
    fs::create_directories(d / "usr/lib/other");
    test::write_file(d / "usr/lib/other/quotray", "");
    const fs::path bin = d / "usr/bin" / fs::path(exe.toStdString()).filename();
    fs::create_directories(bin.parent_path());
    if (link == "file") {
      test::write_file(bin, "");
    } else if (!link.isEmpty()) {
      fs::create_symlink(link.replace("<dir>", QString::fromStdString(d.string())).toStdString(), bin);
    }
    QCOMPARE(startup_program_path(QString::fromStdString((d / exe.toStdString()).string())),
             QString::fromStdString((d / expected.toStdString()).string()));
  }

  void runFromTheBuildTreeRegistersItsOwnBinary() {
    set_startup(true);
    QVERIFY(test::read_file(entry()).find(desktop_exec_argument(
                QCoreApplication::applicationFilePath().toStdString())) != std::string::npos);
  }

  void runValueIsQuoted() {
    QCOMPARE(run_value_data(QStringLiteral("C:\\Program Files\\Quotray\\quotray.exe")),
             QStringLiteral("\"C:\\Program Files\\Quotray\\quotray.exe\""));
  }

  void failuresNameTheFile() {
    // A file where the config folder should be: nothing can be made there.
    test::write_file(dir_->path() / "xdg", "");
    try {
      set_startup(true, QStringLiteral("/usr/bin/quotray"));
      QFAIL("no failure");
    } catch (const std::runtime_error& e) {
      QVERIFY(std::string(e.what()).find((dir_->path() / "xdg").string()) != std::string::npos);
    }
    // A loop: whether an entry exists cannot be told.
    fs::remove(dir_->path() / "xdg");
    fs::create_symlink(dir_->path() / "xdg", dir_->path() / "xdg");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, startup_registered());
  }
};

}  // namespace quotray

QTEST_GUILESS_MAIN(quotray::AutostartTest)
#include "autostart_test.moc"
