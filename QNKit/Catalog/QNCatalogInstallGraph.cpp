// The install job graph of a set of items (QNCatalog::generateJobsForItems):
//
//   start → downloads (in parallel) → switch → install 1 → install 2 → … → final
//
// The start job exists with a progress reporter; the switch job with both
// downloads and installs. The first install job depends on everything
// before it and each further one on its predecessor (its completion, not
// its success); the final job depends on every job of the list. Installers
// that quit or relaunch the application go last.
//
// Install step (event 8 of an install job, on its worker thread): the item
// goes to status 5; the installer runs when the item's download in this graph
// did not fail and the cached file passes its integrity check. Otherwise the
// job fails with the download's own error, or (code 0) says the file is
// missing, or that it is damaged, which discards it; a returned post-install
// script and flags are kept for the final step; an item still in status 5
// afterwards waits for the finalize callback.
//
// Final step (event 16 of the final job, which also comes at once on the
// cancelling thread when the graph is cancelled before it ran): the
// completion gets the scripts, the OR of the flags, the post-install and
// finalize callbacks and every job's error in list order. Without a
// completion, the post-install work is queued after the final job unless a
// job failed or was cancelled.
//
// Post-install callback: one script for the helper application (wait for
// this process to quit when the flags ask for a quit or relaunch, the
// installers' scripts, then the relaunch and the restart as asked), sent
// with command 1 together with the application to start again should the
// script fail and the staging folders the scripts read from, which the
// helper removes at the end. The application is asked to terminate only
// when the helper accepted the script; otherwise the callback answers the
// error and the application keeps running, since nothing would finish the
// installation. The finalize callback removes the staging folders unless
// the helper took them.
//
// Progress: a download monitor over the download jobs (0 to 0.7 when
// installs follow) and an install monitor over the install jobs (0.7 to 1
// after downloads), activated by the start job and switched by the switch
// job. The final step deactivates the one still active and lets go of the
// jobs it observed, so the graph's jobs and monitors never hold each other.
//
// The graph's lists are guarded by one mutex; callbacks run after it is let go.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogJobMonitor.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/NSCategories/QNDateTools.h"
#include "QNKit/controls/QNKitStrings.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/ui/Application.h"

using platform::Array;
using platform::Error;
using platform::URL;
using platform::Value;

namespace {

constexpr char kRestartScript[] = "tell application \"Finder\" to restart";
constexpr std::int32_t kQuitOrRelaunch =
    kQNCatalogInstallerFlagRequiresQuit | kQNCatalogInstallerFlagRequiresRelaunch;

// What the jobs of one graph share.
struct InstallGraph {
  std::weak_ptr<QNCatalog> catalog;
  std::mutex mutex;
  Array scripts;                                  // post-install scripts, in install order
  std::vector<std::int32_t> flags;                // non-zero returned flags
  QNCatalog::Items leftInstalling;                // items still in status 5 after their step
  std::vector<std::weak_ptr<QNCatalogJob>> jobs;  // the returned list, in order
  std::vector<URL> staging;                       // read by the post-install scripts
  // Each item's download job in this graph, set before the jobs are queued.
  std::map<const QNCatalogItem*, std::weak_ptr<QNCatalogJob>> downloads;
};

// The staging folders of the post-install scripts, until the helper takes
// them or the installation ends without it.
struct StagingHandover {
  std::mutex mutex;
  std::vector<URL> folders;
  bool handedOver = false;

  void removeUnlessHandedOver() {
    std::vector<URL> leftover;
    {
      std::lock_guard lock(mutex);
      if (!handedOver) leftover.swap(folders);
    }
    for (const URL& folder : leftover)
      platform::FileManager::removeItemAtPath(folder.path(), nullptr);
  }
};

constexpr char kGraphStringTable[] = "QNCatalog";
constexpr double kDownloadShare = 0.7;

// The monitors learn their jobs when activated: until then nothing holds the
// jobs but the caller's list and the queue.
struct GraphMonitors {
  std::shared_ptr<QNCatalogJobMonitor> download;
  std::shared_ptr<QNCatalogJobMonitor> install;
  std::vector<std::weak_ptr<QNCatalogJob>> downloadJobs;
  std::vector<std::weak_ptr<QNCatalogJob>> installJobs;
};

void activate(QNCatalogJobMonitor& monitor, const std::vector<std::weak_ptr<QNCatalogJob>>& jobs) {
  QNCatalog::Jobs observed;
  for (const auto& weak : jobs) {
    if (auto job = weak.lock()) observed.push_back(job);
  }
  monitor.setObservedJobs(std::move(observed));
  monitor.setActive(true);
}

std::optional<std::string> downloadMessage(QNCatalogJobMonitor& monitor) {
  int remaining = 0;
  for (const auto& job : monitor.observedJobs()) {
    if (!job->isFinished() && !job->isCancelled()) ++remaining;
  }
  const char* key = remaining == 1   ? "Downloading %d file - %@"
                    : remaining == 0 ? "Download complete."
                                     : "Downloading %d files - %@";
  const double left = monitor.estimatedRemainingTime();
  const std::string time =
      left > QNCatalogJobMonitor::kLongestShownEstimate
          ? QNKitLocalizedString("more than a day", kGraphStringTable)
          : QNDateTools::stringFromTimeInterval(left, false, false, false, true, true);
  return platform::format(QNKitLocalizedString(key, kGraphStringTable), remaining, time);
}

std::optional<std::string> installMessage(QNCatalogJobMonitor& monitor) {
  for (const auto& job : monitor.observedJobs()) {
    if (!job->isExecuting() || job->isFinished() || job->isCancelled()) continue;
    const std::shared_ptr<QNCatalogItemInstaller> installer = job->installer();
    const std::shared_ptr<QNCatalogItem> item = installer ? installer->item() : nullptr;
    return platform::format(QNKitLocalizedString("Installing %@ ..", kGraphStringTable),
                            item ? item->name().value_or("") : std::string());
  }
  return std::string();
}

std::shared_ptr<QNCatalogJobMonitor> makeMonitor(double from, double to,
                                                 QNCatalogJobMonitor::MessageComposerBlock composer,
                                                 const QNCatalog::ProgressReporter& reporter) {
  auto monitor = std::make_shared<QNCatalogJobMonitor>();
  monitor->setMinProgress(from);
  monitor->setMaxProgress(to);
  monitor->setMessageComposerBlock(std::move(composer));
  monitor->setReporterBlock(
      [reporter](QNCatalogJobMonitor& reporting, int code) { reporter(reporting, code); });
  return monitor;
}

// The end of the graph: the active monitor reports its deactivation.
void endMonitors(const std::shared_ptr<GraphMonitors>& monitors) {
  if (!monitors) return;
  for (const auto& monitor : {monitors->download, monitors->install}) {
    if (!monitor) continue;
    monitor->setActive(false);
    monitor->setObservedJobs({});
  }
}

void appendGraphSteps(Array* steps, const Array& more) {
  steps->insert(steps->end(), more.begin(), more.end());
}

// The steps one recorded operation makes (after the recording's prologue).
template <typename Record>
Array recordedGraphSteps(Record record) {
  const std::shared_ptr<QNCatalogScript> script = QNCatalogScript::oneLineScript();
  if (!script->beginRecording()) return {};
  record(*script);
  return script->endRecording();
}

std::optional<Error> runPostInstall(std::int32_t mask, const Array& scripts,
                                    StagingHandover& staging) {
  Array steps;
  Value more = Value(platform::Dictionary{});
  if (mask & kQuitOrRelaunch) {
    const pid_t pid = ::getpid();
    appendGraphSteps(&steps, recordedGraphSteps([pid](QNCatalogScript& s) {
      s.waitForQuitOfApplicationWithPID(pid);
    }));
  }
  for (const Value& script : scripts) appendGraphSteps(&steps, script.asArray());
  if (mask & kQNCatalogInstallerFlagRequiresRelaunch) {
    std::optional<URL> application;
    if (const auto main = platform::Bundle::mainBundle()) {
      application = URL::fileURLWithPath(main->bundlePath().string());
    }
    appendGraphSteps(&steps, recordedGraphSteps([&](QNCatalogScript& s) {
      s.launchApplicationAtURL(application);
    }));
    if (application) more.set(kQNCatalogHelperRelaunchURLKey, Value(application->absoluteString()));
  }
  if (mask & kQNCatalogInstallerFlagRequiresReboot) {
    appendGraphSteps(&steps, recordedGraphSteps(
                                 [](QNCatalogScript& s) { s.executeAppleScript(kRestartScript); }));
  }
  // Nothing recorded and nothing asked: no helper is needed.
  if (steps.empty()) return std::nullopt;
  std::unique_lock handover(staging.mutex);
  Array folders;
  for (const URL& folder : staging.folders) folders.emplace_back(folder.absoluteString());
  if (!folders.empty()) more.set(kQNCatalogHelperTemporaryItemsKey, Value(std::move(folders)));
  std::optional<Error> error;
  if (!QNCatalogHelperAccess::executeAsyncScript(steps, &error, more)) {
    platform::log(platform::format("Post installation not started: %@",
                                   error ? error->description() : std::string()));
    return error;
  }
  staging.handedOver = true;
  handover.unlock();
  if (mask & kQuitOrRelaunch) {
    platform::DispatchQueue::main()->async(
        [] { platform::Application::sharedApplication()->terminate(nullptr); });
  }
  return std::nullopt;
}

void recomputeStatuses(const std::weak_ptr<QNCatalog>& weakCatalog, const QNCatalog::Items& items) {
  const std::shared_ptr<QNCatalog> catalog = weakCatalog.lock();
  for (const auto& item : items) item->updateStatusForCatalog(catalog, true);
}

// How this graph's download of the item ended: its error, or a cancelled
// job; neither when it succeeded (or the graph has none).
struct DownloadOutcome {
  std::optional<Error> error;
  bool cancelled = false;
};

DownloadOutcome downloadOutcome(InstallGraph& graph, const QNCatalogItem& item) {
  std::shared_ptr<QNCatalogJob> download;
  {
    std::lock_guard lock(graph.mutex);
    const auto found = graph.downloads.find(&item);
    if (found != graph.downloads.end()) download = found->second.lock();
  }
  if (!download) return {};
  return {download->error(), download->isCancelled()};
}

void installStep(InstallGraph& graph, QNCatalogJob& job) {
  const std::shared_ptr<QNCatalogItemInstaller> installer = job.installer();
  const std::shared_ptr<QNCatalogItem> item = installer ? installer->item() : nullptr;
  if (!item) return;
  item->setStatus(kQNCatalogItemStatusInstalling);
  const std::optional<URL> cache = item->itemLocalCopyLocation();
  // A download that failed says why itself; the file it left is no reason.
  if (DownloadOutcome download = downloadOutcome(graph, *item);
      download.error || download.cancelled) {
    if (download.error) job.setError(std::move(download.error));
  } else if (cache && item->downloadPassesIntegrityCheck(cache)) {
    Array script;
    std::int32_t flags = 0;
    if (std::optional<Error> error = installer->installWithPostInstallScript(&script, &flags)) {
      job.setError(std::move(error));
    } else {
      const bool returnedScript = !script.empty();
      const std::optional<URL> staging = installer->stagingFolder();
      {
        std::lock_guard lock(graph.mutex);
        if (returnedScript) graph.scripts.push_back(Value(std::move(script)));
        if (returnedScript && staging) graph.staging.push_back(*staging);
        if (flags != 0) graph.flags.push_back(flags);
      }
      if (item->installed()) {
        job.setProgress(1);
        if (!returnedScript) item->updateStatusForCatalog(graph.catalog.lock(), true);
      }
    }
  } else if (cache && platform::FileManager::fileExistsAtPath(cache->path())) {
    // Damaged: discarded, so the next attempt downloads it again.
    job.setError(item->discardDamagedDownload());
  } else {
    const std::string text = platform::format(
        "The download of %@ is missing.", item->name().value_or(item->identifier().value_or("")));
    platform::log(text);
    job.setError(QNCatalogErrorWithDescription(kQNCatalogErrorIntegrityOrLocation, text));
  }
  if (item->status() == kQNCatalogItemStatusInstalling) {
    std::lock_guard lock(graph.mutex);
    graph.leftInstalling.push_back(item);
  }
}

void finalStep(const std::shared_ptr<InstallGraph>& graph, QNCatalogJob& finalJob,
               const std::shared_ptr<GraphMonitors>& monitors,
               const QNCatalog::InstallCompletion& completion) {
  endMonitors(monitors);
  const std::shared_ptr<QNCatalog> catalog = graph->catalog.lock();
  if (!catalog) return;
  Array scripts;
  std::int32_t mask = 0;
  QNCatalog::Items leftInstalling;
  std::vector<std::weak_ptr<QNCatalogJob>> jobs;
  const auto staging = std::make_shared<StagingHandover>();
  {
    std::lock_guard lock(graph->mutex);
    scripts = graph->scripts;
    for (std::int32_t flags : graph->flags) mask |= flags;
    leftInstalling = graph->leftInstalling;
    jobs = graph->jobs;
    staging->folders = graph->staging;
  }
  const std::weak_ptr<QNCatalog> weakCatalog = catalog;
  auto postInstall = std::make_shared<QNCatalogCompletionBlock>(
      [mask, scripts, staging] { return runPostInstall(mask, scripts, *staging); });
  auto finalize =
      std::make_shared<QNCatalogCompletionBlock>([weakCatalog, leftInstalling, staging] {
        staging->removeUnlessHandedOver();
        recomputeStatuses(weakCatalog, leftInstalling);
        return std::optional<Error>();
      });

  Array errors;
  std::optional<Error> lastError;
  bool cancelled = false;
  for (const auto& weakJob : jobs) {
    const std::shared_ptr<QNCatalogJob> job = weakJob.lock();
    if (!job) continue;
    if (std::optional<Error> error = job->error()) {
      errors.push_back(Value(Error::create(error->domain(), error->code(), error->userInfo())));
      lastError = std::move(error);
    }
    cancelled = cancelled || job->isCancelled();
  }

  if (completion) {
    const Value information =
        Value::dictionary({{kQNCatalogCompletionPostInstallScriptsKey, Value(scripts)},
                           {kQNCatalogCompletionPostInstallFlagMaskKey, Value(mask)},
                           {kQNCatalogCompletionPostInstallBlockKey, Value(postInstall)},
                           {kQNCatalogCompletionFinalizeBlockKey, Value(finalize)},
                           {kQNCatalogCompletionErrors, Value(errors)}});
    completion(*catalog, information, lastError, cancelled);
    return;
  }
  if (lastError || cancelled) {
    platform::log(platform::format(
        "Post installation cancelled or an error occured! Canceled: %d - error(s): %@",
        cancelled ? 1 : 0, Value(errors)));
    finalize->perform();
    return;
  }
  const std::shared_ptr<QNCatalogJob> postInstallJob = QNCatalogJob::job();
  if (!postInstallJob) {
    finalize->perform();
    return;
  }
  postInstallJob->addBlock(
      [postInstall, finalize](QNCatalogJob&, std::uint32_t) {
        postInstall->perform();
        finalize->perform();
      },
      kQNCatalogJobEventFinalize);
  postInstallJob->addDependency(
      std::static_pointer_cast<QNCatalogJob>(finalJob.shared_from_this()));
  catalog->jobQueue().addOperation(postInstallJob);
}

// Installers that quit or relaunch the application go after all others.
void sortInstallers(std::vector<std::shared_ptr<QNCatalogItemInstaller>>* installers) {
  std::stable_partition(installers->begin(), installers->end(), [](const auto& installer) {
    return (installer->installerFlags() & kQuitOrRelaunch) == 0;
  });
}

void dependOnAll(QNCatalogJob& job, const QNCatalog::Jobs& before) {
  for (const auto& earlier : before) job.addDependency(earlier);
}

}  // namespace

QNCatalog::Jobs QNCatalog::generateJobsForItems(const Items& items, bool downloadJobs,
                                                bool installerJobs, ProgressReporter reporter,
                                                InstallCompletion completion) {
  const auto self = std::static_pointer_cast<QNCatalog>(shared_from_this());
  auto graph = std::make_shared<InstallGraph>();
  graph->catalog = self;

  std::vector<std::shared_ptr<QNCatalogItemInstaller>> installers;
  if (installerJobs) {
    for (const auto& item : items) {
      if (auto installer = item->installerForCatalog(self)) installers.push_back(installer);
    }
    sortInstallers(&installers);
  }
  Jobs downloads;
  if (downloadJobs) {
    for (const auto& item : items) {
      if (auto job = jobForDownloadingItem(item)) {
        graph->downloads[item.get()] = job;
        downloads.push_back(job);
      }
    }
  }
  Jobs installs;
  for (const auto& installer : installers) {
    auto job = QNCatalogJob::job();
    job->setInstaller(installer);
    std::weak_ptr<InstallGraph> weakGraph = graph;
    job->addBlock(
        [weakGraph](QNCatalogJob& running, std::uint32_t) {
          if (auto shared = weakGraph.lock()) installStep(*shared, running);
        },
        kQNCatalogJobEventInstall);
    if (!installs.empty()) job->addDependency(installs.back());
    installs.push_back(job);
  }

  std::shared_ptr<GraphMonitors> monitors;
  if (reporter) {
    monitors = std::make_shared<GraphMonitors>();
    if (downloadJobs) {
      monitors->download =
          makeMonitor(0, installerJobs ? kDownloadShare : 1, downloadMessage, reporter);
      monitors->downloadJobs.assign(downloads.begin(), downloads.end());
    }
    if (installerJobs) {
      monitors->install =
          makeMonitor(downloadJobs ? kDownloadShare : 0, 1, installMessage, reporter);
      monitors->installJobs.assign(installs.begin(), installs.end());
    }
  }

  Jobs list;
  if (monitors) {
    auto startJob = QNCatalogJob::job();
    startJob->addBlock(
        [monitors](QNCatalogJob&, std::uint32_t) {
          if (monitors->download) {
            activate(*monitors->download, monitors->downloadJobs);
          } else if (monitors->install) {
            activate(*monitors->install, monitors->installJobs);
          }
        },
        kQNCatalogJobEventStarted);
    list.push_back(startJob);
  }
  list.insert(list.end(), downloads.begin(), downloads.end());
  if (downloadJobs && installerJobs) {
    auto switchJob = QNCatalogJob::job();
    dependOnAll(*switchJob, list);
    if (monitors) {
      switchJob->addBlock(
          [monitors](QNCatalogJob&, std::uint32_t) {
            monitors->download->setActive(false);
            activate(*monitors->install, monitors->installJobs);
          },
          kQNCatalogJobEventStarted);
    }
    list.push_back(switchJob);
  }
  if (!installs.empty()) dependOnAll(*installs.front(), list);
  list.insert(list.end(), installs.begin(), installs.end());

  auto finalJob = QNCatalogJob::job();
  dependOnAll(*finalJob, list);
  // The final job holds the graph; the graph holds the jobs only weakly.
  finalJob->addBlock(
      [graph, monitors, completion](QNCatalogJob& job, std::uint32_t) {
        finalStep(graph, job, monitors, completion);
      },
      kQNCatalogJobEventFinalize);
  list.push_back(finalJob);
  graph->jobs.assign(list.begin(), list.end());
  return list;
}
