// The system's state file (printers, their devices and defaults, the job history), saved by the
// application in place of PAPPL: a new file written in full and renamed over the old one, so a
// kill at any moment leaves one whole state; saved within a second of every change; and read
// without holding the system while a printer is waited for, which PAPPL's own saving does
// (PAPPL's loader reads it back: the format is PAPPL's).
#pragma once

#include <pappl/pappl.h>

#include <map>
#include <string>

// Where the state lives: where PAPPL would keep it for this user, so an existing state is kept.
std::string stateFilePath(const char *baseName);

// Loads the state (the printer drivers must be set) and makes the application save it from now on.
void takeOverStateSaving(pappl_system_t *system, const std::string &path, const std::string &spoolDirectory);

// The state as PAPPL's loader reads it. The attributes of jobs still to print go to their
// ".ipp" files in the spool directory, as PAPPL keeps them; attributeFiles holds what was last
// written there, so a file is written again only when it changes.
std::string stateText(pappl_system_t *system, const std::string &spoolDirectory,
                      std::map<std::string, std::string> &attributeFiles);

// Saves the state at once (a stop that cannot wait for the main loop).
bool saveStateNow(pappl_system_t *system);

// Writes path.new, flushes it to the disk and renames it over path. False (with errno) on failure.
bool replaceFile(const std::string &path, const std::string &text);
