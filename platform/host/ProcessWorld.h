// The simulated desktop's process world: the table of running applications
// with their process identifiers and serial numbers, the front process,
// launching, quitting, hiding and showing, Apple events to processes, kernel
// facts about process identifiers (executable path, signals) and, while
// tests record, the record of everything that reached it.
//
// Changes take effect at once; their announcements (workspace notifications
// and application events, in the configured order) are delivered through the
// main queue, as the system delivers them on a later pass of the main loop.
// Nothing here touches a real process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/host/HostConfiguration.h"
#include "platform/runtime/Clock.h"

namespace platform {

inline constexpr ProcessSerialNumber kNoProcess{0, 0};

// Apple-event codes the world understands.
inline constexpr std::uint32_t kCoreEventClass = fourCharCode("aevt");
inline constexpr std::uint32_t kAEQuitApplication = fourCharCode("quit");
inline constexpr std::uint32_t kAEReopenApplication = fourCharCode("rapp");
inline constexpr std::uint32_t kAEOpenApplication = fourCharCode("oapp");
inline constexpr std::uint32_t kMiscStandardsEventClass = fourCharCode("misc");
inline constexpr std::uint32_t kAEActivate =
    fourCharCode("actv");  // class 'misc': comes to the front

// Options of an application's activation (NSApplicationActivationOptions).
inline constexpr std::uint32_t kApplicationActivateAllWindows = 1;
inline constexpr std::uint32_t kApplicationActivateIgnoringOtherApps = 2;

// Statuses of the Process Manager and the Apple-event manager.
inline constexpr std::int32_t kProcNotFound = -600;
inline constexpr std::int32_t kParamErr = -50;

enum class ActivationPolicy : int { Regular = 0, Accessory = 1, Prohibited = 2 };

struct ApplicationDescription {
  // Each may be empty (absent from the process information).
  std::string bundleIdentifier;
  std::string name;         // CFBundleName
  std::string displayName;  // what the user sees; the name when empty
  std::filesystem::path bundlePath;
  std::filesystem::path executablePath;
  std::string fileType = "APPL";  // "XPC!" for services
  bool agent = false;             // LSUIElement: no Dock icon, no menu bar
  bool backgroundOnly = false;    // LSBackgroundOnly
  // More keys of the process-information dictionary.
  Value extraInformation;

  std::string visibleName() const { return displayName.empty() ? name : displayName; }
  ActivationPolicy activationPolicy() const {
    if (backgroundOnly) return ActivationPolicy::Prohibited;
    return agent ? ActivationPolicy::Accessory : ActivationPolicy::Regular;
  }
};

struct RunningApplication {
  std::int32_t processIdentifier = -1;  // -1: no kernel process
  ProcessSerialNumber processSerialNumber;
  ApplicationDescription description;
  bool hidden = false;
  AbsoluteTime launchDate = 0;
};

struct LaunchOptions {
  bool activate = true;
  // false: the process was there before anyone listened (start-up state).
  bool announce = true;
  // A process the Process Manager lists without a kernel process (pid -1).
  bool withoutKernelProcess = false;
};

// How announcements reach listeners: both routes in either order, one route
// only, or none (a test then posts them itself).
enum class AnnouncementOrder {
  NotificationFirst,
  ApplicationEventFirst,
  NotificationOnly,
  ApplicationEventOnly,
  None
};

// What an application does with a quit event it accepted.
enum class QuitResponse { Terminate, Ignore };

struct ProcessWorldAction {
  enum class Kind { Launch, Activate, Terminate, Hide, Show, AppleEvent, Signal };
  Kind kind = Kind::Launch;
  std::int32_t processIdentifier = -1;
  std::string bundleIdentifier;
  std::uint32_t eventClass = 0;  // Apple events
  std::uint32_t eventID = 0;
  Value parameters;  // Apple events: their parameters
  int signal = 0;    // signals
  // Activations asked for with options (activateApplication); 0 otherwise.
  std::uint32_t activationOptions = 0;
  std::int32_t status = 0;  // what the sender was answered
};

class ProcessWorld {
 public:
  // The Process Manager's view, in its order (launch order).
  static std::vector<RunningApplication> runningApplications();
  static std::optional<RunningApplication> application(ProcessSerialNumber psn);
  static std::optional<RunningApplication> applicationWithProcessIdentifier(std::int32_t pid);
  // Every running application with this bundle identifier (case ignored).
  static std::vector<RunningApplication> applicationsWithBundleIdentifier(
      std::string_view bundleIdentifier);
  static std::optional<RunningApplication> applicationNamed(std::string_view name);  // case ignored

  // GetProcessForPID: nothing for pid <= 0 or an unlisted process.
  static std::optional<ProcessSerialNumber> processForProcessIdentifier(std::int32_t pid);
  // GetProcessPID: -1 for a listed process without kernel process; nothing when unlisted.
  static std::optional<std::int32_t> processIdentifierForProcess(ProcessSerialNumber psn);
  // GetNextProcess: the process after `psn` (kNoProcess: the first); nothing at the end.
  static std::optional<ProcessSerialNumber> nextProcess(ProcessSerialNumber psn);
  static std::optional<ProcessSerialNumber> frontProcess();
  // ProcessInformationCopyDictionary: nil for an unlisted process.
  static Value processInformation(ProcessSerialNumber psn);
  // CopyProcessName: the visible name; nothing when unlisted or nameless.
  static std::optional<std::string> processName(ProcessSerialNumber psn);
  static bool isProcessVisible(ProcessSerialNumber psn);
  static bool sameProcess(ProcessSerialNumber a, ProcessSerialNumber b);

  // The running program itself (listed, an agent, never front by default).
  static ProcessSerialNumber currentProcess();
  static void setCurrentProcessDescription(ApplicationDescription description);
  // The running program's application object (the user-interface layer's),
  // the sender of the program's own did-become-active, did-resign-active and
  // did-hide notifications on the default centre. Held weakly; without one
  // they go out without a sender. A reset keeps it: it is not the host's.
  static void setApplicationObject(const std::shared_ptr<Object>& application);

  // ShowHideProcess and SetFrontProcess: kNoErr or kProcNotFound.
  static std::int32_t showHideProcess(ProcessSerialNumber psn, bool show);
  static std::int32_t setFrontProcess(ProcessSerialNumber psn);
  // The running application's activation with options (the kApplicationActivate
  // values): it comes to the front, and the request is recorded with its
  // options also when it was in front already. kNoErr or kProcNotFound.
  static std::int32_t activateApplication(ProcessSerialNumber psn, std::uint32_t options);

  // Launches the application, or, when one with the same bundle path (or,
  // without one, the same bundle identifier) runs, brings that one to the
  // front when asked. Answers the running application.
  //
  // The launcher applications of Mission Control ("com.apple.exposelauncher")
  // and Launchpad ("com.apple.launchpad.launcher") only ask the Dock to toggle
  // their mode and are gone at once: they are recorded as launched and
  // terminated, announced to nobody and never come to the front.
  static RunningApplication launchApplication(const ApplicationDescription& description,
                                              LaunchOptions options = {});
  // The application ends (as when it quits by itself or is killed).
  static bool terminate(ProcessSerialNumber psn);

  // Sends an Apple event without waiting for a reply: kNoErr once the
  // application accepted it, kProcNotFound for an unlisted process, or the
  // status configured for the application and event.
  static std::int32_t sendAppleEvent(ProcessSerialNumber psn, std::uint32_t eventClass,
                                     std::uint32_t eventID, Value parameters = Value());
  // Applications with this bundle identifier answer `status` to the event
  // instead of accepting it; nullopt accepts it again.
  static void setAppleEventStatus(std::string_view bundleIdentifier, std::uint32_t eventClass,
                                  std::uint32_t eventID, std::optional<std::int32_t> status);
  // What applications with this bundle identifier do with an accepted quit
  // event (terminate after `latency` seconds by default 0, or ignore it).
  static void setQuitResponse(std::string_view bundleIdentifier, QuitResponse response,
                              TimeInterval latency = 0);

  // Kernel facts. proc_pidpath: listed applications and kernel-only
  // processes; nothing for pid <= 0.
  static std::optional<std::filesystem::path> executablePathForProcessIdentifier(std::int32_t pid);
  // A process the kernel knows but the Process Manager does not list
  // (daemons, agents); an empty path removes it.
  static void setKernelProcess(std::int32_t pid, std::filesystem::path executablePath);
  // kill(2): 0, or EINVAL for pid <= 0 or an unknown signal, ESRCH for an
  // unknown process. SIGKILL and SIGTERM end a listed application.
  static int sendSignal(std::int32_t pid, int signal);

  static void setAnnouncementOrder(AnnouncementOrder order);
  static AnnouncementOrder announcementOrder();
  // The workspace notification's user info for an application.
  static Value announcementUserInfo(const RunningApplication& application);
  // Delivers one route of an announcement now, for tests that order them
  // by hand (with AnnouncementOrder::None).
  static void postLaunchNotification(const RunningApplication& application);
  static void postTerminateNotification(const RunningApplication& application);
  static void sendApplicationEvent(std::uint32_t kind, const RunningApplication& application);

  // The desktop's standard applications below `root` (bundle paths mirror
  // the system's folders): the Dock, the Finder and the Notification Center
  // application run from the start (the Finder in front); System Preferences
  // and the launcher applications of Mission Control, Launchpad and the
  // Dashboard are installed only.
  struct StandardApplication {
    ApplicationDescription description;
    bool runsAtStart = false;
  };
  static std::vector<StandardApplication> standardApplications(const std::filesystem::path& root);
  // Launches the standard applications that run from the start, unannounced,
  // with the Finder in front.
  static void startStandardProcesses(const std::filesystem::path& root);

  // Test-only.

  // Everything that reached the world, in order, kept only while recording
  // is on (platform/core/Recording.h).
  static std::vector<ProcessWorldAction> actionsForTesting();
  static void clearActionsForTesting();

  // Only the current process, no kernel-only processes, no configured
  // answers, both routes notification first, an empty record (between tests).
  static void resetForTesting();
};

}  // namespace platform
