/*
 * Edits arrays stored as dictionary values and fills missing entries on demand. The array
 * functions look the key up first and treat a value that is not an array as a failure, leaving it
 * as it was. Their bool tells whether the dictionary changed, or for the query whether the object
 * was found.
 */
#include "QNKit/NSCategories/QNMutableDictionaryTools.h"

#include <algorithm>

namespace QNMutableDictionaryTools {
namespace {

// Value equality is identity for objects.
bool holds(const platform::Array& array, const platform::Value& object) {
  return std::find(array.begin(), array.end(), object) != array.end();
}

}  // namespace

bool addObjectToArray(platform::Dictionary& self, const platform::Value& object,
                      const platform::Value& key) {
  auto it = self.find(key);
  if (it == self.end()) {
    self.emplace(key, platform::Value(platform::Array{object}));
    return true;
  }
  // The kind is tested first, so asArray is reached only for an array.
  if (!it->second.isArray() || holds(it->second.asArray(), object)) return false;
  it->second.append(object);
  return true;
}

bool removeObjectFromArray(platform::Dictionary& self, const platform::Value& object,
                           const platform::Value& key) {
  auto it = self.find(key);
  if (it == self.end() || !it->second.isArray()) return false;
  // Works on a copy that replaces the stored array only after an entry was erased. Removing a from
  // [a, b, a] leaves [b, a].
  platform::Array items = it->second.asArray();
  auto found = std::find(items.begin(), items.end(), object);
  if (found == items.end()) return false;
  items.erase(found);
  it->second = platform::Value(std::move(items));
  return true;
}

bool containsObjectInArray(const platform::Dictionary& self, const platform::Value& object,
                           const platform::Value& key) {
  auto it = self.find(key);
  return it != self.end() && it->second.isArray() && holds(it->second.asArray(), object);
}

platform::Value objectForKey(
    platform::Dictionary& self, const platform::Value& key,
    const std::function<platform::Value(const platform::Value& key)>& generator) {
  if (auto it = self.find(key); it != self.end()) return it->second;
  if (!generator) return platform::Value();
  platform::Value made = generator(key);
  // An empty result is not stored, so the next call for the key runs the generator again. If the
  // generator itself added the key, emplace keeps that entry, while the caller still gets the made
  // object.
  if (made) self.emplace(key, made);
  return made;
}

}  // namespace QNMutableDictionaryTools
