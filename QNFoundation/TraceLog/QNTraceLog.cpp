/*
 * Collects trace entries from different threads, grouped by identifier, and turns one group back
 * into text. A logging call captures its time and arguments, then queues the append on a serial
 * queue, which takes the place of a lock around the shared store. Rendering runs synchronously on
 * that same queue, so it sees the appends its own thread queued earlier.
 */
#include "QNFoundation/TraceLog/QNTraceLog.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Value.h"

namespace {

// Trailing slashes go first, so "a/b/" gives "b". The loop stops at one character, so "/" and "//"
// both give "/", and an empty path stays empty.
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.size() <= 1) return std::string(path);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string describe(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

}  // namespace

QNTraceLog::QNTraceLog()
    : baseTimestamp_(platform::Clock::now()),
      store_(std::make_shared<Store>()),
      serialQueue_(platform::DispatchQueue::createSerial("QNTraceLog Serial Queue")) {}

QNTraceLog::~QNTraceLog() = default;

// Created by the first call; C++ guarantees that threads arriving together construct it once.
std::shared_ptr<QNTraceLog> QNTraceLog::sharedTraceLog() {
  static const std::shared_ptr<QNTraceLog> shared = std::make_shared<QNTraceLog>();
  return shared;
}

void QNTraceLog::addLogEntryForIdentifier(const Identifier& identifier, std::uint64_t type,
                                          const std::string& functionName, std::string_view file,
                                          std::uint64_t line,
                                          const std::optional<std::string>& message) {
  // Read before queueing, so the entry shows when the call was made and not when the queue got to
  // it.
  platform::AbsoluteTime now = platform::Clock::now();
  if (!identifier) {
    platform::log(fmt::format(
        "QNTraceLog: not logging new entry with NIL identifier: type={} functionName:{} "
        "message:{}",
        type, functionName, describe(message)));
    return;
  }
  // Captures the store instead of this, so the append still works if the log is destroyed first.
  // The file view becomes an owned string here, because its characters may be gone when the block
  // runs.
  serialQueue_->async([store = store_, identifier = *identifier, now, type, functionName, message,
                       file = lastPathComponent(file), line] {
    auto entry = std::make_shared<QNTraceLogEntry>();
    entry->setTimestamp(now);
    entry->setType(type);
    entry->setFunctionName(functionName);
    entry->setLogMessage(message);
    entry->setFile(file);
    entry->setLine(line);
    store->logEntriesByIdentifier[identifier].push_back(std::move(entry));
  });
}

void QNTraceLog::addLogEntry(std::shared_ptr<QNTraceLogEntry> entry, const Identifier& identifier) {
  if (!identifier) {
    platform::log("QNTraceLog: not logging new entry with NIL identifier: " +
                  (entry ? entry->description() : std::string("(null)")));
    return;
  }
  if (!entry) return;  // an empty entry adds nothing to a trace
  // The entry is shared, not copied: changes the caller makes to it afterwards show up in the
  // rendered text.
  serialQueue_->async([store = store_, identifier = *identifier, entry = std::move(entry)] {
    store->logEntriesByIdentifier[identifier].push_back(entry);
  });
}

void QNTraceLog::enterIdentifier(const Identifier& identifier, const std::string& functionName,
                                 std::string_view file, std::uint64_t line) {
  addLogEntryForIdentifier(identifier, QNTraceLogEntry::kTypeEnter, functionName, file, line,
                           std::nullopt);
}

void QNTraceLog::leaveIdentifier(const Identifier& identifier, const std::string& functionName,
                                 std::string_view file, std::uint64_t line) {
  addLogEntryForIdentifier(identifier, QNTraceLogEntry::kTypeLeave, functionName, file, line,
                           std::nullopt);
}

std::string QNTraceLog::formattedLogForIdentifier(const Identifier& identifier,
                                                  std::uint64_t options,
                                                  platform::TimeInterval maxAge) {
  if (!identifier) return std::string();
  std::string text;
  serialQueue_->sync([&] {
    auto found = store_->logEntriesByIdentifier.find(*identifier);
    if (found == store_->logEntriesByIdentifier.end()) return;
    EntryList& entries = found->second;

    // Zero means not chosen yet: the first entry that passes the age test then sets the base, so
    // it prints as 0.0000 and one 1.5 seconds later as 1.5000.
    platform::AbsoluteTime base = (options & kTimesSinceCreation) ? baseTimestamp_ : 0;
    const platform::AbsoluteTime now = platform::Clock::now();
    long depth = 0;
    std::optional<std::string> previousFunction;
    for (const auto& entry : entries) {
      const platform::AbsoluteTime timestamp = entry->timestamp();
      if (maxAge > 0 && !(now - timestamp < maxAge)) continue;
      if (base == 0) base = timestamp;

      if (options & kTimesBeforeNow) {
        text += fmt::sprintf("%03.04f", timestamp - now);
      } else if (options & kTimesAsDates) {
        text += platform::Value(platform::Date{timestamp}).description();
      } else {
        text += fmt::sprintf("%3.04f", timestamp - base);
      }

      const std::uint64_t type = entry->type();
      const std::string functionName = entry->functionName();
      // Lowered before the indent, while an enter raises it after, so both lines of a pair stand
      // at the same level: 0 blanks for an outer pair, 8 for a pair inside it.
      if (type == QNTraceLogEntry::kTypeLeave) --depth;
      // Depth goes negative when a leave has no rendered enter, for example after an age cut; the
      // test keeps such a value from becoming a huge unsigned count.
      if ((options & kIndentByDepth) && depth > 0) text.append(depth * 8, ' ');
      switch (type) {
        case QNTraceLogEntry::kTypeEnter:
          text += " [---> Entered " + functionName;
          ++depth;
          break;
        case QNTraceLogEntry::kTypeLeave:
          text += " --->] Leaving " + functionName;
          break;
        case QNTraceLogEntry::kTypeMessage:
          text += " [MSG] " + describe(entry->logMessage());
          // The function name is printed only when it differs from that of the line rendered just
          // before.
          if (previousFunction == functionName) {
            text += fmt::format(" [{}:{}]", entry->file(), entry->line());
          } else {
            text += fmt::format(" ({} [{}:{}])", functionName, entry->file(), entry->line());
          }
          break;
        default:
          break;
      }
      previousFunction = functionName;
      text += '\n';
    }
    // Empties the list but keeps its key, so a later call finds the identifier and renders an
    // empty text.
    if (options & kRemoveAfterRendering) entries.clear();
  });
  return text;
}
