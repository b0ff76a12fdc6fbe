// One page of a preferences window run by QNPrefs (QNPrefs.h). The pane
// gets its view from a nib (loaded on the first switch to it, released when
// the window closes) or has it set directly, localises strings from its
// string table, loads its image on demand, makes the toolbar, selector and
// sidebar items that stand for it (each made once by QNPrefs and kept), and
// takes the hooks with which the window tells it that it is shown, hidden,
// saved or released.
//
// The window controller calls the show, hide, add, remove, save and free
// hooks. The four window hooks (prefsWindowDidOpen ... prefsWindowDidClose)
// are for the code that owns the window; QNPrefs does not call them.
// Subclasses call the base version of the hooks they override.
//
// A pane nib's builder connects the view through the owner, the pane
// (setView). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNSelectorItem.h"
#include "QNKit/sidebar/QNSideBarItem.h"
#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/View.h"

class QNPrefs;

// Where a pane's sidebar item is listed.
inline constexpr std::uint64_t kQNPrefsPaneSideBarPositionUpper = 0;
inline constexpr std::uint64_t kQNPrefsPaneSideBarPositionLower = 1;

class QN_KIT_EXPORT QNPrefsPane : public platform::Object {
 public:
  using BundlePtr = std::shared_ptr<platform::Bundle>;

  QNPrefsPane() = default;
  ~QNPrefsPane() override;

  // A pane with these settings (nulls fall back as the accessors say).
  static std::shared_ptr<QNPrefsPane> paneWithNibName(
      std::optional<std::string> nibName, BundlePtr nibBundle, std::optional<std::string> tableName,
      BundlePtr tableBundle, std::optional<std::string> imageName, BundlePtr imageBundle,
      std::string identifier, std::string name);
  // Stores the settings (subclasses call it on their new instance).
  void initWithNibName(std::optional<std::string> nibName, BundlePtr nibBundle,
                       std::optional<std::string> tableName, BundlePtr tableBundle,
                       std::optional<std::string> imageName, BundlePtr imageBundle,
                       std::string identifier, std::string name);
  // The same with the main bundle for the nib, the table and the image.
  void initWithMainBundleNibName(std::optional<std::string> nibName,
                                 std::optional<std::string> tableName,
                                 std::optional<std::string> imageName, std::string identifier,
                                 std::string name);

  // Loads the nib (when there is no view yet and a nib is named) with the
  // pane as owner, localised from the pane's table when it has one, keeping
  // the nib's top-level objects.
  virtual void loadPaneView();
  // After loadPaneView produced a view: a view laid out by its autoresizing
  // mask keeps its nib size (minimum, current and maximum size become its
  // bounds size); a constraint-based view leaves the sizes as they are.
  virtual void paneViewDidLoad();
  // The string's translation from the pane's table (the string itself
  // without a table).
  std::string localize(const std::string& string) const;
  // The image named imageName from imageBundle, as a template, unless an
  // image is set already.
  void loadImage();

  // New items standing for the pane, owned by the caller; each loads the
  // image first. The toolbar item targets the pane's prefs with "paneSelected".
  std::shared_ptr<platform::ToolbarItem> newToolbarItem();
  std::shared_ptr<QNSelectorItem> newSelectorItem();
  // A selectable group item (type 1, style 0) titled with the name.
  std::shared_ptr<QNSideBarItem> newSideBarItem();

  // Forgets the first responder, releases the view and the nib's objects.
  virtual void freeUIResources();

  // --- Hooks of the window controller (empty here) ---
  virtual void willShowPaneInPrefs(QNPrefs& /*prefs*/) {}
  virtual void didShowPaneInPrefs(QNPrefs& /*prefs*/) {}
  virtual void willHidePaneInPrefs(QNPrefs& /*prefs*/) {}
  virtual void didHidePaneInPrefs(QNPrefs& /*prefs*/) {}
  virtual void willAddViewToPrefs(QNPrefs& /*prefs*/) {}
  virtual void didAddViewToPrefs(QNPrefs& /*prefs*/) {}
  virtual void willRemoveViewFromPrefs(QNPrefs& /*prefs*/) {}
  virtual void didRemoveViewFromPrefs(QNPrefs& /*prefs*/) {}
  virtual void saveChanges() {}

  // --- Hooks for the window's owner ---
  virtual void prefsWindowDidOpen(QNPrefs& /*prefs*/) {}
  virtual bool prefsWindowShouldClose(QNPrefs& /*prefs*/) { return true; }
  virtual void prefsWindowWillClose(QNPrefs& /*prefs*/) {}
  // Releases the UI resources while a nib's objects are held, and drops an
  // image loaded by name, so both load again when needed.
  virtual void prefsWindowDidClose(QNPrefs& prefs);

  // --- Properties ---
  // Not retained; set by QNPrefs::setPanes.
  std::shared_ptr<QNPrefs> prefs() const { return prefs_.lock(); }
  void setPrefs(const std::shared_ptr<QNPrefs>& prefs) { prefs_ = prefs; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::shared_ptr<platform::Image>& image() const { return image_; }
  // An image set here is the pane's own: it stays after the window closes.
  void setImage(std::shared_ptr<platform::Image> image);
  // Empty: none.
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::shared_ptr<platform::View>& view() const { return view_; }
  void setView(std::shared_ptr<platform::View> view) { view_ = std::move(view); }
  // Not retained.
  std::shared_ptr<platform::View> firstResponderView() const { return firstResponderView_.lock(); }
  void setFirstResponderView(const std::shared_ptr<platform::View>& view) {
    firstResponderView_ = view;
  }
  platform::Size minimumSize() const { return minimumSize_; }
  void setMinimumSize(platform::Size size) { minimumSize_ = size; }
  platform::Size maximumSize() const { return maximumSize_; }
  void setMaximumSize(platform::Size size) { maximumSize_ = size; }
  platform::Size currentSize() const { return currentSize_; }
  void setCurrentSize(platform::Size size) { currentSize_ = size; }
  const std::optional<std::string>& nibName() const { return nibName_; }
  void setNibName(std::optional<std::string> name) { nibName_ = std::move(name); }
  // Null: the main bundle.
  const BundlePtr& nibBundle() const { return nibBundle_; }
  void setNibBundle(BundlePtr bundle) { nibBundle_ = std::move(bundle); }
  bool nibIsConstraintsBased() const { return nibIsConstraintsBased_; }
  void setNibIsConstraintsBased(bool based) { nibIsConstraintsBased_ = based; }
  // None: no localisation.
  const std::optional<std::string>& localizationTableName() const { return localizationTableName_; }
  void setLocalizationTableName(std::optional<std::string> name) {
    localizationTableName_ = std::move(name);
  }
  // Null: the nib bundle, then the main bundle.
  const BundlePtr& localizationBundle() const { return localizationBundle_; }
  void setLocalizationBundle(BundlePtr bundle) { localizationBundle_ = std::move(bundle); }
  const std::optional<std::string>& imageName() const { return imageName_; }
  void setImageName(std::optional<std::string> name) { imageName_ = std::move(name); }
  // Null: the main bundle.
  const BundlePtr& imageBundle() const { return imageBundle_; }
  void setImageBundle(BundlePtr bundle) { imageBundle_ = std::move(bundle); }
  const std::shared_ptr<platform::ToolbarItem>& toolbarItem() const { return toolbarItem_; }
  void setToolbarItem(std::shared_ptr<platform::ToolbarItem> item) {
    toolbarItem_ = std::move(item);
  }
  const std::shared_ptr<QNSelectorItem>& selectorItem() const { return selectorItem_; }
  void setSelectorItem(std::shared_ptr<QNSelectorItem> item) { selectorItem_ = std::move(item); }
  const std::shared_ptr<QNSideBarItem>& sideBarItem() const { return sideBarItem_; }
  void setSideBarItem(std::shared_ptr<QNSideBarItem> item) { sideBarItem_ = std::move(item); }
  // kQNPrefsPaneSideBarPositionUpper or ...Lower; other values: not listed.
  std::uint64_t sideBarPosition() const { return sideBarPosition_; }
  void setSideBarPosition(std::uint64_t position) { sideBarPosition_ = position; }

  std::string className() const override { return "QNPrefsPane"; }

  // Test-only.

  bool holdsNibObjectsForTesting() const { return nibTrackingObject_ != nullptr; }

 private:
  BundlePtr nibBundleOrMain() const;

  std::weak_ptr<QNPrefs> prefs_;
  std::string identifier_;
  std::shared_ptr<platform::Image> image_;
  bool imageLoadedByName_ = false;
  std::string name_;
  std::shared_ptr<platform::View> view_;
  std::weak_ptr<platform::View> firstResponderView_;
  platform::Size minimumSize_;
  platform::Size maximumSize_;
  platform::Size currentSize_;
  std::optional<std::string> nibName_;
  BundlePtr nibBundle_;
  bool nibIsConstraintsBased_ = false;
  std::optional<std::string> localizationTableName_;
  BundlePtr localizationBundle_;
  std::optional<std::string> imageName_;
  BundlePtr imageBundle_;
  std::shared_ptr<platform::Object> nibTrackingObject_;
  std::shared_ptr<platform::ToolbarItem> toolbarItem_;
  std::shared_ptr<QNSelectorItem> selectorItem_;
  std::shared_ptr<QNSideBarItem> sideBarItem_;
  std::uint64_t sideBarPosition_ = kQNPrefsPaneSideBarPositionUpper;
};
