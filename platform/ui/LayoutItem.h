// What a layout constraint can name: a view or a layout guide. Each item
// has a serial number of its own, so that the layout engine never mistakes a
// new item for a gone one that lived at the same address.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class View;

class LayoutItem {
 public:
  LayoutItem();
  virtual ~LayoutItem() = default;

  // The view whose subtree holds the item: a view itself, a guide's owning view.
  virtual View* layoutItemView() = 0;
  // "View:0x…" and the like, for the log.
  virtual std::string layoutItemDescription() const = 0;

  std::uint64_t layoutItemSerial() const { return serial_; }

 protected:
  LayoutItem(const LayoutItem&) : LayoutItem() {}
  LayoutItem& operator=(const LayoutItem&) { return *this; }

 private:
  std::uint64_t serial_;
};

}  // namespace platform
