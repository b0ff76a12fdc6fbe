// The dragging pasteboard and what a drop is told: the types a drag
// declares (with their owner, held weakly), the data under each type, the
// source of the drag, and the drag operation numbers. A pasteboard lives as
// long as its drag; nothing here reaches another process. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// The platform's drag operation bits.
using DragOperation = unsigned;
inline constexpr DragOperation kDragOperationNone = 0;
inline constexpr DragOperation kDragOperationCopy = 1;
inline constexpr DragOperation kDragOperationLink = 2;
inline constexpr DragOperation kDragOperationGeneric = 4;
inline constexpr DragOperation kDragOperationMove = 16;

class Pasteboard : public Object {
 public:
  // Data larger than this is refused (setData answers false).
  static constexpr std::size_t kMaximumDataSize = 1 << 20;

  // Replaces the declared types (and drops the data of the old ones).
  void declareTypes(std::vector<std::string> types, const std::shared_ptr<Object>& owner);
  const std::vector<std::string>& types() const { return types_; }
  std::shared_ptr<Object> owner() const { return owner_.lock(); }
  // Only under a declared type.
  bool setData(Data data, const std::string& type);
  std::optional<Data> dataForType(const std::string& type) const;

 private:
  std::vector<std::string> types_;
  std::weak_ptr<Object> owner_;
  std::map<std::string, Data> data_;
};

// What a drop target hears about a drag.
struct DraggingInfo {
  std::shared_ptr<Pasteboard> draggingPasteboard;
  // The object the drag started from (a view of this process), none for a
  // drag from elsewhere.
  std::weak_ptr<Object> draggingSource;
};

}  // namespace platform
