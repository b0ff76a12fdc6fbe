// The updater page's bridge: what the page asks of the controller
// ("catalogAPI") and what the controller reports to the page ("catalog").
// Everything put into a script is either one of a fixed set of texts or JSON.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogJobMonitor.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "QNKit/Kernel/QNJSONSerialization.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/NSCategories/QNDateTools.h"
#include "QNKit/NSCategories/QNNumberTools.h"
#include "QNKit/controls/QNSelectorView.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/CocoaErrors.h"
#include "platform/core/DateFormatter.h"
#include "platform/core/Error.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

using platform::Value;

namespace {

constexpr char kNoValueText[] = "__null__";
constexpr char kDownloadStalledText[] = "Download stalled — waiting for the server…";

// The JSON of a record, or "{}" (the writer fails only on values a record
// never holds).
std::string recordJSON(const Value& value) {
  // The fallback keeps the shape of the value, so the list from scriptAvailableItems is still an
  // array and the argument of a report is still an object. A script built around the result
  // therefore parses even when the writer gives nothing.
  return QNCatalogInterfaceController::JSONify(value).value_or(value.isArray() ? "[]" : "{}");
}

// The identifier as a query value: characters that would end or split the
// query are escaped; plain identifiers stay as they are.
std::string iconQueryValue(const std::string& text) {
  // The set is built once and shared by later calls. For example "a&b c" becomes "a%26b%20c",
  // while "com.example.app" comes back unchanged.
  static const platform::CharacterSet allowed = platform::CharacterSet::withCharactersInString(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~");
  return platform::URL::addingPercentEscapes(text, allowed);
}

// Gives the page a plain 1 or 0 whatever the position of the bit: flags 6 with mask 4 leaves 4,
// which becomes 1, and flags 2 with mask 4 leaves 0. Both sides are 64 bits wide, so a 32-bit flag
// value that was made unsigned first keeps its meaning here.
int flagBit(std::int64_t flags, std::int64_t mask) { return (flags & mask) != 0 ? 1 : 0; }

}  // namespace

// Serializes and then rewrites two characters, so the result is still the same JSON value but can
// also stand inside a script. An object the writer cannot serialize gives no text, and the caller
// decides what that means: recordJSON puts an empty container in its place, reportInstallFailure
// sends nothing.
std::optional<std::string> QNCatalogInterfaceController::JSONify(const Value& object) {
  std::optional<std::string> text = QNJSONSerialization::JSONify(object);
  if (!text) return text;
  // U+2028 and U+2029 end a line in older script engines: inside a string
  // literal they would break the script the text is put into.
  std::string escaped;
  // A lower bound only: each replaced character grows from three bytes to six.
  escaped.reserve(text->size());
  for (std::size_t i = 0; i < text->size(); ++i) {
    // The text is UTF-8, so each separator is three bytes long. Near the end compare() looks at
    // the bytes that are left, which are then too few to match, so no index runs past the text.
    if (text->compare(i, 3, "\xE2\x80\xA8") == 0) {
      escaped += "\\u2028";
      // Together with the loop's own step this passes all three bytes. With the separator at index
      // 1, i goes to 3 here and to 4 in the loop header, the first byte after it.
      i += 2;
    } else if (text->compare(i, 3, "\xE2\x80\xA9") == 0) {
      escaped += "\\u2029";
      i += 2;
    } else {
      escaped += (*text)[i];
    }
  }
  return escaped;
}

// These words are part of the contract with the page: they go out both in itemRecord and in the
// status reports, so a changed word has to be changed in the page's script as well. A status
// without a case here still gives a text.
std::string QNCatalogInterfaceController::statusText(std::int32_t status) {
  switch (status) {
    case kQNCatalogItemStatusUnavailable:
      return "unavailable";
    case kQNCatalogItemStatusAvailable:
      return "available";
    case kQNCatalogItemStatusDownloading:
      return "downloading";
    case kQNCatalogItemStatusDownloaded:
      return "downloaded";
    case kQNCatalogItemStatusPendingInstallation:
      return "pendingInstallation";
    case kQNCatalogItemStatusInstalling:
      return "installing";
    case kQNCatalogItemStatusInstalled:
      return "installed";
    default:
      return "unknown";
  }
}

// Tests bits instead of comparing, because the current task can be a combination. The order is the
// priority: with both the install bit and the background download bit set, the page is told
// "downloadAndInstall". No known bit set gives "idle".
std::string QNCatalogInterfaceController::taskText(std::int32_t task) {
  if (task & kQNCatalogUpdateTaskDownloadAndInstall) return "downloadAndInstall";
  if (task & kQNCatalogUpdateTaskUpdatingRepositories) return "updatingRepositories";
  if (task & kQNCatalogUpdateTaskDescriptionDownloads) return "descriptionDownloads";
  if (task & kQNCatalogUpdateTaskBackgroundDownloads) return "backgroundDownloads";
  return "idle";
}

// Goes from the specific to the general. The two special cases must come before the test for the
// catalog's domain alone, which would otherwise catch them and return the error's own description.
// An error of another domain, apart from a corrupt property list, is told as a server that was not
// reached.
std::string QNCatalogInterfaceController::repositoryFailureText(const platform::Error& error) {
  if (error.domain() == kQNCatalogErrorDomain && error.code() == kQNCatalogErrorSignature) {
    return localize("The update list's signature is not valid, so the list was not used.");
  }
  if ((error.domain() == kQNCatalogErrorDomain && error.code() == kQNCatalogErrorListIncomplete) ||
      (error.domain() == platform::kCocoaErrorDomain &&
       error.code() == platform::kPropertyListReadCorruptError)) {
    return localize("The update list could not be read.");
  }
  // How the list's transfer failed, in the words a download's failure has.
  if (error.domain() == kQNCatalogErrorDomain) return error.localizedDescription();
  return localize("The update server could not be reached.");
}

// Fixed words without quotes or backslashes, which is why observeCatalogState can put them between
// quotes in a script without going through JSON.
std::string QNCatalogInterfaceController::repositoryStateText(std::int32_t state) {
  switch (state) {
    case kQNCatalogStateInitialized:
      return "initialized";
    case kQNCatalogStateUpdating:
      return "updating";
    case kQNCatalogStateUpdateFailed:
      return "updateFailed";
    case kQNCatalogStateReady:
      return "ready";
    default:
      return "unknown";
  }
}

Value QNCatalogInterfaceController::itemRecord(QNCatalogItem& item) {
  const std::optional<std::string> identifier = item.identifier();
  const std::optional<std::string> name = item.name();
  const std::optional<std::string> version = item.version();
  const std::optional<platform::Date> date = item.date();
  if (!identifier || !name || !version || !date) return Value();
  // A description loaded in this run wins over the cached one. With neither, the record carries
  // the "__null__" marker, so the page can tell "not loaded yet" from a description that is empty.
  const std::optional<std::string> description =
      item.itemDescription() ? item.itemDescription() : item.itemDescriptionCached();
  const std::optional<platform::URL> descriptionURL = item.itemDescriptionURL();
  const std::optional<platform::URL> imageURL = item.itemImageURL();
  const std::optional<std::int64_t> size = item.size();
  // The step through an unsigned 32-bit type keeps a set top bit from turning the number negative:
  // -1 goes out as 4294967295.
  const std::int64_t installerFlags = static_cast<std::uint32_t>(item.installerFlags());
  const std::int64_t messageFlags = item.messageFlags();
  const std::optional<platform::Error> downloadFailure = item.downloadFailure();
  return Value::dictionary({
      // Absent types and categories are written empty: the page shows such
      // items in no section (no type) or under Downloads (no category).
      {"type", item.type().value_or("")},
      {"category", item.category().value_or("")},
      {"identifier", *identifier},
      {"name", *name},
      {"version", *version},
      {"description", description.value_or(kNoValueText)},
      {"descriptionURL", descriptionURL ? descriptionURL->absoluteString() : kNoValueText},
      {"date",
       QNDateTools::localizedStringFormattedWithDateStyle(
           *date, platform::DateFormatter::Style::Medium, platform::DateFormatter::Style::None)
           .value_or("")},
      {"size", size.value_or(-1)},
      {"sizeLocalized",
       size ? QNNumberTools::stringForFilesizeWithValue(Value(*size), nullptr, nullptr) : ""},
      {"localCopyDownloaded", item.itemLocalCopyDownloaded()},
      {"localCopyComplete", item.itemLocalCopyComplete()},
      {"installed", item.installed()},
      {"inUse", item.inUse()},
      {"installItem", item.installItem()},
      // Why its last download failed, until the next one starts.
      {"downloadError", downloadFailure ? downloadFailure->localizedDescription() : ""},
      {"status", statusText(item.status())},
      {"imageURL", imageURL ? imageURL->absoluteString()
                            : platform::format("qncatalog:///icon/app?bundleID=%@",
                                               iconQueryValue(*identifier))},
      {"installerFlags", installerFlags},
      {"installerFlagsRequiresQuit", flagBit(installerFlags, kQNCatalogInstallerFlagRequiresQuit)},
      {"installerFlagsRequiresRelaunch",
       flagBit(installerFlags, kQNCatalogInstallerFlagRequiresRelaunch)},
      {"installerFlagsRequiresReboot",
       flagBit(installerFlags, kQNCatalogInstallerFlagRequiresReboot)},
      {"installerFlagsRequiresAdminPriviledges",
       flagBit(installerFlags, kQNCatalogInstallerFlagRequiresAdminPriviledges)},
      {"messageFlags", messageFlags},
      {"messageFlagsRead", flagBit(messageFlags, kQNCatalogMessageFlagRead)},
      {"messageFlagsFlagged", flagBit(messageFlags, kQNCatalogMessageFlagFlagged)},
      {"messageFlagsDeleted", flagBit(messageFlags, kQNCatalogMessageFlagDeleted)},
  });
}

// Without an item the record holds just the progress numbers and a possible error, since a message
// belongs to an item's row. The error is added in either case, so a failure is not lost when the
// monitor has no item.
Value QNCatalogInterfaceController::statusDictForJobMonitor(
    QNCatalogJobMonitor& monitor, const std::optional<std::string>& itemID) {
  Value record = Value::dictionary({
      {"progress", monitor.progress()},
      {"progressIndeterminate", monitor.progressIndeterminate()},
      {"estimatedRemainingTime", monitor.estimatedRemainingTime()},
  });
  if (itemID) {
    record.set("itemID", *itemID);
    // The progress of a stalled download is old news: say why it stands.
    if (monitor.stalled()) {
      record.set("progressMessage", localize(kDownloadStalledText));
    } else if (const auto message = monitor.progressMessage()) {
      record.set("progressMessage", *message);
    }
  }
  if (const auto error = monitor.jobError()) record.set("error", error->localizedDescription());
  return record;
}

// ---- What the page asks.

std::string QNCatalogInterfaceController::scriptAvailableItems() const {
  // Items whose record is null are skipped, so the page's list can be shorter than
  // availableItems(). No items at all gives "[]".
  platform::Array records;
  for (const auto& item : updateController_->availableItems()) {
    if (Value record = itemRecord(*item)) records.push_back(std::move(record));
  }
  return recordJSON(Value(std::move(records)));
}

std::string QNCatalogInterfaceController::scriptCurrentTask() const {
  return taskText(updateController_->currentTask());
}

std::string QNCatalogInterfaceController::scriptCurrentRepositoryState() const {
  const auto catalog = updateController_->catalog();
  // A missing catalog is passed on as -1, so the page gets a text in that case too.
  return repositoryStateText(catalog ? catalog->state() : -1);
}

// Starts or stops the reports about the catalog's state. An earlier observation is removed in both
// cases, so turning it on twice does not report each change twice. The controller is the owner
// under which the observer is registered and removed.
void QNCatalogInterfaceController::observeCatalogState(bool observe) {
  const auto catalog = updateController_->catalog();
  if (!catalog) return;
  if (stateObservation_) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*catalog, this, std::nullopt);
    stateObservation_ = nullptr;
  }
  if (!observe) return;
  // The observer is given a weak pointer, so an observation that is still registered does not keep
  // the controller alive.
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  // May fire on a job thread: the controller is only reached on the main queue.
  stateObservation_ = QNObjectBlockObserver::addObserverForKeyPath(
      *catalog, "state", 0, this,
      [weak](const std::shared_ptr<platform::Object>& object, const std::string&,
             const platform::KeyValueChange&, const void*) {
        const auto catalog = std::dynamic_pointer_cast<QNCatalog>(object);
        if (!catalog) return;
        // The text is made on the thread that fires and then queued, so the script carries the
        // state read at that moment, not the one the catalog has when the main queue gets to it.
        executeJS(weak, platform::format("catalog.reportRepositoryStateUpdate('%@');",
                                         repositoryStateText(catalog->state())));
      });
}

// Takes down every listener first and then sets them all up again if asked. That makes repeated
// calls harmless and turns switching off into an early return; setInterfaceVisible relies on this
// when it closes the window.
void QNCatalogInterfaceController::scriptEnableDownloadProgressUpdates(bool enable) {
  observeCatalogState(false);
  updateController_->setProgressUpdateHandler(nullptr);
  updateController_->setStatusUpdateHandler(nullptr);
  updateController_->setHandler(nullptr);
  if (!enable) return;
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  // On the job thread that reports; the controller is only reached on the main queue.
  updateController_->setProgressUpdateHandler(
      [weak](QNCatalogUpdateController&, const std::shared_ptr<QNCatalogItem>& item,
             QNCatalogJobMonitor& monitor, std::int32_t code) {
        // The pointer is tested but not locked. A lock could leave this thread with the last
        // reference, and the destructor, which closes the window, would then run here.
        if (code != 1 || weak.expired()) return;
        const Value record =
            statusDictForJobMonitor(monitor, item ? item->identifier() : std::nullopt);
        executeJS(weak, platform::format("catalog.reportProgressUpdate(%@);", recordJSON(record)));
      });
  updateController_->setStatusUpdateHandler([weak](QNCatalogUpdateController&,
                                                   const std::shared_ptr<QNCatalogItem>& item,
                                                   std::int32_t status) {
    const auto controller = weak.lock();
    if (!controller || !controller->webView() || !item) return;
    const Value update = Value::dictionary({{"itemID", item->identifier().value_or("")},
                                            {"fieldName", "status"},
                                            {"status", statusText(status)}});
    controller->executeJS(platform::format("catalog.reportItemUpdate(%@);", recordJSON(update)));
  });
  updateController_->setHandler([weak](QNCatalogUpdateController&, std::int32_t task,
                                       std::int32_t event, const Value& argument,
                                       const std::optional<platform::Error>&, bool) {
    const auto controller = weak.lock();
    if (!controller) return;
    // Sent for every task event, before the special cases below. Those compare with ==, so they
    // act on an event for exactly one task and not on a combination.
    controller->executeJS(
        platform::format("catalog.reportTaskUpdate('%@',%d);", taskText(task), event));
    if (task == kQNCatalogUpdateTaskUpdatingRepositories && controller->interfaceVisible()) {
      controller->refreshItemList();
    }
    // A background download that failed says why on its item's row.
    if (task == kQNCatalogUpdateTaskBackgroundDownloads &&
        event == kQNCatalogUpdateTaskEventFinished) {
      controller->executeJS("catalog.refresh();");
    }
    if (task != kQNCatalogUpdateTaskDescriptionDownloads ||
        event != kQNCatalogUpdateTaskEventFinished || !controller->webView()) {
      return;
    }
    // The finished event carries the description jobs as an array; an argument of another kind is
    // treated as an empty list. Each job with an item gives one report for that item's row.
    for (const Value& entry : argument.isArray() ? argument.asArray() : platform::Array{}) {
      const auto job = entry.asObject<QNCatalogJob>();
      const auto item = job ? job->item() : nullptr;
      if (!item) continue;
      Value update =
          Value::dictionary({{"itemID", item->identifier().value_or("")},
                             {"fieldName", "description"},
                             {"description", item->itemDescriptionCached().value_or("")}});
      // An error wins over a cancellation, so a job that has both shows its reason.
      if (const auto error = job->error()) {
        update.set("error", error->localizedDescription());
      } else if (job->isCancelled()) {
        update.set("error", "Canceled");
      }
      controller->executeJS(platform::format("catalog.reportItemUpdate(%@);", recordJSON(update)));
    }
  });
  observeCatalogState(true);
}

// Looks the item up by its identifier and does nothing when it is not found. An action that
// matches no branch is ignored too.
void QNCatalogInterfaceController::scriptRunAction(const std::string& action,
                                                   const std::string& identifier) {
  const std::shared_ptr<QNCatalogItem> item = updateController_->itemWithIdentifier(identifier);
  if (!item) return;
  // Changes one bit and leaves the others as they are: clearing 4 in 5 gives 1, and setting it
  // again gives 5. The hints are refreshed only for the read flag, as runAttentionHintsUpdate
  // counts unread messages and looks at neither the deleted nor the flagged bit.
  const auto changeFlag = [&](std::int32_t flag, bool set, bool hints) {
    const std::int32_t flags = item->messageFlags();
    item->setMessageFlags(set ? flags | flag : flags & ~flag);
    if (hints) updateInterfaceAttentionHints(false);
  };
  if (action == "install") {
    updateController_->installItem(item);
  } else if (action == "launch") {
    updateController_->launchItem(item);
  } else if (action == "ignore") {
    updateController_->addItemToIgnoreList(item);
    updateInterfaceAttentionHints(false);
  } else if (action == "markMessageRead" || action == "markMessageUnread") {
    changeFlag(kQNCatalogMessageFlagRead, action == "markMessageRead", true);
  } else if (action == "markMessageDeleted" || action == "markMessageUndeleted") {
    changeFlag(kQNCatalogMessageFlagDeleted, action == "markMessageDeleted", false);
  } else if (action == "markMessageFlagged" || action == "markMessageUnflagged") {
    changeFlag(kQNCatalogMessageFlagFlagged, action == "markMessageFlagged", false);
  }
}

// Starts loading one item's description. False means that nothing was started: the item is
// unknown, the field is another one, the description is already there, it has no URL, or a job is
// already loading it. The text itself comes later, through the task handler that
// scriptEnableDownloadProgressUpdates installs, which is why no completion handler is passed.
bool QNCatalogInterfaceController::scriptRequestWithItemIdentifier(const std::string& identifier,
                                                                   const std::string& field) {
  const std::shared_ptr<QNCatalogItem> item = updateController_->itemWithIdentifier(identifier);
  if (!item || field != "description" || item->itemDescription() || !item->itemDescriptionURL() ||
      item->activeDescriptionLoadingJob()) {
    return false;
  }
  return updateController_->startDescriptionDownloadsWithCompletionHandler(
      nullptr, QNCatalogUpdateController::Items{item});
}

// One entry point for small requests whose answers differ in type: a number, a boolean or a text.
// A command not known here answers false, the same value that "catalogServerConfigured" gives when
// there is no server.
Value QNCatalogInterfaceController::scriptManageCommand(const std::string& command) {
  if (command == "ignoreListCount") {
    return Value(static_cast<std::int64_t>(updateController_->ignoreListItemCount()));
  }
  if (command == "ignoreListReset") {
    updateController_->resetIgnoreList();
    updateInterfaceAttentionHints(false);
    return Value(true);
  }
  if (command == "activeSection") {
    // Before the selector exists, or with nothing selected in it, the page is told the updates
    // section, the one runAttentionHintsUpdate also falls back to.
    const std::optional<std::string> section =
        categorySelectorView_ ? categorySelectorView_->selectedItemIdentifier() : std::nullopt;
    return Value(section.value_or(kQNCatalogSectionUpdates));
  }
  if (command == "checkForUpdates") {
    updateController_->checkForUpdates();
    return Value(true);
  }
  // Lets the page say that nothing is checked when no server is set up.
  if (command == "catalogServerConfigured") return Value(catalogServerConfigured_);
  // Why the last check that ended failed, in the page's words; empty when
  // it did not. A check under way after a failure still has the words.
  if (command == "repositoryFailure") {
    const auto repository = updateController_->remoteRepository();
    // No repository counts as no failure, so the page gets an empty text for it.
    const std::optional<platform::Error> error =
        repository ? repository->lastUpdateError() : std::nullopt;
    return Value(error ? repositoryFailureText(*error) : std::string());
  }
  return Value(false);
}
