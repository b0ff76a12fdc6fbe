// The source-list cell and views in their states for the gallery sheet: a
// source row plain, selected and under the mouse, one with elements on both
// sides, a source table with header rows and a selection, an outline with a
// group item, and a split group view. Each is a view in one key window,
// drawn where its cell's area puts it.
#include <memory>
#include <string>
#include <vector>

#include "GalleryCell.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sourcelist/QNSourceObjectView.h"
#include "QNKit/sourcelist/QNSourceTableView.h"
#include "QNKit/sourcelist/QNSplitGroupView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BezierPath.h"
#include "platform/host/Displays.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;
using platform::View;
using Element = QNSourceObjectCellElement;

// The window, the rows, the tables and their columns share this width, so each view fills the
// window from side to side and a single column fills its table.
constexpr double kWidth = 210;

// One window, made on first use, serves the views built in this part of the gallery. withPointer
// also converts its points through it, so a view passed there must have been added to this window.
const std::shared_ptr<platform::Window>& sourceListGalleryWindow() {
  static const std::shared_ptr<platform::Window> window = [] {
    auto w = platform::Window::make(Rect{{0, 0}, {kWidth, 400}});
    w->makeKeyAndOrderFront();
    return w;
  }();
  return window;
}

// The lighter patch is filled after the body and lies on it: the body covers 2 to 30 across and 5
// to 27 up in a 32 by 32 image, the patch 4 to 16 and 16 to 26.
std::shared_ptr<platform::Image> folderImage() {
  return QNImageTools::imageWithSize({32, 32}, 2, [](const Rect& rect) {
    platform::Color::calibratedRGB(0.35, 0.6, 0.9)->setFill();
    platform::BezierPath::roundedRect(platform::insetRect(rect, 2, 5), 4, 4)->fill();
    platform::Color::calibratedRGB(0.55, 0.75, 0.98)->setFill();
    platform::BezierPath::roundedRect(Rect{{4, 16}, {12, 10}}, 2, 2)->fill();
  });
}

// The callers here pass 1 or 2 as the side, and both values appear in the row that has elements on
// both sides. The visibility stays 0 unless a caller gives one.
std::shared_ptr<Element> element(std::int32_t type, std::int32_t side, std::string text,
                                 std::int32_t visibility = 0) {
  return Element::elementWithType(type, side, 0, visibility, nullptr, std::move(text));
}

// The view joins the window before the caller sets it up, so withPointer can turn one of its
// points into a screen point.
std::shared_ptr<QNSourceObjectView> row(double height) {
  auto view = std::make_shared<QNSourceObjectView>(Rect{{0, 0}, {kWidth, height}});
  sourceListGalleryWindow()->contentView()->addSubview(view);
  return view;
}

// A cell that draws the view with the pointer at a point of it.
GalleryCell withPointer(std::string caption, std::shared_ptr<View> view, platform::Point at) {
  // The plain cell does the drawing; its draw function is copied into the new one, which moves the
  // pointer before it and puts it back after.
  GalleryCell cell = galleryCellDrawingView(std::move(caption), view);
  return {cell.caption,
          [view, at, draw = cell.draw](platform::GraphicsContext& c, const Rect& area) {
            const auto& window = sourceListGalleryWindow();
            // The point goes from the view to the window (nullptr stands for the window's own
            // coordinates), then to the screen and then to the global space the pointer uses. This
            // is worked out on each draw, so it follows the view's place at that moment.
            platform::Displays::setPointerLocation(platform::Displays::globalPointFromScreen(
                window->convertPointToScreen(view->convertPointToView(at, nullptr))));
            draw(c, area);
            // The pointer is put back at the origin so that cells drawn later do not find it over
            // their own views.
            platform::Displays::setPointerLocation({0, 0});
          }};
}

// Draws the theme's source-list row behind its subviews, as a source table
// does behind its cells.
class RowBackground : public View {
 public:
  RowBackground(Rect frame, bool selected) : View(frame), selected_(selected) {}
  bool isFlipped() const override { return true; }
  void drawRect(const Rect&) override {
    // The whole bounds are filled whatever part was asked for, as row 0 in the normal state.
    // Subviews are drawn after this, so the text ends up on top.
    QNTheme::sharedTheme()->drawSourceViewBackgroundInRect(bounds(), 0, selected_,
                                                           QNThemeUIStateNormal);
  }

 private:
  bool selected_;
};

// The function returns the background and not the source view, so that drawing it brings both. The
// one flag sets the row's look here and the cell's highlight below; if they differed, the text
// would not suit the row behind it.
std::shared_ptr<View> downloadsRow(bool selected) {
  auto background = std::make_shared<RowBackground>(Rect{{0, 0}, {kWidth, 36}}, selected);
  sourceListGalleryWindow()->contentView()->addSubview(background);
  auto view = std::make_shared<QNSourceObjectView>(Rect{{0, 0}, {kWidth, 36}});
  background->addSubview(view);
  auto cell = view->sourceObjectCell();
  cell->setStringValue("Downloads");
  cell->setByline("3 new since Monday");
  cell->setLeftImage(folderImage());
  cell->setElements({element(QNSourceObjectCellElementTypeBadge, 2, "12")});
  cell->setHighlighted(selected);
  return background;
}

// Rows of a source list; rows 0 and 3 are headers.
class LibraryRows : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  // The data source answers yes to each operation except setting a value, so the rows can be read
  // but not edited.
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation op) const override {
    return op != platform::TableViewDataSourceOperation::SetObjectValue;
  }
  // This count must match the number of titles below and the 5 in the table's height.
  std::int64_t numberOfRowsInTableView(platform::TableView&) override { return 5; }
  platform::Value tableViewObjectValueForTableColumnRow(platform::TableView&,
                                                        platform::TableColumn*,
                                                        std::int64_t row) override {
    // The row indexes the array without a check, so it has to lie in 0 to 4, which the row count
    // above sees to. Adding a title means raising that count, and the header test in libraryTable
    // also goes by these positions.
    static const char* const titles[] = {"LIBRARY", "Music", "Films", "DEVICES", "Phone"};
    return platform::Value(titles[row]);
  }
  bool respondsToTableViewDelegateOperation(
      platform::TableViewDelegateOperation op) const override {
    return op == platform::TableViewDelegateOperation::WillDisplayCell;
  }
  void tableViewWillDisplayCellForTableColumnRow(platform::TableView&, platform::Cell& cell,
                                                 platform::TableColumn*,
                                                 std::int64_t row) override {
    // The cast is not checked at run time. It holds because libraryTable gives its only column a
    // QNSourceObjectCell as data cell; another kind of cell there would make this undefined
    // behaviour.
    auto& source = static_cast<QNSourceObjectCell&>(cell);
    // The elements are cleared for each row first. If one cell object serves several rows, the
    // badge of Music would otherwise still be there when Films is drawn.
    source.setElements({});
    if (row == 1) source.setElements({element(QNSourceObjectCellElementTypeBadge, 2, "128")});
    if (row == 4) source.setElements({element(QNSourceObjectCellElementTypePlain, 2, "82%")});
  }
};

std::shared_ptr<View> libraryTable() {
  // Being static, the object lives to the end of the program, so it outlasts the table whether or
  // not the table owns its data source and delegate.
  static const auto rows = std::make_shared<LibraryRows>();
  auto table = std::make_shared<QNSourceTableView>(Rect{{0, 0}, {kWidth, 5 * 18}});
  sourceListGalleryWindow()->contentView()->addSubview(table);
  auto column = std::make_shared<platform::TableColumn>("name");
  column->setWidth(kWidth);
  auto cell = std::make_shared<QNSourceObjectCell>();
  cell->setPartsHorizontalSpacing(8);
  column->setDataCell(cell);
  table->addTableColumn(column);
  table->setDataSource(rows);
  table->setDelegate(rows);
  // Row 2 is Films, an ordinary row between the two headers.
  table->selectRow(2);
  // The block only answers whether a row is a header, and says yes for LIBRARY at 0 and DEVICES at
  // 3. The drawing itself comes from the block that the category builds around it.
  table->setBackgroundDrawingBlock(QNSourceViewCategory::headerRowDrawingBlockWithDetectionBlock(
      [](platform::TableView&, const Rect&, std::uint64_t row, bool, QNThemeUIState) {
        return row == 0 || row == 3;
      }));
  return table;
}

// PLACES (a group item) over Home and Work, and Tags with a child.
class Places : public platform::OutlineViewDataSource, public platform::OutlineViewDelegate {
 public:
  bool respondsToOutlineViewDataSourceOperation(
      platform::OutlineViewDataSourceOperation) const override {
    return true;
  }
  // Items are plain strings and the title is the identity, so two items with one title could not
  // be told apart. None stands for the invisible root, which has two children.
  std::int64_t outlineViewNumberOfChildrenOfItem(platform::OutlineView&,
                                                 const platform::Value& item) override {
    if (item.isNone()) return 2;
    return item == platform::Value("PLACES") ? 2 : item == platform::Value("Tags") ? 1 : 0;
  }
  // After the root and Tags, anything else is treated as PLACES. That holds as long as children
  // are asked for only where the count above is not 0, since Home, Work and Red have none.
  platform::Value outlineViewChildOfItem(platform::OutlineView&, std::int64_t index,
                                         const platform::Value& item) override {
    if (item.isNone()) return platform::Value(index == 0 ? "PLACES" : "Tags");
    if (item == platform::Value("Tags")) return platform::Value("Red");
    return platform::Value(index == 0 ? "Home" : "Work");
  }
  // This must agree with the child counts: the two items named here are the ones with children.
  bool outlineViewIsItemExpandable(platform::OutlineView&, const platform::Value& item) override {
    return item == platform::Value("PLACES") || item == platform::Value("Tags");
  }
  platform::Value outlineViewObjectValueForTableColumnByItem(platform::OutlineView&,
                                                             platform::TableColumn*,
                                                             const platform::Value& item) override {
    return item;
  }
  bool respondsToOutlineViewDelegateOperation(
      platform::OutlineViewDelegateOperation op) const override {
    return op == platform::OutlineViewDelegateOperation::IsGroupItem;
  }
  bool outlineViewIsGroupItem(platform::OutlineView&, const platform::Value& item) override {
    return item == platform::Value("PLACES");
  }
};

std::shared_ptr<View> placesOutline() {
  // Static for the same reason as the rows of the library table.
  static const auto places = std::make_shared<Places>();
  auto outline = std::make_shared<QNSourceOutlineView>(Rect{{0, 0}, {kWidth, 5 * 17}});
  sourceListGalleryWindow()->contentView()->addSubview(outline);
  outline->setRowHeight(17);
  auto column = std::make_shared<platform::TableColumn>("name");
  column->setWidth(kWidth);
  column->setDataCell(std::make_shared<QNSourceObjectCell>());
  outline->addTableColumn(column);
  outline->setDataSource(places);
  outline->setDelegate(places);
  // The group has to be open before the selection is made. Closed, the outline has two rows,
  // PLACES and Tags, and no row 2.
  outline->expandItem(platform::Value("PLACES"));
  // With PLACES open the rows are PLACES 0, Home 1, Work 2 and Tags 3, so this selects Work. Tags
  // stays closed and Red is not shown.
  outline->selectRow(2);
  outline->setBackgroundDrawingBlock([](platform::TableView&, const Rect& rect, std::uint64_t row,
                                        bool selected, QNThemeUIState state) {
    QNTheme::sharedTheme()->drawSourceViewBackgroundInRect(rect, row, selected, state);
  });
  return outline;
}

std::shared_ptr<View> splitGroup() {
  auto split = std::make_shared<QNSplitGroupView>(Rect{{0, 0}, {kWidth, 70}});
  sourceListGalleryWindow()->contentView()->addSubview(split);
  split->setVertical(true);
  // Each grey level also chooses the pane's title: 0.97 is below 1 and gives Sidebar, 1.0 gives
  // Content. The panes are added in this order.
  for (double white : {0.97, 1.0}) {
    auto pane = std::make_shared<QNSourceObjectView>(Rect{{0, 0}, {100, 70}});
    pane->sourceObjectCell()->setStringValue(white < 1 ? "Sidebar" : "Content");
    pane->sourceObjectCell()->setDrawsBackground(true);
    pane->sourceObjectCell()->setBackgroundColor(platform::Color::calibratedWhite(white));
    split->addSubview(pane);
  }
  split->setSplitDividerThickness(1);
  return split;
}

}  // namespace

// The order of the calls below is the order of the cells on the sheet. The views are built here,
// while drawing happens later through each cell's draw function.
std::vector<GalleryCell> sourceListGalleryCells() {
  std::vector<GalleryCell> cells;
  cells.push_back(galleryCellDrawingView("source row", downloadsRow(false)));
  cells.push_back(galleryCellDrawingView("source row, selected", downloadsRow(true)));

  auto hovered = row(24);
  auto hoveredCell = hovered->sourceObjectCell();
  hoveredCell->setStringValue("Inbox");
  // This element asks to be shown on hover only, so it depends on the hovering flag set below.
  auto open = element(QNSourceObjectCellElementTypeHoverButton, 2, "Open",
                      QNSourceObjectCellElementVisibilityOnHover);
  hoveredCell->setElements({element(QNSourceObjectCellElementTypeHoverBadge, 2, "new"), open});
  // No mouse event reaches the view here, so the hovering state is set by hand. The pointer's
  // place is a separate matter, handled by withPointer during the draw.
  hovered->setMouseCurrentlyHovering(true);
  // Height 12 is the middle of the 24-point row. The 140 is a fixed number meant to fall on the
  // 'new' element, so a change to the row's width or to either element's text can call for another
  // value.
  cells.push_back(withPointer("source row, mouse over 'new'", hovered, {140, 12}));

  auto sides = row(24);
  auto sidesCell = sides->sourceObjectCell();
  auto sort = element(QNSourceObjectCellElementTypeButton, 2, "Sort");
  sort->setButtonType(QNSourceObjectCellElementButtonPullDown);
  // The element carries an image and no text. It shares side 1 with the badge that follows it in
  // the list, while Sort is on side 2.
  auto star = element(QNSourceObjectCellElementTypeTinted, 1, "");
  star->setImage(folderImage());
  sidesCell->setStringValue("Projects");
  sidesCell->setElements({star, element(QNSourceObjectCellElementTypeBadge, 1, "3"), sort});
  cells.push_back(galleryCellDrawingView("source row, both sides", sides));

  cells.push_back(galleryCellDrawingView("source table, headers", libraryTable()));
  cells.push_back(galleryCellDrawingView("source outline, group", placesOutline()));
  cells.push_back(galleryCellDrawingView("split group view", splitGroup()));
  return cells;
}
