#include "QNKit/NSCategories/NSBundleTools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/HostConfiguration.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

class NSBundleToolsTest : public ::testing::Test {
 protected:
  fs::path app = platform::testing::currentStateRoot() / "Demo.app";
  std::shared_ptr<platform::Bundle> bundle;
  std::shared_ptr<platform::Object> owner = std::make_shared<platform::Object>();
  std::shared_ptr<platform::Object> panel = std::make_shared<platform::Object>();
  int builds = 0;

  void SetUp() override {
    fs::path table = app / "Contents" / "Resources" / "de.lproj" / "Wizard.strings";
    fs::create_directories(table.parent_path());
    std::ofstream(table) << "\"Next\" = \"Weiter\";\n\"Cancel\" = \"Abbrechen\";\n";
    platform::HostConfiguration::setLocaleIdentifier("de_DE");
    bundle = platform::Bundle::bundleWithPath(app);
    platform::NibRegistry::registerNib(
        *bundle, "Wizard",
        [this](const platform::NibRegistry::LoadContext& c)
            -> std::optional<std::vector<std::shared_ptr<platform::Object>>> {
          ++builds;
          EXPECT_EQ(c.owner, owner);
          return std::vector<std::shared_ptr<platform::Object>>{panel};
        });
  }
};

TEST_F(NSBundleToolsTest, ReturnLocalizedTranslatesUnlessExcepted) {
  NSBundleTools::Exceptions exceptions;
  exceptions.strings.insert("Cancel");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Next", nullptr, "Wizard"), "Weiter");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Cancel", &exceptions, "Wizard"), "Cancel");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Cancel", nullptr, "Wizard"), "Abbrechen");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Untranslated", nullptr, "Wizard"),
            "Untranslated");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "", nullptr, "Wizard"), "");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, std::nullopt, nullptr, "Wizard"), "");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Next", nullptr, std::nullopt), "Next");
}

TEST_F(NSBundleToolsTest, LoadingAnswersTopLevelObjects) {
  Value objects = Value("stale");
  ASSERT_TRUE(
      NSBundleTools::loadNibFile(bundle, "Wizard", owner, "Wizard", nullptr, &objects, false));
  ASSERT_EQ(objects.count(), 1u);
  EXPECT_EQ(objects.at(0).asObject(), panel);
  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "Wizard", owner, std::nullopt,
                                         static_cast<Value*>(nullptr), false));
  EXPECT_EQ(builds, 2);

  EXPECT_FALSE(NSBundleTools::loadNibFile(bundle, "Missing", owner, "Wizard", &objects, false));
  EXPECT_TRUE(objects.isNone());

  NSBundleTools::releaseNibFile(&objects);
  NSBundleTools::releaseNibFile(static_cast<Value*>(nullptr));
}

TEST_F(NSBundleToolsTest, TrackingObjectHoldsTheInterfaceAndWarnsOfLeaks) {
  std::shared_ptr<platform::Object> tracking;
  platform::testing::LogCapture log;
  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "Wizard", owner, "Wizard", &tracking, false));
  auto held = std::dynamic_pointer_cast<NSBundleTools::TrackingObject>(tracking);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->topLevelObjects().at(0).asObject(), panel);
  EXPECT_TRUE(log.lines().empty());

  // A second load into a full place: the leak warning, then the new objects.
  ASSERT_TRUE(
      NSBundleTools::loadNibFile(bundle, "Wizard", owner, "Wizard", bundle, &tracking, false));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"returnTrackingObject is not NULL - possible memory leak!"});
  EXPECT_NE(tracking, held);

  // Failure clears the place.
  EXPECT_FALSE(NSBundleTools::loadNibFile(bundle, "Missing", owner, "Wizard", &tracking, false));
  EXPECT_FALSE(tracking);

  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "Wizard", owner, "Wizard", &tracking, false));
  std::weak_ptr<platform::Object> weak = tracking;
  NSBundleTools::releaseNibFile(&tracking);
  EXPECT_FALSE(tracking);
  EXPECT_TRUE(weak.expired());
  // Without a place the objects are released at once.
  EXPECT_TRUE(NSBundleTools::loadNibFile(bundle, "Wizard", owner, "Wizard",
                                         static_cast<std::shared_ptr<platform::Object>*>(nullptr),
                                         false));
}

TEST_F(NSBundleToolsTest, PlainObjectsPassThroughTheWalkUnchanged) {
  NSBundleTools::Exceptions exceptions;
  exceptions.objects.insert(panel.get());
  NSBundleTools::localizeNibObject(*bundle, panel, &exceptions, "Wizard");
  NSBundleTools::localizeNibObject(*bundle, nullptr, nullptr, "Wizard", true);
  NSBundleTools::localizeNibObject(*bundle, panel, nullptr, "Wizard", true);
  SUCCEED();
}

}  // namespace
