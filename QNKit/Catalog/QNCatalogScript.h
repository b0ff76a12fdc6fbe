// A catalog script: the file-system and process steps of an installation.
// Every step is an operation of the script; while the script records, an
// operation appends a step record (a property-list dictionary) instead of
// acting, so a recorded list can run later in this process, in the catalog
// helper application or in the privileged helper tool.
//
// Steps (`QNCatalogScriptStep`): {"operation": code, "URL", "fromURL", "toURL": absolute URL
// texts, "arg1"…"arg5": as the operation needs}. Operations 0-15 act on
// files and processes, 16 reports progress, 17-19 open, flip and close
// conditional blocks, 20-22 carry the script's settings. A recording always
// starts with 21, 20, 22 (admin flag, error behaviour, key-value storage).
//
// Dispatch of an operation, unless a skipped branch makes it do nothing:
// recording appends it; otherwise, in a script that is not privileged, an
// operation whose options ask for it (bit 1 with `executeWithAdminRights`,
// bit 2 always) is recorded alone behind the prologue and handed to the
// privileged-execution callback; else it runs here, and one with option bit
// 4 that fails is tried once more through the callback (unless the error
// behaviour has bit 0x100), the first error being the answer when that
// fails too. A callback that answers NO without an error has failed: the
// step gets an error of its own ("Privileged execution failed"), never
// counted as done.
//
// A script has no lock: one thread records or executes it at a time.
// Execution blocks that thread for as long as the steps take.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

QN_KIT_EXPORT extern const char kQNCatalogScriptErrorDomain[];  // "QNCatalogScriptErrorDomain"

enum QNCatalogScriptOperation : std::int64_t {
  kQNCatalogScriptOperationWaitForQuit = 0,
  kQNCatalogScriptOperationLaunchApplication = 1,
  kQNCatalogScriptOperationRemove = 2,
  kQNCatalogScriptOperationTrash = 3,
  kQNCatalogScriptOperationMove = 4,
  kQNCatalogScriptOperationCopy = 5,
  kQNCatalogScriptOperationReplace = 6,
  kQNCatalogScriptOperationTouch = 7,
  kQNCatalogScriptOperationExecuteTool = 8,
  kQNCatalogScriptOperationSetPreferences = 9,
  kQNCatalogScriptOperationSaveOwnerAndGroup = 10,
  kQNCatalogScriptOperationApplyOwnerAndGroup = 11,
  kQNCatalogScriptOperationChangeOwnership = 12,
  kQNCatalogScriptOperationChangeMode = 13,
  kQNCatalogScriptOperationMakeProcessAXTrusted = 14,
  kQNCatalogScriptOperationExecuteAppleScript = 15,
  kQNCatalogScriptOperationUpdateProgressField = 16,
  kQNCatalogScriptOperationIf = 17,
  kQNCatalogScriptOperationElse = 18,
  kQNCatalogScriptOperationEndif = 19,
  kQNCatalogScriptOperationSetErrorHandlingBehaviour = 20,
  kQNCatalogScriptOperationSetExecuteWithAdminRights = 21,
  kQNCatalogScriptOperationSetKeyValueStorage = 22,
};

enum QNCatalogScriptProgressField : std::int32_t {
  kQNCatalogScriptProgressFieldShow = 0,
  kQNCatalogScriptProgressFieldValue = 1,
  kQNCatalogScriptProgressFieldIndeterminate = 2,
  kQNCatalogScriptProgressFieldMessage = 3,
};

// Bit of the error-handling behaviour that suppresses the privileged retry.
inline constexpr std::int32_t kQNCatalogScriptBehaviourNoPrivilegedRetry = 0x100;

// An operation's answer: an error record, or nothing for success.
using QNCatalogScriptError = std::optional<platform::Error>;

// One step of a script: a dictionary with string keys whose values are
// property-list objects (null only as operation 8's placeholder), so a list
// of steps can travel as a property list or a keyed archive.
using QNCatalogScriptStep = platform::Value;
// Steps in the order they run.
using QNCatalogScriptSteps = std::vector<QNCatalogScriptStep>;
static_assert(std::is_same_v<QNCatalogScriptSteps, platform::Array>);

// Keys of a step.
inline constexpr char kQNCatalogScriptStepOperationKey[] = "operation";
inline constexpr char kQNCatalogScriptStepURLKey[] = "URL";
inline constexpr char kQNCatalogScriptStepFromURLKey[] = "fromURL";
inline constexpr char kQNCatalogScriptStepToURLKey[] = "toURL";

// A step's values as the script reads them when it executes the step. The
// privileged tool's policy judges these same values (never a reading of its
// own), so what it agrees to is what runs.
struct QNCatalogScriptStepValues {
  std::int64_t operation = 0;
  std::optional<platform::URL> url, fromURL, toURL;
  platform::Value arg1, arg2, arg3, arg4, arg5;
  // "argN" read as a boolean.
  bool flag1 = false, flag2 = false, flag3 = false;
  // Operation 12's user and group, operation 0's process (arg1, arg2 cut to 32 bits).
  std::int32_t int1 = 0, int2 = 0;
  // Operation 13's mode (arg1 cut to 16 bits).
  std::uint16_t mode = 0;
};

class QN_KIT_EXPORT QNCatalogScript : public platform::Object {
 public:
  // (script, steps, error out, failing step out) → whether the steps ran.
  using PriviledgedExecutionBlock =
      std::function<bool(QNCatalogScript& script, const QNCatalogScriptSteps& steps,
                         std::optional<platform::Error>* error, QNCatalogScriptStep* failingStep)>;
  using UpdateProgressBlock = std::function<void(QNCatalogScript& script, std::int32_t field,
                                                 const platform::Value& value)>;

  // Option bits of the operations.
  enum Options : unsigned {
    kPrivilegedWhenAdmin = 1,
    kAlwaysPrivileged = 2,
    kRetryPrivileged = 4,
  };

  static std::shared_ptr<QNCatalogScript> oneLineScript();
  // What a recorded step does, in words a log reader follows ("replacing
  // /Applications/Tarnwell.app with /…/Tarnwell.app"): its operation and
  // the items it acts on, without numbers.
  static std::string describeStep(const QNCatalogScriptStep& step);

  // ---- Recording and execution.
  // NO when already recording; else starts with the prologue 21, 20, 22.
  bool beginRecording();
  // The recorded list; recording ends.
  QNCatalogScriptSteps endRecording();
  // Runs the steps in order. With behaviour 0 the first failing step ends it:
  // NO, its error and the step record and its index. Otherwise YES, also
  // when steps failed (the last step's error is
  // `executeRecordingLastStatementError`). Unknown codes are skipped.
  bool executeRecording(const QNCatalogScriptSteps& steps, std::optional<platform::Error>* error,
                        QNCatalogScriptStep* failingStep,
                        std::optional<std::size_t>* failingIndex = nullptr);

  // ---- Operations (each answers nothing when it only recorded or was skipped).
  // Waits for the process to end, at most `waitForQuitTimeLimit` seconds
  // (an error when it is still running then). Our own process and process 1
  // never end while we wait: both are refused with an error. A process that
  // cannot be watched (gone already) answers at once, without an error.
  QNCatalogScriptError waitForQuitOfApplicationWithPID(pid_t pid);
  QNCatalogScriptError launchApplicationAtURL(const std::optional<platform::URL>& application);
  QNCatalogScriptError removeItemAtURL(const std::optional<platform::URL>& item);
  QNCatalogScriptError trashItemAtURL(const std::optional<platform::URL>& item);
  QNCatalogScriptError moveItemFromURL(const std::optional<platform::URL>& from,
                                       const std::optional<platform::URL>& to,
                                       bool adaptOwnershipToParent, bool atomic);
  // With adapt ownership, the copy (not the source) gets the owner of the
  // destination's folder.
  QNCatalogScriptError copyItemFromURL(const std::optional<platform::URL>& from,
                                       const std::optional<platform::URL>& to,
                                       bool adaptOwnershipToParent, bool atomic);
  QNCatalogScriptError replaceItemAtURL(const std::optional<platform::URL>& item,
                                        const std::optional<platform::URL>& newItem,
                                        bool adaptOwnershipToParent);
  QNCatalogScriptError touchItemAtURL(const std::optional<platform::URL>& item);
  // `arguments` nil: none given. `successReturnCodes` is carried, not consulted.
  QNCatalogScriptError executeTool(const platform::Value& toolPath,
                                   const platform::Value& arguments,
                                   const platform::Value& successReturnCodes);
  QNCatalogScriptError setPreferencesForApplicationID(const platform::Value& applicationID,
                                                      const platform::Value& key,
                                                      const platform::Value& value,
                                                      const platform::Value& userName,
                                                      const platform::Value& hostName);
  QNCatalogScriptError saveOwnerAndGroupOfURL(const std::optional<platform::URL>& item,
                                              const platform::Value& saveIdentifier);
  QNCatalogScriptError applyOwnerAndGroupOfURL(const std::optional<platform::URL>& item,
                                               bool recursive,
                                               const platform::Value& saveIdentifier);
  // Recursive changes reach everything below the item without following
  // links, and fail when anything below could not be changed.
  QNCatalogScriptError changeOwnershipOfItem(const std::optional<platform::URL>& item,
                                             std::int32_t userID, std::int32_t groupID,
                                             bool recursive);
  QNCatalogScriptError changeModeOfItem(const std::optional<platform::URL>& item,
                                        std::uint16_t mode, bool recursive);
  QNCatalogScriptError makeProcessAXTrusted(const std::optional<platform::URL>& item);
  QNCatalogScriptError executeAppleScript(const platform::Value& source);

  void updateProgressField(std::int32_t field, const platform::Value& value);
  void beginIfBlock(const platform::Value& rule);
  void beginElseBlock();
  void endIfBlock();
  void setErrorHandlingBehaviour(std::int32_t behaviour);
  void setExecuteWithAdminRights(bool flag);
  void setKeyValueStorage(const platform::Value& storage);

  // ---- Reading steps (the one reading, shared with the privileged tool).
  static QNCatalogScriptStepValues valuesOfStep(const QNCatalogScriptStep& step);
  // Whether operation 22 takes the value as its key-value storage (only a
  // dictionary; anything else leaves the storage as it was).
  static bool isKeyValueStorage(const platform::Value& storage);
  // The owner and group operation 11 applies from the storage for the save
  // identifier; nothing when none was saved under it.
  static std::optional<std::pair<std::int32_t, std::int32_t>> savedOwner(
      const platform::Value& storage, const platform::Value& saveIdentifier);

  // ---- Helpers around scripts.
  QNCatalogScriptError readOwnershipOfItem(const std::optional<platform::URL>& item, uid_t* owner,
                                           gid_t* group);
  QNCatalogScriptError readModeOfItem(const std::optional<platform::URL>& item,
                                      std::uint16_t* mode);
  // A new folder (mode 0700, never one that existed) in a base folder on the
  // reference's volume, else in the temporary folder; the base itself with
  // the last error when 100 names were taken.
  static QNCatalogScriptError createTemporaryFolder(std::optional<platform::URL>* folder,
                                                    const std::optional<platform::URL>& reference);
  static std::optional<platform::URL> trashPathForURL(const platform::URL& item,
                                                      bool* volumeHasTrash);
  // The item's name made free in the folder: "Name (version).ext",
  // "Name (version - 1).ext", …, the date when there is no version,
  // "Name (0).ext" without either. A "/" of a date is written ":". Free:
  // nothing is there, not even a link. Each name is built by
  // QNCatalogItemName: nothing, and why in `error`, when the item's data
  // makes no single name there (a version with "/" or NUL, too long).
  static std::optional<platform::URL> _smartArchiveNameItem(const platform::URL& item,
                                                            const platform::URL& folder,
                                                            platform::Error* error);
  static std::optional<platform::URL> findBundleWithIdentifier(const std::string& identifier,
                                                               const platform::URL& folder);
  static QNCatalogScriptError extractDMG(const platform::URL& image,
                                         std::optional<platform::URL>* extractedRoot,
                                         const std::optional<std::string>& bundleIdentifier,
                                         std::optional<platform::URL>* foundBundle);
  static QNCatalogScriptError extractZIP(const platform::URL& archive,
                                         const platform::URL& destination);
  // Extracts a "dmg" or "zip" archive into a new temporary folder on the
  // reference's volume.
  static QNCatalogScriptError copyAndExtractFile(const platform::URL& archive,
                                                 std::optional<platform::URL>* extractedFolder,
                                                 const std::optional<platform::URL>& reference);
  // The same, checking first that the archive's MD5 is `md5Digest`: the
  // bytes checked and the bytes extracted come from one open file, so a file
  // swapped after the check is never extracted. A mismatch fails with code 0
  // of "QNCatalogErrorDomain". The archive is staged in a folder of its own
  // (made with mkdtemp, mode 0700) inside the private staging folder
  // (QNPrivilegedHelperManager::stagingFolder), where the privileged tool may
  // read it; that folder is the extracted folder itself, and the caller
  // removes it when done. `reference` is not used for staging.
  static QNCatalogScriptError copyAndExtractFile(const platform::URL& archive,
                                                 std::optional<platform::URL>* extractedFolder,
                                                 const std::optional<platform::URL>& reference,
                                                 const std::string& md5Digest);

  // How much an archive may unpack to: `ratio` times the size of the
  // download itself (so the bound follows the item), never less than
  // `minimumBytes`, never more than the extractor's own bound. A setting;
  // by default 32 times, at least 64 MiB.
  struct ExtractionLimit {
    double ratio = 32;
    std::uint64_t minimumBytes = std::uint64_t{64} << 20;
  };
  static ExtractionLimit extractionLimit();
  static void setExtractionLimit(ExtractionLimit limit);
  // The bytes an archive of `archiveBytes` may unpack to.
  static std::uint64_t extractedBytesLimitForArchiveSize(std::uint64_t archiveBytes);

  // The disk-image tool (absolute path), "/usr/bin/hdiutil" by default.
  static std::filesystem::path diskImageToolPath();
  static void setDiskImageToolPath(std::filesystem::path path);
  // The longest operation 0 waits for a process to quit, in seconds.
  static constexpr double kDefaultWaitForQuitTimeLimit = 600;
  static double waitForQuitTimeLimit();
  static void setWaitForQuitTimeLimit(double seconds);

  // ---- Properties.
  bool isRecording() const { return isRecording_; }
  const std::optional<QNCatalogScriptSteps>& recordedSteps() const { return recordedSteps_; }
  std::int32_t errorHandlingBehaviour() const { return errorHandlingBehaviour_; }
  const std::optional<platform::Error>& executeRecordingLastStatementError() const {
    return lastStatementError_;
  }
  void setExecuteRecordingLastStatementError(std::optional<platform::Error> error) {
    lastStatementError_ = std::move(error);
  }
  bool executeWithAdminRights() const { return executeWithAdminRights_; }
  bool executeScript() const { return executeScript_; }
  std::int64_t ignoreIfBlocksCount() const { return ignoreIfBlocksCount_; }
  bool isPriviledged() const { return isPriviledged_; }
  void setIsPriviledged(bool priviledged) { isPriviledged_ = priviledged; }
  // The most one copy (or a move across volumes) of this script may write:
  // the privileged tool bounds what it writes as root, which could
  // otherwise fill the disk. A copy past it fails, naming the limit, and
  // leaves nothing behind. Unbounded unless set.
  std::uint64_t copyByteLimit() const { return copyByteLimit_; }
  void setCopyByteLimit(std::uint64_t bytes) { copyByteLimit_ = bytes; }
  PriviledgedExecutionBlock priviledgedExecutionBlock() const;
  void setPriviledgedExecutionBlock(PriviledgedExecutionBlock block);
  UpdateProgressBlock updateProgressBlock() const;
  void setUpdateProgressBlock(UpdateProgressBlock block);
  // A dictionary: saved owners by save identifier.
  const platform::Value& keyValueStorage() const { return keyValueStorage_; }

  std::string className() const override { return "QNCatalogScript"; }

 private:
  using StepRecord = std::function<QNCatalogScriptStep()>;
  using StepExecution = std::function<QNCatalogScriptError()>;

  QNCatalogScriptError _recordOrExecuteWithRecordingBlock(const StepRecord& record,
                                                          const StepExecution& execute,
                                                          unsigned options);
  QNCatalogScriptError _recordAndPerformOperationInPriviledgedBlock(const StepRecord& record,
                                                                    const StepExecution& execute,
                                                                    unsigned options);
  // Runs a setter's or progress step: records it, or acts unless skipping.
  void recordOrAct(const StepRecord& record, const std::function<void()>& act);
  // The dispatch of an operation on one item ("URL").
  QNCatalogScriptError itemOperation(
      std::int64_t operation, const std::optional<platform::URL>& item, unsigned options,
      const std::function<QNCatalogScriptError(const std::filesystem::path& path)>& perform);
  // The dispatch of a move or a copy.
  QNCatalogScriptError transferItem(std::int64_t operation,
                                    const std::optional<platform::URL>& from,
                                    const std::optional<platform::URL>& to, bool adapt,
                                    bool atomic);
  // One step of a recording, operations 0-15, as read once by valuesOfStep;
  // false for other codes.
  bool executeFileOrProcessStep(const QNCatalogScriptStepValues& values,
                                QNCatalogScriptError* result);

  // The work of operations 0-15 when they run here.
  QNCatalogScriptError performMove(const std::filesystem::path& from,
                                   const std::filesystem::path& to, bool adapt);
  QNCatalogScriptError performCopy(const std::filesystem::path& from,
                                   const std::filesystem::path& to, bool adapt, bool atomic);
  QNCatalogScriptError performTrash(const platform::URL& item);
  QNCatalogScriptError performReplace(const platform::URL& item, const platform::URL& newItem);
  QNCatalogScriptError performRecursiveChange(const platform::URL& item, bool recursive, bool owner,
                                              uid_t userID, gid_t groupID, std::uint16_t mode);
  // The owner of the destination's folder given to `item`, recursively.
  QNCatalogScriptError adaptOwnership(const std::filesystem::path& item,
                                      const std::filesystem::path& destination);

  bool isRecording_ = false;
  std::optional<QNCatalogScriptSteps> recordedSteps_;
  std::int32_t errorHandlingBehaviour_ = 0;
  std::optional<platform::Error> lastStatementError_;
  bool executeWithAdminRights_ = false;
  bool executeScript_ = true;
  std::int64_t ignoreIfBlocksCount_ = 0;
  bool isPriviledged_ = false;
  std::uint64_t copyByteLimit_ = ~std::uint64_t{0};  // FileManager::kUnlimitedBytes
  mutable std::mutex blocksMutex_;                   // the two callbacks are atomic properties
  PriviledgedExecutionBlock priviledgedExecutionBlock_;
  UpdateProgressBlock updateProgressBlock_;
  platform::Value keyValueStorage_ = platform::Value(platform::Dictionary{});
};
