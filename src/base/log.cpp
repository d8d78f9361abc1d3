#include "base/log.h"

#include "base/clock.h"
#include "base/os.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUOTRAY_HAVE_CXXABI 1
#endif

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quotray::log {
namespace fs = std::filesystem;
using sys_clock = std::chrono::system_clock;

namespace {

// The first local midnight strictly after `t`.
sys_clock::time_point next_midnight(sys_clock::time_point t) {
  std::tm tm = local_calendar(t);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_mday += 1;
  tm.tm_isdst = -1;
  return sys_clock::from_time_t(std::mktime(&tm));
}

std::string date_text(sys_clock::time_point t) {
  std::tm tm = local_calendar(t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Writes records to app.log and moves it aside at local midnight.
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DailyFileSink(fs::path path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {
    std::error_code ec;
    auto mtime = fs::last_write_time(path_, ec);
    sys_clock::time_point since = clock_();
    if (!ec) {
      since = std::chrono::time_point_cast<sys_clock::duration>(fs::file_time_type::clock::to_sys(mtime));
    }
    rotation_at_ = next_midnight(since);
    open_file();
  }
  ~DailyFileSink() override {
    if (file_) std::fclose(file_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.time >= rotation_at_) rotate(msg.time);
    if (!file_) return;
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::fwrite(buf.data(), 1, buf.size(), file_);
    std::fflush(file_);
  }
  void flush_() override {
    if (file_) std::fflush(file_);
  }

 private:
  void open_file() {
    file_ = platform::open_append(path_);
    if (!file_) throw std::runtime_error("cannot open log file " + path_.string());
  }

  void rotate(sys_clock::time_point now) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // The file holds the records of the day that ended at the rotation time.
    const std::string day = date_text(rotation_at_ - std::chrono::hours(12));
    fs::path dated = path_;
    dated += "." + day;
    std::error_code ec;
    fs::remove(dated, ec);
    fs::rename(path_, dated, ec);
    prune();
    rotation_at_ = next_midnight(now);
    try {
      open_file();
    } catch (const std::exception&) {
      // Writing never fails towards the caller; the next rotation retries.
    }
  }

  // Keeps the newest kKeptRotations dated files; names sort by date.
  void prune() {
    static const std::regex dated(R"(app\.log\.\d{4}-\d{2}-\d{2})");
    const std::string base = path_.filename().string();
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == base.size() + 11 && name.compare(0, base.size(), base) == 0 &&
          std::regex_match(name, dated))
        found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    while (found.size() > static_cast<size_t>(kKeptRotations)) {
      fs::remove(found.front(), ec);
      found.erase(found.begin());
    }
  }

  fs::path path_;
  Clock clock_;
  sys_clock::time_point rotation_at_;
  std::FILE* file_ = nullptr;
};

// Prints the level as the log names it: INFO, WARN, ERROR.
class LevelName final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = msg.level >= spdlog::level::err    ? "ERROR"
                                  : msg.level == spdlog::level::warn ? "WARN"
                                                                     : "INFO";
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

struct State {
  std::mutex mutex;  // guards the pointers, not the writing (the sink locks)
  std::shared_ptr<spdlog::logger> logger;
  Clock clock;
};

State& state() {
  static State s;
  return s;
}

void write(spdlog::level::level_enum level, std::string_view message) noexcept {
  try {
    std::shared_ptr<spdlog::logger> logger;
    Clock clock;
    {
      std::lock_guard lock(state().mutex);
      logger = state().logger;
      clock = state().clock;
    }
    if (!logger) return;
    logger->log(clock(), spdlog::source_loc{}, level, spdlog::string_view_t(message.data(), message.size()));
  } catch (...) {
    // Logging never fails towards the caller.
  }
}

// Compilers without the Itanium ABI's demangler (MSVC) already give
// readable type names.
std::string demangle(const char* name) {
#ifdef QUOTRAY_HAVE_CXXABI
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
#else
  return name;
#endif
}

}  // namespace

void open(const fs::path& path, Clock clock) {
  if (!clock) clock = [] { return sys_clock::now(); };
  auto sink = std::make_shared<DailyFileSink>(path, clock);
  // One line end everywhere ("\n"): spdlog would end records with CR LF on
  // Windows, and the log's readers split on "\n".
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
  formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e [%*] %v");
  sink->set_formatter(std::move(formatter));
  auto logger = std::make_shared<spdlog::logger>("quotray", std::move(sink));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  std::lock_guard lock(state().mutex);
  state().logger = std::move(logger);
  state().clock = std::move(clock);
}

void close() {
  std::lock_guard lock(state().mutex);
  state().logger.reset();
}

void info(std::string_view message) { write(spdlog::level::info, message); }
void warn(std::string_view message) { write(spdlog::level::warn, message); }
void error(std::string_view message) { write(spdlog::level::err, message); }

std::string describe(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

std::string describe(const std::exception_ptr& e) {
  if (!e) return "unknown failure";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return describe(ex);
  } catch (...) {
#ifdef QUOTRAY_HAVE_CXXABI
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? demangle(t->name()) : std::string("unknown failure");
#else
    return "unknown failure";
#endif
  }
}

void failure(std::string_view message, const std::exception& e) {
  write(spdlog::level::err, std::string(message) + "\n" + describe(e));
}

void failure(std::string_view message, const std::exception_ptr& e) {
  write(spdlog::level::err, std::string(message) + "\n" + describe(e));
}

void failure(std::string_view message) { failure(message, std::current_exception()); }

}  // namespace quotray::log
