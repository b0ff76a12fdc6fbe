// The application's delegate: brings the system up when launching has
// finished (metrics, preferences and engine, the engine on, the guided tour
// while "AutoOpenGuidedTour" is set, the updater, App Nap off), ends the App
// Nap activity at termination, and answers the status menu's commands (they
// have no target and reach the delegate through the responder chain).
//
// It owns the preferences controller and, while a tour is open, the tour.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/shell/TWPrefs.h"
#include "app/shell/TarnwellAppServices.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/host/ProcessActivity.h"
#include "platform/ui/ApplicationDelegate.h"

namespace platform {
class Window;
}

// User-initiated work that still allows idle system sleep, latency-critical.
inline constexpr std::uint64_t kTarnwellAppNapActivityOptions = 0xFF00EFFFFFULL;
inline constexpr char kTarnwellAppNapActivityReason[] = "Disable App Nap";
// The product's page on the maker's web site.
inline constexpr char kTarnwellWebsiteURL[] = "https://www.quenlark.com/products/tarnwell/";

class TarnwellAppDelegate : public platform::Object, public platform::ApplicationDelegate {
 public:
  // The delegate reaches the updater and the tour through `services`
  // (their logging stand-ins when none is given).
  explicit TarnwellAppDelegate(std::unique_ptr<TarnwellAppServices> services = nullptr);
  ~TarnwellAppDelegate() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  bool respondsToApplicationOperation(
      platform::ApplicationDelegateOperation operation) const override;
  // The start-up sequence.
  void applicationDidFinishLaunching(platform::Application& application) override;
  // Ends the App Nap activity.
  void applicationWillTerminate(platform::Application& application) override;

  // ----- Status-menu commands (the sender is the menu item; may be null) -----
  void checkForUpdates(const std::shared_ptr<platform::Object>& sender);
  void about(const std::shared_ptr<platform::Object>& sender);
  void visitWebsite(const std::shared_ptr<platform::Object>& sender);
  // Brings an open tour forward, or opens a new one; with no sender the
  // application opened it by itself.
  void guidedTour(const std::shared_ptr<platform::Object>& sender);
  void openPreferences(const std::shared_ptr<platform::Object>& sender);
  // The application's own process made visible and brought to the front.
  void showApp();

  std::shared_ptr<platform::Window> window() const { return window_.lock(); }
  void setWindow(const std::shared_ptr<platform::Window>& window) { window_ = window; }
  const std::shared_ptr<TWPrefs>& prefs() const { return prefs_; }
  const std::shared_ptr<TarnwellGuidedTour>& guidedTourWizard() const { return guidedTourWizard_; }
  const std::shared_ptr<platform::ProcessActivityToken>& appNapDisablingToken() const {
    return appNapDisablingToken_;
  }
  TarnwellAppServices& services() { return *services_; }

  std::string className() const override { return "TarnwellAppDelegate"; }

 private:
  std::weak_ptr<platform::Window> window_;
  std::shared_ptr<TWPrefs> prefs_;
  std::shared_ptr<TarnwellGuidedTour> guidedTourWizard_;
  std::shared_ptr<platform::ProcessActivityToken> appNapDisablingToken_;
  std::unique_ptr<TarnwellAppServices> services_;
};
