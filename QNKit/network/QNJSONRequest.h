// A web request that posts a JSON body and parses a JSON reply, and two class
// helpers between an object's declared properties and a dictionary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/network/QNWebRequest.h"

class QN_KIT_EXPORT QNJSONRequest : public QNWebRequest {
 public:
  // Called once, at the finished event: (request, successful, cancelled, the
  // parsed reply or nil, the parse error or none).
  using ResponseHandler = std::function<void(QNJSONRequest& request, bool success, bool cancelled,
                                             const platform::Value& object,
                                             const std::shared_ptr<platform::Error>& error)>;
  using PropertyNames = std::optional<std::set<std::string>>;

  static const std::shared_ptr<platform::Class>& runtimeClass();

  // POSTs the object (data is sent as it is, anything else as its JSON text)
  // with "Content-Type: application/json", keep-alive and a 60 s timeout,
  // started in the common modes of the calling thread; every event reaches
  // `handler`. Nothing for no object, or when serialising fails (its error
  // handed back) or the request does not start.
  static std::shared_ptr<QNJSONRequest> startedJSONRequestWithURL(const platform::URL& url,
                                                                  const platform::Value& object,
                                                                  EventHandler handler,
                                                                  platform::Error* outError);
  static std::shared_ptr<QNJSONRequest> startedJSONRequestWithURL(const platform::URL& url,
                                                                  const platform::Value& object,
                                                                  ResponseHandler handler,
                                                                  platform::Error* outError);

  // The body parsed as JSON; nil without a body (the error left alone) or
  // when it does not parse (the parser's error handed back).
  platform::Value responseJSONObjectWithError(platform::Error* outError);

  // The declared properties of the object's class and superclasses (only
  // `names` when given) that hold a value, by name; values as they are.
  static platform::Value jsonDictionaryFromProperties(const PropertyNames& names,
                                                      platform::Object& object);
  // The dictionary's values converted to the types of the object's declared
  // properties of the same names; the keys no property took are handed back
  // in `outUnused`. Numbers are read from text in the POSIX decimal form,
  // whatever the user's locale. The object is not changed.
  static platform::Value matchDictionary(const platform::Value& dictionary,
                                         const PropertyNames& names, platform::Object& object,
                                         platform::Value* outUnused, platform::Error* outError);

  std::string className() const override { return "QNJSONRequest"; }

  explicit QNJSONRequest(Private p) : QNWebRequest(p) {}
};
