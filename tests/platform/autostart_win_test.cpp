// The Run value in the current user's registry (on Windows, or under Wine in
// the tests' own prefix). A value the user already had is put back after.
#include <windows.h>

#include <QTest>
#include <optional>
#include <string>

#include "platform/autostart.h"

namespace quotray {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's data, or nothing when there is no such value.
std::optional<std::wstring> run_value() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quotray", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring data(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quotray", RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  return data;
}

void set_run_value(const std::wstring& data) {
  RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quotray", REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void delete_run_value() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quotray"); }

}  // namespace

class AutostartWinTest : public QObject {
  Q_OBJECT

  std::optional<std::wstring> saved_;

 private slots:
  void initTestCase() { saved_ = run_value(); }
  void init() { delete_run_value(); }
  void cleanupTestCase() {
    if (saved_) {
      set_run_value(*saved_);
    } else {
      delete_run_value();
    }
  }

  void offWhenAbsentOnWhenAnyValueExists() {
    QVERIFY(!startup_registered());
    set_run_value(L"anything");
    QVERIFY(startup_registered());
  }

  void writtenWithTheQuotedPathAndRemoved() {
    const QString exe = QStringLiteral("C:/Program Files/Quotray 주가/quotray.exe");
    set_startup(true, exe);
    QVERIFY(startup_registered());
    QCOMPARE(QString::fromStdWString(run_value().value_or(L"<none>")),
             QStringLiteral("\"C:\\Program Files\\Quotray 주가\\quotray.exe\""));
    // Switching on again replaces the path.
    set_startup(true, QStringLiteral("D:/Q/quotray.exe"));
    QCOMPARE(QString::fromStdWString(run_value().value_or(L"<none>")),
             QStringLiteral("\"D:\\Q\\quotray.exe\""));
    set_startup(false, exe);
    QVERIFY(!startup_registered());
    QVERIFY(!run_value());
    // Off when already off is fine.
    set_startup(false, exe);
    QVERIFY(!startup_registered());
  }

  void runningProgramsOwnPath() {
    set_startup(true);
    const QString expected = run_value_data(QCoreApplication::applicationFilePath());
    QCOMPARE(QString::fromStdWString(run_value().value_or(L"<none>")), expected);
    QVERIFY(expected.endsWith(QStringLiteral(".exe\"")));
    QVERIFY(expected.contains(QLatin1Char('\\')));
    set_startup(false);
  }
};

}  // namespace quotray

QTEST_GUILESS_MAIN(quotray::AutostartWinTest)
#include "autostart_win_test.moc"
