// One tab of a tab view: a title, an identifier and the content view,
// given directly or made on first request by a callback, from a nib (the
// item is the nib's owner and its nibView outlet; the nib's texts are
// localised from the strings table named like the nib) or by a view
// controller. The view is observable (key "view"): setting it announces
// the change. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

// The observable key of an item's view.
inline constexpr char kQNTabViewItemViewKey[] = "view";

class QN_KIT_EXPORT QNTabViewItem : public platform::Object {
 public:
  using ViewBlock = std::function<std::shared_ptr<platform::View>(QNTabViewItem& item)>;

  QNTabViewItem() = default;
  ~QNTabViewItem() override;

  // With the controller's title and the title as identifier, and the
  // controller.
  static std::shared_ptr<QNTabViewItem> itemWithViewController(
      const std::shared_ptr<platform::ViewController>& controller);
  static std::shared_ptr<QNTabViewItem> itemWithTitle(std::string title, std::string identifier,
                                                      std::shared_ptr<platform::View> view);
  static std::shared_ptr<QNTabViewItem> itemWithTitle(std::string title, std::string identifier,
                                                      ViewBlock viewBlock);
  // A null bundle means the main bundle.
  static std::shared_ptr<QNTabViewItem> itemWithTitle(std::string title, std::string identifier,
                                                      std::string nibName,
                                                      std::shared_ptr<platform::Bundle> nibBundle);

  // The view, made on first request; null when nothing supplies one.
  std::shared_ptr<platform::View> view();
  void setView(std::shared_ptr<platform::View> view);
  bool hasView() const { return view_ != nullptr; }
  // The nib's outlet: also becomes the view.
  void setNibView(const std::shared_ptr<platform::View>& view);
  std::shared_ptr<platform::View> nibView() const { return nibView_.lock(); }
  // The nib's strings table entry for the key, or the key itself.
  std::string localize(const std::string& key) const;
  // For subclasses: runs after the nib was loaded and localised.
  virtual void setupViewsAfterLocalization() {}

  std::string title() const { return title_.get(); }
  void setTitle(std::string title) { title_.set(std::move(title)); }
  std::string identifier() const { return identifier_.get(); }
  void setIdentifier(std::string identifier) { identifier_.set(std::move(identifier)); }
  const ViewBlock& viewBlock() const { return viewBlock_; }
  void setViewBlock(ViewBlock block) { viewBlock_ = std::move(block); }
  std::optional<std::string> nibName() const { return nibName_.get(); }
  void setNibName(std::optional<std::string> name) { nibName_.set(std::move(name)); }
  std::shared_ptr<platform::Bundle> nibBundle() const { return nibBundle_.get(); }
  void setNibBundle(std::shared_ptr<platform::Bundle> bundle) { nibBundle_.set(std::move(bundle)); }
  std::shared_ptr<platform::ViewController> viewController() const { return viewController_.get(); }
  void setViewController(std::shared_ptr<platform::ViewController> controller) {
    viewController_.set(std::move(controller));
  }
  bool isSelectedItem() const { return selected_; }
  void setIsSelectedItem(bool selected) { selected_ = selected; }

 private:
  std::shared_ptr<platform::Bundle> effectiveNibBundle() const;

  bool selected_ = false;
  QNAtomicProperty<std::string> title_;
  QNAtomicProperty<std::string> identifier_;
  std::shared_ptr<platform::View> view_;
  ViewBlock viewBlock_;
  QNAtomicProperty<std::optional<std::string>> nibName_;
  QNAtomicProperty<std::shared_ptr<platform::Bundle>> nibBundle_;
  std::weak_ptr<platform::View> nibView_;
  std::shared_ptr<platform::Object> nibTrackingObject_;
  QNAtomicProperty<std::shared_ptr<platform::ViewController>> viewController_;
};
