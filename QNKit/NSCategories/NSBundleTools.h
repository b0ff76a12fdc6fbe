// Loading interface descriptions ("nibs") from a bundle, localising every
// visible text in them from a string table at load time.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/storage/Bundle.h"

namespace NSBundleTools {

// Texts that stay untranslated, and interface objects that are skipped with
// everything inside them (compared by identity).
struct Exceptions {
  std::set<std::string> strings;
  std::set<const platform::Object*> objects;
};

// Holds the top-level objects of a loaded nib, keeping the interface alive.
class QN_KIT_EXPORT TrackingObject : public platform::Object {
 public:
  explicit TrackingObject(platform::Value topLevelObjects)
      : topLevelObjects_(std::move(topLevelObjects)) {}
  const platform::Value& topLevelObjects() const { return topLevelObjects_; }

 private:
  platform::Value topLevelObjects_;
};

// Loads the receiver's nib `nibName` with `owner`. On success, when a table
// is named, every top-level object is localised with that table of
// `tableBundle` (the receiver when null); `topLevelObjects` (when given)
// receives the array of top-level objects. On failure it is set to nil and
// false is answered.
QN_KIT_EXPORT bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver,
                               std::string_view nibName,
                               const std::shared_ptr<platform::Object>& owner,
                               const std::optional<std::string>& tableName,
                               const std::shared_ptr<platform::Bundle>& tableBundle,
                               platform::Value* topLevelObjects, bool constraints);
QN_KIT_EXPORT bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver,
                               std::string_view nibName,
                               const std::shared_ptr<platform::Object>& owner,
                               const std::optional<std::string>& tableName,
                               platform::Value* topLevelObjects, bool constraints);
// The same, handing the top-level objects over as a tracking object. A place
// that already holds one is logged as a possible leak and cleared first.
QN_KIT_EXPORT bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver,
                               std::string_view nibName,
                               const std::shared_ptr<platform::Object>& owner,
                               const std::optional<std::string>& tableName,
                               const std::shared_ptr<platform::Bundle>& tableBundle,
                               std::shared_ptr<platform::Object>* trackingObject, bool constraints);
QN_KIT_EXPORT bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver,
                               std::string_view nibName,
                               const std::shared_ptr<platform::Object>& owner,
                               const std::optional<std::string>& tableName,
                               std::shared_ptr<platform::Object>* trackingObject, bool constraints);

// Releases what the place holds and sets it to nil (a null place is ignored).
QN_KIT_EXPORT void releaseNibFile(platform::Value* topLevelObjects);
QN_KIT_EXPORT void releaseNibFile(std::shared_ptr<platform::Object>* trackingObject);

// Localises the object and what it contains, from the receiver's table.
QN_KIT_EXPORT void localizeNibObject(const platform::Bundle& receiver,
                                     const std::shared_ptr<platform::Object>& object,
                                     const Exceptions* exceptions,
                                     const std::optional<std::string>& tableName);
QN_KIT_EXPORT void localizeNibObject(const platform::Bundle& receiver,
                                     const std::shared_ptr<platform::Object>& object,
                                     const Exceptions* exceptions,
                                     const std::optional<std::string>& tableName, bool constraints);

// One text: nil or empty gives "", an exception stays as it is, otherwise its
// translation from the table (the text itself when there is none).
QN_KIT_EXPORT std::string _returnLocalized(const platform::Bundle& receiver,
                                           const std::optional<std::string>& text,
                                           const Exceptions* exceptions,
                                           const std::optional<std::string>& tableName);

}  // namespace NSBundleTools
