// Starting with the session on Windows: the current user's Run key.
#include <shlobj.h>
#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "base/environment.h"
#include "platform/autostart.h"

namespace quotray {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunKeyText = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring value_name() { return std::wstring(APP_NAME.begin(), APP_NAME.end()); }

[[noreturn]] void fail(LSTATUS status) {
  throw std::runtime_error(kRunKeyText + ": " + std::system_category().message(static_cast<int>(status)));
}

}  // namespace

QString startup_box_text() { return QStringLiteral("Windows 시작 시 자동 실행"); }

bool startup_starts_data_folder(const std::filesystem::path& data_dir) {
  // The Run value starts the program with the APPDATA Windows gives it: the
  // roaming application-data folder.
  PWSTR roaming = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)))
    return true;  // cannot tell
  const std::filesystem::path default_dir =
      std::filesystem::path(roaming) / std::filesystem::path(std::u8string(APP_NAME.begin(), APP_NAME.end()));
  CoTaskMemFree(roaming);
  std::error_code ec1, ec2;
  const auto a = std::filesystem::weakly_canonical(default_dir, ec1);
  const auto b = std::filesystem::weakly_canonical(data_dir, ec2);
  return ec1 || ec2 ? default_dir.lexically_normal() == data_dir.lexically_normal() : a == b;
}

bool startup_registered() {
  HKEY key = nullptr;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key);
  if (st == ERROR_FILE_NOT_FOUND) return false;
  if (st != ERROR_SUCCESS) fail(st);
  st = RegQueryValueExW(key, value_name().c_str(), nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (st == ERROR_FILE_NOT_FOUND) return false;
  if (st != ERROR_SUCCESS && st != ERROR_MORE_DATA) fail(st);
  return true;
}

void set_startup(bool enable, const QString& exe_path) {
  HKEY key = nullptr;
  LSTATUS st =
      RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (st != ERROR_SUCCESS) fail(st);
  if (enable) {
    const std::wstring data = run_value_data(exe_path).toStdWString();
    st = RegSetValueExW(key, value_name().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else {
    st = RegDeleteValueW(key, value_name().c_str());
    if (st == ERROR_FILE_NOT_FOUND) st = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) fail(st);
}

}  // namespace quotray
