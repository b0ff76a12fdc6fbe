// One entry of a trace: entering or leaving a function, or a message.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "QNFoundation/QNFoundationExport.h"
#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"

class QN_FOUNDATION_EXPORT QNTraceLogEntry : public platform::Object {
 public:
  enum : std::uint64_t {
    kTypeEnter = 0,
    kTypeLeave = 1,
    kTypeMessage = 2,
  };

  // Stamped with the current time.
  QNTraceLogEntry();
  ~QNTraceLogEntry() override;

  std::uint64_t type() const;
  void setType(std::uint64_t type);
  platform::AbsoluteTime timestamp() const;
  void setTimestamp(platform::AbsoluteTime timestamp);
  std::string functionName() const;
  void setFunctionName(std::string functionName);
  std::string file() const;  // the last path component of the source file
  void setFile(std::string file);
  std::uint64_t line() const;
  void setLine(std::uint64_t line);
  std::optional<std::string> logMessage() const;  // messages only
  void setLogMessage(std::optional<std::string> logMessage);

 private:
  // Every field is read and written under the entry's monitor.
  template <typename T>
  T read(const T& field) const {
    std::lock_guard lock(monitor());
    return field;
  }
  template <typename T, typename U>
  void write(T& field, U&& value) {
    std::lock_guard lock(monitor());
    field = std::forward<U>(value);
  }

  std::uint64_t type_ = kTypeEnter;
  platform::AbsoluteTime timestamp_;
  std::string functionName_;
  std::string file_;
  std::uint64_t line_ = 0;
  std::optional<std::string> logMessage_;
};
