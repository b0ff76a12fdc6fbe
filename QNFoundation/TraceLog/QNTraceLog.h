// Records, per identifier (one request, one session...), entries for entering
// and leaving functions and free-text messages, and renders them as indented
// text. All bookkeeping runs on one private serial queue, so tracing from any
// thread costs the caller one asynchronous hand-off.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNFoundation/QNFoundationExport.h"
#include "QNFoundation/TraceLog/QNTraceLogEntry.h"
#include "platform/core/Format.h"
#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"

class QN_FOUNDATION_EXPORT QNTraceLog : public platform::Object {
 public:
  // Entries without an identifier are reported to the platform log and dropped.
  using Identifier = std::optional<std::string>;

  // Options of formattedLogForIdentifier.
  enum : std::uint64_t {
    kIndentByDepth = 0x01,         // 8 blanks per open function
    kRemoveAfterRendering = 0x02,  // also the entries too old to render
    kTimesSinceCreation = 0x04,    // else since the first rendered entry
    kTimesBeforeNow = 0x08,        // negative; wins over 0x10 and 0x04
    kTimesAsDates = 0x10,          // wins over 0x04
  };

  QNTraceLog();
  ~QNTraceLog() override;

  static std::shared_ptr<QNTraceLog> sharedTraceLog();

  // |file| may be a path; only its last component is kept.
  void addLogEntryForIdentifier(const Identifier& identifier, std::uint64_t type,
                                const std::string& functionName, std::string_view file,
                                std::uint64_t line, const std::optional<std::string>& message);
  void addLogEntry(std::shared_ptr<QNTraceLogEntry> entry, const Identifier& identifier);
  void enterIdentifier(const Identifier& identifier, const std::string& functionName,
                       std::string_view file, std::uint64_t line);
  void leaveIdentifier(const Identifier& identifier, const std::string& functionName,
                       std::string_view file, std::uint64_t line);
  // A message made from a "%@"-style format; a null format logs nothing.
  template <typename... Args>
  void logIdentifier(const Identifier& identifier, const std::string& functionName,
                     std::string_view file, std::uint64_t line, const char* format,
                     const Args&... args) {
    if (!format) return;
    addLogEntryForIdentifier(identifier, QNTraceLogEntry::kTypeMessage, functionName, file, line,
                             platform::format(format, args...));
  }

  // The identifier's entries as text, one line each; empty when it has none.
  // |maxAge| > 0 leaves out entries at least that many seconds old. Waits for
  // the log's queue, so it must not be called from work running on it.
  std::string formattedLogForIdentifier(const Identifier& identifier, std::uint64_t options,
                                        platform::TimeInterval maxAge);

 private:
  using EntryList = std::vector<std::shared_ptr<QNTraceLogEntry>>;
  // Read and changed only on |serialQueue_|; queued work holds it, so work
  // still queued when the log goes away stays safe.
  struct Store {
    std::map<std::string, EntryList> logEntriesByIdentifier;
  };

  void append(std::shared_ptr<QNTraceLogEntry> entry, const std::string& identifier);

  const platform::AbsoluteTime baseTimestamp_;
  const std::shared_ptr<Store> store_;
  const std::shared_ptr<platform::DispatchQueue> serialQueue_;
};
