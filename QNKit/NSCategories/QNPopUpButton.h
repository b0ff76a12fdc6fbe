// Pop-up buttons whose items carry represented objects: made from a flat
// list of [object, title, object, title, ...] pairs, items added with an
// object, and selection by object. Null (the platform's NSNull) stands for
// a missing object in both directions; a null title makes a separator.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/graphics/Font.h"
#include "platform/ui/PopUpButton.h"

namespace QNPopUpButton {

// A pop-up (not pull-down) with a zero frame. An unpaired last element is
// ignored.
QN_KIT_EXPORT std::shared_ptr<platform::PopUpButton> popupButtonWithObjectsAndTitles(
    const std::vector<platform::Value>& objectsAndTitles, platform::ControlSize controlSize,
    bool forAutoLayout);
QN_KIT_EXPORT void initWithObjectsAndTitles(platform::PopUpButton& button,
                                            const std::vector<platform::Value>& objectsAndTitles,
                                            platform::ControlSize controlSize, bool forAutoLayout);

// Appends an item in the menu font of the control size; a missing object
// is stored as null. Answers the item.
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> addItemWithTitle(
    platform::PopUpButton& button, std::string title, std::string action, std::string keyEquivalent,
    platform::ControlSize controlSize, const platform::Value& representedObject);
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> addItemWithTitle(
    platform::PopUpButton& button, std::string title, platform::ControlSize controlSize,
    const platform::Value& representedObject);
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> addSeperatorItem(platform::PopUpButton& button);

// Selects the first item whose object equals it (a missing object means
// null); false, with the selection kept, when there is none.
QN_KIT_EXPORT bool selectItemWithRepresentedObject(platform::PopUpButton& button,
                                                   const platform::Value& object);
QN_KIT_EXPORT void setSelectedRepresentedObject(platform::PopUpButton& button,
                                                const platform::Value& object);
// The selected item's object; nothing when it is null or nothing is selected.
QN_KIT_EXPORT platform::Value selectedRepresentedObject(const platform::PopUpButton& button);

}  // namespace QNPopUpButton
