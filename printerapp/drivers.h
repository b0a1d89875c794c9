// The PAPPL driver callback and the per-printer callbacks shared by every model.
#pragma once

#include <pappl/pappl.h>

// The drivers papplMainloop lists ("drivers" sub-command, web interface).
pappl_pr_driver_t *driverList(int &count);

// Fills a printer's driver data from its model's PPD and our callbacks.
bool driverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri, const char *deviceId,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *context);

// The driver for a discovered printer's IEEE 1284 device ID, or null.
const char *autoAddCallback(const char *deviceInfo, const char *deviceUri, const char *deviceId, void *context);
