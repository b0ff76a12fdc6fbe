// Screen identities and screen power on the simulated displays: the
// fingerprint of each screen, matching a stored fingerprint with its
// weights and exclusions, the application's default display in user
// defaults, and the callback registries.
#include <gtest/gtest.h>

#include "QNKit/system/QNScreenID.h"
#include "QNKit/system/QNScreenPower.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/host/Displays.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Screen.h"

namespace {

using platform::Display;
using platform::Displays;
using platform::Rect;
using platform::Screen;
using platform::Value;

// The displays built here share their size, y position and the two numbers 0x10ac and 0x4100, so a
// test tells them apart only by what it passes in. The id fills two fields. With a width of 1000,
// x values of 0, 1000 and 2000 put the displays edge to edge.
Display makeDisplay(std::uint32_t id, double x, std::uint32_t serial, std::string name,
                    bool builtin = false) {
  return Display{id, Rect{{x, 0}, {1000, 800}}, 1, 0x10ac, 0x4100, serial, builtin, id, name, ""};
}

// Searches the screens as they are at the moment of the call and returns null for an id without a
// screen. The callers dereference the result unchecked, so the id must be in the display list set
// last.
std::shared_ptr<Screen> screenWithID(std::uint32_t id) {
  for (const auto& screen : Screen::screens()) {
    if (QNScreenID::directDisplayID(*screen) == id) return screen;
  }
  return nullptr;
}

// Turns a handwritten dictionary into the stored form, so that a test can match against a few
// chosen keys instead of the full fingerprint of a real screen.
QNScreenID::Fingerprint fingerprintOf(Value dict) {
  return QNScreenID::_QNScreenIDFingerprintFromDictionary(dict);
}

TEST(QNScreenIDTest, FingerprintsDescribeTheDisplayAndCountSameNames) {
  Displays::setDisplays({makeDisplay(1, 0, 11, "Studio"),
                         makeDisplay(2, 1000, platform::kDisplayUnknownNumber, "Studio"),
                         makeDisplay(3, 2000, 33, "")});
  const Value first = QNScreenID::_fingerprintDict(*screenWithID(1));
  const Value second = QNScreenID::_fingerprintDict(*screenWithID(2));
  const Value third = QNScreenID::_fingerprintDict(*screenWithID(3));
  // Occurrences count from 1 among screens of the same name: the Studio at x 0 gets 1, the one at
  // x 1000 gets 2.
  EXPECT_EQ(first[Value("deviceNameOccurence")].integerValue(), 1);
  EXPECT_EQ(second[Value("deviceNameOccurence")].integerValue(), 2);
  EXPECT_EQ(first[Value("isMain")].integerValue(), 1);
  EXPECT_EQ(second[Value("isMain")].integerValue(), 0);
  // What is unknown is left out of the dictionary instead of being stored as a value; the same
  // holds for the empty name of display 3, which then has no occurrence either.
  EXPECT_FALSE(second.contains(Value("serialNumber")));
  EXPECT_FALSE(third.contains(Value("deviceName")));
  EXPECT_FALSE(third.contains(Value("deviceNameOccurence")));
  EXPECT_EQ(QNScreenID::deviceNameForFingerprint(QNScreenID::fingerprint(*screenWithID(2))),
            "Studio");
  // The stored data round-trips to the same dictionary.
  EXPECT_EQ(QNScreenID::_QNScreenIDDictionaryFromFingerprint(
                Value(*QNScreenID::fingerprint(*screenWithID(1)))),
            first);
}

TEST(QNScreenIDTest, MatchingWeighsKeysExcludesMismatchesAndFallsBack) {
  Displays::setDisplays({makeDisplay(1, 0, 11, "Studio", true),
                         makeDisplay(2, 1000, platform::kDisplayUnknownNumber, "Studio"),
                         makeDisplay(3, 2000, 33, "Studio")});
  struct MatchCase {
    const char* name;
    Value stored;
    std::uint32_t expected;  // 0: none
    bool fallback;
  };
  const Value studio("Studio");
  // Each case stores only the keys it is about, so nothing else adds to the score. The name Studio
  // alone fits all three displays equally and yields 3; with occurrence 2 added, display 2 comes
  // out ahead. When every display is excluded or none scores, the result is display 1 with the
  // fallback flag set.
  for (const MatchCase& c : {
           MatchCase{"serial picks the display",
                     Value::dictionary({{Value("serialNumber"), Value(33)}}), 3, false},
           // Display 2 has no serial: it is out; display 3 has another.
           MatchCase{"serial that no display has",
                     Value::dictionary({{Value("serialNumber"), Value(99)}}), 1, true},
           MatchCase{"equal scores: the later screen",
                     Value::dictionary({{Value("deviceName"), studio}}), 3, false},
           MatchCase{"occurrence breaks the tie",
                     Value::dictionary(
                         {{Value("deviceName"), studio}, {Value("deviceNameOccurence"), Value(2)}}),
                     2, false},
           MatchCase{"unknown keys score nothing",
                     Value::dictionary({{Value("colour"), Value("red")}}), 1, true},
           MatchCase{"secondary display",
                     Value::dictionary({{Value("secondaryDisplay"), Value(true)}}), 2, false},
       }) {
    SCOPED_TRACE(c.name);
    // Starts as true so that a real match has to clear it; a call that left the flag alone would
    // fail the cases that expect false.
    bool returnedDefault = true;
    auto screen = QNScreenID::screenForFingerprint(fingerprintOf(c.stored), &returnedDefault);
    ASSERT_TRUE(screen);
    EXPECT_EQ(QNScreenID::directDisplayID(*screen), c.expected);
    EXPECT_EQ(returnedDefault, c.fallback);
  }
  // Data that is no archive of a dictionary: none, no fallback.
  bool returnedDefault = true;
  EXPECT_FALSE(QNScreenID::screenForFingerprint(platform::Data{1, 2, 3}, &returnedDefault));
  // The flag is cleared although no screen came back, so false alone does not mean a match: a
  // caller has to look at the returned screen too.
  EXPECT_FALSE(returnedDefault);
  // This archive is well formed but holds an array, so being decodable is not enough; the root
  // must be a dictionary.
  EXPECT_FALSE(QNScreenID::screenForFingerprint(
      platform::KeyedArchiver::archivedData(Value::array({Value(1)}), nullptr), &returnedDefault));
  EXPECT_FALSE(QNScreenID::deviceNameForFingerprint(platform::Data{1, 2, 3}));

  // The secondary display with one display: the primary, as a fallback.
  Displays::setDisplays({makeDisplay(1, 0, 11, "Studio")});
  auto screen =
      QNScreenID::screenForFingerprint(QNScreenID::secondaryDisplayFingerprint(), &returnedDefault);
  EXPECT_EQ(QNScreenID::directDisplayID(*screen), 1u);
  EXPECT_TRUE(returnedDefault);
}

// The display's preferences key outweighs the soft keys together (occurrence,
// main display and unit number: 20) and rules nothing out when it differs.
TEST(QNScreenIDTest, ThePreferencesKeyOutweighsTheSoftKeys) {
  // Both displays get serial 11 and the name Studio, so neither key can exclude one of them or
  // favour it.
  Display keyed = makeDisplay(2, 0, 11, "Studio");
  keyed.prefsKey = "keyed";
  // The later screen wins a tie, so the keyed display goes first.
  Displays::setDisplays({keyed, makeDisplay(1, 1000, 11, "Studio")});
  // Starting from display 1's own fingerprint makes occurrence 2, not main and the unit number all
  // speak for display 1. The key set below is then the only entry that speaks for display 2.
  Value stored = QNScreenID::_fingerprintDict(*screenWithID(1));
  // These two checks guard the premise: if display 1 were the first Studio or the main display,
  // the soft keys would not pull against the preferences key.
  ASSERT_EQ(stored[Value("deviceNameOccurence")].integerValue(), 2);
  ASSERT_EQ(stored[Value("isMain")].integerValue(), 0);
  stored.set(Value("IODisplayPrefsKey"), Value("keyed"));
  struct KeyCase {
    const char* name;
    Value stored;
    std::uint32_t expected;
  };
  // No display has this key, so the soft keys decide for display 1. If a differing key excluded a
  // display as a differing serial does, none would be left and the fallback flag would be set.
  const Value other = [&] {
    Value v = stored;
    v.set(Value("IODisplayPrefsKey"), Value("elsewhere"));
    return v;
  }();
  for (const KeyCase& c : {
           KeyCase{"the key against occurrence, main and unit", stored, 2},
           KeyCase{"the key alone",
                   Value::dictionary({{Value("IODisplayPrefsKey"), Value("keyed")}}), 2},
           KeyCase{"another key rules no display out", other, 1},
       }) {
    SCOPED_TRACE(c.name);
    bool returnedDefault = true;
    auto screen = QNScreenID::screenForFingerprint(fingerprintOf(c.stored), &returnedDefault);
    ASSERT_TRUE(screen);
    EXPECT_EQ(QNScreenID::directDisplayID(*screen), c.expected);
    EXPECT_FALSE(returnedDefault);
  }
}

TEST(QNScreenIDTest, TheDefaultDisplayIsStoredAndItsScreenChangesAreAnnounced) {
  auto defaults = platform::UserDefaults::standardUserDefaults();
  QNScreenID::setAppDefaultDisplayUserDefaults(defaults);
  EXPECT_EQ(QNScreenID::appDefaultDisplayFingerprint(), QNScreenID::primaryDisplayFingerprint());

  Displays::setDisplays({makeDisplay(1, 0, 11, "Left"), makeDisplay(2, 1000, 22, "Right")});
  std::vector<std::pair<bool, std::uint32_t>> calls;  // (the owner came, display)
  auto owner = std::make_shared<platform::Object>();
  // The block compares against a plain address, which does not keep the owner alive; the reset at
  // the end of the test can therefore really free it.
  const platform::Object* ownerAddress = owner.get();
  QNScreenID::registerAppDefaultScreenChangeNotificationBlock(
      [&](const std::shared_ptr<platform::Object>& o, const std::shared_ptr<Screen>& screen,
          const Rect&) {
        calls.push_back(
            {o.get() == ownerAddress, screen ? QNScreenID::directDisplayID(*screen) : 0});
      },
      true, owner);
  ASSERT_EQ(calls.size(), 1u);  // the initial run
  EXPECT_TRUE(calls[0].first);
  EXPECT_EQ(calls[0].second, 1u);

  // Storing the fingerprint moves the default from display 1 to display 2, and the block runs
  // within this call.
  QNScreenID::setAppDefaultDisplayFingerprint(QNScreenID::fingerprint(*screenWithID(2)));
  EXPECT_TRUE(defaults->dataForKey(kQNAppDefaultDisplayFingerPrintKey).isData());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].second, 2u);

  // The right display moves: a configuration change re-checks the screen.
  Displays::setDisplays({makeDisplay(1, 0, 11, "Left"), makeDisplay(2, 1200, 22, "Right")});
  // Display 2 is still the default, but its origin went from 1000 to 1200; a new frame is enough
  // for a call even when the screen stays the same.
  EXPECT_EQ(calls.size(), 3u);
  // A change that keeps the default screen's frame calls nobody.
  Displays::setDisplays({makeDisplay(1, 0, 11, "Left2"), makeDisplay(2, 1200, 22, "Right")});
  EXPECT_EQ(calls.size(), 3u);

  // Passing no fingerprint removes the stored entry, so the default goes back from display 2 to
  // the primary display, which makes the fourth call.
  QNScreenID::setAppDefaultDisplayFingerprint(std::nullopt);
  EXPECT_FALSE(defaults->dataForKey(kQNAppDefaultDisplayFingerPrintKey));
  EXPECT_EQ(QNScreenID::appDefaultDisplayFingerprint(), QNScreenID::primaryDisplayFingerprint());
  EXPECT_EQ(calls.size(), 4u);

  // A freed owner leaves no callback behind.
  owner.reset();
  // This moves the default to display 2 again, which would add a fifth call if the block were
  // still registered.
  QNScreenID::setAppDefaultDisplayFingerprint(QNScreenID::fingerprint(*screenWithID(2)));
  EXPECT_EQ(calls.size(), 4u);
}

TEST(QNScreenIDTest, ConfigurationCallbacksRunInOrderAndLeaveWithTheirOwner) {
  std::vector<int> order;
  auto owner = std::make_shared<platform::Object>();
  // An empty block is refused: no registration comes back, even with a valid owner.
  EXPECT_FALSE(QNScreenID::registerDisplayConfigurationChangeNotificationBlock(nullptr, owner));
  auto first = QNScreenID::registerDisplayConfigurationChangeNotificationBlock(
      [&](const std::shared_ptr<platform::Object>& o) { order.push_back(o == owner ? 1 : -1); },
      owner);
  // Without an owner this registration ends only through its token. The token has to be kept,
  // because the block refers to the local order vector.
  auto second = QNScreenID::registerDisplayConfigurationChangeNotificationBlock(
      [&](const std::shared_ptr<platform::Object>&) { order.push_back(2); }, nullptr);
  Displays::setDisplays({makeDisplay(1, 0, 11, "A")});
  // The blocks run in the order of registration, and 1 instead of -1 shows that the first was
  // handed its own owner.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  QNScreenID::unregisterDisplayConfigurationChangeNotificationBlock(second);
  owner.reset();
  // The two blocks left by different routes, one by its token and one with its owner. The serial
  // changes from 11 to 12, so the new list is not just a repeat of the old one.
  Displays::setDisplays({makeDisplay(1, 0, 12, "A")});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(QNScreenPowerTest, StateFollowsAnnouncementsAndRequestsReachTheWrangler) {
  std::vector<std::uint32_t> seen;
  QNScreenPower::registerDisplayPowerChangeNotificationBlock(
      [&](const std::shared_ptr<platform::Object>&, std::uint32_t state) { seen.push_back(state); },
      nullptr);
  EXPECT_EQ(QNScreenPower::currentPowerState(), QNScreenPower::kPowerStateUnknown);

  // From unknown, a sleep request changes the state at once; its
  // announcement then calls nobody.
  QNScreenPower::sleepDisplays();
  EXPECT_EQ(QNScreenPower::currentPowerState(), QNScreenPower::kPowerStateAsleep);
  auto wrangler =
      platform::DeviceRegistry::entryFromPath("IOService:/IOResources/IODisplayWrangler");
  ASSERT_NE(wrangler, platform::kDeviceHandleNone);
  EXPECT_EQ(platform::DeviceRegistry::property(wrangler, "IORequestIdle"), Value(true));
  // The state is already asleep from the request, so this announcement brings no transition to
  // report.
  Displays::setDisplaysAsleep(true);
  EXPECT_TRUE(seen.empty());

  // A wake request from asleep waits for the announcement.
  QNScreenPower::wakeUpDisplays();
  // The request reaches the wrangler at once, while the recorded state stays asleep until the
  // displays announce that they woke.
  EXPECT_EQ(platform::DeviceRegistry::property(wrangler, "IORequestIdle"), Value(false));
  EXPECT_EQ(QNScreenPower::currentPowerState(), QNScreenPower::kPowerStateAsleep);
  Displays::setDisplaysAsleep(false);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{QNScreenPower::kPowerStateAwake}));
  // Awake already: no request.
  platform::DeviceRegistry::setProperty(wrangler, "IORequestIdle", Value(true));
  QNScreenPower::wakeUpDisplays();
  EXPECT_EQ(platform::DeviceRegistry::property(wrangler, "IORequestIdle"), Value(true));
  // A second wake announcement in a row calls nobody.
  QNScreenPower::_QNDisplayPowerChanged(platform::kWorkspaceScreensDidWakeNotification);
  EXPECT_EQ(seen.size(), 1u);
  // The handle came from the path lookup above and is given back once the last property has been
  // read.
  platform::DeviceRegistry::release(wrangler);
}

}  // namespace
