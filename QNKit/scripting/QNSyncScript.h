// Runs scripts in this process with a processor of its own; the reply comes
// before the call returns, on the calling thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/scripting/QNRunScript.h"
#include "QNKit/scripting/QNScriptProcessor.h"

class QN_KIT_EXPORT QNSyncScript : public QNRunScript {
 public:
  static std::shared_ptr<QNSyncScript> sharedInstance();
  static std::shared_ptr<QNSyncScript> create();
  ~QNSyncScript() override;

  const std::shared_ptr<QNScriptProcessor>& processor() const { return processor_; }

 protected:
  void setupProcessor() override;
  void tearDownProcessor() override;
  // The ignore-responses flag and time-out are part of the source already.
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
  std::shared_ptr<QNScriptProcessor> processor_;
};
