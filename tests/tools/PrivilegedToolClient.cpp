// The catalog helper application's part in the privileged tool's tests: a
// program of its own, so the tool's peer check meets a real second process.
//   PrivilegedToolClient <system root> <steps plist> <result plist> [options]
// sends the steps to the tool of "com.quenlark.qncatalog.helper" (started on
// demand) and writes {"success", "errorScriptStepIndex", "error"} or
// {"failure": text} to the result file. Options:
//   --requests N     sends N requests, one connection each (the last one's
//                    result is written)
//   --keep           sends the requests over one kept connection
//   --more FILE      then sends the steps of FILE the same way, once the
//                    requests before succeeded (repeatable; the result is
//                    that of the last request sent)
//   --type T         sends requests of type T
//   --data none|empty
//                    sends the request without its "data", or with it empty
//   --no-wait        exits as soon as the (single) request is sent
//   --connections N  opens N connections at once and sends the request on
//                    each without waiting for replies; writes {"accepted":
//                    how many the tool greeted and took the request on}
//                    (with --idle: sends nothing, counts the greetings;
//                    with --hold, once standard input ends, adds "open":
//                    how many the tool has not closed)
//   --fork-sender    connects, then a forked child sends the request on that
//                    connection and reads the reply
//   --idle           sends nothing at all (alone: opens no connection)
//   --exec-after-greeting PROGRAM ARGS...
//                    connects, then execs PROGRAM with the connection kept
//                    as descriptor 3
//   --finish-frame FILE
//                    sends the last byte of FILE (a request frame) on
//                    descriptor 3 and takes the reply from there
//   --hold           after the requests, waits for standard input to end
//   --ready FIFO     writes a byte to FIFO once the result is written
//   --users FIRST N  (started as root) forks a client for each of N users,
//                    uid and gid FIRST and up, each doing all of the above
//                    and writing its result to the result path followed by
//                    its number (0 and up) and ".result"; exits 0 when every
//                    one did. The clients share one program's start, so a
//                    crowd of users costs little memory.
// Exit status: 0 with a reply, 3 without one, 2 for bad arguments.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperClient.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/runtime/Platform.h"
#include "platform/storage/PropertyList.h"

using platform::Value;

namespace {

Value resultOf(const std::optional<QNPrivilegedScriptReply>& reply, const platform::Error& error) {
  if (!reply) return Value::dictionary({{Value("failure"), Value(error.localizedDescription())}});
  platform::Dictionary out{{Value("success"), Value(reply->success)},
                           {Value("errorScriptStepIndex"), Value(reply->errorScriptStepIndex)}};
  if (reply->error) {
    out[Value("error")] =
        Value(reply->error->domain() + " " + std::to_string(reply->error->code()) + " " +
              reply->error->localizedDescription());
  }
  return Value(std::move(out));
}

platform::UniqueFd connectToTool() {
  return QNPrivilegedToolConnection::connectToTool(
      kQNPrivilegedHelperLabel,
      std::chrono::steady_clock::now() + QNPrivilegedHelperClient::replyTimeLimit(), nullptr);
}

// The reply to `request` on a connection of the tool's.
std::optional<QNPrivilegedScriptReply> sendOn(int socket, const QNPrivilegedScriptRequest& request,
                                              platform::Error* error) {
  std::optional<platform::Data> bytes = platform::NamedServiceClient::sendRequest(
      socket, request.encoded(), kQNPrivilegedScriptMaxReplySize,
      std::chrono::steady_clock::now() + QNPrivilegedHelperClient::replyTimeLimit(), error);
  if (!bytes) return std::nullopt;
  return QNPrivilegedScriptReply::decode(*bytes, error);
}

// Forks a client for each of `count` users from `first` on. In each child:
// false, with `resultPath` made its own. In this process: true, with `status`
// 0 when every child exited 0.
bool forkUsers(uid_t first, int count, std::string* resultPath, int* status) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      const uid_t id = first + static_cast<uid_t>(i);
      // As a program started as that user would be: its ids only, and
      // its process open to its own user.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
          ::setresuid(id, id, id) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0) {
        ::_exit(3);
      }
      *resultPath += std::to_string(i) + ".result";
      return false;
    }
    if (child > 0) children.push_back(child);
  }
  *status = static_cast<int>(children.size()) == count ? 0 : 3;
  for (const pid_t child : children) {
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) *status = 3;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::initialize();
  if (argc < 4) return 2;
  platform::ServiceJobRegistry::setSystemDomainRoot(std::filesystem::path(argv[1]));
  std::string resultPath = argv[3];
  int requests = 1, connections = 0, users = 0;
  uid_t firstUser = 0;
  std::string type = kQNPrivilegedScriptRequestType;
  bool wait = true, hold = false, keep = false, forkSender = false, idle = false;
  std::string ready, finishFrame, data;
  std::vector<std::string> more;
  char** execAfterGreeting = nullptr;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--exec-after-greeting" && i + 1 < argc) {
      execAfterGreeting = argv + i + 1;
      break;
    } else if (option == "--finish-frame" && i + 1 < argc) {
      finishFrame = argv[++i];
    } else if (option == "--requests" && i + 1 < argc) {
      requests = std::atoi(argv[++i]);
    } else if (option == "--more" && i + 1 < argc) {
      more.push_back(argv[++i]);
    } else if (option == "--connections" && i + 1 < argc) {
      connections = std::atoi(argv[++i]);
    } else if (option == "--type" && i + 1 < argc) {
      type = argv[++i];
    } else if (option == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (option == "--no-wait") {
      wait = false;
    } else if (option == "--keep") {
      keep = true;
    } else if (option == "--fork-sender") {
      forkSender = true;
    } else if (option == "--idle") {
      idle = true;
    } else if (option == "--hold") {
      hold = true;
    } else if (option == "--ready" && i + 1 < argc) {
      ready = argv[++i];
    } else if (option == "--users" && i + 2 < argc) {
      firstUser = static_cast<uid_t>(std::atol(argv[++i]));
      users = std::atoi(argv[++i]);
      if (users <= 0) return 2;
    } else {
      return 2;
    }
  }
  std::optional<Value> steps = platform::PropertyList::readFile(argv[2], nullptr);
  if (!steps || !steps->isArray()) return 2;
  std::optional<QNPrivilegedScriptRequest> request =
      QNPrivilegedScriptRequest::withSteps(steps->asArray(), nullptr);
  if (!request) return 2;
  request->type = type;
  if (data == "none") {
    request->data.reset();
  } else if (data == "empty") {
    request->data = platform::Data();
  } else if (!data.empty()) {
    return 2;
  }
  if (users > 0) {
    int status = 0;
    if (forkUsers(firstUser, users, &resultPath, &status)) return status;
  }

  if (execAfterGreeting) {
    platform::UniqueFd socket = connectToTool();
    if (!socket) return 3;
    constexpr int kKept = 3;
    if (socket.get() == kKept ? ::fcntl(kKept, F_SETFD, 0) != 0
                              : ::dup2(socket.get(), kKept) != kKept) {
      return 3;
    }
    ::execv(execAfterGreeting[0], execAfterGreeting);
    return 3;
  }
  if (!finishFrame.empty()) {
    std::optional<platform::Data> frame = platform::readFileBytes(finishFrame, nullptr);
    if (!frame || frame->empty()) return 2;
    constexpr int kKept = 3;
    platform::Error error;
    std::optional<QNPrivilegedScriptReply> reply;
    platform::Data bytes;
    if (::send(kKept, &frame->back(), 1, MSG_NOSIGNAL) == 1 &&
        platform::readServiceFrameBefore(
            kKept, &bytes, kQNPrivilegedScriptMaxReplySize,
            std::chrono::steady_clock::now() + QNPrivilegedHelperClient::replyTimeLimit()) ==
            platform::FrameReadResult::Frame) {
      reply = QNPrivilegedScriptReply::decode(bytes, &error);
    } else {
      error = platform::Error(std::string(platform::kPOSIXErrorDomain), EPIPE,
                              Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                                  Value("the tool ended the connection")}}));
    }
    platform::PropertyList::writeFile(resultOf(reply, error), resultPath,
                                      platform::PropertyListFormat::Xml, nullptr);
    return reply ? 0 : 3;
  }
  if (!wait) {
    platform::UniqueFd socket = connectToTool();
    return socket && platform::writeServiceFrame(socket.get(), request->encoded()) ? 0 : 3;
  }
  if (forkSender) {
    platform::UniqueFd socket = connectToTool();
    if (!socket) return 3;
    const pid_t child = ::fork();
    if (child == 0) {
      platform::Error error;
      std::optional<QNPrivilegedScriptReply> reply = sendOn(socket.get(), *request, &error);
      platform::PropertyList::writeFile(resultOf(reply, error), resultPath,
                                        platform::PropertyListFormat::Xml, nullptr);
      ::_exit(reply ? 0 : 3);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  }
  Value result;
  bool replied = false;
  std::vector<platform::UniqueFd> opened;
  platform::UniqueFd kept;
  if (connections > 0) {
    std::int64_t accepted = 0;
    for (int i = 0; i < connections; ++i) {
      platform::UniqueFd socket = connectToTool();
      if (!socket || (!idle && !platform::writeServiceFrame(socket.get(), request->encoded()))) {
        continue;
      }
      ++accepted;
      opened.push_back(std::move(socket));
    }
    result = Value::dictionary({{Value("accepted"), Value(accepted)}});
    replied = true;
  } else if (idle) {
    replied = true;
  } else {
    if (keep) kept = connectToTool();
    auto send = [&](const QNPrivilegedScriptRequest& one) {
      platform::Error error;
      std::optional<QNPrivilegedScriptReply> reply =
          keep ? sendOn(kept.get(), one, &error)
               : QNPrivilegedHelperClient::sendRequest(kQNPrivilegedHelperLabel, one, &error);
      replied = reply.has_value();
      result = resultOf(reply, error);
      return reply && reply->success;
    };
    for (int i = 0; i < requests; ++i) send(*request);
    for (const std::string& file : more) {
      if (result[Value("success")] != Value(true)) break;
      std::optional<Value> next = platform::PropertyList::readFile(file, nullptr);
      if (!next || !next->isArray()) return 2;
      std::optional<QNPrivilegedScriptRequest> nextRequest =
          QNPrivilegedScriptRequest::withSteps(next->asArray(), nullptr);
      if (!nextRequest) return 2;
      send(*nextRequest);
    }
  }
  if (result) {
    platform::PropertyList::writeFile(result, resultPath, platform::PropertyListFormat::Xml,
                                      nullptr);
  }
  if (!ready.empty()) {
    const int fifo = ::open(ready.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo >= 0 && ::write(fifo, "r", 1) == 1) ::close(fifo);
  }
  if (hold) {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    if (idle && !opened.empty()) {
      std::int64_t open = 0;
      for (const platform::UniqueFd& socket : opened) {
        pollfd closed{socket.get(), POLLIN, 0};
        if (::poll(&closed, 1, 0) == 0) ++open;
      }
      result.set(Value("open"), Value(open));
      platform::PropertyList::writeFile(result, resultPath, platform::PropertyListFormat::Xml,
                                        nullptr);
    }
  }
  return replied ? 0 : 3;
}
