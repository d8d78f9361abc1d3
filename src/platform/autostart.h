#pragma once
// Starting with the user's session. On Windows: the string value "Quotray"
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which starts
// the program with the APPDATA Windows gives every program: the default
// data folder's copy. Elsewhere: one XDG autostart entry per data folder in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), Quotray.desktop
// for the default data folder and Quotray-<id>.desktop, starting the
// program with the option naming its folder (DATA_FOLDER_OPTION), for any
// other. Presence of the
// value or entry means "on", whatever it holds; nothing else records the
// choice. The data folder meant is the running copy's (data_paths()), or
// the default one before the environment is set up.
//
// The executable path is written quoted: Windows splits an unquoted Run
// value with spaces at the first space it can run ("C:\Program.exe" for a
// program under "C:\Program Files"), and an Exec= line splits at spaces
// unless quoted.

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace quotray {

// The settings' check box for it, named by when it starts the program:
// "Windows 시작 시 자동 실행" on Windows, "로그인 시 자동 실행" elsewhere
// (at login).
QString startup_box_text();

// Whether starting with the session is on. A missing key, value or entry
// is "off". Throws std::runtime_error (naming the key or file) when the
// state cannot be read.
bool startup_registered();

// On: writes the value (or entry) with the program to start: the running
// executable's startup_program_path, replacing any there. Off: removes it; one that does not exist is fine.
// Throws std::runtime_error naming the key or file on failure.
void set_startup(bool enable);
// The same with a given executable path.
void set_startup(bool enable, const QString& exe_path);

// The program to register for the executable at `exe_path` (its real
// path). An installed program, <prefix>/lib/quotray/<name>, is registered
// by its link <prefix>/bin/<name> when that leads to it: the name the menu
// entry and the user start it by. Anything else (the build tree, a copied
// bundle folder) is registered as it is.
QString startup_program_path(const QString& exe_path);

// The Run value's data for `exe_path`: the native path in double quotes.
QString run_value_data(const QString& exe_path);

// Whether starting with the session starts the copy of the data folder
// `data_dir`: always with an XDG entry; on Windows only for the default
// data folder (Quotray in the roaming application-data folder).
bool startup_starts_data_folder(const std::filesystem::path& data_dir);

// The autostart entry's file for the data folder `data_dir` (or the
// running copy's), in XDG_CONFIG_HOME (used only when it is an absolute
// path) or the home folder's .config.
std::filesystem::path autostart_entry_path(const std::filesystem::path& data_dir);
std::filesystem::path autostart_entry_path();

// `path` as one argument of an Exec= value: in double quotes, with '"',
// '`', '$' and '\' escaped by a backslash and '%' doubled, then escaped as
// a desktop-entry string (backslash, newline, tab, carriage return).
std::string desktop_exec_argument(std::string_view path);

// The whole entry written for `exe_path` and the data folder `data_dir`.
// Throws std::runtime_error when a path is not UTF-8 text, which an entry
// cannot hold.
std::string desktop_entry_text(const QString& exe_path, const std::filesystem::path& data_dir);

// The running copy's data folder, as a full path.
std::filesystem::path running_data_dir();

}  // namespace quotray
