// The row of sections in the updater window's title bar. It stands in for
// the selector view until that lands and offers the calls the window makes
// of it (items with an identifier, image name, label and attention mark; a
// selection; an action sent when the selection changes), so the window can
// switch to the selector view by changing this type only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNCatalogSectionItem {
 public:
  QNCatalogSectionItem(std::string identifier, std::string imageName, std::string label)
      : identifier_(std::move(identifier)),
        imageName_(std::move(imageName)),
        label_(std::move(label)) {}
  const std::string& identifier() const { return identifier_; }
  const std::string& imageName() const { return imageName_; }
  const std::string& label() const { return label_; }
  bool emphasized() const { return emphasized_; }
  void setEmphasized(bool emphasized) { emphasized_ = emphasized; }

 private:
  std::string identifier_;
  std::string imageName_;
  std::string label_;
  bool emphasized_ = false;
};

class QN_KIT_EXPORT QNCatalogSectionSelector : public platform::View {
 public:
  using Action = std::function<void(QNCatalogSectionSelector& sender)>;

  explicit QNCatalogSectionSelector(platform::Rect frame) : platform::View(frame) {}

  const std::vector<std::shared_ptr<QNCatalogSectionItem>>& items() const { return items_; }
  // Keeps the selection when its identifier is still present, else selects
  // the first item.
  void setItems(std::vector<std::shared_ptr<QNCatalogSectionItem>> items);
  void setAction(Action action) { action_ = std::move(action); }
  int style() const { return style_; }
  void setStyle(int style) { style_ = style; }
  // The items' total width, rounded up.
  void sizeToFit();
  std::optional<std::string> selectedItemIdentifier() const { return selected_; }
  std::shared_ptr<QNCatalogSectionItem> itemWithIdentifier(const std::string& identifier) const;
  // Whether an item with the identifier was found and selected; when the
  // selection changed and `sendAction` allows it, the action is sent.
  bool setSelectedItemWithIdentifier(const std::string& identifier, bool sendAction);

  std::string className() const override { return "QNCatalogSectionSelector"; }

 private:
  std::vector<std::shared_ptr<QNCatalogSectionItem>> items_;
  std::optional<std::string> selected_;
  Action action_;
  int style_ = 0;
};
