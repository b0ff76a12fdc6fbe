// An ordered set of indexes (the platform's index-set object), held in values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace platform {

// Keeps a collection of distinct unsigned indexes in a std::set, which gives ascending order and
// logarithmic look-ups without further work here. Single and bulk edits change that one set in
// place, and the queries, comparison, text and copy read from it. The class does no locking, so
// sharing an instance between threads needs outside synchronisation.
class IndexSet : public Object {
 public:
  IndexSet() = default;
  IndexSet(std::initializer_list<std::uint64_t> indexes) : indexes_(indexes) {}
  static std::shared_ptr<IndexSet> create(std::initializer_list<std::uint64_t> indexes = {});

  // Adding an index already held, or removing an absent one, changes nothing: adding 3 twice
  // leaves count() at 1.
  void addIndex(std::uint64_t index) { indexes_.insert(index); }
  void removeIndex(std::uint64_t index) { indexes_.erase(index); }
  void addIndexes(const IndexSet& other) {
    indexes_.insert(other.indexes_.begin(), other.indexes_.end());
  }
  void removeIndexes(const IndexSet& other) {
    for (std::uint64_t index : other.indexes_) indexes_.erase(index);
  }
  void removeAllIndexes() { indexes_.clear(); }
  bool containsIndex(std::uint64_t index) const { return indexes_.contains(index); }
  std::size_t count() const { return indexes_.size(); }
  // In ascending order.
  std::vector<std::uint64_t> indexes() const { return {indexes_.begin(), indexes_.end()}; }

  friend bool operator==(const IndexSet& a, const IndexSet& b) { return a.indexes_ == b.indexes_; }

  // "<IndexSet: (0 2 3)>"
  std::string description() const override;
  std::shared_ptr<Object> copy() const override;

 private:
  std::set<std::uint64_t> indexes_;
};

}  // namespace platform
