// A small guide for a person to look at: one task whose steps show the
// factory's arrangements (a picture above the texts, a picture at the right,
// the centred block), hosted by the standard guide view controller in a
// window of its own; and a guide that opens on a task selector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideTaskDefinition.h"
#include "QNKit/guide/QNGuideTaskSelectorStep.h"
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

// A guide on a task selector: tasks in three categories under a title, a
// description, a search field and two filter tags, with one tile selected.
// Proceed pushes a step for the chosen task.
inline GuideSample makeGuideSelectorSample() {
  struct Entry {
    const char* title;
    const char* category;
    bool picture;
  };
  static const Entry kEntries[] = {
      {"Switch Spaces with the wheel", "Spaces", true},
      {"Screen edges", "Spaces", false},
      {"Name your Spaces", "Spaces", true},
      {"Gesture Puck", "Gestures", true},
      {"Swipe between applications on every display", "Gestures", false},
      {"Check for updates", "The application", true},
  };
  std::vector<std::shared_ptr<platform::Object>> objects;
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    objects.push_back(std::make_shared<platform::Object>());
  }
  auto items = QNGuideTaskSelectorItem::wrapItems(
      objects,
      [objects](QNGuideTaskSelectorItem& item, const std::shared_ptr<platform::Object>& object,
                QNGuideTaskSelectorItemField field) {
        const auto index = static_cast<std::size_t>(
            std::find(objects.begin(), objects.end(), object) - objects.begin());
        const Entry& entry = kEntries[index];
        if (field == QNGuideTaskSelectorItemFieldTitle) item.setTitle(entry.title);
        if (field == QNGuideTaskSelectorItemFieldCategoryName) item.setCategoryName(entry.category);
        if (field == QNGuideTaskSelectorItemFieldImage && entry.picture) {
          item.setImage(guideSampleImage(64));
        }
      });
  GuideSample sample;
  auto chosen = QNGuideTaskStep::guideStepOfType(kQNGuideTaskStepTypeCentered, true, "Your task",
                                                 "It starts here.", nullptr);
  std::weak_ptr<QNGuideTaskStep> weakChosen = chosen;
  auto selector = QNGuideTaskSelectorStep::selectorStepWithSelectorTitle(
      "What would you like to set up?", "Pick a task; the guide walks you through it.",
      [weakChosen](QNGuideTaskSelectorStep& step, QNGuideTaskSelectorItemSourceEvent event) {
        auto guide = step.guide();
        auto next = weakChosen.lock();
        if (event == QNGuideTaskSelectorItemSourceEventProceed && guide && next) {
          guide->pushStep(next, true, nullptr);
        }
      },
      [items](QNGuideTaskSelectorStep&) -> std::optional<QNGuideTaskSelectorItem::Items> {
        return items;
      },
      true, true,
      {QNTagBarItem::itemWithIdentifier("all", "All"),
       QNTagBarItem::itemWithIdentifier("new", "New")});
  sample.guide = QNGuide::guideWithTasks({QNGuideTask::guideTaskWithDefinition(nullptr, {selector}),
                                          QNGuideTask::guideTaskWithDefinition(nullptr, {chosen})});
  sample.controller = QNGuideViewController::guideViewControllerWithGuide(sample.guide);
  sample.window = platform::Window::make(platform::makeRect(0, 0, 720, 520));
  sample.window->setContentView(sample.controller->view());
  sample.window->layoutIfNeeded();
  return sample;
}
