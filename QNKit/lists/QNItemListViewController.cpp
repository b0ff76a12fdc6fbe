/*
 * Builds the list's views, answers the outline's questions from the data source, and turns a
 * selected row into a call of the result handler. The current mode is passed along when children
 * are counted or fetched, and it also decides whether rows can be selected, so a mode change is
 * followed by a reload and a new measurement. Measuring goes from the outline's rows outwards to
 * the popover or the background view. Callbacks hold the controller weakly, while the popover
 * shares ownership of it until the close is handled. The controller must itself be owned by a
 * shared_ptr before its view is loaded, a source is set or the popover is shown.
 */
#include "QNKit/lists/QNItemListViewController.h"

#include <algorithm>
#include <utility>

#include "QNKit/Kernel/QNBlockAction.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/controls/QNActionBarView.h"
#include "QNKit/controls/QNBlockView.h"
#include "QNKit/lists/QNItemListOutlineView.h"
#include "QNKit/lists/QNItemListTableRowView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Thread.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableCellView.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/TextField.h"

using platform::Image;
using platform::Rect;
using platform::Size;
using Item = QNItemListViewController::Item;

namespace {

// The column and cell identifiers tie loadView, which registers them, to the lookups in the
// delegate methods. Each must be the same string in both places, odd spelling included.
constexpr const char* kItemColumn = "ItemColumn";
constexpr const char* kEditColumn = "EditColumn";
constexpr const char* kDataCellView = "QNItemListDataCellView";
constexpr const char* kSeperatorCellView = "QNItemListSeperatorCellView";
constexpr const char* kEditCellView = "QNItemListEditCellView";
constexpr std::int64_t kCheckboxTag = 1;

// The data cell: an image and a title, laid out to their content so the
// list can be as wide as its longest title. Carries its item, so a late
// image for an item it no longer shows is dropped.
class DataCellView : public platform::TableCellView {
 public:
  // Subviews are added once the cell is owned (not in its constructor).
  static std::shared_ptr<DataCellView> make() {
    // The members are filled in after construction, so a cell made directly, without make(), has a
    // null image view and layout() would dereference it.
    auto cell = std::make_shared<DataCellView>();
    cell->imageView_ = std::make_shared<platform::ImageView>();
    cell->imageView_->setImageScaling(platform::ImageScaling::ProportionallyDown);
    cell->addSubview(cell->imageView_);
    auto title = platform::TextField::labelWithString("");
    // One line: the title sets the list's width, it does not wrap to it.
    title->cell()->setUsesSingleLineMode(true);
    cell->addSubview(title);
    cell->setTextField(title);
    return cell;
  }
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  Item item;

  // Places the image as a square of the cell's height and the title to its right, centred
  // vertically. With a height of 26 the image spans x 4 to 30 and the title starts at 36; a text
  // 16 high sits at y 5. A text taller than the cell is held at y 0 instead of going negative.
  void layout() override {
    const double h = bounds().size.height;
    imageView_->setFrame({{4, 0}, {h, h}});
    const auto& title = textField();
    title->sizeToFit();
    const Size text = title->frame().size;
    title->setFrameOrigin({4 + h + 6, std::max(0.0, (h - text.height) / 2)});
  }

 private:
  std::shared_ptr<platform::ImageView> imageView_;
};

// The edit cell: a checkbox (tag 1) carrying its item.
class EditCellView : public platform::View {
 public:
  static std::shared_ptr<EditCellView> make() {
    auto cell = std::make_shared<EditCellView>();
    cell->checkbox = std::make_shared<platform::Button>(Rect{{4, 4}, {18, 18}});
    cell->checkbox->setButtonType(platform::ButtonType::Switch);
    cell->checkbox->setTitle("");
    cell->checkbox->setTag(kCheckboxTag);
    cell->addSubview(cell->checkbox);
    return cell;
  }
  std::shared_ptr<platform::Button> checkbox;
  // Rewritten each time the cell is handed out. The checkbox action reads it at the click, so a
  // reused cell changes the item it shows now.
  Item item;
};

}  // namespace

QNItemListViewController::QNItemListViewController() = default;

// The observers and the popover's delegate link are undone before the members go away, so neither
// can call into a controller that is being destroyed.
QNItemListViewController::~QNItemListViewController() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (auto token : outlineObservers_) center.removeObserver(token);
  if (popover_) popover_->setDelegate(nullptr);
  popover_.reset();
  resultHandler_ = nullptr;
  stopObservingDataSource();
}

// --- the interface --------------------------------------------------------

void QNItemListViewController::loadView() {
  // These sizes are only a start, since adjustSize replaces them. What lasts is the difference
  // between background and scroll view: none in width and 24, the bar, in height. The autoresizing
  // masks preserve it, as the bar stretches only sideways and the scroll view both ways.
  constexpr double kWidth = 240, kHeight = 200, kBar = 24;
  auto background = std::make_shared<QNBlockView>(Rect{{0, 0}, {kWidth, kHeight}});
  auto bar = std::make_shared<QNActionBarView>(Rect{{0, 0}, {kWidth, kBar}});
  bar->setAutoresizingMask(platform::kViewWidthSizable);
  auto edit = std::make_shared<QNActionBarButtonView>(Rect{{4, 2}, {50, kBar - 4}});
  edit->setTitle("Edit");
  bar->addSubview(edit);
  background->addSubview(bar);
  auto scroll = std::make_shared<platform::ScrollView>(Rect{{0, kBar}, {kWidth, kHeight - kBar}});
  scroll->setAutoresizingMask(platform::kViewWidthSizable | platform::kViewHeightSizable);
  scroll->setDrawsBackground(false);
  auto outline = std::make_shared<QNItemListOutlineView>(Rect{{0, 0}, {kWidth, 0}});
  for (auto [identifier, width] : {std::pair{kItemColumn, 200.0}, {kEditColumn, 26.0}}) {
    auto column = std::make_shared<platform::TableColumn>(identifier);
    column->setWidth(width);
    // The edit column starts hidden, in step with the initial pick mode. toggleEdit reads the mode
    // from this flag, so the two must agree. The string_view makes the comparison one of text and
    // not of pointers.
    column->setHidden(std::string_view(identifier) == kEditColumn);
    outline->addTableColumn(column);
  }
  outline->registerViewBuilderForIdentifier(kDataCellView, [] { return DataCellView::make(); });
  outline->registerViewBuilderForIdentifier(kSeperatorCellView,
                                            [] { return std::make_shared<platform::View>(); });
  outline->registerViewBuilderForIdentifier(kEditCellView, [] { return EditCellView::make(); });
  scroll->setDocumentView(outline);
  background->addSubview(scroll);

  setBackgroundView(background);
  setActionBar(bar);
  setEditButton(edit);
  setItemScrollView(scroll);
  setItemOutlineView(outline);
  setView(background);
  // The button belongs to the controller, so a strong reference in its action could form a cycle
  // that keeps both alive.
  std::weak_ptr<platform::Object> weak = shared_from_this();
  auto toggle = QNBlockAction::assignBlockAction(
      [weak](QNBlockAction&, const std::shared_ptr<platform::Object>& sender) {
        if (auto self = std::static_pointer_cast<QNItemListViewController>(weak.lock())) {
          self->toggleEdit(sender);
        }
      },
      edit);
  // Set directly: the bar's button class has no record in the class registry.
  edit->setTarget(toggle);
  edit->setAction("performActionBlock");
  // Called last because viewDidLoad and adjustSize skip whatever view is not set yet; called
  // earlier, the outline would get no action, source or delegate.
  viewDidLoad();
}

void QNItemListViewController::setItemScrollView(std::shared_ptr<platform::ScrollView> view) {
  itemScrollView_ = std::move(view);
}

void QNItemListViewController::setItemOutlineView(std::shared_ptr<QNItemListOutlineView> view) {
  itemOutlineView_ = std::move(view);
}

void QNItemListViewController::viewDidLoad() {
  if (actionBar_) actionBar_->setStyle(1);
  auto self = std::static_pointer_cast<QNItemListViewController>(shared_from_this());
  std::weak_ptr<QNItemListViewController> weak = self;
  if (itemOutlineView_) {
    // The action does not keep the controller alive.
    itemOutlineView_->setAction([weak] {
      if (auto controller = weak.lock()) controller->_handleSelection(false);
    });
    // The outline asks this controller and not the item source directly, which lets the controller
    // add the current mode to the questions about children. It also means the item source can be
    // replaced without touching the outline.
    itemOutlineView_->setDataSource(self);
    itemOutlineView_->setDelegate(self);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {platform::kOutlineViewItemDidExpandNotification,
                             platform::kOutlineViewItemDidCollapseNotification}) {
      // Expanding or collapsing changes the number of rows, so the popover has to be measured
      // again. The tokens are kept for the destructor to remove.
      outlineObservers_.push_back(center.addObserver(
          name, itemOutlineView_.get(),
          [weak](const platform::Notification&) {
            if (auto controller = weak.lock()) controller->adjustSizeDelayed();
          },
          this));
    }
  }
  adjustSize();
}

// --- the items, through the data source -----------------------------------

namespace {

// The answers of a list without a source.
QNItemListDataSource& baseSource() {
  // Created on first use and never deleted, so no destructor runs at program exit and the
  // reference stays valid for late callers. All controllers without a source share it.
  static auto* source =
      new std::shared_ptr<QNItemListDataSource>(std::make_shared<QNItemListDataSource>());
  return **source;
}

}  // namespace

// This and the forwarding methods below choose the source anew on each call, so a source set or
// cleared later takes effect with the next question.
std::vector<Item> QNItemListViewController::childrenOfItem(const Item& item, unsigned mode) {
  return (dataSource_ ? *dataSource_ : baseSource()).childrenOfItem(item, mode);
}

Item QNItemListViewController::childOfItem(const Item& item, std::int64_t index, unsigned mode) {
  return (dataSource_ ? *dataSource_ : baseSource()).childOfItem(item, index, mode);
}

std::int64_t QNItemListViewController::numberOfChildrenForItem(const Item& item, unsigned mode) {
  return (dataSource_ ? *dataSource_ : baseSource()).numberOfChildrenForItem(item, mode);
}

std::string QNItemListViewController::titleForItem(const Item& item) {
  return (dataSource_ ? *dataSource_ : baseSource()).titleForItem(item);
}

unsigned QNItemListViewController::typeForItem(const Item& item) {
  return (dataSource_ ? *dataSource_ : baseSource()).typeForItem(item);
}

std::shared_ptr<Image> QNItemListViewController::imageForItem(const Item& item,
                                                              Size preferredSize) {
  return (dataSource_ ? *dataSource_ : baseSource()).imageForItem(item, preferredSize);
}

bool QNItemListViewController::asyncRequestImageForItem(const Item& item, Size preferredSize) {
  return (dataSource_ ? *dataSource_ : baseSource()).asyncRequestImageForItem(item, preferredSize);
}

std::shared_ptr<Image> QNItemListViewController::imageForItem(
    const Item& item, Size preferredSize, QNItemListDataSource::ImageHandler handler) {
  return (dataSource_ ? *dataSource_ : baseSource())
      .imageForItem(item, preferredSize, std::move(handler));
}

std::int64_t QNItemListViewController::stateForItem(const Item& item, bool* disabled) {
  return (dataSource_ ? *dataSource_ : baseSource()).stateForItem(item, disabled);
}

void QNItemListViewController::setState(std::int64_t state, const Item& item) {
  (dataSource_ ? *dataSource_ : baseSource()).setState(state, item);
}

// Setting the same source again keeps the existing observer. Otherwise the old observer is removed
// before the new one is added, so a replaced source no longer triggers reloads. A null source
// leaves no observer, and the base source answers from then on. The outline is not reloaded here.
void QNItemListViewController::setDataSource(std::shared_ptr<QNItemListDataSource> dataSource) {
  if (dataSource == dataSource_) return;
  stopObservingDataSource();
  dataSource_ = std::move(dataSource);
  if (!dataSource_) return;
  std::weak_ptr<QNItemListViewController> weak =
      std::static_pointer_cast<QNItemListViewController>(shared_from_this());
  // Sources post from any thread; the outline is reloaded on the main one.
  updateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kQNItemListDataSourceUpdateNotification, dataSource_.get(),
      [weak](const platform::Notification&) {
        // The weak pointer is locked inside the reload, which runs on the main thread in both
        // branches. A background post therefore never holds the controller, and cannot become the
        // one that releases it last.
        auto reload = [weak] {
          if (auto controller = weak.lock()) controller->reloadOutline();
        };
        if (platform::Thread::isMainThread()) {
          reload();
        } else {
          platform::DispatchQueue::main()->async(reload);
        }
      },
      this);
}

void QNItemListViewController::stopObservingDataSource() {
  if (updateObserver_)
    platform::NotificationCenter::defaultCenter().removeObserver(updateObserver_);
  // Zero means no observer, so calling this again, as the destructor may after a source was
  // cleared, does nothing.
  updateObserver_ = 0;
}

void QNItemListViewController::reloadOutline() {
  if (itemOutlineView_) itemOutlineView_->reloadData();
}

// --- outline data source and delegate -------------------------------------

bool QNItemListViewController::respondsToOutlineViewDataSourceOperation(
    platform::OutlineViewDataSourceOperation operation) const {
  // The cells are filled when their views are made, so the outline is told that no object values
  // are on offer.
  return operation != platform::OutlineViewDataSourceOperation::ObjectValue;
}

std::int64_t QNItemListViewController::outlineViewNumberOfChildrenOfItem(platform::OutlineView&,
                                                                         const Item& item) {
  return numberOfChildrenForItem(item, mode_);
}

Item QNItemListViewController::outlineViewChildOfItem(platform::OutlineView&, std::int64_t index,
                                                      const Item& item) {
  return childOfItem(item, index, mode_);
}

bool QNItemListViewController::outlineViewIsItemExpandable(platform::OutlineView&,
                                                           const Item& item) {
  return numberOfChildrenForItem(item, mode_) > 0;
}

bool QNItemListViewController::respondsToOutlineViewDelegateOperation(
    platform::OutlineViewDelegateOperation operation) const {
  using Op = platform::OutlineViewDelegateOperation;
  // Names the five delegate calls implemented below. Another override needs its operation added
  // here as well, or the controller keeps denying that it handles it.
  return operation == Op::HeightOfRowByItem || operation == Op::RowViewForItem ||
         operation == Op::ShouldShowOutlineCellForItem || operation == Op::ShouldSelectItem ||
         operation == Op::ViewForTableColumnItem;
}

double QNItemListViewController::outlineViewHeightOfRowByItem(platform::OutlineView&,
                                                              const Item& item) {
  return typeForItem(item) == QNItemListItemTypeSeparator ? kSeparatorRowHeight : kItemRowHeight;
}

std::shared_ptr<platform::TableRowView> QNItemListViewController::outlineViewRowViewForItem(
    platform::OutlineView&, const Item& item) {
  auto row = std::make_shared<QNItemListTableRowView>();
  row->setItemType(typeForItem(item));
  // The row gets a copy of the mode when it is made. Rows already on show keep the old one until
  // the outline is reloaded, as toggleEdit does; setMode alone does not reach them.
  row->setMode(mode_);
  return row;
}

bool QNItemListViewController::outlineViewShouldShowOutlineCellForItem(platform::OutlineView&,
                                                                       const Item&) {
  return false;
}

bool QNItemListViewController::outlineViewShouldSelectItem(platform::OutlineView&,
                                                           const Item& item) {
  // In edit mode every item is refused, so hovering selects nothing and ticking is left to the
  // checkboxes.
  return mode_ == QNItemListModePick && typeForItem(item) == QNItemListItemTypeItem;
}

std::shared_ptr<platform::View> QNItemListViewController::outlineViewViewForTableColumnItem(
    platform::OutlineView& outline, platform::TableColumn* column, const Item& item) {
  const unsigned type = typeForItem(item);
  // A call without a column, or an item of another type, gets no view. A separator gets the same
  // empty view in either column, since its line is drawn by the row view.
  if (!column || (type != QNItemListItemTypeItem && type != QNItemListItemTypeSeparator)) {
    return nullptr;
  }
  const bool itemColumn = column->identifier() == kItemColumn;
  if (!itemColumn && column->identifier() != kEditColumn) return nullptr;
  if (type == QNItemListItemTypeSeparator)
    return outline.makeViewWithIdentifier(kSeperatorCellView);
  return itemColumn ? dataCellForItem(item) : editCellForItem(item);
}

std::shared_ptr<platform::View> QNItemListViewController::dataCellForItem(const Item& item) {
  auto cell = std::dynamic_pointer_cast<DataCellView>(
      itemOutlineView_->makeViewWithIdentifier(kDataCellView));
  if (!cell) return nullptr;
  // The height is fixed before it is read, so the image is requested at 26 by 26 whatever size the
  // cell had before.
  cell->setFrameSize({cell->frame().size.width, kItemRowHeight});
  const double h = cell->frame().size.height;
  // Set before the image is requested, because the handler compares this item with the one it was
  // asked for. The handler holds the cell weakly, so a slow load does not keep a discarded cell
  // alive.
  cell->item = item;
  cell->textField()->setStringValue(titleForItem(item));
  std::weak_ptr<DataCellView> weakCell = cell;
  auto image = imageForItem(item, {h, h}, [weakCell, item](std::shared_ptr<Image> loaded) {
    auto shown = weakCell.lock();
    // Cells are reused: a late image for another item is dropped.
    if (shown && shown->item == item) shown->imageView()->setImage(std::move(loaded));
  });
  // Only an image returned at once is scaled here. One that arrives through the handler is set as
  // it is, and the image view's own scaling shrinks it to fit.
  if (image) {
    image = QNImageTools::scaledImageWithSize(image, {h, h}, platform::ImageInterpolation::Default,
                                              true, true);
  }
  cell->imageView()->setImage(image ? image : templateImageOfSize(h));
  // Laid out right away so that the title's frame matches the new text when the cell is returned,
  // as the reused cell still has the frame of its previous title.
  cell->layout();
  return cell;
}

std::shared_ptr<platform::View> QNItemListViewController::editCellForItem(const Item& item) {
  auto cell = std::dynamic_pointer_cast<EditCellView>(
      itemOutlineView_->makeViewWithIdentifier(kEditCellView));
  if (!cell) return nullptr;
  // A source that leaves the flag untouched gives an enabled checkbox.
  bool disabled = false;
  cell->item = item;
  cell->checkbox->setState(stateForItem(item, &disabled));
  cell->checkbox->setEnabled(!disabled);
  std::weak_ptr<platform::Object> weak = shared_from_this();
  std::weak_ptr<EditCellView> weakCell = cell;
  // Assigned on each request, for new and reused cells alike. The block takes the state and the
  // item from the cell at the click, and does nothing once the cell or the controller is gone.
  QNBlockAction::assignBlockAction(
      [weak, weakCell](QNBlockAction&, const std::shared_ptr<platform::Object>&) {
        auto self = std::static_pointer_cast<QNItemListViewController>(weak.lock());
        auto shown = weakCell.lock();
        if (self && shown) self->setState(shown->checkbox->state(), shown->item);
      },
      cell->checkbox);
  return cell;
}

// Drawn once and then shared by the data cells. The first side decides the size and later values
// are ignored, which works because the one caller passes the fixed item row height. If drawing
// cannot begin, the blank image is kept and returned all the same.
const std::shared_ptr<Image>& QNItemListViewController::templateImageOfSize(double side) {
  if (templateImage_) return templateImage_;
  templateImage_ = std::make_shared<Image>(Size{side, side});
  if (templateImage_->lockFocus()) {
    // The half-unit inset keeps a stroke one unit wide inside the image: for a side of 26 the
    // outline runs from 0.5 to 25.5 and its stroke from 0 to 26.
    auto path = platform::BezierPath::roundedRect({{0.5, 0.5}, {side - 1, side - 1}}, 3, 3);
    path->setLineDash({6, 3}, 0);
    platform::Color::lightGrayColor()->setStroke();
    path->stroke();
    templateImage_->unlockFocus();
  }
  return templateImage_;
}

// --- size ----------------------------------------------------------------

void QNItemListViewController::adjustSize() {
  if (!itemOutlineView_ || !backgroundView_ || !itemScrollView_) return;
  auto& outline = *itemOutlineView_;
  outline.sizeToFit();
  const double width = outline.computeMaxWidthOfLastColumn();
  const std::int64_t rows = outline.numberOfRows();
  // The lower edge of the last row is the height of the whole content; an empty list has height 0
  // and leaves just the bar.
  const double height = rows > 0 ? platform::maxY(outline.rectOfRow(rows - 1)) : 0;
  const Size background = backgroundView_->frame().size;
  const Size scroll = itemScrollView_->frame().size;
  // Adds what surrounds the scroll view. With a background of 240 by 200 and a scroll view of 240
  // by 176, content of 150 by 78 gives 150 by 102; a minimum width of 180 then raises it to 180 by
  // 102.
  Size size{width + background.width - scroll.width, height + background.height - scroll.height};
  size.width = std::max(size.width, minPopupWidth_);
  if (popover_ && popover_->isShown()) {
    popover_->setContentSize(size);
  } else {
    backgroundView_->setFrameSize(size);
  }
  // The list fits its scroll view now: as wide as it, shown from its first row.
  outline.setFrameSize({itemScrollView_->contentView()->bounds().size.width, height});
  outline.sizeLastColumnToFit();
  itemScrollView_->contentView()->scrollToPoint({0, 0});
}

void QNItemListViewController::adjustSizeDelayed() {
  std::weak_ptr<platform::Object> weak = shared_from_this();
  // Waiting for a later turn lets the outline's notification return before its rows are measured.
  // A controller released in the meantime is skipped.
  platform::DispatchQueue::main()->async([weak] {
    if (auto self = std::static_pointer_cast<QNItemListViewController>(weak.lock())) {
      self->adjustSize();
    }
  });
}

void QNItemListViewController::setMinPopupWidth(double width) {
  // Before the views exist the width is merely stored, and the first measurement in viewDidLoad
  // picks it up.
  minPopupWidth_ = width;
  adjustSize();
}

// --- popover and picking ---------------------------------------------------

void QNItemListViewController::showRelativeToRect(Rect rect,
                                                  const std::shared_ptr<platform::View>& view,
                                                  platform::RectEdge preferredEdge, bool animates) {
  auto self = std::static_pointer_cast<QNItemListViewController>(shared_from_this());
  // The flag is the popover's from its first show until it closes.
  if (!popover_) {
    popover_ = std::make_shared<platform::Popover>();
    popover_->setAnimates(animates);
    popover_->setContentViewController(self);
    popover_->setBehavior(platform::PopoverBehavior::Transient);
    // The controller is both the content and the delegate. The delegate link is what brings the
    // close back to popoverDidClose, where the popover is dropped.
    popover_->setDelegate(self);
  }
  popover_->showRelativeToRect(rect, view, preferredEdge);
}

// Only starts the close. Reporting, leaving edit mode and dropping the popover happen in
// popoverDidClose, so they also run when the user dismisses the popover by clicking elsewhere.
void QNItemListViewController::closePopup() {
  if (popover_ && popover_->isShown()) popover_->performClose();
}

void QNItemListViewController::_handleSelection(bool closed) {
  if (!itemOutlineView_ || mode_ == QNItemListModeEdit) return;
  const std::int64_t row = itemOutlineView_->selectedRow();
  // With no row selected there is nothing to report, and the popover is left open.
  if (row < 0) return;
  const Item item = itemOutlineView_->itemAtRow(row);
  if (typeForItem(item) == QNItemListItemTypeSeparator) return;
  // The handler may drop the last outside reference to the controller, which is still needed for
  // closePopup. The handler itself is called through a copy, so it may set another handler, or
  // none, while it runs.
  auto keepAlive = shared_from_this();
  if (auto handler = resultHandler_) handler(*this, item, closed);
  closePopup();
}

bool QNItemListViewController::respondsToPopoverOperation(
    platform::PopoverDelegateOperation operation) const {
  return operation == platform::PopoverDelegateOperation::DidClose;
}

void QNItemListViewController::popoverDidClose(platform::Popover&) {
  auto keepAlive = shared_from_this();
  // The selection is handled while the mode is still the one the user saw. Leaving edit mode first
  // would turn the mode back to pick and let the check in _handleSelection pass.
  _handleSelection(true);
  if (mode_ == QNItemListModeEdit) toggleEdit(nullptr);
  // The next show makes a new popover; this also ends the popover's hold on us.
  popover_.reset();
}

// The edit column's visibility, not the stored mode, decides the direction. The sender is not
// used, which is why popoverDidClose can pass null.
void QNItemListViewController::toggleEdit(const std::shared_ptr<platform::Object>&) {
  if (!itemOutlineView_) return;
  auto column = itemOutlineView_->tableColumnWithIdentifier(kEditColumn);
  if (!column) return;
  if (column->isHidden()) {
    column->setHidden(false);
    mode_ = QNItemListModeEdit;
    // Clears a selection made by hovering, so that no row from before the switch is left selected
    // when the list returns to pick mode.
    itemOutlineView_->deselectAll();
  } else {
    column->setHidden(true);
    mode_ = QNItemListModePick;
  }
  // The source may give different children for each mode, so the rows are loaded again first and
  // measured afterwards; the other order would size the popover to the old rows.
  reloadOutline();
  adjustSize();
}
