// What the web interface and IPP clients show for our vendor attributes and their values, and
// for the finishing templates, in English and German: PAPPL's localisation strings, used by its
// web pages and served as /en.strings and /de.strings.
#pragma once

#include <pappl/pappl.h>

#include <string>

// The labels of one language ("en", "de") as an Apple .strings file; empty for others.
std::string labelStrings(const std::string &language);

// The label of key ("tavolen-watermark", "tavolen-watermark.draft") in a language, or null.
const char *labelFor(const std::string &key, const std::string &language);

// Adds the labels of every language to the system's resources and localisations.
void addLabelStrings(pappl_system_t *system);
