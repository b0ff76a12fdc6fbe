// A small guide for a person to look at: one task whose steps show the
// factory's arrangements (a picture above the texts, a picture at the right,
// the centred block), hosted by the standard guide view controller in a
// window of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideTaskDefinition.h"
#include "QNKit/guide/QNGuideTaskStepViewControllerFactory.h"
#include "QNKit/guide/QNGuideViewController.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Window.h"

// A round blue badge with a white bar, as a step picture.
inline std::shared_ptr<platform::Image> guideSampleImage(double side) {
  auto image = platform::Image::imageWithBitmap(
      platform::BitmapImageRep::make(static_cast<int>(side), static_cast<int>(side)));
  image->lockFocus();
  platform::Color::deviceRGB(0.2, 0.5, 0.9)->set();
  platform::BezierPath::oval({{0, 0}, {side, side}})->fill();
  platform::Color::whiteColor()->set();
  platform::BezierPath::fillRect({{side * 0.25, side * 0.44}, {side * 0.5, side * 0.12}});
  image->unlockFocus();
  return image;
}

struct GuideSample {
  std::shared_ptr<QNGuide> guide;
  std::shared_ptr<QNGuideViewController> controller;
  std::shared_ptr<platform::Window> window;
};

// The guide shown in a 560 × 380 window, on its first step.
inline GuideSample makeGuideSample() {
  auto definition = QNGuideTaskDefinition::guideTaskDefinitionWithCategoryID(
      "spaces", "spaces.tour", nullptr, "Spaces", "Moving between Spaces", "Getting around");
  auto first = QNGuideTaskStep::guideStepOfType(
      kQNGuideTaskStepTypeImageTop, true, "Move between Spaces",
      "Tilt the wheel sideways to go to the previous or next Space.", guideSampleImage(64));
  auto second = QNGuideTaskStep::guideStepOfType(
      kQNGuideTaskStepTypeImageRight, true, "The Navigator",
      "Push the pointer against a screen edge to bring it up.", guideSampleImage(96));
  auto third =
      QNGuideTaskStep::guideStepOfType(kQNGuideTaskStepTypeCentered, true, "All set",
                                       "You can open this guide again at any time.", nullptr);
  GuideSample sample;
  sample.guide = QNGuide::guideWithTasks(
      {QNGuideTask::guideTaskWithDefinition(definition, {first, second, third})});
  sample.controller = QNGuideViewController::guideViewControllerWithGuide(sample.guide);
  sample.window = platform::Window::make(platform::makeRect(0, 0, 560, 380));
  sample.window->setContentView(sample.controller->view());
  sample.window->layoutIfNeeded();
  return sample;
}
