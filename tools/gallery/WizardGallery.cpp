// The wizard and the guided tour, for a person to look at: a sample wizard
// on its first step, and the tour's welcome (after its animation), Gesture
// Puck (the puck shown over a desktop picture), dead-zone and thanks pages,
// a sample guide on its steps and both task selectors (the wizard's and the
// guide's), each in its window, on one PNG sheet.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/theme/QNTheme.h"
#include "QNKit/wizard/QNWizard.h"
#include "QNKit/wizard/QNWizardTaskSelectorTask.h"
#include "app/engine/Tarnwell.h"
#include "app/shell/GuidedTour.h"
#include "app/shell/GuidedTourWizardTask.h"
#include "platform/core/URL.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/Platform.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Screen.h"
#include "tools/gallery/GalleryRunLoop.h"
#include "tools/gallery/GallerySheet.h"
#include "tools/gallery/GuideSample.h"
#include "tools/gallery/WizardSample.h"

namespace {

using platform::Color;
using platform::GraphicsContext;

constexpr double kCellWidth = 740, kCellHeight = 540, kCaptionHeight = 18;

std::shared_ptr<platform::BitmapImageRep> renderWindow(
    const std::shared_ptr<platform::Window>& window) {
  auto frame = window->frameView();
  return frame ? frame->renderToBitmap(1) : window->contentView()->renderToBitmap(1);
}

// A desktop picture of the simulated screen: a sky over hills.
void installDesktopPicture(const std::filesystem::path& folder) {
  auto context = GraphicsContext::bitmapContext({1440, 900}, 1);
  {
    GraphicsContext::Scope scope(context);
    platform::Gradient::make(Color::deviceRGB(0.36, 0.52, 0.42), Color::deviceRGB(0.55, 0.75, 0.95))
        ->drawInRect({{0, 0}, {1440, 900}}, 90);
    Color::deviceRGB(0.25, 0.42, 0.3)->set();
    context->fillRect({{0, 0}, {1440, 260}});
  }
  const auto path = folder / "gallery-desktop.png";
  if (context->bitmap()->writePNG(path.string())) {
    platform::Workspace::setDesktopImageURLForDisplay(
        platform::Screen::mainScreen()->displayID(), platform::URL::fileURLWithPath(path.string()));
  }
}

// The tour opened and walked to `step`, its animations finished.
std::shared_ptr<platform::BitmapImageRep> tourAt(int step) {
  auto tour = GuidedTour::open(true, nullptr);
  if (!tour) return nullptr;
  auto wizard = tour->wizard();
  galleryRunMainFor(2.0);
  while (wizard->taskSession()->currentStepIdentifier().integerValue() < step) {
    wizard->nextPressed(nullptr);
    galleryRunMainFor(2.0);
  }
  auto picture = renderWindow(wizard->wizardWindow());
  wizard->cancelPressed(nullptr);
  galleryRunMainFor(1.0);
  return picture;
}

// The sample guide after `proceeds` presses of Proceed.
std::shared_ptr<platform::BitmapImageRep> guideAt(int proceeds) {
  auto sample = makeGuideSample();
  galleryRunMainFor(1.0);
  for (int i = 0; i < proceeds; ++i) {
    sample.guide->proceed(nullptr);
    galleryRunMainFor(1.0);
  }
  return renderWindow(sample.window);
}

// The guide task selector with its first tile (one with a picture) selected,
// and `search` typed.
std::shared_ptr<platform::BitmapImageRep> guideSelector(const std::string& search) {
  auto sample = makeGuideSelectorSample();
  galleryRunMainFor(1.0);
  auto step = std::dynamic_pointer_cast<QNGuideTaskSelectorStep>(
      sample.guide->currentTask()->currentStep());
  if (!step) return nullptr;
  auto selector = step->selectorViewController();
  if (!search.empty()) {
    selector->searchField()->setStringValue(search);
    selector->searchFieldChanged(nullptr);
  }
  selector->collectionView()->setSelectionIndexPaths({platform::IndexPath::forItem(0, 0)});
  sample.window->layoutIfNeeded();
  galleryRunMainFor(1.0);
  return renderWindow(sample.window);
}

// The wizard task selector with a few tasks in two groups, the "Spaces"
// group chosen and its second tile selected.
std::shared_ptr<platform::BitmapImageRep> taskSelector() {
  auto selector = QNWizardTaskSelectorTask::init();
  QNWizardTaskSelectorTask::Tasks tasks;
  const char* const entries[][3] = {
      {"Switch with the wheel", "com.quenlark.wheel", "spaces"},
      {"Screen edges", "com.quenlark.edges", "spaces.navigator"},
      {"Gesture Puck", "com.quenlark.puck", "spaces"},
      {"Check for updates", "com.quenlark.updates", "app"},
  };
  for (const auto& entry : entries) {
    auto task = makeWizardSampleTask();
    task->setDisplayName(entry[0]);
    task->setTaskUniqueIdentifier(entry[1]);
    task->setTaskCategoryUniqueIdentifier(entry[2]);
    tasks.push_back(task);
  }
  tasks[0]->setDisplayImage(guideSampleImage(96));
  selector->setCategoryDisplayNameMappingDict(
      {{"spaces", "Spaces"}, {"spaces.navigator", "The Navigator"}, {"app", "The application"}});
  selector->setAvailableWizardTasks(tasks);
  auto wizard = QNWizard::initWithTask(selector, false);
  wizard->runAsSheet(nullptr, nullptr);
  galleryRunMainFor(1.0);
  selector->categoryTableView()->selectRowIndexes(platform::IndexSet{1}, false);
  selector->itemsController()->setSelectionIndexes(platform::IndexSet{1});
  galleryRunMainFor(1.0);
  return renderWindow(wizard->wizardWindow());
}

std::vector<GallerySheetPicture> cells() {
  return {
      {"wizard, a step with a side panel",
       [] {
         auto wizard = QNWizard::initWithTask(makeWizardSampleTask(), false);
         wizard->runAsSheet(nullptr, nullptr);
         galleryRunMainFor(1.0);
         return renderWindow(wizard->wizardWindow());
       }},
      {"guided tour, welcome", [] { return tourAt(GuidedTourWizardTask::kWelcome); }},
      {"guided tour, the Gesture Puck", [] { return tourAt(GuidedTourWizardTask::kGesturePuck); }},
      {"guided tour, dead zones", [] { return tourAt(GuidedTourWizardTask::kDeadZones); }},
      {"guided tour, the menu", [] { return tourAt(GuidedTourWizardTask::kMenu); }},
      {"guided tour, thanks", [] { return tourAt(GuidedTourWizardTask::kThanks); }},
      {"guide, a picture above the texts", [] { return guideAt(0); }},
      {"guide, a picture at the right", [] { return guideAt(1); }},
      {"guide, the centred last step", [] { return guideAt(2); }},
      {"wizard task selector, a group chosen and a tile selected", taskSelector},
      {"guide task selector, sections, tags and a tile selected", [] { return guideSelector(""); }},
      {"guide task selector, \"spaces WHEEL\" typed", [] { return guideSelector("spaces WHEEL"); }},
  };
}

}  // namespace

// Also built with the sanitizers: fontconfig's caches live until the process
// ends, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  platform::initialize();
  platform::Bundle::setMainBundlePath(std::filesystem::path(TARNWELL_APP_BUNDLE));
  installDesktopPicture(std::filesystem::temp_directory_path());
  // The puck actions the preferences register by default.
  auto engine = Tarnwell::sharedTarnwell();
  engine->setPuckActionLeft(3);
  engine->setPuckActionRight(2);
  engine->setPuckActionTop(4);
  engine->setPuckActionBottom(5);
  return writeGallerySheet(cells(), {kCellWidth, kCellHeight, kCaptionHeight, 2}, argv[1],
                           "wizard_gallery")
             ? 0
             : 1;
}
