// One compiled script in the processor's cache, with the time it was stored or
// last taken from the cache.
#pragma once

#include <memory>
#include <mutex>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNScriptProcessorCacheItem : public platform::Object {
 public:
  static std::shared_ptr<QNScriptProcessorCacheItem> init();

  // Seconds since the reference date.
  double lastUsedTimeStamp() const;
  void setLastUsedTimeStamp(double timeStamp);
  // The compiled script in the script storage format.
  platform::Data compiledScriptData() const;
  void setCompiledScriptData(platform::Data data);

 private:
  mutable std::mutex mutex_;
  double lastUsedTimeStamp_ = 0;
  platform::Data compiledScriptData_;
};
