// How a navigation bar and a navigation controller present one view
// controller: the bar's title, image, right and adjacent views and hiding
// flags (read when the item is shown on a push or pop, not afterwards), the
// transition codes of queued pushes and pops (0: the controller's default),
// and the callbacks asked first when the window wants to close or a key
// command arrives while the controller is on top. Object fields and
// callbacks are read and written atomically; flags and codes plainly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

class QNNavigationViewController;

class QN_KIT_EXPORT QNNavigationItem : public platform::Object {
 public:
  // An answer decides; none leaves the question to the next callback.
  using WindowShouldCloseHandler = std::function<std::optional<bool>(
      QNNavigationViewController& controller, platform::Window& window)>;
  // True when the command was handled.
  using KeyCommandHandler =
      std::function<bool(QNNavigationViewController& controller, std::string_view command,
                         const std::shared_ptr<platform::Object>& sender)>;

  bool hideBackButton() const { return hideBackButton_; }
  void setHideBackButton(bool hide) { hideBackButton_ = hide; }
  bool hideNavigationBar() const { return hideNavigationBar_; }
  void setHideNavigationBar(bool hide) { hideNavigationBar_ = hide; }
  bool skipContentInsetTransitionAnimations() const { return skipInsetAnimations_; }
  void setSkipContentInsetTransitionAnimations(bool skip) { skipInsetAnimations_ = skip; }

  std::string title() const { return title_.get(); }
  void setTitle(std::string title) { title_.set(std::move(title)); }
  std::shared_ptr<platform::Image> image() const { return image_.get(); }
  void setImage(std::shared_ptr<platform::Image> image) { image_.set(std::move(image)); }
  std::shared_ptr<platform::View> rightView() const { return rightView_.get(); }
  void setRightView(std::shared_ptr<platform::View> view) { rightView_.set(std::move(view)); }
  std::shared_ptr<platform::View> adjacentView() const { return adjacentView_.get(); }
  void setAdjacentView(std::shared_ptr<platform::View> view) { adjacentView_.set(std::move(view)); }

  std::uint64_t pushAnimation() const { return pushAnimation_; }
  void setPushAnimation(std::uint64_t code) { pushAnimation_ = code; }
  std::uint64_t popAnimation() const { return popAnimation_; }
  void setPopAnimation(std::uint64_t code) { popAnimation_ = code; }

  WindowShouldCloseHandler windowShouldCloseHandler() const { return windowShouldClose_.get(); }
  void setWindowShouldCloseHandler(WindowShouldCloseHandler handler) {
    windowShouldClose_.set(std::move(handler));
  }
  KeyCommandHandler keyCommandHandler() const { return keyCommand_.get(); }
  void setKeyCommandHandler(KeyCommandHandler handler) { keyCommand_.set(std::move(handler)); }

 private:
  bool hideBackButton_ = false;
  bool hideNavigationBar_ = false;
  bool skipInsetAnimations_ = false;
  QNAtomicProperty<std::string> title_;
  QNAtomicProperty<std::shared_ptr<platform::Image>> image_;
  QNAtomicProperty<std::shared_ptr<platform::View>> rightView_;
  QNAtomicProperty<std::shared_ptr<platform::View>> adjacentView_;
  std::uint64_t pushAnimation_ = 0;
  std::uint64_t popAnimation_ = 0;
  QNAtomicProperty<WindowShouldCloseHandler> windowShouldClose_;
  QNAtomicProperty<KeyCommandHandler> keyCommand_;
};
