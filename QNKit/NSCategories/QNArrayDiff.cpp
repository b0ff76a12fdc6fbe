/*
 * Compares two ordered lists and reports which indexes to remove from the first and which to
 * insert from the second. One forward walk feeds two collectors, and their results go into a
 * dictionary under the two exported keys.
 */
#include "QNKit/NSCategories/QNArrayDiff.h"

#include "platform/core/IndexSet.h"

extern "C" {
const char* const kQNArrayDiffRemovalIndices = "removalIndices";
const char* const kQNArrayDiffInsertionIndices = "insertionIndices";
}

namespace {

// Collects indexes as an index set, or as the objects a callback makes of them.
class IndexCollector {
 public:
  explicit IndexCollector(const QNArrayDiff::IndexObjectCallback& generate) : generate_(generate) {}

  void add(std::uint64_t index) {
    if (generate_) {
      objects_.push_back(generate_(index));
    } else {
      indexes_->addIndex(index);
    }
  }
  platform::Value result() const {
    return generate_ ? platform::Value(objects_) : platform::Value(indexes_);
  }

 private:
  // Held by reference, so the callback must outlive the collector; both collectors are locals of
  // the call that receives it.
  const QNArrayDiff::IndexObjectCallback& generate_;
  std::shared_ptr<platform::IndexSet> indexes_ = platform::IndexSet::create();
  platform::Array objects_;
};

}  // namespace

// From [A, B, C, D] to [B, X, D]: B matches index 1, so 0 is removed; X has no match, so 1 is
// inserted; D matches index 3, so 2 is removed. The result is removals 0 and 2, insertion 1.
// Matches only move forward, so an item that changed places shows up as a removal and an
// insertion.
platform::Value QNArrayDiff::diffFromArray(const platform::Array& from, const platform::Array& to,
                                           const EqualCallback& isEqual,
                                           const IndexObjectCallback& generateIndexObject) {
  IndexCollector removals(generateIndexObject);
  IndexCollector insertions(generateIndexObject);
  const std::size_t n = from.size();
  std::size_t next = 0;  // first unmatched index of the first list
  bool matchedAny = false;
  std::size_t lastMatched = 0;

  for (std::size_t k = 0; k < to.size(); ++k) {
    std::size_t j = next;
    while (j < n && !isEqual(from[j], to[k])) ++j;
    if (j < n) {
      for (std::size_t skipped = next; skipped < j; ++skipped) removals.add(skipped);
      next = j + 1;
      lastMatched = j;
      matchedAny = true;
    } else {
      insertions.add(k);
    }
  }
  // What follows the last match was never skipped over by a later one, so it is removed here;
  // without a match that is the whole first list.
  for (std::size_t i = matchedAny ? lastMatched + 1 : 0; i < n; ++i) removals.add(i);

  platform::Dictionary result;
  result[platform::Value(kQNArrayDiffRemovalIndices)] = removals.result();
  result[platform::Value(kQNArrayDiffInsertionIndices)] = insertions.result();
  return platform::Value(std::move(result));
}

platform::Value QNArrayDiff::diffToArray(const platform::Array& self, const platform::Array& to,
                                         const EqualCallback& isEqual,
                                         const IndexObjectCallback& generateIndexObject) {
  return diffFromArray(self, to, isEqual, generateIndexObject);
}
