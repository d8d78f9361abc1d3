#pragma once
// Where the program keeps its per-user files (the data folder), where it
// finds what ships with it (the bundle folder), and the start of both.

#include <QStringList>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quotray {

inline constexpr std::string_view APP_NAME = "Quotray";

struct DataPaths {
  std::filesystem::path base_dir;     // BASE_DIR
  std::filesystem::path config_path;  // CONFIG_PATH
  std::filesystem::path log_path;     // LOG_PATH
};

// A start-up step failed; `what()` is a short Korean message for the user
// naming the file or folder concerned.
class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The files of the data folder `base_dir`.
DataPaths data_paths_in(const std::filesystem::path& base_dir);

// The data folder from APPDATA: unset or empty means the home folder.
DataPaths data_paths_from_env();

// The data folder used when APPDATA is not set (or empty): Quotray in the
// home folder.
std::filesystem::path default_data_dir();

// A short name for the data folder `data_dir`, the same however its path
// is written: "Quotray-" and 16 hex digits of its full path's SHA-1.
std::string data_folder_id(const std::filesystem::path& data_dir);

// The program's one command-line option: "--data-folder PATH" (or
// "--data-folder=PATH") runs the copy of that data folder, whatever APPDATA
// says. An autostart entry for a folder other than the default passes it.
inline constexpr std::string_view DATA_FOLDER_OPTION = "--data-folder";

// What the command line asks for.
struct CommandLine {
  std::optional<std::filesystem::path> data_folder;  // full path
};

// Reads the program's arguments (`args`, the program's name first, as
// QCoreApplication::arguments gives them once Qt has taken its own).
// Throws StartupError naming what is wrong for anything but at most one
// data folder option with a non-empty path: an unknown option, an
// argument, the option twice.
CommandLine parse_command_line(const QStringList& args);

// The data folder the command line names, else the one APPDATA names.
DataPaths data_paths_for(const CommandLine& command_line);

// Creates the data folder and opens the log there; both failures throw
// StartupError. Afterwards data_paths() answers.
void setup_environment();
void setup_environment(const DataPaths& paths);

// The paths set up by setup_environment (empty before).
const DataPaths& data_paths();

// The bundle folder: the folder of the running executable, unless
// set_bundle_dir chose another (tests).
std::filesystem::path bundle_dir();
void set_bundle_dir(const std::filesystem::path& dir);

// bundle_dir() joined with `rel_path`; whether the file exists is not tested.
std::filesystem::path resource_path(std::string_view rel_path);

// A path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& p);

}  // namespace quotray
