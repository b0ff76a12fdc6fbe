/*
 * Holds a list of objects and a selection of indexes into it, and can keep the list following a
 * key of another object. Binding and later change notices both read the list through the stored
 * reader and pass it to setContent, which swaps the list and then trims the selection. The bound
 * object is held weakly, so a binding does not keep it alive.
 */
#include "platform/ui/ArrayController.h"

#include <utility>

namespace platform {

namespace {

// Tells the controller's bound content apart from other registrations.
const int kArrayContentBindingContext = 0;

}  // namespace

IndexSet indexesBelow(const IndexSet& indexes, std::uint64_t limit) {
  IndexSet kept;
  for (std::uint64_t index : indexes.indexes()) {
    if (index >= limit) break;  // ascending
    kept.addIndex(index);
  }
  return kept;
}

ArrayController::~ArrayController() {
  if (auto object = boundObject_.lock()) {
    KeyValueObserving::removeObserver(*object, this, boundKey_, &kArrayContentBindingContext);
  }
}

void ArrayController::setContent(Content content) {
  {
    KeyValueChangeScope scope(*this, kArrangedObjectsKey);
    content_ = std::move(content);
  }
  // Trimmed against the new list, so it must follow the swap: with {1, 4} selected, a list of
  // three leaves {1}.
  IndexSet kept = indexesBelow(selection_, content_.size());
  if (!(kept == selection_)) {
    KeyValueChangeScope scope(*this, kSelectionIndexesKey);
    selection_ = std::move(kept);
  }
}

bool ArrayController::setSelectionIndexes(const IndexSet& indexes) {
  IndexSet kept = indexesBelow(indexes, content_.size());
  // Compared after trimming, so with four entries and {1} selected, asking for {1, 9} announces
  // nothing.
  if (kept == selection_) return false;
  KeyValueChangeScope scope(*this, kSelectionIndexesKey);
  selection_ = std::move(kept);
  return true;
}

void ArrayController::bindContentArray(const std::shared_ptr<Object>& object, std::string key,
                                       ContentReader reader) {
  // Releasing the old binding first means that a null object, empty key or empty reader simply
  // unbinds; the content stays.
  unbindContentArray();
  if (!object || key.empty() || !reader) return;
  boundObject_ = object;
  boundKey_ = std::move(key);
  reader_ = std::move(reader);
  KeyValueObserving::addObserver(object,
                                 std::static_pointer_cast<ArrayController>(shared_from_this()),
                                 boundKey_, 0, &kArrayContentBindingContext);
  setContent(reader_());
}

void ArrayController::unbindContentArray() {
  if (auto object = boundObject_.lock()) {
    KeyValueObserving::removeObserver(*object, this, boundKey_, &kArrayContentBindingContext);
  }
  boundObject_.reset();
  boundKey_.clear();
  reader_ = nullptr;
}

void ArrayController::observeValueForKeyPath(const std::string&, const std::shared_ptr<Object>&,
                                             const KeyValueChange& change, const void* context) {
  // The context is matched by address. Prior notices are skipped because they come before the
  // value has changed.
  if (context != &kArrayContentBindingContext || change.notificationIsPrior || !reader_) return;
  setContent(reader_());
}

}  // namespace platform
