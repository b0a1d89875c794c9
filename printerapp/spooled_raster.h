// PWG and Apple raster spooled like every other document.
//
// PAPPL 1.3.1 prints a raster job while it arrives, in the client's thread, and so refuses one
// (server-error-busy) while the printer prints another job, or (not accepting) while new jobs are
// held; the refused job is listed as aborted. A raster request that comes over the network is
// marked before PAPPL reads its document: PAPPL takes the job's format from
// document-format-detected, so a job marked application/octet-stream is spooled to a file and
// queued. The filter registered for that format prints the spooled raster through the driver's
// raster callbacks, as PAPPL's own streaming does.
#pragma once

#include <pappl/pappl.h>

// For a Print-Job or Send-Document request carrying PWG or Apple raster, named so or recognised
// by its first bytes whatever format it names: the mark that spools it.
void spoolRasterDocument(pappl_client_t *client, ipp_t *request);

// The filter printing spooled raster on the printers of driverFormat (before the system runs).
void registerSpooledRasterFilter(pappl_system_t *system, const char *driverFormat);
