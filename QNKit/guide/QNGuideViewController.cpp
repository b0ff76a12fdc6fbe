/*
 * Builds the window content around a running guide and ties the two together. The static factory
 * creates the controller and hands it to initWithGuide, which sets how the hosting navigation
 * controller titles, animates and closes it, then registers it as the guide's delegate. loadView
 * later creates the buttons and the inner navigation controller, and as its last act pushes the
 * first step. From then on clicks go straight to the guide, while the guide reaches back through
 * the delegate methods. The objects those methods hand out are null until loadView has run.
 */
#include "QNKit/guide/QNGuideViewController.h"

#include <map>
#include <string_view>

#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "QNKit/guide/QNGuideTaskDefinition.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/graphics/Color.h"
#include "platform/ui/LayoutConstraint.h"

namespace {

constexpr std::string_view kCancelOperation = "cancelOperation";
// How the host shows the guide: sliding up from below, and revealed again.
constexpr std::uint64_t kHostPushTransition = 8;
constexpr std::uint64_t kHostPopTransition = 9;

// Escape is answered here so that it pops nothing.
bool swallowCancel(QNNavigationViewController&, std::string_view command,
                   const std::shared_ptr<platform::Object>&) {
  // True marks the command as dealt with; other commands get false and are left to the navigation
  // controller. The same function serves the hosting item and the inner controller.
  return command == kCancelOperation;
}

// The names in the formats must match the map's keys. Callers add the views to their parent first,
// because constraints between views need a common ancestor when they are activated.
void activateFormats(std::initializer_list<const char*> formats,
                     const std::map<std::string, std::shared_ptr<platform::View>>& views) {
  for (const char* format : formats) {
    platform::LayoutConstraint::activateConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  }
}

}  // namespace

std::shared_ptr<QNGuideViewController> QNGuideViewController::guideViewControllerWithGuide(
    const std::shared_ptr<QNGuide>& guide) {
  // Two steps are needed: initWithGuide calls shared_from_this, which throws until a shared_ptr
  // owns the object, so a constructor could not do this work.
  auto controller = std::make_shared<QNGuideViewController>();
  controller->initWithGuide(guide);
  return controller;
}

void QNGuideViewController::initWithGuide(const std::shared_ptr<QNGuide>& guide) {
  guide_ = guide;
  auto item = QNNavigationViewControllerItem::navigationControllerItem(*this);
  // Guide, task and definition may each be null; the title is then the empty string.
  auto task = guide ? guide->currentTask() : nullptr;
  auto definition = task ? task->definition() : nullptr;
  item->setTitle(definition ? definition->displayTitle() : std::string());
  item->setPushAnimation(kHostPushTransition);
  item->setPopAnimation(kHostPopTransition);
  item->setHideBackButton(true);
  // The handler outlives this call, so it holds the controller weakly; a strong pointer would keep
  // the controller alive for as long as the handler is stored.
  std::weak_ptr<QNGuideViewController> weak =
      std::static_pointer_cast<QNGuideViewController>(shared_from_this());
  // Closing the window while the guide sits above another controller asks
  // the guide to cancel (which it may refuse) and keeps the window open.
  item->setWindowShouldCloseHandler(
      [weak](QNNavigationViewController& host, platform::Window& window) -> std::optional<bool> {
        auto self = weak.lock();
        // No value means no opinion: a controller that is gone, or that is the root of its host,
        // leaves the decision to the host.
        if (!self || host.rootViewController() == self) return std::nullopt;
        if (self->guide_) self->guide_->cancel(window.shared_from_this());
        return false;
      });
  item->setKeyCommandHandler(swallowCancel);
  if (guide)
    guide->setInterfaceDelegate(
        std::static_pointer_cast<QNGuideViewController>(shared_from_this()));
}

void QNGuideViewController::loadView() {
  auto root = QNViewLayoutTools::newForAutoLayout<platform::View>();
  buttonPanel_ = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  // The guide itself is the target, so a click calls its cancel, back or proceed without passing
  // through this controller.
  const std::shared_ptr<platform::Object> target = guide_;
  cancelButton_ = QNTools::systemButtonWithTitle(
      QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelCancel), target, "cancel", false);
  backButton_ = QNTools::systemButtonWithTitle(
      QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelBack), target, "back", false);
  proceedButton_ = QNTools::systemButtonWithTitle(
      QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelProceed), target, "proceed", false);
  for (const auto& button : {cancelButton_, backButton_, proceedButton_}) {
    buttonPanel_->addSubview(button);
  }
  buttonPanel_->setBackgroundColor(platform::Color::white(0.98, 1));
  buttonPanel_->setBorderWidth({1, 0, 0, 0});
  buttonPanel_->setBorderColor(platform::Color::gridColor());
  // The flexible gap of at least 10 takes up the spare width, which keeps Cancel at the leading
  // edge and Back and Proceed together at the trailing edge.
  activateFormats({"H:|-[_cancelButton]-(>=10)-[_backButton]-[_proceedButton]-|",
                   "V:|-[_cancelButton]-|", "V:|-[_backButton]-|", "V:|-[_proceedButton]-|"},
                  {{"_cancelButton", cancelButton_},
                   {"_backButton", backButton_},
                   {"_proceedButton", proceedButton_}});
  root->addSubview(buttonPanel_);

  guideNavigationViewController_ = QNNavigationViewController::init();
  if (const auto& navigationView = guideNavigationViewController_->view()) {
    guideNavigationViewController_->navigationBar()->setBarHeight(1);
    guideNavigationViewController_->setNavigationBarHidden(true);
    guideNavigationViewController_->setKeyCommandHandler(swallowCancel);
    root->addSubview(navigationView);
    // Both views span the full width. The panel gets its height from its buttons, and the
    // navigation view takes what remains above it.
    activateFormats(
        {"H:|[navigationViewControllerView]|", "H:|[buttonPanelView]|",
         "V:|[navigationViewControllerView][buttonPanelView]|"},
        {{"navigationViewControllerView", navigationView}, {"buttonPanelView", buttonPanel_}});
  }
  addChildViewController(guideNavigationViewController_);
  setView(root);

  // Must stay last: pushing a step can make the guide ask its delegate for the navigation
  // controller and buttons, which are all in place by now. Passing null to stepAfterStep asks for
  // the step that follows none, the first one; without a task or step nothing is pushed.
  auto task = guide_ ? guide_->currentTask() : nullptr;
  if (auto first = task ? task->stepAfterStep(nullptr) : nullptr) {
    guide_->pushStep(first, false, nullptr);
  }
}

// --- Interface delegate -------------------------------------------------------------

void QNGuideViewController::guideDidEndWithReason(QNGuide&, QNGuideEndReason) {
  // The reason is not looked at, so a cancelled guide and a finished one leave the same way.
  // Outside a navigation controller there is nothing to pop.
  if (auto host = QNNavigationViewControllerItem::navigationViewController(*this)) {
    host->popViewControllerAnimated(true);
  }
}

std::shared_ptr<QNNavigationViewController> QNGuideViewController::navigationViewControllerForGuide(
    QNGuide&) {
  return guideNavigationViewController_;
}

bool QNGuideViewController::respondsToGuideOperation(Operation operation) const {
  // Declares guideButton as the one optional operation answered here; an override for another
  // operation needs its case added.
  return operation == Operation::kButton;
}

std::shared_ptr<platform::Button> QNGuideViewController::guideButton(QNGuide&, QNGuideButton kind) {
  switch (kind) {
    case kQNGuideButtonCancel:
      return cancelButton_;
    case kQNGuideButtonBack:
      return backButton_;
    case kQNGuideButtonProceed:
      return proceedButton_;
    default:
      return nullptr;
  }
}
