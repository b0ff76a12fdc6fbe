// QNScriptProcessorProtocol on a service connection: the methods by their full
// names with the classes each argument may hold, the client's calls through a
// remote proxy, and the object a service exports to serve a processor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/scripting/QNScriptProcessorProtocol.h"
#include "platform/ipc/ServiceConnection.h"
#include "platform/ipc/ServiceInterface.h"

class QN_KIT_EXPORT QNScriptProcessorInterface {
 public:
  static constexpr const char* kRunScriptWithSourceSelector =
      "runScriptWithSource:handlerName:handlerArguments:useCache:defaultTargetPID:withReply:";
  static constexpr const char* kRunScriptWithContentsOfURLSelector =
      "runScriptWithContentsOfURL:handlerName:handlerArguments:useCache:defaultTargetPID:"
      "withReply:";
  static constexpr const char* kPurgeCacheSelector = "purgeCacheWithReply:";

  // The interface with each argument's declared classes; the error
  // information of both run replies (reply argument 3) allows strings,
  // numbers, values, dictionaries and descriptors.
  static platform::ServiceInterface interface();

  // Client side: sends the request through the proxy; its reply comes back
  // decoded. A reply that does not fit the protocol answers the request
  // through the proxy's error path.
  static void runScriptWithSource(const platform::RemoteObjectProxy& proxy,
                                  const std::string& source,
                                  const std::optional<std::string>& handlerName,
                                  const std::optional<platform::Array>& handlerArguments,
                                  bool useCache, std::int32_t defaultTargetPID,
                                  QNScriptProcessorReply reply,
                                  platform::RemoteObjectProxy::ErrorHandler invalidReply);
  static void runScriptWithContentsOfURL(const platform::RemoteObjectProxy& proxy,
                                         const platform::URL& url,
                                         const std::optional<std::string>& handlerName,
                                         const std::optional<platform::Array>& handlerArguments,
                                         bool useCache, std::int32_t defaultTargetPID,
                                         QNScriptProcessorReply reply,
                                         platform::RemoteObjectProxy::ErrorHandler invalidReply);
  static void purgeCacheWithReply(const platform::RemoteObjectProxy& proxy,
                                  QNScriptProcessorPurgeReply reply,
                                  platform::RemoteObjectProxy::ErrorHandler invalidReply);

  // Service side: serves the protocol's requests with the processor; every
  // request is answered exactly once (a request whose arguments do not fit
  // the protocol gets a failure).
  static std::shared_ptr<platform::ExportedObject> exportedObject(
      std::shared_ptr<QNScriptProcessorProtocol> processor);

  // Registers the archive classes the protocol carries (once).
  static void registerArchiveClasses();
};
