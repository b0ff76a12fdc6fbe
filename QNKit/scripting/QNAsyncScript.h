// Runs scripts in the script service "com.quenlark.Quillon", a separate
// process started on first use (or early, see load()) and shared by every
// runner of this program, each over a connection of its own, so their scripts
// run one at a time. Calls return at once;
// replies arrive on the connection's queue. Every request gets exactly one
// reply: the service's, or status 1 (ServiceUnavailable) with the connection's
// error when the service went away, cannot be started or cannot be reached —
// including, at once on the calling thread, when there is no connection at all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QNKit/QNKitExport.h"
#include "QNKit/scripting/QNRunScript.h"
#include "platform/ipc/ServiceConnection.h"

inline constexpr const char* kQNScriptServiceName = "com.quenlark.Quillon";
// The main bundle's information key that asks for the service at load time.
inline constexpr const char* kQNAsyncScriptEarlyXPCLaunchKey = "QNAsyncScriptEarlyXPCLaunch";

class QN_KIT_EXPORT QNAsyncScript : public QNRunScript {
 public:
  static std::shared_ptr<QNAsyncScript> sharedInstance();
  // A runner with a connection of its own to the named service; a name that
  // names no service leaves it without a connection.
  static std::shared_ptr<QNAsyncScript> create(std::string serviceName = kQNScriptServiceName);
  ~QNAsyncScript() override;

  // The load-time hook (run by QNKitRunLoadHooks): when the main bundle's
  // information has "QNAsyncScriptEarlyXPCLaunch" set to true, makes the
  // shared instance and sends it a purge request so the service starts now.
  static void load();

  // The connection to the service; null when it could not be made.
  const std::shared_ptr<platform::ServiceConnection>& xpcConnectionToService() const {
    return connection_;
  }

 protected:
  void setupProcessor() override;
  void tearDownProcessor() override;
  void processorRunScriptWithSource(const std::string& source, bool ignoreResponses, double timeout,
                                    bool cache, const std::optional<std::string>& handlerName,
                                    const std::optional<platform::Array>& handlerArguments,
                                    QNScriptProcessorReply reply) override;
  void processorRunScriptWithContentsOfURL(const platform::URL& url,
                                           const std::optional<std::string>& handlerName,
                                           const std::optional<platform::Array>& handlerArguments,
                                           bool cache, QNScriptProcessorReply reply) override;
  void processorPurgeCacheWithReply(QNScriptProcessorPurgeReply reply) override;

 private:
  explicit QNAsyncScript(std::string serviceName) : serviceName_(std::move(serviceName)) {}
  // A proxy whose error path answers the reply with status 1.
  platform::RemoteObjectProxy::ErrorHandler runFailure(const QNScriptProcessorReply& reply) const;

  std::string serviceName_;
  std::shared_ptr<platform::ServiceConnection> connection_;
};
