// The array controller of the platform, as far as a list of objects shown by
// a prototype collection view needs it: the content (as arranged, nothing is
// sorted or filtered), a selection of indexes within it, and a content
// binding that keeps the content following a key of another object. Changes
// of "arrangedObjects" and "selectionIndexes" are announced to key-value
// observers. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/IndexSet.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"

namespace platform {

// The indexes below `limit`: those that fit a list of that many entries.
IndexSet indexesBelow(const IndexSet& indexes, std::uint64_t limit);

inline constexpr const char* kArrangedObjectsKey = "arrangedObjects";
inline constexpr const char* kSelectionIndexesKey = "selectionIndexes";

class ArrayController : public Object, public KeyValueObserver {
 public:
  using Content = std::vector<std::shared_ptr<Object>>;
  using ContentReader = std::function<Content()>;

  static std::shared_ptr<ArrayController> make() { return std::make_shared<ArrayController>(); }
  ~ArrayController() override;

  const Content& arrangedObjects() const { return content_; }
  // Replaces the content; selected indexes past its end are dropped.
  void setContent(Content content);

  const IndexSet& selectionIndexes() const { return selection_; }
  // Indexes past the content's end are dropped. True when the selection
  // changed (and was announced).
  bool setSelectionIndexes(const IndexSet& indexes);

  // The content follows `key` of `object`: read through `reader` now and
  // whenever the object announces the key. One binding at a time.
  void bindContentArray(const std::shared_ptr<Object>& object, std::string key,
                        ContentReader reader);
  void unbindContentArray();
  bool isContentArrayBound() const { return !boundKey_.empty(); }

  void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<Object>& object,
                              const KeyValueChange& change, const void* context) override;

  std::string className() const override { return "ArrayController"; }

 private:
  Content content_;
  IndexSet selection_;
  std::weak_ptr<Object> boundObject_;
  std::string boundKey_;
  ContentReader reader_;
};

}  // namespace platform
