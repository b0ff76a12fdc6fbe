// Stack view cells around a ready-made control: a push button, a switch, or
// a pop-up whose selection shows an explanation under it. Each answers null
// when its control cannot be made. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNStackViewCell.h"
#include "platform/core/Value.h"
#include "platform/ui/PopUpButton.h"

namespace QNStackViewCellControls {

// (cell, owner, pop-up, the selected item's object or nothing).
using PopupHandler =
    std::function<void(QNStackViewCell& cell, const std::shared_ptr<platform::Object>& owner,
                       platform::PopUpButton& popup, const platform::Value& selectedObject)>;

// A push button with the title; the cell's action callback hears its clicks.
QN_KIT_EXPORT std::shared_ptr<QNStackViewCell> buttonCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, std::string buttonTitle,
    QNStackViewCell::ActionHandler actionHandler);

// A switch in the initial state; the cell's action callback hears its changes.
QN_KIT_EXPORT std::shared_ptr<QNStackViewCell> switchCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, bool initialState,
    QNStackViewCell::ActionHandler actionHandler);

// A pop-up of [object, title, ...] pairs with `selectedObject` selected when
// given. With explanations (a dictionary from objects to texts; null stands
// for "nothing selected") the detail sits under the pop-up and shows the
// explanation of the selection, refreshed before the handler hears a change.
QN_KIT_EXPORT std::shared_ptr<QNStackViewCell> popupCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, const std::vector<platform::Value>& popupOptions,
    const platform::Value& explanationsByObject, const platform::Value& selectedObject,
    PopupHandler popupHandler);

}  // namespace QNStackViewCellControls
