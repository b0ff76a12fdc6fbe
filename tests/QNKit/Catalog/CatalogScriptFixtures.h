// Test support for catalog scripts: a scratch tree, a "root" that can do what
// the user cannot (the failure injector spares steps run by the privileged
// callback), and the callback itself, which runs the handed-over steps in a
// privileged script of this process and keeps what it received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/storage/FileManager.h"
#include "platform/testing/TestEnvironment.h"

namespace catalogtest {

inline std::filesystem::path scratch() { return platform::testing::currentStateRoot() / "scratch"; }

inline platform::URL fileURL(const std::filesystem::path& path) {
  return platform::URL::fileURLWithPath(path.string());
}

inline std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A recording: the prologue, the admin flag when `adminRights` (so every
// file step after it is handed to the privileged callback), then `body`.
inline platform::Array recordSteps(bool adminRights,
                                   const std::function<void(QNCatalogScript&)>& body) {
  auto script = QNCatalogScript::oneLineScript();
  script->beginRecording();
  if (adminRights) script->setExecuteWithAdminRights(true);
  body(*script);
  return script->endRecording();
}

// Steps run by the privileged callback are not failed by the injector.
inline std::atomic<bool>& runningPrivileged() {
  static std::atomic<bool> privileged{false};
  return privileged;
}

// Fails some kinds of step on one path, except for "root".
class UserCannot {
 public:
  UserCannot(platform::FileOperation operation, std::filesystem::path path, int code = EACCES)
      : UserCannot(std::vector<platform::FileOperation>{operation}, std::move(path), code) {}
  UserCannot(std::vector<platform::FileOperation> operations, std::filesystem::path path,
             int code = EACCES)
      : scope_([operations = std::move(operations), path = std::move(path), code](
                   platform::FileOperation op, const std::filesystem::path& at) {
          if (runningPrivileged() || at != path) return 0;
          return std::find(operations.begin(), operations.end(), op) != operations.end() ? code : 0;
        }) {}

 private:
  platform::FileManager::ScopedFailureInjectionForTesting scope_;
};

// The privileged side: what it received, and a script that runs it as root.
struct PrivilegedHelper {
  std::vector<platform::Array> received;
  bool answerWithoutError = true;  // false: answers NO and gives no error

  void install(QNCatalogScript& script) { script.setPriviledgedExecutionBlock(block()); }

  QNCatalogScript::PriviledgedExecutionBlock block() {
    return [this](QNCatalogScript&, const platform::Array& steps,
                  std::optional<platform::Error>* error, platform::Value* failingStep) {
      received.push_back(steps);
      if (!answerWithoutError) return false;
      auto root = QNCatalogScript::oneLineScript();
      root->setIsPriviledged(true);
      runningPrivileged() = true;
      const bool ran = root->executeRecording(steps, error, failingStep);
      runningPrivileged() = false;
      return ran;
    };
  }

  // The operation code of the one step handed over (after the prologue).
  std::int64_t lastOperation() const {
    if (received.empty() || received.back().size() != 4) return -1;
    return received.back()[3]["operation"].integerValue();
  }
};

}  // namespace catalogtest
