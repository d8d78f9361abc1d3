// The XDG autostart entry, in a temporary XDG_CONFIG_HOME.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "base/environment.h"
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

  // One entry per data folder: the default one keeps Quotray.desktop and
  // starts the program as it is; any other gets an entry of its own that
  // starts it with the option naming that folder.
  void entryPerDataFolder_data() {
    QTest::addColumn<QString>("data");  // below the test folder
    QTest::addColumn<bool>("default_folder");
    QTest::newRow("default") << "home/Quotray" << true;
    QTest::newRow("default, written another way") << "home/./x/../Quotray" << true;
    QTest::newRow("another") << "work/Quotray" << false;
  }
  void entryPerDataFolder() {
    QFETCH(QString, data);
    QFETCH(bool, default_folder);
    const fs::path d = dir_->path();
    qputenv("HOME", QByteArray::fromStdString((d / "home").string()));
    const fs::path data_dir = d / data.toStdString();
    const fs::path file = autostart_entry_path(data_dir);
    QCOMPARE(QString::fromStdString(file.parent_path().string()),
             QString::fromStdString((d / "xdg" / "autostart").string()));
    QCOMPARE(QString::fromStdString(file.filename().string()),
             default_folder ? QStringLiteral("Quotray.desktop")
                            : QString::fromStdString(data_folder_id(data_dir) + ".desktop"));
    const std::string text = desktop_entry_text(QStringLiteral("/usr/bin/quotray"), data_dir);
    const std::string expected_exec =
        default_folder ? "Exec=\"/usr/bin/quotray\"\n"
                       : "Exec=\"/usr/bin/quotray\" --data-folder \"" + data_dir.string() + "\"\n";
    QVERIFY2(text.find(expected_exec) != std::string::npos, text.c_str());
    QVERIFY2(text.find(default_folder ? "Name=Quotray\n" : "Name=Quotray (" + data_dir.string() + ")\n") !=
                 std::string::npos,
             text.c_str());
  }

  // The entry as a desktop reads it: valid by desktop-file-validate, and
  // started by GLib (gio launch, what GNOME's session does at login) as the
  // program at the install path with arguments that the program reads as
  // the data folder, whatever the two paths hold: blanks, "%" (a field code
  // unless doubled), quotes, "$", "`", backslashes, Hangul, "=" (which
  // `env` would take for a variable).
  void entryValidatesAndLaunches_data() {
    QTest::addColumn<QString>("install");  // the program's folder, below the test folder
    QTest::addColumn<QString>("data");     // the data folder, below the test folder
    QTest::newRow("plain, default folder") << "opt/quotray"
                                           << "home/Quotray";
    QTest::newRow("plain, another folder") << "opt/quotray"
                                           << "work/Quotray";
    QTest::newRow("percent in the install path") << "opt/100% quotray %u"
                                                 << "work %f/Quotray";
    QTest::newRow("percent in the install path, default folder") << "opt/100% quotray %u"
                                                                 << "home/Quotray";
    QTest::newRow("quotes, dollar, backtick, backslash") << "opt/a \"b\" $HOME `x` c\\d"
                                                         << "w \"$PATH\" `y` \\e/Quotray";
    QTest::newRow("Hangul") << "opt/프로그램"
                            << "사용자 폴더/Quotray";
    QTest::newRow("equals sign in the install path") << "opt/q=1"
                                                     << "work/Quotray";
    QTest::newRow("equals signs in both") << "opt/a=b c=d"
                                          << "w=2 x/Quotray";
  }
  void entryValidatesAndLaunches() {
    QFETCH(QString, install);
    QFETCH(QString, data);
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!gio.isEmpty() && !validate.isEmpty(),
             "gio or desktop-file-validate missing: run scripts/install-deps.sh");
    const fs::path d = dir_->path();
    qputenv("HOME", QByteArray::fromStdString((d / "home").string()));
    // A stand-in for the program: writes the APPDATA it got, where it was
    // started from and its arguments, a line each, then "end".
    const fs::path program = d / install.toStdString() / "quotray";
    const fs::path seen = d / "seen";
    fs::create_directories(program.parent_path());
    test::write_file(program, "#!/bin/sh\nprintf '%s\\n' \"${APPDATA-unset}\" \"$0\" \"$@\" end > '" +
                                  seen.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path data_dir = d / data.toStdString();
    const fs::path entry = d / "entry.desktop";
    test::write_file(entry, desktop_entry_text(QString::fromStdString(program.string()), data_dir));

    QProcess check;
    check.start(validate, {QString::fromStdString(entry.string())});
    QVERIFY(check.waitForFinished(60000));
    QCOMPARE(check.exitCode(), 0);
    QCOMPARE(check.readAll(), QByteArray());

    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("APPDATA"));  // as at login
    launch.setProcessEnvironment(env);
    launch.start(gio, {QStringLiteral("launch"), QString::fromStdString(entry.string())});
    QVERIFY(launch.waitForFinished(60000));
    QCOMPARE(launch.exitCode(), 0);
    // gio starts the program and returns; the program then writes.
    QVERIFY(
        QTest::qWaitFor([&] { return fs::exists(seen) && test::read_file(seen).ends_with("end\n"); }, 60000));
    QStringList lines = QString::fromStdString(test::read_file(seen)).split(QLatin1Char('\n'));
    lines.removeLast();                                    // after the last line end
    lines.removeLast();                                    // "end"
    QCOMPARE(lines.takeFirst(), QStringLiteral("unset"));  // the login's APPDATA, left alone
    QCOMPARE(lines.front(), QString::fromStdString(program.string()));
    // What the program makes of its arguments.
    const CommandLine command_line = parse_command_line(lines);
    const bool default_folder = data.startsWith(QStringLiteral("home/"));
    QCOMPARE(command_line.data_folder.has_value(), !default_folder);
    if (!default_folder) QCOMPARE(command_line.data_folder->string(), data_dir.string());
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
