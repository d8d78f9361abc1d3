/*
 * Settles the data folder, from the command line, else APPDATA, else the home folder, and derives
 * the config and log paths from it. setup_environment creates the folder, opens the log and then
 * publishes the paths in a process-wide variable. The bundle folder is a separate global behind a
 * mutex; the paths have no lock, so setup must finish before other threads read them.
 */
#include "base/environment.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QString>
#include <mutex>
#include <system_error>

#include "base/log.h"
#include "base/os.h"

namespace quotray {
namespace fs = std::filesystem;

namespace {
DataPaths g_paths;
std::mutex g_bundle_mutex;
fs::path g_bundle_dir;

}  // namespace

std::string path_text(const fs::path& p) {
  auto u8 = p.u8string();
  // u8string() yields char8_t, which has to be copied into a plain string; the bytes stay UTF-8 on
  // every platform.
  return std::string(u8.begin(), u8.end());
}

DataPaths data_paths_from_env() {
  const auto root = platform::appdata();
  return data_paths_in(root ? *root / fs::path(std::u8string(APP_NAME.begin(), APP_NAME.end()))
                            : default_data_dir());
}

fs::path default_data_dir() {
  return platform::home_dir() / fs::path(std::u8string(APP_NAME.begin(), APP_NAME.end()));
}

std::string data_folder_id(const fs::path& data_dir) {
  std::error_code ec;
  // Resolves links and dot parts even when the end of the path does not exist yet; on an error the
  // path is hashed as given.
  const fs::path canonical = fs::weakly_canonical(data_dir, ec);
  const QByteArray path = QString::fromStdU16String((ec ? data_dir : canonical).u16string()).toUtf8();
  return std::string(APP_NAME) + "-" +
         QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16).toStdString();
}

DataPaths data_paths_in(const fs::path& base_dir) {
  return DataPaths{base_dir, base_dir / "config.json", base_dir / "app.log"};
}

CommandLine parse_command_line(const QStringList& args) {
  // QCommandLineOption wants the bare name, so the two leading dashes are cut: "--data-folder"
  // becomes "data-folder".
  const QString name = QString::fromLatin1(DATA_FOLDER_OPTION.substr(2));
  const QCommandLineOption data_folder(name, QString(), QStringLiteral("folder"));
  QCommandLineParser parser;
  parser.addOption(data_folder);
  const std::string usage = "\n사용법: quotray [" + std::string(DATA_FOLDER_OPTION) + " 폴더]";
  // parse(), unlike process(), does not end the program on an error, so the problem can be thrown
  // as a StartupError.
  if (!parser.parse(args))
    throw StartupError("명령줄을 읽을 수 없습니다: " + parser.errorText().toStdString() + usage);
  if (!parser.positionalArguments().isEmpty()) {
    throw StartupError("알 수 없는 명령줄 인수입니다: " + parser.positionalArguments().front().toStdString() +
                       usage);
  }
  CommandLine out;
  // values() keeps each occurrence, which lets a repeated option be noticed; value() would quietly
  // give the last one.
  const QStringList folders = parser.values(data_folder);
  if (folders.size() > 1)
    throw StartupError(std::string(DATA_FOLDER_OPTION) + " 옵션이 두 번 주어졌습니다." + usage);
  if (folders.isEmpty()) return out;
  const QString& folder = folders.front();
  // "--data-folder=" with nothing after it parses without an error and arrives here as an empty
  // string.
  if (folder.isEmpty())
    throw StartupError(std::string(DATA_FOLDER_OPTION) + " 옵션에 폴더가 없습니다." + usage);
  // Bytes that are not text in the system's encoding were replaced when
  // Qt read them: that folder cannot be named as it was given.
  if (folder.contains(QChar::ReplacementCharacter)) {
    throw StartupError(std::string(DATA_FOLDER_OPTION) +
                       " 옵션의 폴더 이름을 읽을 수 없습니다: " + folder.toStdString());
  }
  const fs::path path(folder.toStdU16String());
  std::error_code ec;
  // Fixed against the current directory now, so a later change of directory cannot move the data
  // folder.
  const fs::path full = fs::absolute(path, ec);
  out.data_folder = ec ? path : full;
  return out;
}

DataPaths data_paths_for(const CommandLine& command_line) {
  return command_line.data_folder ? data_paths_in(*command_line.data_folder) : data_paths_from_env();
}

void setup_environment() { setup_environment(data_paths_from_env()); }

void setup_environment(const DataPaths& paths) {
  std::error_code ec;
  // Makes missing parent folders too, and an existing folder is no error.
  fs::create_directories(paths.base_dir, ec);
  if (ec || !fs::is_directory(paths.base_dir)) {
    throw StartupError("데이터 폴더를 만들 수 없습니다: " + path_text(paths.base_dir));
  }
  try {
    log::open(paths.log_path);
  } catch (const std::exception&) {
    throw StartupError("로그 파일을 열 수 없습니다: " + path_text(paths.log_path));
  }
  // Assigned last, so after a failed step data_paths() still gives what it gave before.
  g_paths = paths;
}

const DataPaths& data_paths() { return g_paths; }

fs::path bundle_dir() {
  std::lock_guard lock(g_bundle_mutex);
  // Empty means not chosen yet: the executable's folder is looked up once and kept, unless
  // set_bundle_dir came first.
  if (g_bundle_dir.empty()) g_bundle_dir = platform::executable_dir();
  return g_bundle_dir;
}

void set_bundle_dir(const fs::path& dir) {
  std::lock_guard lock(g_bundle_mutex);
  g_bundle_dir = dir;
}

fs::path resource_path(std::string_view rel_path) {
  // rel_path is read as UTF-8 and must be relative, since joining an absolute path would discard
  // the bundle folder.
  return bundle_dir() / fs::path(std::u8string(rel_path.begin(), rel_path.end()));
}

}  // namespace quotray
