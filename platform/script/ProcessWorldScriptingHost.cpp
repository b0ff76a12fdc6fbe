/*
 * Turns an application command from a script into one Apple event for a process of the process
 * world. handleRequest first settles the target: a running application by name, else an installed
 * one that it launches, or, for a request without a name, the given serial number or the current
 * process. It then copies the parameters into a dictionary, looks up the event codes and turns the
 * send status into a reply.
 */
#include "platform/script/ProcessWorldScriptingHost.h"

#include <string>
#include <utility>

#include "platform/core/Format.h"
#include "platform/host/ApplicationEventTarget.h"
#include "platform/host/ProcessWorld.h"
#include "platform/storage/Workspace.h"

namespace platform {
namespace {

struct EventCode {
  std::uint32_t eventClass;
  std::uint32_t eventID;
};

EventCode eventFor(ApplicationScriptingCommand command) {
  switch (command) {
    case ApplicationScriptingCommand::Activate:
      return {kMiscStandardsEventClass, kAEActivate};
    case ApplicationScriptingCommand::Quit:
      return {kCoreEventClass, kAEQuitApplication};
    case ApplicationScriptingCommand::Restart:
      return {fourCharCode("fndr"), fourCharCode("rest")};
    case ApplicationScriptingCommand::SetCurrentPane:
      return {fourCharCode("core"), fourCharCode("setd")};
    case ApplicationScriptingCommand::RevealAnchor:
      return {kMiscStandardsEventClass, fourCharCode("mvis")};
  }
  // A command value not listed above gets a zero class and ID.
  return {0, 0};
}

}  // namespace

std::shared_ptr<ProcessWorldScriptingHost> ProcessWorldScriptingHost::install() {
  auto host = std::make_shared<ProcessWorldScriptingHost>();
  ApplicationScripting::setHost(host);
  return host;
}

ApplicationScriptingReply ProcessWorldScriptingHost::handleRequest(
    const ApplicationScriptingRequest& request) {
  std::optional<ProcessSerialNumber> target;
  if (!request.applicationName.empty()) {
    if (auto running = ProcessWorld::applicationNamed(request.applicationName)) {
      target = running->processSerialNumber;
    } else if (request.command == ApplicationScriptingCommand::Quit) {
      // Quitting an application that does not run asks nothing of it.
      return ApplicationScriptingReply::success();
    } else if (auto path = Workspace::pathForApplicationNamed(request.applicationName)) {
      // The launch asks for activation only when the command is Activate; the other commands start
      // the application without asking for it.
      const bool activate = request.command == ApplicationScriptingCommand::Activate;
      if (auto launched = Workspace::launchApplicationAtPath(*path, {.activate = activate}))
        target = launched->processSerialNumber;
    }
    // Holds both when the name is neither running nor installed and when the launch gave nothing,
    // so the two answer the same error. Past this check target has a value and can be
    // dereferenced.
    if (!target) {
      return ApplicationScriptingReply::failure(
          kApplicationNotFoundError,
          format("Can’t get application \"%@\".", request.applicationName));
    }
  } else {
    target = request.processSerialNumber.value_or(ProcessWorld::currentProcess());
  }
  Value parameters;
  for (const auto& [key, value] : request.parameters) parameters.set(key, value);
  const EventCode code = eventFor(request.command);
  const std::int32_t status =
      ProcessWorld::sendAppleEvent(*target, code.eventClass, code.eventID, parameters);
  // With ignoresResponses the event is still sent, but its failure status is dropped.
  if (status == kNoErr || request.ignoresResponses) return ApplicationScriptingReply::success();
  return ApplicationScriptingReply::failure(
      status, format("The application could not handle \"%@\".",
                     applicationScriptingCommandName(request.command)));
}

std::optional<ProcessSerialNumber>
ProcessWorldScriptingHost::processSerialNumberForProcessIdentifier(std::int32_t pid) {
  return ProcessWorld::processForProcessIdentifier(pid);
}

}  // namespace platform
