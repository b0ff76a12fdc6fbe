/*
 * Exercises nib loading and text translation against a throwaway app bundle with German string
 * tables. The fixture writes the tables to disk, sets a German locale and registers nibs whose
 * builders hand back objects the tests also hold, so a test loads or localizes and then reads the
 * result from its own pointers. The first tests cover lookup, the two kinds of result place and
 * their release; the later ones follow the walk through menus, windows, views and controls. A
 * derived fixture records menu change notifications, which reveal the order of that walk.
 */
#include "QNKit/NSCategories/NSBundleTools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/graphics/StringDrawing.h"
#include "platform/host/HostConfiguration.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/Window.h"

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
    // The stream is a temporary, so it is closed and flushed at the end of this statement; a named
    // stream could still hold the text in its buffer when the first lookup reads the file.
    std::ofstream(table) << "\"Next\" = \"Weiter\";\n\"Cancel\" = \"Abbrechen\";\n";
    platform::HostConfiguration::setLocaleIdentifier("de_DE");
    bundle = platform::Bundle::bundleWithPath(app);
    // The builder captures the fixture to count loads and to check that the owner given to
    // loadNibFile arrives unchanged. It returns the fixture's own panel, so tests can compare
    // results by pointer.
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
  // The table does have "Cancel", as the next check shows, so getting the key back here proves
  // that the exception wins over the table.
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Cancel", &exceptions, "Wizard"), "Cancel");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Cancel", nullptr, "Wizard"), "Abbrechen");
  EXPECT_EQ(NSBundleTools::_returnLocalized(*bundle, "Untranslated", nullptr, "Wizard"),
            "Untranslated");
  // An empty key and no key at all both give an empty string, so callers need not tell them apart.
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
  // The cast picks the overload: loadNibFile takes a Value pointer or a pointer to a shared object
  // as its place, and a bare nullptr would fit both.
  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "Wizard", owner, std::nullopt,
                                         static_cast<Value*>(nullptr), false));
  // Two loads, two builds: the nib is built again on each load, also when there is no place to
  // receive the objects.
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
  // This second reference keeps the first tracking object alive after the place is overwritten.
  // Its address therefore cannot be reused, which makes the later inequality check meaningful.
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
  // A weak reference watches the object without keeping it alive. The place is the test's one
  // strong reference to it, so expiry proves that the release dropped the last owner.
  std::weak_ptr<platform::Object> weak = tracking;
  NSBundleTools::releaseNibFile(&tracking);
  EXPECT_FALSE(tracking);
  EXPECT_TRUE(weak.expired());
  // Without a place the objects are released at once.
  EXPECT_TRUE(NSBundleTools::loadNibFile(bundle, "Wizard", owner, "Wizard",
                                         static_cast<std::shared_ptr<platform::Object>*>(nullptr),
                                         false));
}

// A menu as a nib holds it: "File" with a command, a separator, a submenu
// and another command.
struct NibMenu {
  std::shared_ptr<platform::Menu> file = std::make_shared<platform::Menu>("File");
  std::shared_ptr<platform::Menu> recent = std::make_shared<platform::Menu>("Open Recent");
  NibMenu() {
    file->addItemWithTitle("Preferences…", "showPreferences", ",");
    file->addItem(platform::MenuItem::separatorItem());
    file->addItemWithTitle("Open Recent", "", "")->setSubmenu(recent);
    file->addItemWithTitle("Quit Demo", "terminate", "q");
    recent->addItemWithTitle("Clear Menu", "clearRecent", "");
  }
  // Puts the menu's own title first and then its items' titles in order, without going into
  // submenus. A separator adds an empty string, so the file menu gives five entries for four
  // items.
  std::vector<std::string> titles(const std::shared_ptr<platform::Menu>& menu) const {
    std::vector<std::string> all{menu->title()};
    for (const auto& item : menu->items()) all.push_back(item->title());
    return all;
  }
};

class NSBundleToolsMenuTest : public NSBundleToolsTest {
 protected:
  void SetUp() override {
    // The base must run first: it creates the language folder that the next stream writes into and
    // the bundle that registerMainMenu needs.
    NSBundleToolsTest::SetUp();
    std::ofstream(app / "Contents" / "Resources" / "de.lproj" / "Menu.strings")
        << "\"File\" = \"Ablage\";\n\"Preferences…\" = \"Einstellungen …\";\n"
           "\"Open Recent\" = \"Benutzte Dokumente\";\n\"Clear Menu\" = \"Einträge löschen\";\n"
           "\"Quit Demo\" = \"Demo beenden\";\n";
    changes = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kMenuDidChangeItemNotification, nullptr, [this](const platform::Notification& n) {
          // The title is read at the moment of the notification, not at the end, so an entry also
          // tells whether the menu had its new title by then.
          changed.emplace_back(std::static_pointer_cast<platform::Menu>(n.object)->title(),
                               n.userInfo[platform::kMenuItemIndexKey].integerValue());
        });
  }
  void TearDown() override {
    // The callback captures the fixture while the default centre outlives it, so the observer has
    // to go before the fixture is destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(changes);
  }

  // Registers the nib "MainMenu" holding these objects.
  void registerMainMenu(std::vector<std::shared_ptr<platform::Object>> objects) {
    // The builder keeps its own copy of the list and returns the same shared objects on each load.
    // Translation changes them in place, so the test sees it through its own pointers.
    platform::NibRegistry::registerNib(
        *bundle, "MainMenu",
        [objects](const platform::NibRegistry::LoadContext&)
            -> std::optional<std::vector<std::shared_ptr<platform::Object>>> { return objects; });
  }

  platform::NotificationCenter::ObserverToken changes = 0;
  // (menu title when told, item index) for every item the walk changed.
  std::vector<std::pair<std::string, std::int64_t>> changed;
};

TEST_F(NSBundleToolsMenuTest, MenuItemsAndSubmenusAreTranslatedFromTheTable) {
  NibMenu nib;
  registerMainMenu({nib.file});
  Value objects;
  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "MainMenu", owner, "Menu", &objects, false));
  EXPECT_EQ(nib.titles(nib.file), (std::vector<std::string>{"Ablage", "Einstellungen …", "",
                                                            "Benutzte Dokumente", "Demo beenden"}));
  EXPECT_EQ(nib.titles(nib.recent),
            (std::vector<std::string>{"Benutzte Dokumente", "Einträge löschen"}));
  EXPECT_TRUE(nib.file->itemAtIndex(1)->isSeparatorItem());
  EXPECT_EQ(nib.file->itemAtIndex(2)->submenu(), nib.recent);
  // A menu's title comes before its items; a submenu before the title of the
  // item that holds it.
  using Change = std::pair<std::string, std::int64_t>;
  // Read in order: the menu became "Ablage", then its items 0 and 1 changed, the separator
  // included. At item 2 the walk first entered the submenu, renamed it and changed its item 0;
  // then item 2 itself and item 3 followed. No entry names "File", so setting up the menu logged
  // nothing.
  EXPECT_EQ(
      changed,
      (std::vector<Change>{
          {"Ablage", 0}, {"Ablage", 1}, {"Benutzte Dokumente", 0}, {"Ablage", 2}, {"Ablage", 3}}));

  // Without a table nothing is translated.
  NibMenu plain;
  registerMainMenu({plain.file});
  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "MainMenu", owner, std::nullopt, &objects, false));
  EXPECT_EQ(plain.titles(plain.file),
            (std::vector<std::string>{"File", "Preferences…", "", "Open Recent", "Quit Demo"}));
}

TEST_F(NSBundleToolsMenuTest, ExceptedTextsAndObjectsStayAsTheyAre) {
  NibMenu nib;
  NSBundleTools::Exceptions exceptions;
  exceptions.strings.insert("Quit Demo");
  // Objects are excepted by address, so the set holds raw pointers and the menu must stay alive
  // while the set is in use.
  exceptions.objects.insert(nib.recent.get());
  NSBundleTools::localizeNibObject(*bundle, nib.file, &exceptions, "Menu");
  EXPECT_EQ(nib.titles(nib.file), (std::vector<std::string>{"Ablage", "Einstellungen …", "",
                                                            "Benutzte Dokumente", "Quit Demo"}))
      << "the item holding an excepted submenu is still translated";
  EXPECT_EQ(nib.titles(nib.recent), (std::vector<std::string>{"Open Recent", "Clear Menu"}));

  NibMenu whole;
  // Assignment replaces the object set but leaves "Quit Demo" among the strings. The other titles
  // have table entries and no string exception, so their staying English comes from the excepted
  // root.
  exceptions.objects = {whole.file.get()};
  NSBundleTools::localizeNibObject(*bundle, whole.file, &exceptions, "Menu", true);
  EXPECT_EQ(whole.titles(whole.file),
            (std::vector<std::string>{"File", "Preferences…", "", "Open Recent", "Quit Demo"}));
  // The submenu is not in the set itself; it stays because the walk does not go below an excepted
  // parent.
  EXPECT_EQ(whole.titles(whole.recent), (std::vector<std::string>{"Open Recent", "Clear Menu"}));
}

// The application, status items, alerts and menu items on their own belong to
// no family the walk goes into: their texts stay even where the table has them.
TEST_F(NSBundleToolsMenuTest, ObjectsOfOtherKindsPassThroughUnchanged) {
  // The texts are chosen from the keys of the Menu table. With words the table lacks, the checks
  // would pass even if the walk did go into these objects.
  auto alert = std::make_shared<platform::Alert>();
  alert->setMessageText("Quit Demo");
  alert->setInformativeText("File");
  alert->addButtonWithTitle("Quit Demo");
  auto statusItem = platform::StatusBar::systemStatusBar()->statusItemWithLength(
      platform::kVariableStatusItemLength);
  statusItem->setTitle("File");
  auto looseItem = std::make_shared<platform::MenuItem>("Quit Demo");
  NibMenu nib;
  // The submenu can now be reached in two ways, through the status item and through the file menu;
  // its translation below comes from the second.
  statusItem->setMenu(nib.recent);
  // The list also holds a plain object and a null entry. The file menu stands last, so its
  // translation shows that the walk passed over the entries before it without stopping.
  registerMainMenu({platform::Application::sharedApplication(), alert, statusItem, looseItem,
                    std::make_shared<platform::Object>(), nullptr, nib.file});

  std::shared_ptr<platform::Object> tracking;
  ASSERT_TRUE(NSBundleTools::loadNibFile(bundle, "MainMenu", owner, "Menu", &tracking, false));
  EXPECT_EQ(alert->messageText(), "Quit Demo");
  EXPECT_EQ(alert->informativeText(), "File");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"Quit Demo"});
  EXPECT_EQ(statusItem->title(), "File");
  EXPECT_EQ(looseItem->title(), "Quit Demo");
  // The menu in the same nib is translated, its submenu (also the status
  // item's menu) with it.
  EXPECT_EQ(nib.file->title(), "Ablage");
  EXPECT_EQ(nib.recent->title(), "Benutzte Dokumente");
}

}  // namespace

namespace {

// Windows translate their titles and walk their content views; views translate
// their tool tips and walk their subviews, unless excepted.
TEST_F(NSBundleToolsMenuTest, WindowTitlesAndToolTipsAreTranslated) {
  // This table is written after the bundle object exists, so the lookups below depend on tables
  // being read on use and not when the bundle is made.
  std::ofstream(app / "Contents" / "Resources" / "de.lproj" / "Window.strings")
      << "\"Preferences\" = \"Einstellungen\";\n\"Quit Demo\" = \"Demo beenden\";\n"
         "\"Open Recent\" = \"Benutzte Dokumente\";\n";
  auto window = platform::Window::make(platform::makeRect(0, 0, 200, 100));
  window->setTitle("Preferences");
  auto button = std::make_shared<platform::View>(platform::makeRect(0, 0, 20, 20));
  button->setToolTip("Quit Demo");
  auto group = std::make_shared<platform::View>(platform::makeRect(0, 0, 100, 50));
  auto inner = std::make_shared<platform::View>(platform::makeRect(0, 0, 10, 10));
  inner->setToolTip("Open Recent");
  group->addSubview(inner);
  group->setToolTip("Open Recent");
  window->contentView()->addSubview(button);
  window->contentView()->addSubview(group);
  NSBundleTools::Exceptions exceptions;
  exceptions.objects.insert(group.get());
  NSBundleTools::localizeNibObject(*bundle, window, &exceptions, "Window");
  EXPECT_EQ(window->title(), "Einstellungen");
  EXPECT_EQ(button->toolTip(), "Demo beenden");
  EXPECT_EQ(group->toolTip(), "Open Recent");  // excepted with everything inside it
  EXPECT_EQ(inner->toolTip(), "Open Recent");
  // The same table without exceptions now changes the inner view, so the earlier result was due to
  // the exception and not to a missing key.
  NSBundleTools::localizeNibObject(*bundle, group, nullptr, "Window");
  EXPECT_EQ(inner->toolTip(), "Benutzte Dokumente");
  // An excepted window still gets its title: windows come before the gate.
  auto excepted = platform::Window::make(platform::makeRect(0, 0, 10, 10));
  excepted->setTitle("Preferences");
  exceptions.objects = {excepted.get()};
  NSBundleTools::localizeNibObject(*bundle, excepted, &exceptions, "Window");
  EXPECT_EQ(excepted->title(), "Einstellungen");
  auto empty = std::make_shared<platform::View>();
  NSBundleTools::localizeNibObject(*bundle, empty, nullptr, "Window");
  EXPECT_EQ(empty->toolTip(), "");
}

// Controls take the walk's steps for their kind: buttons their titles, text
// fields their value and placeholder, pop-up buttons their menu but not
// their title; toolbar items their labels; attributed menu titles keep
// their attributes.
// Hands out one item for any identifier.
class OneItemToolbarDelegate : public platform::ToolbarDelegate {
 public:
  explicit OneItemToolbarDelegate(std::shared_ptr<platform::ToolbarItem> item)
      : item_(std::move(item)) {}
  bool respondsToToolbarOperation(platform::ToolbarDelegateOperation) const override {
    return true;
  }
  std::shared_ptr<platform::ToolbarItem> toolbarItemForItemIdentifier(platform::Toolbar&,
                                                                      const std::string&,
                                                                      bool) override {
    return item_;
  }

 private:
  std::shared_ptr<platform::ToolbarItem> item_;
};

TEST_F(NSBundleToolsMenuTest, ControlsAndToolbarsTranslateTheirTexts) {
  std::ofstream(app / "Contents" / "Resources" / "de.lproj" / "Controls.strings")
      << "\"Save\" = \"Sichern\";\n\"Saving\" = \"Sichert\";\n\"Name\" = \"Name (de)\";\n"
         "\"Your name\" = \"Ihr Name\";\n\"First\" = \"Erste\";\n\"Tools\" = \"Werkzeuge\";\n";
  auto window = platform::Window::make(platform::makeRect(0, 0, 300, 200));
  auto toolbar = std::make_shared<platform::Toolbar>("main");
  window->setToolbar(toolbar);
  auto item = std::make_shared<platform::ToolbarItem>("tools");
  item->setLabel("Tools");
  item->setPaletteLabel("Tools");
  auto delegate = std::make_shared<OneItemToolbarDelegate>(item);
  // The delegate goes in before the insertion, since the toolbar gets the item for an identifier
  // from it. The inserted item is then the very one the test checks.
  toolbar->setDelegate(delegate);
  toolbar->insertItemWithItemIdentifier("tools", 0);
  auto button = std::make_shared<platform::Button>(platform::makeRect(0, 0, 80, 24), "Save");
  button->setAlternateTitle("Saving");
  auto field = std::make_shared<platform::TextField>(platform::makeRect(0, 30, 80, 22));
  field->setStringValue("Name");
  field->setPlaceholderString("Your name");
  auto popUp = std::make_shared<platform::PopUpButton>(platform::makeRect(0, 60, 80, 24));
  popUp->addItemWithTitle("First");
  // The font is the attribute to watch: translation has to replace the characters while this value
  // survives.
  auto bold =
      platform::Value::dictionary({{platform::Value(platform::kFontAttributeName),
                                    platform::Value(platform::Font::boldSystemFontOfSize(13))}});
  auto styled = std::make_shared<platform::MenuItem>("");
  styled->setAttributedTitle(platform::AttributedString("Save", bold));
  popUp->menu()->addItem(styled);
  for (const auto& view : std::vector<std::shared_ptr<platform::View>>{button, field, popUp}) {
    window->contentView()->addSubview(view);
  }
  NSBundleTools::localizeNibObject(*bundle, window, nullptr, "Controls");
  EXPECT_EQ(button->title(), "Sichern");
  EXPECT_EQ(button->alternateTitle(), "Sichert");
  EXPECT_EQ(field->stringValue(), "Name (de)");
  EXPECT_EQ(field->placeholderString(), "Ihr Name");
  EXPECT_EQ(popUp->itemAtIndex(0)->title(), "Erste");
  EXPECT_EQ(item->label(), "Werkzeuge");
  EXPECT_EQ(item->paletteLabel(), "Werkzeuge");
  auto translated = styled->attributedTitle();
  ASSERT_TRUE(translated);
  EXPECT_EQ(translated->string(), "Sichern");
  // Compares with the font taken from the original dictionary, so a title rebuilt without its
  // attributes would fail.
  EXPECT_EQ(translated->attributeAtIndex(platform::kFontAttributeName, 0),
            bold[platform::Value(platform::kFontAttributeName)]);
}

}  // namespace
