#include "printerapp/job_runs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Callbacks {
  pappl_pr_printfile_cb_t printfile = nullptr;
  pappl_pr_rstartjob_cb_t rstartjob = nullptr;
  pappl_pr_rstartpage_cb_t rstartpage = nullptr;
  pappl_pr_rwriteline_cb_t rwriteline = nullptr;
  pappl_pr_rendpage_cb_t rendpage = nullptr;
  pappl_pr_rendjob_cb_t rendjob = nullptr;
};

struct Run {
  bool done = false;
  bool ok = false;
};

using JobKey = std::pair<int, int>;  // printer id, job id

std::mutex gMutex;
std::condition_variable gRunEnded;
std::map<std::string, Callbacks> gCallbacks;  // by the driver's output format
std::map<JobKey, Run> gRuns;
std::set<int> gHoldingPrinters;  // printers holding new jobs behind their queue
std::set<JobKey> gOrderHeld;     // jobs held for their turn
std::set<JobKey> gToHold;        // new jobs the keeper is to hold for their turn
std::condition_variable gKeeperWake;

// PAPPL can start two jobs of one printer at once (two threads checking for work in the same
// moment): their runs take turns at the device, the older job first.
struct PrinterTurns {
  std::optional<int> running;
  std::set<int> waiting;
};
std::map<int, PrinterTurns> gTurns;  // by printer id

// The raster callbacks of one run come on the thread that started it.
thread_local const Callbacks *tlCallbacks = nullptr;
thread_local bool tlRepeat = false;
thread_local bool tlOutcome = false;
thread_local bool tlFailed = false;

// No C++ exception may cross into PAPPL's C code: a driver callback that throws fails its job.
template <typename Body>
bool guarded(pappl_job_t *job, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception &error) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to print the job: %s", error.what());
  } catch (...) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to print the job.");
  }
  return false;
}

JobKey keyOf(pappl_job_t *job) { return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)}; }

struct QueuedJob {
  pappl_job_t *job;
  int id;
  ipp_jstate_t state;
};

void collectJob(pappl_job_t *job, void *data) {
  static_cast<std::vector<QueuedJob> *>(data)->push_back({job, papplJobGetID(job), papplJobGetState(job)});
}

std::vector<QueuedJob> activeJobs(pappl_printer_t *printer) {
  std::vector<QueuedJob> jobs;
  papplPrinterIterateActiveJobs(printer, collectJob, &jobs, 1, 0);
  std::sort(jobs.begin(), jobs.end(), [](const QueuedJob &a, const QueuedJob &b) { return a.id < b.id; });
  return jobs;
}

// The keyword of the application's own holds. PAPPL keeps a job held only with a hold reason,
// and lets every job held without one go when an administrator releases held new jobs.
constexpr char kOrderHold[] = "indefinite";

// Held by us to keep the printer's order, not by a user's job-hold-until or an administrator.
// A job made by Create-Job waits held for its document: it is let go only once it has one.
bool heldForOrder(const QueuedJob &queued) {
  if (queued.state != IPP_JSTATE_HELD || !papplJobGetFilename(queued.job)) return false;
  std::lock_guard<std::mutex> guard(gMutex);
  return gOrderHeld.contains({papplPrinterGetID(papplJobGetPrinter(queued.job)), queued.id});
}

// Holds a job not yet started until its turn, under the application's hold.
void holdForOrder(pappl_job_t *job) {
  if (!papplJobHold(job, nullptr, kOrderHold, 0)) return;
  std::lock_guard<std::mutex> guard(gMutex);
  gOrderHeld.insert(keyOf(job));
  // Watched until let go: the keeper may have just stopped watching an idle printer.
  gHoldingPrinters.insert(keyOf(job).first);
}

// Lets a job we held go (PAPPL starts it when the printer is free).
void releaseForOrder(pappl_job_t *job) {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gOrderHeld.erase(keyOf(job));
  }
  papplJobRelease(job, nullptr);
}

// Holds of jobs that have since been cancelled or deleted are forgotten. Only jobs the list of
// active jobs could have shown: one created after it was taken has a higher id, and its hold
// (recorded as it was created) must stay, or it would wait held for ever.
void forgetEndedHolds(pappl_printer_t *printer, const std::vector<QueuedJob> &active) {
  const int printerId = papplPrinterGetID(printer);
  std::set<int> held;
  int newest = 0;
  for (const QueuedJob &job : active) {
    if (job.state == IPP_JSTATE_HELD) held.insert(job.id);
    newest = std::max(newest, job.id);
  }
  // A newer one is looked up: forgotten only once it has ended or gone.
  std::vector<int> newer;
  {
    std::lock_guard<std::mutex> guard(gMutex);
    for (const JobKey &key : gOrderHeld)
      if (key.first == printerId && key.second > newest) newer.push_back(key.second);
  }
  for (int id : newer) {
    pappl_job_t *job = papplPrinterFindJob(printer, id);
    if (job && papplJobGetState(job) < IPP_JSTATE_STOPPED) held.insert(id);
  }
  std::lock_guard<std::mutex> guard(gMutex);
  std::erase_if(gOrderHeld, [&](const JobKey &key) {
    return key.first == printerId && !held.contains(key.second) &&
           (key.second <= newest || std::find(newer.begin(), newer.end(), key.second) != newer.end());
  });
}

// New jobs wait held behind the queue; the keeper looks after the printer until it is idle.
// The printer's own "hold new jobs" stays the administrator's.
void holdNewJobs(pappl_printer_t *printer) {
  std::lock_guard<std::mutex> guard(gMutex);
  gHoldingPrinters.insert(papplPrinterGetID(printer));
}

// The printer is idle with nothing queued: new jobs print at once again.
void letQueueGo(pappl_printer_t *printer) {
  const int printerId = papplPrinterGetID(printer);
  std::lock_guard<std::mutex> guard(gMutex);
  // A job held for its turn since the keeper looked keeps the printer watched.
  if (std::any_of(gOrderHeld.begin(), gOrderHeld.end(), [&](const JobKey &key) { return key.first == printerId; }))
    return;
  gHoldingPrinters.erase(printerId);
}

// A run starts: every other queued job waits held, new ones too. PAPPL starts the newest pending
// job whenever it believes the printer free, and a job it started twice, or two jobs it started
// at once, end twice and so make it believe so while another job prints: with only the job
// released next pending, that is the only one it can start then, and it takes its turn.
void holdQueue(pappl_printer_t *printer, int startingId) {
  holdNewJobs(printer);
  for (const QueuedJob &job : activeJobs(printer))
    if (job.id != startingId && job.state == IPP_JSTATE_PENDING) holdForOrder(job.job);
}

// The job ending is ending: of the queued jobs only the oldest is let go, so it is the one PAPPL
// starts next. New jobs stay held even with nothing queued until the keeper finds the printer
// idle: two arriving before PAPPL has finished this job would otherwise start newest first.
void releaseOldest(pappl_printer_t *printer, int endingId) {
  holdNewJobs(printer);
  std::vector<QueuedJob> queued;
  for (const QueuedJob &job : activeJobs(printer))
    if (job.id != endingId && (job.state == IPP_JSTATE_PENDING || heldForOrder(job))) queued.push_back(job);
  if (queued.empty()) return;
  if (queued.front().state == IPP_JSTATE_HELD) releaseForOrder(queued.front().job);
  for (size_t i = 1; i < queued.size(); ++i)
    if (queued[i].state == IPP_JSTATE_PENDING) holdForOrder(queued[i].job);
}

// Whether the job of a turn is still being printed: a run that never reached its end (PAPPL
// skipped the end-of-job call) gives its turn up when its job is over.
bool stillPrinting(pappl_printer_t *printer, int jobId) {
  pappl_job_t *job = papplPrinterFindJob(printer, jobId);
  return job && papplJobGetState(job) == IPP_JSTATE_PROCESSING;
}

// An older job PAPPL started in the same moment but whose run has not reached us yet.
bool olderRunComing(pappl_printer_t *printer, JobKey key) {
  for (const QueuedJob &queued : activeJobs(printer)) {
    if (queued.id >= key.second || queued.state != IPP_JSTATE_PROCESSING) continue;
    std::lock_guard<std::mutex> guard(gMutex);
    if (!gRuns.contains({key.first, queued.id})) return true;
  }
  return false;
}

// Waits until the run is the printer's oldest; false when its job is cancelled meanwhile.
bool waitForTurn(pappl_job_t *job, JobKey key) {
  pappl_printer_t *printer = papplJobGetPrinter(job);
  // Briefly: a job that never reaches us (started and failed before its first callback) must
  // not hold the printer up.
  for (int i = 0; i < 200 && olderRunComing(printer, key); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::unique_lock<std::mutex> lock(gMutex);
  PrinterTurns &turns = gTurns[key.first];
  turns.waiting.insert(key.second);
  auto myTurn = [&] { return !turns.running && *turns.waiting.begin() == key.second; };
  while (!myTurn()) {
    if (gRunEnded.wait_for(lock, std::chrono::milliseconds(500), myTurn)) break;
    std::optional<int> owner = turns.running;
    lock.unlock();
    bool cancelled = papplJobIsCanceled(job);
    bool printing = owner && stillPrinting(printer, *owner);
    lock.lock();
    if (cancelled) {
      turns.waiting.erase(key.second);
      gRunEnded.notify_all();
      return false;
    }
    if (owner && !printing && turns.running == owner) turns.running.reset();
  }
  turns.waiting.erase(key.second);
  turns.running = key.second;
  return true;
}

// The start of a run: none for the first run of a job, else the outcome of the first run (which
// a repeated run waits for).
std::optional<bool> beginRun(pappl_job_t *job) {
  JobKey key = keyOf(job);
  {
    std::unique_lock<std::mutex> lock(gMutex);
    auto [run, inserted] = gRuns.try_emplace(key);
    if (!inserted) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was started a second time; it is printed once.");
      gRunEnded.wait(lock, [&] { return gRuns[key].done; });
      return gRuns[key].ok;
    }
  }
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gOrderHeld.erase(key);
  }
  holdQueue(papplJobGetPrinter(job), key.second);
  if (waitForTurn(job, key)) return std::nullopt;
  // Cancelled while it waited: it ends without printing.
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job was cancelled while it waited for its turn.");
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gRuns[key] = {true, false};
  }
  releaseOldest(papplJobGetPrinter(job), key.second);
  gRunEnded.notify_all();
  return false;
}

void endRun(pappl_job_t *job, bool ok) {
  JobKey key = keyOf(job);
  // Before PAPPL may start the next run.
  releaseOldest(papplJobGetPrinter(job), key.second);
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gRuns[key] = {true, ok};
    if (gTurns[key.first].running == key.second) gTurns[key.first].running.reset();
    // A bounded memory of runs: a repeat comes within moments of the first run.
    while (gRuns.size() > 4096) gRuns.erase(gRuns.begin());
  }
  gRunEnded.notify_all();
}

const Callbacks *callbacksOf(pappl_job_t *job) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  std::lock_guard<std::mutex> guard(gMutex);
  auto found = gCallbacks.find(data.format ? data.format : "");
  return found == gCallbacks.end() ? nullptr : &found->second;
}

bool printFileOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  const Callbacks *callbacks = callbacksOf(job);
  if (!callbacks || !callbacks->printfile) return false;
  if (std::optional<bool> repeated = beginRun(job)) return *repeated;
  bool ok = guarded(job, [&] { return callbacks->printfile(job, options, device); });
  endRun(job, ok);
  return ok;
}

bool startJobOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  tlRepeat = false;
  tlFailed = false;
  tlCallbacks = callbacksOf(job);
  if (!tlCallbacks || !tlCallbacks->rstartjob) return false;
  if (std::optional<bool> repeated = beginRun(job)) {
    // The pages of a repeated run go nowhere; it ends as the first run did.
    tlRepeat = true;
    tlOutcome = *repeated;
    return true;
  }
  bool ok = guarded(job, [&] { return tlCallbacks->rstartjob(job, options, device); });
  if (!ok) endRun(job, false);  // no end-of-job call follows a failed start
  return ok;
}

bool startPageOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
  if (tlRepeat) return true;
  bool ok = tlCallbacks && guarded(job, [&] { return tlCallbacks->rstartpage(job, options, device, page); });
  tlFailed |= !ok;
  return ok;
}

bool writeLineOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                   const unsigned char *line) {
  if (tlRepeat) return true;
  bool ok = tlCallbacks && guarded(job, [&] { return tlCallbacks->rwriteline(job, options, device, y, line); });
  tlFailed |= !ok;
  return ok;
}

bool endPageOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
  if (tlRepeat) return true;
  bool ok = tlCallbacks && guarded(job, [&] { return tlCallbacks->rendpage(job, options, device, page); });
  tlFailed |= !ok;
  return ok;
}

bool endJobOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  if (tlRepeat) {
    tlRepeat = false;
    return tlOutcome;
  }
  bool ok = tlCallbacks && guarded(job, [&] { return tlCallbacks->rendjob(job, options, device); });
  endRun(job, ok && !tlFailed && !papplJobIsCanceled(job));
  tlCallbacks = nullptr;
  return ok;
}

void holdNewArrivals(pappl_system_t *system);

std::atomic<bool> gKeeperStopping{false};
std::thread gKeeper;

void keepQueues(pappl_system_t *system) {
  while (!gKeeperStopping) {
    std::vector<int> printers;
    {
      // Often: a job that arrives at an idle printer waits this long. A new job to hold wakes it.
      std::unique_lock<std::mutex> lock(gMutex);
      gKeeperWake.wait_for(lock, std::chrono::milliseconds(100), [] { return !gToHold.empty() || gKeeperStopping; });
      printers.assign(gHoldingPrinters.begin(), gHoldingPrinters.end());
    }
    if (gKeeperStopping) break;
    holdNewArrivals(system);
    for (int printerId : printers) {
      if (gKeeperStopping) break;
      pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
      if (!printer) {
        std::lock_guard<std::mutex> guard(gMutex);
        gHoldingPrinters.erase(printerId);
        continue;
      }
      if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE) continue;
      std::vector<QueuedJob> jobs = activeJobs(printer);
      if (std::any_of(jobs.begin(), jobs.end(), [](const QueuedJob &job) {
            return job.state == IPP_JSTATE_PENDING || job.state == IPP_JSTATE_PROCESSING;
          }))
        continue;
      forgetEndedHolds(printer, jobs);
      // Nothing left to start: the oldest held job goes, or new jobs print at once again.
      auto oldest = std::find_if(jobs.begin(), jobs.end(), heldForOrder);
      if (oldest != jobs.end())
        releaseForOrder(oldest->job);
      else
        letQueueGo(printer);
    }
  }
}

// PAPPL tells of each new job here, holding the job (so it cannot be held from here). A job
// that came over the network while its printer keeps its order was held by its request already
// (holdRequestForTurn): it is taken as waiting for its turn. Another (the local socket's) is held
// by the keeper thread at once, before it has its document in the usual case.
void orderNewJob(pappl_system_t *, pappl_printer_t *printer, pappl_job_t *job, pappl_event_t event, void *) {
  if (!(event & PAPPL_EVENT_JOB_CREATED) || !printer || !job) return;
  JobKey key{papplPrinterGetID(printer), papplJobGetID(job)};
  ipp_attribute_t *mark = papplJobGetAttribute(job, kHeldForTurnAttribute);
  std::lock_guard<std::mutex> guard(gMutex);
  if (mark) {
    // The keeper may have let the printer go between the request's hold and now: it must watch
    // the printer again, or nothing would release this job until another passes.
    gOrderHeld.insert(key);
    gHoldingPrinters.insert(key.first);
    gKeeperWake.notify_all();
  } else if (gHoldingPrinters.contains(key.first) &&
             !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED)) {
    gToHold.insert(key);
    gKeeperWake.notify_all();
  }
}

// The keeper's part for new jobs of the local socket: held for their turn unless already started.
void holdNewArrivals(pappl_system_t *system) {
  std::set<JobKey> arrivals;
  {
    std::lock_guard<std::mutex> guard(gMutex);
    arrivals.swap(gToHold);
  }
  for (const JobKey &key : arrivals) {
    pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, key.first, nullptr);
    pappl_job_t *job = printer ? papplPrinterFindJob(printer, key.second) : nullptr;
    if (!job) continue;
    ipp_jstate_t state = papplJobGetState(job);
    if ((state == IPP_JSTATE_HELD && !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED)) ||
        state == IPP_JSTATE_PENDING)
      holdForOrder(job);
  }
}

void collectPrinter(pappl_printer_t *printer, void *data) {
  static_cast<std::vector<pappl_printer_t *> *>(data)->push_back(printer);
}

// After a restart: the jobs the saved state lists as queued (held for their turn without a
// reason, or pending) wait for their turn again, and the keeper lets the oldest go. Nothing
// else would start them: PAPPL looks for work only when a job arrives or ends. While the
// administrator holds new jobs, the jobs held without a reason are the administrator's.
void resumeQueues(pappl_system_t *system) {
  std::vector<pappl_printer_t *> printers;
  papplSystemIteratePrinters(system, collectPrinter, &printers);
  for (pappl_printer_t *printer : printers) {
    bool administratorHolds = papplPrinterIsHoldingNewJobs(printer);
    bool queued = false;
    for (const QueuedJob &job : activeJobs(printer)) {
      bool ours = job.state == IPP_JSTATE_PENDING ||
                  (job.state == IPP_JSTATE_HELD && !administratorHolds && papplJobGetFilename(job.job) &&
                   !(papplJobGetReasons(job.job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED));
      if (!ours) continue;
      holdForOrder(job.job);
      queued = true;
    }
    if (queued) holdNewJobs(printer);
  }
}

// PAPPL prints a raster job while it arrives, but first marks it queued: a job ending in that
// moment starts it a second time, as a spooled job without a document, which PAPPL would abort
// although it prints. That second start waits for the printing run and ends as it does.
bool streamedRunOnce(pappl_job_t *job, pappl_device_t *, void *) {
  JobKey key = keyOf(job);
  std::unique_lock<std::mutex> lock(gMutex);
  if (!gRunEnded.wait_for(lock, std::chrono::seconds(30), [&] { return gRuns.contains(key); })) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The raster job has no document.");
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was started a second time; it is printed once.");
  gRunEnded.wait(lock, [&] { return gRuns[key].done; });
  return gRuns[key].ok;
}

}  // namespace

void registerStreamedRunFilters(pappl_system_t *system, const char *driverFormat) {
  for (const char *streamed : {"image/pwg-raster", "image/urf"})
    papplSystemAddMIMEFilter(system, streamed, driverFormat, streamedRunOnce, nullptr);
}

void wrapJobCallbacks(pappl_pr_driver_data_t &data) {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    Callbacks &callbacks = gCallbacks[data.format ? data.format : ""];
    if (data.printfile_cb != printFileOnce)
      callbacks = {data.printfile_cb, data.rstartjob_cb, data.rstartpage_cb,
                   data.rwriteline_cb, data.rendpage_cb,  data.rendjob_cb};
  }
  if (data.printfile_cb) data.printfile_cb = printFileOnce;
  if (data.rstartjob_cb) {
    data.rstartjob_cb = startJobOnce;
    data.rstartpage_cb = startPageOnce;
    data.rwriteline_cb = writeLineOnce;
    data.rendpage_cb = endPageOnce;
    data.rendjob_cb = endJobOnce;
  }
}

bool runStopped(pappl_job_t *job) { return tlFailed || papplJobIsCanceled(job); }

void failRun() { tlFailed = true; }

bool runFilterOnce(pappl_job_t *job, pappl_device_t *device, void *filter) {
  tlFailed = false;
  if (std::optional<bool> repeated = beginRun(job)) return *repeated;
  bool ok = guarded(job, [&] { return reinterpret_cast<pappl_mime_filter_cb_t>(filter)(job, device, nullptr); });
  endRun(job, ok);
  return ok;
}

void startOrdering(pappl_system_t *system) {
  resumeQueues(system);
  papplSystemSetEventCallback(system, orderNewJob, nullptr);
  gKeeperStopping = false;
  gKeeper = std::thread(keepQueues, system);
}

void askQueueKeeperToStop() { gKeeperStopping = true; }

void holdRequestForTurn(pappl_printer_t *printer, ipp_t *request) {
  if (!printer || !request) return;
  while (ipp_attribute_t *mark = ippFindAttribute(request, kHeldForTurnAttribute, IPP_TAG_ZERO))
    ippDeleteAttribute(request, mark);
  {
    std::lock_guard<std::mutex> guard(gMutex);
    if (!gHoldingPrinters.contains(papplPrinterGetID(printer))) return;
  }
  // A hold the client asked for stays the client's.
  ipp_attribute_t *asked = ippFindAttribute(request, "job-hold-until", IPP_TAG_ZERO);
  const char *until = asked ? ippGetString(asked, 0, nullptr) : nullptr;
  if (ippFindAttribute(request, "job-hold-until-time", IPP_TAG_ZERO) || (until && std::strcmp(until, "no-hold") != 0))
    return;
  if (asked) ippDeleteAttribute(request, asked);
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, kOrderHold);
  ippAddBoolean(request, IPP_TAG_JOB, kHeldForTurnAttribute, 1);
}

void stopQueueKeeper() {
  gKeeperStopping = true;
  if (gKeeper.joinable()) gKeeper.join();
}

bool heldForTurn(pappl_job_t *job) {
  std::lock_guard<std::mutex> guard(gMutex);
  return gOrderHeld.contains(keyOf(job));
}
