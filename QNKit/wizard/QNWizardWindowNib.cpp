/*
 * Lays out the wizard's window from a Layout and hands its views to the owning QNWizard. The
 * builder captures the layout and runs when the nib is loaded: it creates the window, fills an
 * outlets structure, nests the rows and panels in the background view and finally connects the
 * outlets. The panel geometry is shared with contentContainerSize, so the size reported for step
 * views is the size the container really gets.
 */
#include "QNKit/wizard/QNWizardWindowNib.h"

#include <memory>
#include <utility>
#include <vector>

#include "QNKit/wizard/QNWizard.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Window.h"

using platform::Rect;

namespace QNWizardWindowNib {
namespace {

// All measures are in points, with y counted from the bottom edge: the bottom row sits at 0 and
// the panels start at 52.
constexpr double kMargin = 20;
constexpr double kGap = 10;
constexpr double kTopRowHeight = 56;
constexpr double kBottomRowHeight = 52;
constexpr double kButtonWidth = 96;
constexpr double kButtonHeight = 32;

// Makes the field a plain label. Drawing no background matters because the two title fields share
// one frame, and an opaque one on top would hide the other.
std::shared_ptr<platform::TextField> makeTitleField(const Rect& frame) {
  auto field = std::make_shared<platform::TextField>(frame);
  field->setEditable(false);
  field->setSelectable(false);
  field->setBezeled(false);
  field->setBordered(false);
  field->setDrawsBackground(false);
  field->setFont(platform::Font::boldSystemFontOfSize(20));
  return field;
}

std::shared_ptr<platform::Button> makeButton(const Rect& frame, std::string title,
                                             const std::shared_ptr<QNWizard>& owner,
                                             std::string action, std::string keyEquivalent) {
  auto button = std::make_shared<platform::Button>(frame, std::move(title));
  button->setBezelStyle(platform::BezelStyle::Rounded);
  // The button finds its handler by target and action name, so the names passed in must match what
  // QNWizard answers to.
  button->setTarget(owner);
  button->setAction(std::move(action));
  button->setKeyEquivalent(std::move(keyEquivalent));
  return button;
}

std::shared_ptr<QNWizardBackgroundView> makePanel(const Rect& frame) {
  auto panel = std::make_shared<QNWizardBackgroundView>(frame);
  panel->setWantsLayer(true);
  return panel;
}

Rect contentPanelFrame(const Layout& layout) {
  // The gap counts only when there is a side panel. With the default layout x is 20 + 180 + 10 =
  // 210 and the panel is 490 by 372; with a side width of 0, x is 20 and the width 680.
  const double x = kMargin + layout.sideWidth + (layout.sideWidth > 0 ? kGap : 0);
  return {{x, kBottomRowHeight},
          {layout.contentSize.width - kMargin - x,
           layout.contentSize.height - kTopRowHeight - kBottomRowHeight}};
}

}  // namespace

platform::Size contentContainerSize(const Layout& layout) {
  // The container is inset by one point on each edge, so the default 490 by 372 panel leaves 488
  // by 370. The builder's origin of {1, 1} for the container relies on the same inset.
  const Rect panel = contentPanelFrame(layout);
  return {panel.size.width - 2, panel.size.height - 2};
}

platform::NibRegistry::Builder builder(Layout layout) {
  // The layout is captured by value, so the builder can outlive the caller's argument, and each
  // load makes a new window.
  return [layout](const platform::NibRegistry::LoadContext& context)
             -> std::optional<std::vector<std::shared_ptr<platform::Object>>> {
    auto owner = std::dynamic_pointer_cast<QNWizard>(context.owner);
    if (!owner) return std::nullopt;
    const double width = layout.contentSize.width;
    const double height = layout.contentSize.height;
    auto window = platform::Window::makeWithContentRect(
        {{0, 0}, layout.contentSize},
        platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable);

    QNWizardOutlets outlets;
    outlets.wizardWindow = window;
    outlets.backgroundView =
        std::make_shared<QNWizardBackgroundView>(Rect{{0, 0}, {width, height}});
    window->setContentView(outlets.backgroundView);

    const double panelsY = kBottomRowHeight;
    const double panelsHeight = height - kTopRowHeight - kBottomRowHeight;
    outlets.topRow =
        std::make_shared<platform::View>(Rect{{0, height - kTopRowHeight}, {width, kTopRowHeight}});
    const Rect titleFrame{{kMargin, 12}, {width - 2 * kMargin, 30}};
    outlets.titleView1 = makeTitleField(titleFrame);
    outlets.titleView2 = makeTitleField(titleFrame);
    outlets.topRow->addSubview(outlets.titleView1);
    outlets.topRow->addSubview(outlets.titleView2);

    outlets.sideView = makePanel({{kMargin, panelsY}, {layout.sideWidth, panelsHeight}});
    outlets.contentView = makePanel(contentPanelFrame(layout));
    outlets.contentContainerView =
        std::make_shared<platform::View>(Rect{{1, 1}, contentContainerSize(layout)});
    outlets.contentView->addSubview(outlets.contentContainerView);

    outlets.bottomRow = std::make_shared<platform::View>(Rect{{0, 0}, {width, kBottomRowHeight}});
    const double buttonY = (kBottomRowHeight - kButtonHeight) / 2;
    outlets.cancelButton = makeButton({{kMargin, buttonY}, {kButtonWidth, kButtonHeight}}, "Cancel",
                                      owner, "cancelPressed", "\x1b");
    outlets.nextButton =
        makeButton({{width - kMargin - kButtonWidth, buttonY}, {kButtonWidth, kButtonHeight}},
                   "Next", owner, "nextPressed", "\r");
    // Previous is placed back from the right edge by the margin, two buttons and a gap. At a width
    // of 720 it starts at 498 and ends at 594, ten points before Next at 604.
    outlets.previousButton = makeButton(
        {{width - kMargin - 2 * kButtonWidth - kGap, buttonY}, {kButtonWidth, kButtonHeight}},
        "Previous", owner, "previousPressed", "");
    for (const auto& button : {outlets.cancelButton, outlets.previousButton, outlets.nextButton}) {
      outlets.bottomRow->addSubview(button);
    }

    // The side panel is added even when its width is 0, so the owner gets a view for that outlet
    // in either layout.
    for (const auto& view : std::vector<std::shared_ptr<platform::View>>{
             outlets.topRow, outlets.sideView, outlets.contentView, outlets.bottomRow}) {
      outlets.backgroundView->addSubview(view);
    }
    // This comes last because the outlets are moved away here; the owner receives them with the
    // view tree complete. The local window pointer is a separate reference and stays valid for the
    // return.
    owner->connectOutlets(std::move(outlets));
    return std::vector<std::shared_ptr<platform::Object>>{window};
  };
}

void registerNib(const platform::Bundle& bundle, std::string name, Layout layout) {
  // Registers without asking whether the name is taken, unlike registerDefaultNib, which leaves an
  // existing nib alone.
  platform::NibRegistry::registerNib(bundle, std::move(name), builder(layout));
}

void registerDefaultNib(const platform::Bundle& bundle) {
  if (!platform::NibRegistry::hasNib(bundle, "QNWizard")) registerNib(bundle, "QNWizard", {});
}

}  // namespace QNWizardWindowNib
