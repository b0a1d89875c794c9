// What the web interface and IPP clients show for our vendor attributes and their values, and
// for the finishing templates, in English, German, French and Spanish: PAPPL's localisation
// strings, used by its web pages and served as /en.strings, /de.strings, /fr.strings, /es.strings.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

// The languages the labels come in: "en", "de", "fr", "es".
const std::vector<std::string> &labelLanguages();

// The labels of one language as an Apple .strings file; empty for a language we have none in.
std::string labelStrings(const std::string &language);

// The label of key ("tavolen-watermark", "tavolen-watermark.draft") in a language, or null.
const char *labelFor(const std::string &key, const std::string &language);

// Adds the labels of every language to the system's resources and localisations.
void addLabelStrings(pappl_system_t *system);
