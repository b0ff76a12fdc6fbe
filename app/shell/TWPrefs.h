// The preferences controller: registers the application's initial defaults
// and binds each engine setting to its defaults key, so the engine holds
// every setting from the moment the controller exists and hears each later
// change, wherever it comes from (the preferences window, the engine's own
// write of a learned button, another process). Two keys also follow a switch
// of the preferences window in both directions once the window has set the
// switch outlets.
//
// The window itself is shown through a presenter that the preferences
// window's code installs; without one, open() only logs. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/TWPrefsConnection.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QNSwitchView;
class TWPrefs;

// Builds, shows and closes the preferences window for a TWPrefs.
class TWPrefsWindowPresenter {
 public:
  virtual ~TWPrefsWindowPresenter() = default;
  virtual void open(TWPrefs& prefs) = 0;
  virtual void close(TWPrefs& prefs) = 0;
};

class TWPrefs : public platform::Object {
 public:
  // The ten registered initial values.
  static platform::Value initialValues();
  // Merges the initial values into the shared defaults controller's and
  // makes the twelve connections; each pushes its key into the engine
  // (the first one makes the engine).
  static std::shared_ptr<TWPrefs> init();
  // Invalidates the connections, then closes the window.
  ~TWPrefs() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // The value an engine setter receives for a key: the stored value when it
  // converts to a number (numbers, booleans, strings, nil), else the key's
  // registered value (nil when it has none), so a stored value of another
  // kind never reaches the engine as something undefined.
  static platform::Value engineValueForKey(const std::string& key, const platform::Value& value);

  // Told the key of every push into the engine, right after the setter ran,
  // so a test can see which settings reach the engine, how often and when.
  using EnginePushObserver = std::function<void(const std::string& key)>;
  static void setEnginePushObserverForTesting(EnginePushObserver observer);

  const std::vector<std::shared_ptr<TWPrefsConnection>>& connections() const {
    return connections_;
  }

  // Switch outlets, set when the window is loaded; observable ("…Switch").
  const std::shared_ptr<QNSwitchView>& mouseWheelReverseDirectionSwitch() const {
    return mouseWheelReverseDirectionSwitch_;
  }
  void setMouseWheelReverseDirectionSwitch(std::shared_ptr<QNSwitchView> view);
  const std::shared_ptr<QNSwitchView>& puckShowLabelsSwitch() const {
    return puckShowLabelsSwitch_;
  }
  void setPuckShowLabelsSwitch(std::shared_ptr<QNSwitchView> view);

  // Shows the preferences window.
  void open();
  void close();
  void setWindowPresenter(std::unique_ptr<TWPrefsWindowPresenter> presenter);

  std::string className() const override { return "TWPrefs"; }

  struct Private {};
  explicit TWPrefs(Private);

 private:
  void registerInitialValues();
  void makeConnections();

  std::vector<std::shared_ptr<TWPrefsConnection>> connections_;
  std::shared_ptr<QNSwitchView> mouseWheelReverseDirectionSwitch_;
  std::shared_ptr<QNSwitchView> puckShowLabelsSwitch_;
  std::unique_ptr<TWPrefsWindowPresenter> windowPresenter_;
};
