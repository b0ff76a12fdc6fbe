// The collection table, for a person to look at: a list design of component
// rows (image, label and disclosure arrow; one selected, one hovered) under
// section headers, and a grid design of tiles with an item accessory open
// under one tile, its callout arrow pointing up at it.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewAccessoryContainerView.h"
#include "QNKit/lists/QNCollectionTableViewComponent.h"
#include "QNKit/lists/QNCollectionTableViewComponentRowItem.h"
#include "QNKit/lists/QNCollectionTableViewHeaderView.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDelegate.h"
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Platform.h"
#include "platform/ui/Cell.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldCell.h"
#include "platform/ui/Window.h"
#include "tools/gallery/GalleryRunLoop.h"
#include "tools/gallery/GallerySheet.h"

namespace {

using platform::Color;
using platform::IndexPath;

// The window, the clip view and the sheet numbers in main are all worked out from these two, so a
// change here resizes the picture and its place on the sheet together.
constexpr double kWidth = 360, kHeight = 420;
// Serves both as the element kind and as the reuse identifier: the registration in renderTable and
// the request in Model have to use the same string in both places.
const char* const kDetailKind = "detail";

// Paints a rounded square inset by 2 on each side, so a size of 32 gives a 28 by 28 square at (2,
// 2). If the image can't take focus it is returned without any drawing, and the caller still gets
// a valid pointer.
std::shared_ptr<platform::Image> swatch(const std::shared_ptr<Color>& color, double size) {
  auto image = std::make_shared<platform::Image>(platform::Size{size, size});
  if (image->lockFocus()) {
    color->setFill();
    platform::BezierPath::roundedRect({{2, 2}, {size - 4, size - 4}}, 6, 6)->fill();
    image->unlockFocus();
  }
  return image;
}

// The margin and padding are written out again as 16 and 20 in the visual formats in Model. Change
// both together, or the height reserved for the accessory no longer fits the label inside it.
constexpr double kDetailMargin = 16, kDetailPadding = 20, kDetailArrowHeight = 10;

// The detail's text is longer than a line of the accessory: it wraps.
std::shared_ptr<platform::TextField> detailLabel() {
  auto text = platform::TextField::labelWithString(
      "Four fingers up: every window of the Space at a glance.");
  // All three cell settings go together: wrapping on, single-line mode off, and breaks between
  // words. The measuring in detailTextHeight relies on them as much as the drawing does.
  text->cell()->setWraps(true);
  text->cell()->setUsesSingleLineMode(false);
  text->cell()->setLineBreakMode(platform::LineBreakMode::WordWrapping);
  // The low priority lets the margins squeeze the label below its one-line width. With a stronger
  // one the long text would push against the container's width instead of wrapping.
  text->setContentCompressionResistancePriority(250,
                                                platform::LayoutConstraintOrientation::Horizontal);
  return text;
}

// Measures a fresh label from detailLabel, so that text, font and wrapping are those of the label
// shown. The bounds are practically unlimited in height, which leaves the width alone to decide
// the number of lines.
double detailTextHeight(double width) {
  return detailLabel()->textFieldCell()->cellSizeForBounds({{0, 0}, {width, 1e6}}).height;
}

// The outer index is the section and the inner one the item. Both designs take their counts from
// here, 4 and 3, even though the grid shows other titles.
const std::vector<std::vector<std::string>> kSections = {
    {"Switch to the next Space", "Switch to the previous Space", "Show Mission Control",
     "Show the desktop"},
    {"Open the Navigator", "Hide the Gesture Puck", "Check for updates"},
};

const std::vector<std::string> kTileTitles = {"Next",      "Previous", "Mission", "Desktop",
                                              "Navigator", "Puck",     "Updates", "More"};

// Steps the hue by item and section and keeps only its fraction, so that it stays within 0 to 1.
// Item 3 of section 1 gives 0.39 + 0.4 = 0.79; item 5 there would give 1.05, which becomes 0.05.
// The cast truncates towards zero, so this holds for indexes that are not negative.
std::shared_ptr<Color> tint(std::int64_t item, std::int64_t section) {
  const double hue = (item * 0.13 + section * 0.4);
  return Color::calibratedHSB(hue - static_cast<int>(hue), 0.55, 0.85, 1);
}

// Data source and delegate of both designs.
class Model : public platform::CollectionViewDataSource,
              public QNCollectionTableViewLayoutDelegate {
 public:
  // The flag picks the item format, the titles and whether a section design is offered; sections,
  // counts and colours are the same for both pictures.
  explicit Model(bool grid) : grid_(grid) {}

  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return static_cast<std::int64_t>(kSections.size());
  }
  std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    return static_cast<std::int64_t>(kSections.at(static_cast<std::size_t>(section)).size());
  }
  std::shared_ptr<platform::CollectionViewItem> itemForRepresentedObjectAtIndexPath(
      platform::CollectionView& view, const IndexPath& path) override {
    // The identifier must have been registered with this item class before the view asks for
    // content. If the view hands back nothing, or an item of another class, the cast gives null
    // and the method returns null.
    auto item = std::dynamic_pointer_cast<QNCollectionTableViewComponentRowItem>(
        view.makeItemWithIdentifier(QNCollectionTableViewComponentRowItem::itemIdentifier(), path));
    if (!item) return nullptr;
    // Format, text and image are all set on every request, so the result does not depend on what
    // the item showed before.
    item->setFormat(grid_ ? kQNCollectionTableViewComponentRowItemFormatImageText
                          : kQNCollectionTableViewComponentRowItemFormatImageTextDisclosure);
    const auto& title = kSections.at(static_cast<std::size_t>(path.section))
                            .at(static_cast<std::size_t>(path.item));
    // Each section moves four titles on in the tile list: item 2 of section 1 gives (2 + 4) % 8 =
    // 6, "Updates". The remainder keeps the index inside the eight titles.
    item->textField()->setStringValue(
        grid_ ? kTileTitles.at(static_cast<std::size_t>((path.item + 4 * path.section) % 8))
              : title);
    item->imageView()->setImage(swatch(tint(path.item, path.section), 32));
    return item;
  }
  std::shared_ptr<platform::View> viewForSupplementaryElementOfKind(
      platform::CollectionView& view, const std::string& kind, const IndexPath& path) override {
    if (kind == platform::kCollectionElementKindSectionHeader) {
      auto header = std::dynamic_pointer_cast<QNCollectionTableViewHeaderView>(
          view.makeSupplementaryViewOfKind(kind, "CTVHeaderView", path));
      if (header) {
        header->titleTextField()->setStringValue(path.section == 0 ? "SPACES" : "TARNWELL");
      }
      return header;
    }
    if (kind == kDetailKind) {
      auto container = std::dynamic_pointer_cast<QNCollectionTableViewAccessoryContainerView>(
          view.makeSupplementaryViewOfKind(kind, kDetailKind, path));
      // The label and its constraints are added only to an empty container. One that comes back
      // already filled keeps its label; a second pass would stack another label and another set of
      // constraints on it.
      if (container && container->contentView()->subviews().empty()) {
        auto text = detailLabel();
        // Must be off before the constraints are activated, or the ones generated from the label's
        // frame would compete with them.
        text->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->contentView()->addSubview(text);
        const std::map<std::string, std::shared_ptr<platform::View>> views = {{"text", text}};
        for (const char* format : {"H:|-16-[text]-16-|", "V:|-20-[text]-20-|"}) {
          platform::LayoutConstraint::activateConstraints(
              platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
        }
        // A label knows its wrapped height only for a width: the accessory's.
        auto attributes =
            view.collectionViewLayout()->layoutAttributesForSupplementaryViewOfKind(kind, path);
        // Without layout attributes for this path the full window width stands in, which may wrap
        // the text differently from the real accessory.
        const double width = attributes ? attributes->frame().size.width : kWidth;
        // Uses the same formula as the height callback in renderTable. Text height plus twice the
        // padding plus the arrow is then what the layout has reserved.
        text->heightAnchor()
            .constraintEqualToConstant(detailTextHeight(width - 2 * kDetailMargin))
            ->setActive(true);
      }
      return container;
    }
    return nullptr;
  }
  // Only the grid model answers, and only for the section design; for the list it denies every
  // operation, including that one.
  bool respondsToLayoutDelegateOperation(
      QNCollectionTableViewLayoutDelegateOperation operation) const override {
    return grid_ && operation == QNCollectionTableViewLayoutDelegateOperation::DesignForSection;
  }
  std::shared_ptr<QNCollectionTableViewLayoutDesign> designForSection(platform::CollectionView&,
                                                                      QNCollectionTableViewLayout&,
                                                                      std::int64_t) override {
    return gridDesign_;
  }

 private:
  bool grid_;
  // One design object is shared by both sections. Two tiles and their gap take 160 + 8 + 160 = 328
  // of the 336 points that the side insets of 12 leave; a third would need 496.
  std::shared_ptr<QNCollectionTableViewLayoutGridDesign> gridDesign_ = [] {
    auto design = std::make_shared<QNCollectionTableViewLayoutGridDesign>();
    design->setTileSize({160, 48});
    design->setItemSpacing(8);
    design->setRowSpacing(8);
    return design;
  }();
};

// Builds the whole table in a window of its own and returns its bitmap. The order matters: view
// tree and layout first, then model and registrations, then selection and accessory, and only then
// the content, whose creation calls back into Model.
std::shared_ptr<platform::BitmapImageRep> renderTable(bool grid) {
  auto window = platform::Window::make({{0, 0}, {kWidth, kHeight}});
  window->makeKeyAndOrderFront();
  auto clip = std::make_shared<platform::ClipView>(window->contentView()->bounds());
  clip->setFlipped(true);
  window->contentView()->addSubview(clip);
  auto view = std::make_shared<QNCollectionTableView>();
  clip->setDocumentView(view);
  auto layout = std::make_shared<QNCollectionTableViewLayout>();
  layout->setRowHeight(-1);
  layout->setRowSpacing(0);
  layout->setSectionHeaderHeight(28);
  layout->setSectionSpacing(12);
  layout->setSectionInset({0, grid ? 12.0 : 0.0, 0, grid ? 12.0 : 0.0});
  // The local pointer keeps the model alive until the bitmap is made, so data source and delegate
  // stay valid during every callback.
  auto model = std::make_shared<Model>(grid);
  view->setDataSource(model);
  view->setDelegate(model);
  view->setCollectionViewLayout(layout);
  // The class registrations have to come before the content is prepared, because Model requests
  // its views by these kinds and identifiers.
  view->registerItemClass([] { return std::make_shared<QNCollectionTableViewComponentRowItem>(); },
                          QNCollectionTableViewComponentRowItem::itemIdentifier());
  view->registerSupplementaryViewClass([] { return QNCollectionTableViewHeaderView::make(); },
                                       platform::kCollectionElementKindSectionHeader,
                                       "CTVHeaderView");
  view->registerSupplementaryViewClass(
      [] { return QNCollectionTableViewAccessoryContainerView::make(); }, kDetailKind, kDetailKind);
  view->setSelectable(true);
  view->setSelectionIndexPaths({IndexPath::forItem(1, 0)});
  if (grid) {
    // The callback tells the layout how tall the accessory is for a given width: 10 for the arrow,
    // 40 for the padding, plus the text. At a width of 336 the text is measured at 336 - 32 = 304.
    auto detail = QNCollectionTableViewAccessory::itemAccessoryOfElementKind(
        kDetailKind,
        [](QNCollectionTableViewLayout&, QNCollectionTableViewAccessory&, std::int64_t,
           double width, platform::Size, platform::Size) {
          return kDetailArrowHeight + 2 * kDetailPadding +
                 detailTextHeight(width - 2 * kDetailMargin);
        },
        false);
    detail->setTargetIndexPath(IndexPath::forItem(1, 0));
    // The zero duration is set before the accessory, and the animations are advanced after it, so
    // that the picture shows the accessory open and not on its way.
    layout->setTransitionDuration(0);
    layout->setItemAccessory(detail);
    layout->advanceAnimations();
  }
  view->prepareContentInRect({});
  window->contentView()->layoutSubtreeIfNeeded();
  // Content for the visible area must exist before the hover step below, which looks up an item
  // that has already been made.
  view->prepareContentInRect(clip->bounds());
  if (!grid) {
    if (auto hovered = std::dynamic_pointer_cast<QNCollectionTableViewComponentRowItem>(
            view->itemAtIndexPath(IndexPath::forItem(0, 1)))) {
      // Hover is set by hand on the first row of the second section, away from the selected row.
      // If the lookup or the cast fails, the picture is simply made without a hovered row.
      hovered->rowView()->setIsHovered(true);
    }
  }
  window->contentView()->layoutSubtreeIfNeeded();
  // Gives pending main-loop work time to finish before the bitmap is taken.
  galleryRunMainFor(0.3);
  return window->contentView()->renderToBitmap(1);
}

}  // namespace

// Also built with the sanitizers: fontconfig's caches live until the process
// ends, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Exits with 2 for a wrong argument count, 1 when the sheet could not be written and 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  platform::initialize();
  // The pictures are lambdas, so no window is made until the sheet writer calls them, well after
  // the platform has been initialized.
  const std::vector<GallerySheetPicture> pictures = {
      {"List design: component rows, one selected, one hovered", [] { return renderTable(false); }},
      {"Grid design with an item accessory open", [] { return renderTable(true); }},
  };
  return writeGallerySheet(pictures, {kWidth + 40, kHeight + 20, 18, 2}, argv[1],
                           "collectiontable_gallery")
             ? 0
             : 1;
}
