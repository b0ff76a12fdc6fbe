/*
 * Carries the script-processor calls over a service connection in both directions. On the client
 * side the static functions pack their arguments into a value list, send it through the proxy and
 * turn the reply list back into typed callback arguments. On the service side ProcessorExport
 * checks and unpacks that list, calls the processor and packs its answer. Both sides rely on one
 * fixed order of positions, which interface() declares with the classes for each. Descriptors
 * travel in an archivable form, so an archivable() on the sending side needs its unarchived() on
 * the receiving side.
 */
#include "QNKit/scripting/QNScriptProcessorInterface.h"

#include "QNKit/scripting/QNCodedAppleEventDescriptor.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/ipc/ServiceErrors.h"

using platform::Array;
using platform::ClassNameSet;
using platform::Value;

namespace {

const ClassNameSet kString{"NSString"};
const ClassNameSet kNumber{"NSNumber"};
const ClassNameSet kArray{"NSArray"};
const ClassNameSet kURL{"NSURL"};
const ClassNameSet kError{"NSError"};
const ClassNameSet kDate{"NSDate"};
const ClassNameSet kDescriptor{"NSAppleEventDescriptor"};

// An absent string travels as a none value, which the service turns back into nullopt; an empty
// string stays a string, so the two remain distinct.
Value optionalString(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
Value optionalArray(const std::optional<Array>& a) {
  return a ? QNCodedAppleEventDescriptor::archivable(Value(*a)) : Value();
}

// Replies of the run operations: (status, error, result, error information).
platform::RemoteObjectProxy::ReplyHandler runReplyHandler(
    QNScriptProcessorReply reply, platform::RemoteObjectProxy::ErrorHandler invalid) {
  // Calls at most one of the two callbacks for a reply list, and either may be empty. A list that
  // does not fit goes to the error handler, so a caller waiting on the run still learns that it
  // ended.
  return [reply = std::move(reply), invalid = std::move(invalid)](Array r) {
    const Value& status = r.at(0);
    auto result = QNCodedAppleEventDescriptor::unarchived(r.at(2));
    // The range matches QNScriptProcessorStatus: a 6 becomes Success, a 7 is refused before the
    // cast, and a status added to the enum needs this bound raised too. The result is tested after
    // unarchiving, because it arrives in its coded form.
    const bool fits = status.isInteger() && status.unsignedIntegerValue() <= 6 &&
                      (result.isNone() || result.asObject<platform::AppleEventDescriptor>()) &&
                      (r.at(3).isNone() || r.at(3).isDictionary());
    if (!fits) {
      if (invalid)
        invalid(platform::makeServiceError(platform::kServiceReplyInvalidError,
                                           "a reply out of protocol"));
      return;
    }
    if (reply) {
      reply(static_cast<QNScriptProcessorStatus>(status.unsignedIntegerValue()),
            r.at(1).asObject<platform::Error>(), result.asObject<platform::AppleEventDescriptor>(),
            QNCodedAppleEventDescriptor::unarchived(r.at(3)));
    }
  };
}

// The order is the contract: script 0, handler name 1, handler arguments 2, cache flag 3, process
// 4. ProcessorExport reads by these positions and interface() declares classes by them, so all
// three change together.
Array runArguments(Value script, const std::optional<std::string>& handlerName,
                   const std::optional<Array>& handlerArguments, bool useCache, std::int32_t pid) {
  return {std::move(script), optionalString(handlerName), optionalArray(handlerArguments),
          Value(useCache), Value(pid)};
}

QNScriptProcessorReply sendRunReply(std::shared_ptr<platform::ServiceReply> reply) {
  return [reply](QNScriptProcessorStatus status, std::shared_ptr<platform::Error> error,
                 platform::AppleEventDescriptor::Ptr result, Value errorInfo) {
    // Mirrors runReplyHandler: status 0, error 1, result 2, error information 3. The captured
    // reply stays alive as long as the processor holds this callback.
    reply->send({Value(static_cast<std::uint64_t>(status)), Value(std::move(error)),
                 QNCodedAppleEventDescriptor::archivable(Value(std::move(result))),
                 QNCodedAppleEventDescriptor::archivable(errorInfo)});
  };
}

class ProcessorExport : public platform::ExportedObject {
 public:
  explicit ProcessorExport(std::shared_ptr<QNScriptProcessorProtocol> processor)
      : processor_(std::move(processor)) {}

  void handleServiceRequest(const std::string& selector, Array a,
                            std::shared_ptr<platform::ServiceReply> reply) override {
    // Purging takes no arguments, so it is served before the five-argument test, which it would
    // fail.
    if (selector == QNScriptProcessorInterface::kPurgeCacheSelector) {
      processor_->purgeCacheWithReply(
          [reply](std::optional<platform::Date> date, std::shared_ptr<platform::Error> e) {
            reply->send({date ? Value(*date) : Value(), Value(std::move(e))});
          });
      return;
    }
    // Declared types: what else arrives is answered by the reply's failure.
    const bool fits = a.size() == 5 && (a[1].isNone() || a[1].isString()) &&
                      (a[2].isNone() || a[2].isArray()) && a[3].isNumber() && a[4].isInteger();
    // The size is tested first, so a shorter list is refused before an element is read. The type
    // of a[0] is left for later because it depends on the selector.
    if (!fits) return;
    std::optional<std::string> handlerName;
    if (a[1].isString()) handlerName = a[1].asString();
    std::optional<Array> handlerArguments;
    if (a[2].isArray()) handlerArguments = QNCodedAppleEventDescriptor::unarchived(a[2]).asArray();
    const bool useCache = a[3].boolValue();
    const auto pid = static_cast<std::int32_t>(a[4].integerValue());
    if (selector == QNScriptProcessorInterface::kRunScriptWithSourceSelector && a[0].isString()) {
      processor_->runScriptWithSource(a[0].asString(), handlerName, handlerArguments, useCache, pid,
                                      sendRunReply(reply));
    } else if (auto url = a[0].asObject<platform::CodedURL>();
               selector == QNScriptProcessorInterface::kRunScriptWithContentsOfURLSelector && url) {
      // The URL arrives wrapped in a CodedURL, the counterpart of what the client sends.
      processor_->runScriptWithContentsOfURL(url->url(), handlerName, handlerArguments, useCache,
                                             pid, sendRunReply(reply));
    }
  }

 private:
  std::shared_ptr<QNScriptProcessorProtocol> processor_;
};

}  // namespace

platform::ServiceInterface QNScriptProcessorInterface::interface() {
  registerArchiveClasses();
  const std::vector<ClassNameSet> runReply{kNumber, kError, kDescriptor, kDescriptor};
  platform::ServiceInterface interface;
  interface.addMethod(kRunScriptWithSourceSelector, {kString, kString, kArray, kNumber, kNumber},
                      runReply);
  interface.addMethod(kRunScriptWithContentsOfURLSelector,
                      {kURL, kString, kArray, kNumber, kNumber}, runReply);
  interface.addMethod(kPurgeCacheSelector, {}, {kDate, kError});
  const ClassNameSet errorInfo{"NSString", "NSNumber", "NSValue", "NSDictionary",
                               "NSAppleEventDescriptor"};
  // Reply argument 3, counted from 0, was declared as a descriptor above; error information is a
  // dictionary of mixed values, so both run selectors get the wider set.
  interface.setClasses(errorInfo, kRunScriptWithSourceSelector, 3, true);
  interface.setClasses(errorInfo, kRunScriptWithContentsOfURLSelector, 3, true);
  return interface;
}

void QNScriptProcessorInterface::runScriptWithSource(
    const platform::RemoteObjectProxy& proxy, const std::string& source,
    const std::optional<std::string>& handlerName, const std::optional<Array>& handlerArguments,
    bool useCache, std::int32_t defaultTargetPID, QNScriptProcessorReply reply,
    platform::RemoteObjectProxy::ErrorHandler invalidReply) {
  proxy.send(kRunScriptWithSourceSelector,
             runArguments(Value(source), handlerName, handlerArguments, useCache, defaultTargetPID),
             runReplyHandler(std::move(reply), std::move(invalidReply)));
}

void QNScriptProcessorInterface::runScriptWithContentsOfURL(
    const platform::RemoteObjectProxy& proxy, const platform::URL& url,
    const std::optional<std::string>& handlerName, const std::optional<Array>& handlerArguments,
    bool useCache, std::int32_t defaultTargetPID, QNScriptProcessorReply reply,
    platform::RemoteObjectProxy::ErrorHandler invalidReply) {
  proxy.send(kRunScriptWithContentsOfURLSelector,
             runArguments(Value(std::make_shared<platform::CodedURL>(url)), handlerName,
                          handlerArguments, useCache, defaultTargetPID),
             runReplyHandler(std::move(reply), std::move(invalidReply)));
}

void QNScriptProcessorInterface::purgeCacheWithReply(
    const platform::RemoteObjectProxy& proxy, QNScriptProcessorPurgeReply reply,
    platform::RemoteObjectProxy::ErrorHandler invalidReply) {
  proxy.send(kPurgeCacheSelector, {},
             [reply = std::move(reply), invalid = std::move(invalidReply)](Array r) {
               if (!(r.at(0).isNone() || r.at(0).isDate())) {
                 // Reported as an error instead of passing no date to the reply, since no date is
                 // a real answer there: it says that no cached script is left to expire.
                 if (invalid)
                   invalid(platform::makeServiceError(platform::kServiceReplyInvalidError,
                                                      "a reply out of protocol"));
                 return;
               }
               if (!reply) return;
               std::optional<platform::Date> date;
               if (r.at(0).isDate()) date = r.at(0).asDate();
               reply(date, r.at(1).asObject<platform::Error>());
             });
}

std::shared_ptr<platform::ExportedObject> QNScriptProcessorInterface::exportedObject(
    std::shared_ptr<QNScriptProcessorProtocol> processor) {
  // Registered here as well as in interface(), so the classes are known whichever of the two is
  // called first.
  registerArchiveClasses();
  return std::make_shared<ProcessorExport>(std::move(processor));
}

void QNScriptProcessorInterface::registerArchiveClasses() {
  platform::registerServiceCodingClasses();
  QNCodedAppleEventDescriptor::registerArchiveClass();
}
