// The system object of the application: PAPPL's usual server options, but listening on the
// loopback interface unless told otherwise, and our document filters registered.
#pragma once

#include <pappl/pappl.h>

pappl_system_t *createSystem(int numOptions, cups_option_t *options, void *data);
