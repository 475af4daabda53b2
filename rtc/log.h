// The library's log hook and its process-wide clean-up.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace rtc {

enum class LogLevel { None = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5, Verbose = 6 };
using LogCallback = std::function<void(LogLevel level, std::string message)>;

// Installs the log callback for messages at or below level (None switches logging off). The callback
// may run on any library thread, one message at a time.
void initLogger(LogLevel level, LogCallback callback);

bool logEnabled(LogLevel level);
void log(LogLevel level, const std::string& message);

// Counts the library's I/O threads, so that clean-up can wait for them.
void threadStarted();
void threadFinished();

// Waits until every I/O thread of closed connections has ended, at most timeout; true when none is
// left. Connections still open are not closed by it.
bool cleanup(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace rtc
