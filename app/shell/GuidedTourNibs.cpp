/*
 * Builds the tour's window and pages in code and registers them under nib names, so that they load
 * as nib files would. `registerNibs` ties one name to the wizard window's layout and the other to
 * `buildSteps`, which runs when that nib is loaded with a tour task as its owner. It makes each
 * page from full-size layers and a caption, hands the views to the task through its outlets, and
 * returns the pages as the nib's top-level objects. The window and the pages take their size from
 * the same layout, so they fit each other.
 */
#include "app/shell/GuidedTourNibs.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/wizard/QNWizardWindowNib.h"
#include "app/shell/GuidedTourWizardTask.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/storage/NibRegistry.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

using platform::Rect;

namespace GuidedTourNibs {
namespace {

const QNWizardWindowNib::Layout kWindowLayout{{720, 500}, 0};
constexpr double kCaptionHeight = 28;

// The origin is zero because layers and captions are placed in the page's own coordinates.
Rect pageBounds() { return {{0, 0}, pageSize()}; }

std::shared_ptr<platform::ImageView> makeImageView(const Rect& frame,
                                                   platform::ImageScaling scaling) {
  auto view = platform::ImageView::make(frame);
  view->setImageScaling(scaling);
  return view;
}

// A page-filling picture (the user's desktop or an illustration).
std::shared_ptr<platform::ImageView> makeFillingImageView() {
  return makeImageView(pageBounds(), platform::ImageScaling::AxesIndependently);
}

// The page's caption along its bottom edge, white on a dark band so that it
// reads on any picture, in the middle of the band (a text field draws its
// text at its top).
void addCaption(platform::View& page, std::string text) {
  const Rect bounds = pageBounds();
  // 28 + 12 gives a band 40 high; the link buttons on the last page are placed to clear it.
  const double bandHeight = kCaptionHeight + 12;
  auto band = std::make_shared<platform::TextField>(Rect{{0, 0}, {bounds.size.width, bandHeight}});
  band->setEditable(false);
  band->setSelectable(false);
  band->setBezeled(false);
  band->setBordered(false);
  band->setDrawsBackground(true);
  band->setBackgroundColor(platform::Color::deviceRGB(0.08, 0.1, 0.16, 0.72));
  page.addSubview(band);
  // The two leading spaces keep the text off the page's left edge, as the label spans the full
  // width.
  auto caption = platform::TextField::labelWithString("  " + text);
  caption->setFont(platform::Font::boldSystemFontOfSize(16));
  caption->setTextColor(platform::Color::whiteColor());
  // Measured after the font is set, since the height depends on it.
  const double height = caption->textFieldCell()->cellSize().height;
  // Rounded down to a whole coordinate: a text 19 high in the band of 40 gives 10.5 and sits at
  // 10.
  caption->setFrame({{0, std::floor((bandHeight - height) / 2)}, {bounds.size.width, height}});
  page.addSubview(caption);
}

// `layers` runs from back to front, as a view added later is drawn over the earlier ones. The
// caption goes on last, above them all, and an empty one adds no band.
std::shared_ptr<platform::View> makePage(const std::vector<std::shared_ptr<platform::View>>& layers,
                                         std::string caption) {
  auto page = std::make_shared<platform::View>(pageBounds());
  for (const auto& layer : layers) page->addSubview(layer);
  if (!caption.empty()) addCaption(*page, std::move(caption));
  return page;
}

std::optional<std::vector<std::shared_ptr<platform::Object>>> buildSteps(
    const platform::NibRegistry::LoadContext& context) {
  // Any other owner fails the load before a view is made, as the outlets and button targets below
  // need the task.
  auto owner = std::dynamic_pointer_cast<GuidedTourWizardTask>(context.owner);
  if (!owner) return std::nullopt;
  GuidedTourOutlets o;
  const platform::Size size = pageSize();

  o.welcomeStepBackgroundView = makeFillingImageView();
  o.welcomeStepLogoView =
      makeImageView({{23, 27}, {256, 256}}, platform::ImageScaling::ProportionallyUpOrDown);
  o.welcomeStepView = makePage({o.welcomeStepBackgroundView, o.welcomeStepLogoView}, "");

  o.gesturePuckStepUserBackgroundView = makeFillingImageView();
  // Half of the puck's 120 is taken off each coordinate, so its centre lies at 62% of the width
  // and half the height. On a page 700 wide its left edge would be at 434 - 60 = 374.
  o.gesturePuckStepPuckView =
      TarnwellPuckView::make({{size.width * 0.62 - 60, size.height / 2 - 60}, {120, 120}});
  o.gesturePuckStepOverlayView = makeFillingImageView();
  // The puck comes last in the list so that the overlay, which fills the page, does not cover it.
  o.gesturePuckStepView = makePage({o.gesturePuckStepUserBackgroundView,
                                    o.gesturePuckStepOverlayView, o.gesturePuckStepPuckView},
                                   "Press the puck button to open the Gesture Puck");

  o.moveLeftRightStepUserBackgroundView = makeFillingImageView();
  o.moveLeftRightStepOverlayView = makeFillingImageView();
  o.moveLeftRightStepView =
      makePage({o.moveLeftRightStepUserBackgroundView, o.moveLeftRightStepOverlayView},
               "Push the pointer against the left or right edge");

  // Here the image view is the page itself, so the caption is added to it directly instead of
  // through `makePage`.
  o.rightClickStepView = makeFillingImageView();
  addCaption(*o.rightClickStepView, "Right-click a Space to act on it");

  o.topBottomDeadZonesStepUserBackgroundView = makeFillingImageView();
  o.topBottomDeadZonesStepOverlayView = makeFillingImageView();
  o.topBottomDeadZonesStepZonesOverlayView = makeFillingImageView();
  o.topBottomDeadZonesStepView =
      makePage({o.topBottomDeadZonesStepUserBackgroundView, o.topBottomDeadZonesStepOverlayView,
                o.topBottomDeadZonesStepZonesOverlayView},
               "The top and bottom corners stay quiet");

  o.mouseWheelStepImageView = makeFillingImageView();
  o.mouseWheelStepView =
      makePage({o.mouseWheelStepImageView}, "Tilt the wheel sideways to change Spaces");

  o.tarnwellMenuStepUserBackgroundView = makeFillingImageView();
  o.tarnwellMenuStepOverlayView = makeFillingImageView();
  o.tarnwellMenuStepView =
      makePage({o.tarnwellMenuStepUserBackgroundView, o.tarnwellMenuStepOverlayView},
               "Settings and this tour live in the menu bar");

  o.thanksStepImageView = makeFillingImageView();
  o.thanksStepView = makePage({o.thanksStepImageView}, "Thank you for using Tarnwell");
  struct Link {
    const char* title;
    const char* action;
  } links[] = {{"Follow us", "followTwitter"},
               {"Like us", "followFacebook"},
               {"Read our blog", "subscribeBlog"}};
  // The buttons start at 16, 166 and 316: each is 140 wide and the step is 150, leaving gaps of
  // 10. Their bottom edge at 28 + 24 = 52 is 12 above the caption band.
  double x = 16;
  for (const auto& link : links) {
    auto button =
        std::make_shared<platform::Button>(Rect{{x, kCaptionHeight + 24}, {140, 30}}, link.title);
    // The action is sent by name to the task, so the names in `links` must match actions it
    // answers to.
    button->setTarget(owner);
    button->setAction(link.action);
    o.thanksStepView->addSubview(button);
    x += 150;
  }

  // Collected before the outlets are moved into the task on the next statement, after which `o`
  // must not be read.
  std::vector<std::shared_ptr<platform::Object>> topLevel = {o.welcomeStepView,
                                                             o.gesturePuckStepView,
                                                             o.moveLeftRightStepView,
                                                             o.rightClickStepView,
                                                             o.topBottomDeadZonesStepView,
                                                             o.mouseWheelStepView,
                                                             o.tarnwellMenuStepView,
                                                             o.thanksStepView};
  owner->connectOutlets(std::move(o));
  return topLevel;
}

}  // namespace

platform::Size pageSize() { return QNWizardWindowNib::contentContainerSize(kWindowLayout); }

void registerNibs(const platform::Bundle& bundle) {
  // Each name is checked by itself, because this runs every time a tour is opened and a nib
  // already registered for the bundle is to stay.
  if (!platform::NibRegistry::hasNib(bundle, "GuidedTourWizard")) {
    QNWizardWindowNib::registerNib(bundle, "GuidedTourWizard", kWindowLayout);
  }
  if (!platform::NibRegistry::hasNib(bundle, "GuidedTourWizardTask")) {
    platform::NibRegistry::registerNib(bundle, "GuidedTourWizardTask", buildSteps);
  }
}

}  // namespace GuidedTourNibs
