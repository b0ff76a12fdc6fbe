// The removals and insertions that turn one ordered list into another.
#pragma once

#include <cstdint>
#include <functional>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

extern "C" {
// Keys of the difference dictionary: "removalIndices" (indexes of the first
// list) and "insertionIndices" (indexes of the second list).
QN_KIT_EXPORT extern const char* const kQNArrayDiffRemovalIndices;
QN_KIT_EXPORT extern const char* const kQNArrayDiffInsertionIndices;
}

namespace QNArrayDiff {

using EqualCallback =
    std::function<bool(const platform::Value& fromItem, const platform::Value& toItem)>;
using IndexObjectCallback = std::function<platform::Value(std::uint64_t index)>;

// Greedy, in one pass over the second list: each of its items is matched to
// the first equal item after the previous match; the items skipped over are
// removals, unmatched items insertions. Each entry is an IndexSet, or, with
// an object callback, an array of the objects it makes from the indexes in
// ascending order.
QN_KIT_EXPORT platform::Value diffFromArray(
    const platform::Array& from, const platform::Array& to, const EqualCallback& isEqual,
    const IndexObjectCallback& generateIndexObject = nullptr);
// The same with the receiver as the first list.
QN_KIT_EXPORT platform::Value diffToArray(const platform::Array& self, const platform::Array& to,
                                          const EqualCallback& isEqual,
                                          const IndexObjectCallback& generateIndexObject = nullptr);
}  // namespace QNArrayDiff
