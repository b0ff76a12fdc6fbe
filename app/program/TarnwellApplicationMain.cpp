#include "app/program/TarnwellApplicationMain.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/scripting/QNKitLoadHooks.h"
#include "app/program/TarnwellDemo.h"
#include "app/shell/TarnwellAppDelegate.h"
#include "platform/core/Error.h"
#include "platform/core/StateRoot.h"
#include "platform/core/WriteSignals.h"
#include "platform/desktop/SimulatedDesktop.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/DistributedNotificationBus.h"
#include "platform/runtime/FileDescriptorSource.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/screen/InputConsole.h"
#include "platform/screen/ScreenSession.h"
#include "platform/screen/ScreenWindow.h"
#include "platform/storage/InstanceLock.h"
#include "platform/storage/StateFolders.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"

namespace {

// The setting that lets alerts answer themselves in the window, as they do
// without one (tests of the windowed program set it).
constexpr char kAlertsAnswerThemselvesKey[] = "AlertsAnswerThemselves";

struct Options {
  bool help = false;
  bool console = false;
  bool window = false;
  bool fullscreen = false;
  std::optional<std::filesystem::path> stateRoot;
  std::optional<std::filesystem::path> demoFolder;
};

constexpr char kUsage[] =
    "usage: Tarnwell [--console] [--window] [--fullscreen] [--state-root DIR] [--demo DIR]\n"
    "  --help            this text\n"
    "  --console         the input console on this terminal (the default without a display)\n"
    "  --window          the simulated screen in a window (the default with a display);\n"
    "                    with --console as well, both\n"
    "  --fullscreen      the window fills the real screen, whose edges are the simulated ones\n"
    "  --state-root DIR  keep preferences and other per-user state under DIR\n"
    "  --demo DIR        play a short scripted session as a first launch (in a state\n"
    "                    folder of its own in DIR unless --state-root names one), write\n"
    "                    its screenshots to DIR, quit; a DIR holding files no demo wrote\n"
    "                    is refused\n";

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--console") {
      options.console = true;
    } else if (argument == "--window") {
      options.window = true;
    } else if (argument == "--fullscreen") {
      options.fullscreen = true;
    } else if (argument == "--state-root") {
      auto value = next();
      if (!value || value->empty()) return std::nullopt;
      options.stateRoot = *value;
    } else if (argument == "--demo") {
      auto value = next();
      if (!value || value->empty()) return std::nullopt;
      options.demoFolder = *value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// SIGINT and SIGTERM end the application as its Quit does: the handler only
// writes to a pipe that the main run loop watches.
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

std::shared_ptr<platform::FileDescriptorSource> watchTerminationSignals() {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  platform::Error error;
  auto source = platform::FileDescriptorSource::create(
      gSignalPipe[0], [] { platform::Application::sharedApplication()->terminate(nullptr); },
      &error);
  if (source)
    platform::RunLoop::main().addSource(source->runLoopSource(), platform::kRunLoopCommonModes);
  return source;
}

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// Two instances on one state folder would each keep their own Spaces and
// preferences, and the last to quit would undo the other's changes.
std::unique_ptr<platform::InstanceLock> lockStateFolder() {
  const std::filesystem::path folder = platform::StateRoot::preferencesDirectory();
  platform::InstanceLock::Outcome outcome = platform::InstanceLock::Outcome::Failed;
  std::optional<pid_t> holder;
  std::string problem;
  // The session's runtime folder, where there is one, is the user's alone:
  // nobody else can take the instance's name there first.
  auto lock = platform::InstanceLock::acquire(folder, &outcome, &holder, &problem,
                                              platform::StateRoot::sessionDirectory());
  if (outcome == platform::InstanceLock::Outcome::HeldElsewhere) {
    std::cerr << "Tarnwell is already running on this state folder"
              << (holder ? " (process " + std::to_string(*holder) + ")" : std::string()) << " ("
              << folder.string() << "); quit it first.\n";
  } else if (outcome == platform::InstanceLock::Outcome::Failed) {
    std::cerr << "Tarnwell: cannot lock the state folder: " << problem << "\n";
  }
  return lock;
}

}  // namespace

int TarnwellApplicationMain(int argc, char** argv) {
  auto options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  // A write past `ulimit -f` or to output its reader closed fails and is
  // said, instead of ending the program silently.
  platform::catchWriteSignal(SIGXFSZ);
  platform::catchWriteSignal(SIGPIPE);
  platform::initialize();
  // The demo is a first launch: it never plays on the person's settings.
  const bool demoOwnsState = options->demoFolder && !options->stateRoot;
  if (options->demoFolder) {
    if (const auto refusal = TarnwellDemo::prepareFolder(*options->demoFolder, demoOwnsState)) {
      std::cerr << "Tarnwell: " << *refusal << "\n";
      return 1;
    }
    if (demoOwnsState) options->stateRoot = TarnwellDemo::stateFolder(*options->demoFolder);
  }
  if (options->stateRoot) platform::StateRoot::setOverride(options->stateRoot);
  // Another user's folder would let them choose the settings, the catalog
  // and what the updater trusts.
  if (const auto problem = platform::StateFolders::problem()) {
    std::cerr << "Tarnwell: " << *problem << "\n";
    return 1;
  }
  if (const auto problem = platform::StateFolders::make()) {
    std::cerr << "Tarnwell: " << *problem << "\n";
    return 1;
  }
  const auto instanceLock = lockStateFolder();
  if (!instanceLock) return 1;
  platform::SimulatedDesktop::install(platform::SimulatedDesktop::programOptions(
      platform::StateRoot::applicationSupportDirectory() / "Tarnwell" / "Simulated Desktop"));
  // Distributed notifications reach the user's other processes when a
  // session bus is there; otherwise they stay inside the program.
  platform::DistributedNotificationBus::connectSessionBus();

  auto application = platform::Application::sharedApplication();
  platform::ProcessWorld::setApplicationObject(application);
  auto delegate = std::make_shared<TarnwellAppDelegate>();
  application->setDelegate(delegate);
  const auto signalSource = watchTerminationSignals();
  QNKitRunLoadHooks();

  platform::ScreenSession session;
  std::unique_ptr<platform::InputConsole> console;
  std::unique_ptr<platform::ScreenWindow> window;
  std::unique_ptr<TarnwellDemo> demo;
  if (options->demoFolder) {
    demo = std::make_unique<TarnwellDemo>(session, *options->demoFolder, demoOwnsState, std::cout);
    platform::RunLoop::main().performBlock([&demo] { demo->play(); });
  } else {
    const bool automatic = !options->console && !options->window;
    if (options->window || (automatic && hasDisplay())) {
      std::string whyNot;
      window = platform::ScreenWindow::open(session, options->fullscreen, &whyNot);
      if (!window)
        std::cerr << "Tarnwell: no window could be opened (" << whyNot
                  << "); using the input console\n";
      // Someone looks at the window: alerts wait for their click, unless
      // the settings ask them to answer themselves (for tests).
      platform::Alert::setWaitsForAPerson(
          window &&
          !platform::UserDefaults::standardUserDefaults()->boolForKey(kAlertsAnswerThemselvesKey));
    }
    if (!window || options->console) {
      console = std::make_unique<platform::InputConsole>(session, std::cout);
      std::cout << "Tarnwell is running on the simulated desktop. Type help for the commands."
                << std::endl;
      console->startReadingStandardInput(
          [] { platform::Application::sharedApplication()->terminate(nullptr); });
    }
  }
  application->run();
  return 0;
}
