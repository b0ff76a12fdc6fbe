/*
 * Loads a nib from a bundle and translates the texts in its object tree before the caller receives
 * the top-level objects. The loadNibFile overloads all end in loadAndLocalize, which runs
 * localizeNibObject on each top-level object when a table is named. That function builds a
 * NibLocalizer for a single walk; the steps of each kind call back into it to translate a text or
 * to go down into a contained object. No state is kept between calls: the loaded array leaves
 * through the out parameter.
 */
#include "QNKit/NSCategories/NSBundleTools.h"

#include <utility>
#include <vector>

#include "QNKit/NSCategories/NibLocalizableKind.h"
#include "platform/core/Log.h"
#include "platform/storage/NibRegistry.h"

namespace NSBundleTools {
namespace {

// The recursive localisation of one nib object: the steps its kind lists, in
// the walk's order (NibLocalizableKind.h). Past the window and toolbar steps
// the walk goes on only into views, cells, menus and table columns that are
// not listed in the exceptions.
class NibLocalizer : public NibWalk {
 public:
  // The bundle and the exceptions are borrowed, so both must outlive the walk; the table name is
  // held by value. A null exceptions pointer means there are none.
  NibLocalizer(const platform::Bundle& bundle, const Exceptions* exceptions,
               std::optional<std::string> table, bool constraints)
      : bundle_(bundle),
        exceptions_(exceptions),
        table_(std::move(table)),
        constraints_(constraints) {}

  // The walk is depth first: a step may call this again for an object it contains, and that whole
  // branch is finished before the outer object's next step. A null object or one of an unlisted
  // kind just ends its branch.
  void localize(const std::shared_ptr<platform::Object>& object) override {
    if (!object) return;
    const NibLocalizableKind* kind = NibLocalizableKind::kindOf(*object);
    if (!kind) return;
    bool pastGate = false;
    for (const auto& step : kind->steps()) {
      // Steps are sorted, so one test at the first step above Toolbar (2) is enough. A button
      // starts at ToolTip (6), so a button listed as an exception returns before any of its texts
      // or subviews is touched. A window has only step 1 and never meets this test, so its title
      // is translated even when it is listed.
      if (!pastGate && step.step > NibStep::Toolbar) {
        if (!isWalkedFamily(kind->family()) || isException(*object)) return;
        pastGate = true;
      }
      step.action(*this, object);
    }
  }

  std::string translate(const std::optional<std::string>& text) const override {
    return _returnLocalized(bundle_, text, exceptions_, table_);
  }

  bool constraints() const override { return constraints_; }

 private:
  static bool isWalkedFamily(NibFamily family) {
    return family == NibFamily::View || family == NibFamily::Cell || family == NibFamily::Menu ||
           family == NibFamily::TableColumn;
  }

  bool isException(const platform::Object& object) const {
    return exceptions_ && exceptions_->objects.count(&object);
  }

  const platform::Bundle& bundle_;
  const Exceptions* exceptions_;
  std::optional<std::string> table_;
  bool constraints_;
};

// Writes objectsOut only on success, and it must not be null. Without a table name the nib is
// loaded but stays untranslated.
bool loadAndLocalize(const std::shared_ptr<platform::Bundle>& receiver, std::string_view nibName,
                     const std::shared_ptr<platform::Object>& owner,
                     const std::optional<std::string>& tableName,
                     const std::shared_ptr<platform::Bundle>& tableBundle, bool constraints,
                     platform::Value* objectsOut) {
  std::vector<std::shared_ptr<platform::Object>> objects;
  if (!platform::NibRegistry::loadNibNamed(receiver, nibName, owner, &objects)) return false;
  if (tableName) {
    const platform::Bundle& table = tableBundle ? *tableBundle : *receiver;
    // Loading passes no exceptions. A caller that needs some can load without a table name and
    // then call localizeNibObject on the objects.
    for (const auto& object : objects)
      localizeNibObject(table, object, nullptr, tableName, constraints);
  }
  platform::Array array(objects.begin(), objects.end());
  *objectsOut = platform::Value(std::move(array));
  return true;
}

}  // namespace

bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver, std::string_view nibName,
                 const std::shared_ptr<platform::Object>& owner,
                 const std::optional<std::string>& tableName,
                 const std::shared_ptr<platform::Bundle>& tableBundle,
                 platform::Value* topLevelObjects, bool constraints) {
  platform::Value objects;
  bool ok =
      loadAndLocalize(receiver, nibName, owner, tableName, tableBundle, constraints, &objects);
  // Written on success and failure alike, so a failed load cannot leave an earlier value in the
  // caller's place.
  if (topLevelObjects) *topLevelObjects = ok ? std::move(objects) : platform::Value();
  return ok;
}

bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver, std::string_view nibName,
                 const std::shared_ptr<platform::Object>& owner,
                 const std::optional<std::string>& tableName, platform::Value* topLevelObjects,
                 bool constraints) {
  return loadNibFile(receiver, nibName, owner, tableName, receiver, topLevelObjects, constraints);
}

bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver, std::string_view nibName,
                 const std::shared_ptr<platform::Object>& owner,
                 const std::optional<std::string>& tableName,
                 const std::shared_ptr<platform::Bundle>& tableBundle,
                 std::shared_ptr<platform::Object>* trackingObject, bool constraints) {
  if (trackingObject && *trackingObject) {
    platform::log("returnTrackingObject is not NULL - possible memory leak!");
  }
  // Cleared before the load starts, so a failure leaves null here rather than the previous nib's
  // object.
  if (trackingObject) trackingObject->reset();
  platform::Value objects;
  // Passing the address of a Value picks the overload that fills an array, so this is not a call
  // to itself.
  if (!loadNibFile(receiver, nibName, owner, tableName, tableBundle, &objects, constraints))
    return false;
  if (trackingObject) *trackingObject = std::make_shared<TrackingObject>(std::move(objects));
  return true;
}

bool loadNibFile(const std::shared_ptr<platform::Bundle>& receiver, std::string_view nibName,
                 const std::shared_ptr<platform::Object>& owner,
                 const std::optional<std::string>& tableName,
                 std::shared_ptr<platform::Object>* trackingObject, bool constraints) {
  return loadNibFile(receiver, nibName, owner, tableName, receiver, trackingObject, constraints);
}

void releaseNibFile(platform::Value* topLevelObjects) {
  if (topLevelObjects) *topLevelObjects = platform::Value();
}

void releaseNibFile(std::shared_ptr<platform::Object>* trackingObject) {
  // Only this reference is dropped; a copy held elsewhere keeps the top-level objects alive.
  if (trackingObject) trackingObject->reset();
}

void localizeNibObject(const platform::Bundle& receiver,
                       const std::shared_ptr<platform::Object>& object,
                       const Exceptions* exceptions, const std::optional<std::string>& tableName) {
  localizeNibObject(receiver, object, exceptions, tableName, false);
}

void localizeNibObject(const platform::Bundle& receiver,
                       const std::shared_ptr<platform::Object>& object,
                       const Exceptions* exceptions, const std::optional<std::string>& tableName,
                       bool constraints) {
  NibLocalizer(receiver, exceptions, tableName, constraints).localize(object);
}

std::string _returnLocalized(const platform::Bundle& receiver,
                             const std::optional<std::string>& text, const Exceptions* exceptions,
                             const std::optional<std::string>& tableName) {
  if (!text || text->empty()) return std::string();
  // An exception must equal the whole text and is tested before the look-up: with "QN" listed,
  // "QN" stays as it is while "QN Kit" is still looked up.
  if (exceptions && exceptions->strings.count(*text)) return *text;
  return receiver.localizedStringForKey(*text, *text, tableName ? *tableName : std::string());
}

}  // namespace NSBundleTools
