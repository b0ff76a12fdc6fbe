/*
 * Holds a pane's settings and turns them into a view, an image and bar items on demand. The nib
 * and the image load lazily, each guarded by whether its result is already there, so releasing the
 * result is what makes a later load happen. loadPaneView comes before paneViewDidLoad, which reads
 * the loaded view. The item makers load the image first and share it.
 */
#include "QNKit/prefs/QNPrefsPane.h"

#include <utility>

#include "QNKit/NSCategories/NSBundleTools.h"
#include "QNKit/prefs/QNPrefs.h"

QNPrefsPane::~QNPrefsPane() = default;

std::shared_ptr<QNPrefsPane> QNPrefsPane::paneWithNibName(
    std::optional<std::string> nibName, BundlePtr nibBundle, std::optional<std::string> tableName,
    BundlePtr tableBundle, std::optional<std::string> imageName, BundlePtr imageBundle,
    std::string identifier, std::string name) {
  auto pane = std::make_shared<QNPrefsPane>();
  pane->initWithNibName(std::move(nibName), std::move(nibBundle), std::move(tableName),
                        std::move(tableBundle), std::move(imageName), std::move(imageBundle),
                        std::move(identifier), std::move(name));
  return pane;
}

void QNPrefsPane::initWithNibName(std::optional<std::string> nibName, BundlePtr nibBundle,
                                  std::optional<std::string> tableName, BundlePtr tableBundle,
                                  std::optional<std::string> imageName, BundlePtr imageBundle,
                                  std::string identifier, std::string name) {
  // Only the settings change: a view or image already loaded stays, and the guards in loadPaneView
  // and loadImage keep the new names unused until it is released.
  nibName_ = std::move(nibName);
  nibBundle_ = std::move(nibBundle);
  localizationTableName_ = std::move(tableName);
  localizationBundle_ = std::move(tableBundle);
  imageName_ = std::move(imageName);
  imageBundle_ = std::move(imageBundle);
  identifier_ = std::move(identifier);
  name_ = std::move(name);
}

void QNPrefsPane::initWithMainBundleNibName(std::optional<std::string> nibName,
                                            std::optional<std::string> tableName,
                                            std::optional<std::string> imageName,
                                            std::string identifier, std::string name) {
  const auto main = platform::Bundle::mainBundle();
  // The main bundle is stored in all three places, so a later setNibBundle does not move the
  // string table along with the nib.
  initWithNibName(std::move(nibName), main, std::move(tableName), main, std::move(imageName), main,
                  std::move(identifier), std::move(name));
}

QNPrefsPane::BundlePtr QNPrefsPane::nibBundleOrMain() const {
  return nibBundle_ ? nibBundle_ : platform::Bundle::mainBundle();
}

void QNPrefsPane::loadPaneView() {
  // A view set directly also stops the load. Past this point the pane must be owned by a
  // shared_ptr, because shared_from_this passes it as the nib's owner.
  if (view_ || !nibName_) return;
  // Without a table the nib stays as it is.
  NSBundleTools::loadNibFile(nibBundleOrMain(), *nibName_, shared_from_this(),
                             localizationTableName_, localizationBundle_, &nibTrackingObject_,
                             nibIsConstraintsBased_);
}

void QNPrefsPane::paneViewDidLoad() {
  if (!view_ || !view_->translatesAutoresizingMaskIntoConstraints()) return;
  const platform::Size size = view_->bounds().size;
  // With equal limits the page has no range to resize in: a 400 by 300 view gives 400 by 300 for
  // all three sizes.
  minimumSize_ = size;
  currentSize_ = size;
  maximumSize_ = size;
}

std::string QNPrefsPane::localize(const std::string& string) const {
  if (!localizationTableName_) return string;
  const BundlePtr bundle = localizationBundle_ ? localizationBundle_ : nibBundleOrMain();
  if (!bundle) return string;
  // The string is both key and fallback value, so a missing entry yields the string itself.
  return bundle->localizedStringForKey(string, string, *localizationTableName_);
}

void QNPrefsPane::loadImage() {
  if (image_ || !imageName_) return;
  const BundlePtr bundle = imageBundle_ ? imageBundle_ : platform::Bundle::mainBundle();
  const auto path = bundle ? bundle->pathForImageResource(*imageName_) : std::nullopt;
  auto image = path ? platform::Image::imageWithContentsOfFile(*path) : nullptr;
  // A failed load leaves image_ null and the flag unset, so the next item made tries again.
  if (!image) return;
  image->setTemplate(true);
  image_ = std::move(image);
  imageLoadedByName_ = true;
}

void QNPrefsPane::setImage(std::shared_ptr<platform::Image> image) {
  image_ = std::move(image);
  // Clearing the flag marks the image as the caller's, which prefsWindowDidClose then keeps.
  imageLoadedByName_ = false;
}

std::shared_ptr<platform::ToolbarItem> QNPrefsPane::newToolbarItem() {
  loadImage();
  auto item = std::make_shared<platform::ToolbarItem>(identifier_);
  item->setImage(image_);
  item->setLabel(name_);
  // The target is read once, here, so the pane needs its prefs link before the item is made;
  // without it the target is null.
  item->setTarget(prefs());
  item->setAction(QNPrefs::kPaneSelectedAction);
  return item;
}

std::shared_ptr<QNSelectorItem> QNPrefsPane::newSelectorItem() {
  loadImage();
  return QNSelectorItem::itemWithIdentifier(identifier_, image_, name_);
}

std::shared_ptr<QNSideBarItem> QNPrefsPane::newSideBarItem() {
  loadImage();
  return QNSideBarItem::itemWithImage(image_, name_, QNSideBarItemTypeSelectableGroup,
                                      QNSideBarItemStyleTemplate);
}

void QNPrefsPane::freeUIResources() {
  firstResponderView_.reset();
  view_.reset();
  NSBundleTools::releaseNibFile(&nibTrackingObject_);
}

void QNPrefsPane::prefsWindowDidClose(QNPrefs&) {
  // Without nib objects nothing is freed here, so a view set directly survives this hook.
  if (nibTrackingObject_) freeUIResources();
  if (imageLoadedByName_) setImage(nullptr);
}
