#pragma once
// The one log of the process: "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] message",
// levels INFO, WARN and ERROR, UTF-8, every record flushed as it is written and
// rotated into app.log.YYYY-MM-DD at the first record after local midnight.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>

namespace quotray::log {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// How many dated files rotation keeps beside app.log.
inline constexpr int kKeptRotations = 5;

// Opens (appending) the log at `path`. `clock` replaces the system clock,
// for tests that cross midnight. Throws std::runtime_error when the file
// cannot be opened. Opening again closes the previous log first.
void open(const std::filesystem::path& path, Clock clock = {});
void close();

// Both never fail towards the caller; without an open log they do nothing.
void info(std::string_view message);
// Something the user should know that is not a failure (a fallback in use).
void warn(std::string_view message);
void error(std::string_view message);

// A failure record: `message` at ERROR, then the failure's kind and text on
// the line below. The one-argument form describes the exception in flight
// (call it inside a catch block).
void failure(std::string_view message, const std::exception& e);
void failure(std::string_view message, const std::exception_ptr& e);
void failure(std::string_view message);

// Describes an exception as "kind: text" (kind is the demangled type name).
std::string describe(const std::exception& e);
std::string describe(const std::exception_ptr& e);

}  // namespace quotray::log
