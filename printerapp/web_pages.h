// Web pages of our own in front of PAPPL's: the "Add Printer" page on its public calls.
#pragma once

#include <pappl/pappl.h>

// Registers the pages (before papplSystemRun, so that they come before PAPPL's own).
void registerWebPages(pappl_system_t *system);
