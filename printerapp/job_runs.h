// Each job printed once, in the order its printer accepted it, whatever PAPPL 1.3.1's scheduler
// does: it starts the newest queued job first (its queue is sorted newest first), and it can
// start one job twice when a job ends as another arrives.
//
// The drivers' callbacks are wrapped: the first callback of a job marks the start of its run,
// the last its end. A second run of a job prints nothing and ends as the first did; runs PAPPL
// starts at once on one printer take turns, the older job first. While a job runs, every other
// queued job and every new one waits held under the application's own hold (PAPPL's
// "indefinite" hold, which only the application lets go): when PAPPL wrongly believes the
// printer free it finds nothing to start. When a job ends only the oldest queued job is let go,
// so it is the one PAPPL starts next. A keeper thread lets the oldest go when the printer is
// idle with nothing to start (the next job was cancelled, a job failed before its first
// callback, or the server has just restarted), and new jobs print at once again when nothing is
// queued. The printer's "hold new jobs" is never used: it stays the administrator's.
#pragma once

#include <pappl/pappl.h>

// Replaces the job callbacks in data with wrappers around them.
void wrapJobCallbacks(pappl_pr_driver_data_t &data);

// The filters that meet a streamed raster job started a second time (before the system runs).
void registerStreamedRunFilters(pappl_system_t *system, const char *driverFormat);

// A document filter (papplSystemAddMIMEFilter) run once a job; data is the filter to run.
bool runFilterOnce(pappl_job_t *job, pappl_device_t *device, void *filter);

// Whether the job's run on this thread ends as a cancelled one: the job was cancelled, or a page
// of it failed (PAPPL marks its streamed job aborted then, which it counts as cancelled too).
bool runStopped(pappl_job_t *job);
// Marks the run on this thread failed, for a filter that drives the raster callbacks itself.
void failRun();

// After the state is loaded: the queued jobs it lists wait for their turn again, new jobs are
// ordered from PAPPL's event callback, and the keeper thread lets a printer's oldest held job
// go when nothing else will.
void startOrdering(pappl_system_t *system);
// Stops the keeper thread (before PAPPL frees the system), and only asks it to stop (safe in a
// signal handler: it leaves the system alone from its next step).
void stopQueueKeeper();
void askQueueKeeperToStop();

// The mark a job held for its turn from its request carries (a client's own is removed).
inline constexpr char kHeldForTurnAttribute[] = "tavolen-held-for-turn";

// For a Print-Job or Create-Job request that comes over the network: while the printer keeps its
// order (a job prints or waits), the job is created held for its turn, unless its client asked for
// a hold of its own. PAPPL queues a new job before any later callback could hold it.
void holdRequestForTurn(pappl_printer_t *printer, ipp_t *request);

// Whether the job is held by the application for its turn (not by its user or an administrator).
bool heldForTurn(pappl_job_t *job);
