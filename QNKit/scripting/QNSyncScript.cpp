/*
 * Supplies the base runner's processor hooks with a QNScriptProcessor living in this process.
 * create() builds the object and then calls init(); each run hook forwards to the processor with
 * the current default target process, and the destructor lets the processor go.
 */
#include "QNKit/scripting/QNSyncScript.h"

#include "platform/core/NoDestructor.h"

std::shared_ptr<QNSyncScript> QNSyncScript::sharedInstance() {
  // Never freed: no connection or processor is torn down during exit.
  static const platform::NoDestructor<std::shared_ptr<QNSyncScript>> shared(create());
  return *shared;
}

std::shared_ptr<QNSyncScript> QNSyncScript::create() {
  std::shared_ptr<QNSyncScript> runner(new QNSyncScript());
  runner->init();
  return runner;
}

// By the time the base destructor runs, its virtual calls no longer reach this class, so the
// teardown has to be done here.
QNSyncScript::~QNSyncScript() { tearDownProcessor(); }

void QNSyncScript::setupProcessor() { processor_ = QNScriptProcessor::init(); }

void QNSyncScript::tearDownProcessor() { processor_.reset(); }

void QNSyncScript::processorRunScriptWithSource(
    const std::string& source, bool, double, bool cache,
    const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, QNScriptProcessorReply reply) {
  if (processor_) {
    // The processor takes the cache flag after the handler arguments, while this hook receives it
    // before them.
    processor_->runScriptWithSource(source, handlerName, handlerArguments, cache,
                                    defaultTargetPID(), std::move(reply));
  }
}

void QNSyncScript::processorRunScriptWithContentsOfURL(
    const platform::URL& url, const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, bool cache,
    QNScriptProcessorReply reply) {
  if (processor_) {
    processor_->runScriptWithContentsOfURL(url, handlerName, handlerArguments, cache,
                                           defaultTargetPID(), std::move(reply));
  }
}

void QNSyncScript::processorPurgeCacheWithReply(QNScriptProcessorPurgeReply reply) {
  if (processor_) processor_->purgeCacheWithReply(std::move(reply));
}
