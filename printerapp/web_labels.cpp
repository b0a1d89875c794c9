#include "printerapp/web_labels.h"

#include <cstring>
#include <ctime>

namespace {

struct Label {
  const char *key;  // attribute name, or "attribute.keyword"
  const char *en;
  const char *de;
};

// Trays are named the same way for every attribute that picks one.
#define TAV_TRAYS(attr)                                                  \
  {attr ".by-pass-tray", "Bypass tray", "Mehrzweckzufuhr"},              \
      {attr ".tray-1", "Tray 1", "Kassette 1"}, {attr ".tray-2", "Tray 2", "Kassette 2"}, \
      {attr ".tray-3", "Tray 3", "Kassette 3"}

const Label kLabels[] = {
    {"Tavolen Printer Application", "Tavolen Printer Application", "Tavolen-Druckeranwendung"},
    {"tavolen-watermark", "Watermark", "Wasserzeichen"},
    {"tavolen-watermark.none", "None", "Keines"},
    {"tavolen-watermark.confidential", "Confidential", "Vertraulich"},
    {"tavolen-watermark.original", "Original", "Original"},
    {"tavolen-watermark.copy", "Copy", "Kopie"},
    {"tavolen-watermark.do-not-copy", "Do not copy", "Nicht kopieren"},
    {"tavolen-watermark.draft", "Draft", "Entwurf"},
    {"tavolen-watermark.final", "Final", "Endgültig"},
    {"tavolen-watermark.proof", "Proof", "Korrekturabzug"},
    {"tavolen-watermark-text", "Watermark text", "Wasserzeichentext"},
    {"tavolen-covers", "Cover sheets", "Deckblätter"},
    {"tavolen-covers.none", "None", "Keine"},
    {"tavolen-covers.front-printed-outside", "Front cover, printed outside", "Vorderes Deckblatt, außen bedruckt"},
    {"tavolen-covers.front-printed-both", "Front cover, printed both sides", "Vorderes Deckblatt, beidseitig bedruckt"},
    {"tavolen-covers.front-blank", "Front cover, blank", "Vorderes Deckblatt, leer"},
    {"tavolen-covers.front-back-printed-outside", "Front and back covers, printed outside",
     "Vorderes und hinteres Deckblatt, außen bedruckt"},
    {"tavolen-covers.front-back-printed-both", "Front and back covers, printed both sides",
     "Vorderes und hinteres Deckblatt, beidseitig bedruckt"},
    {"tavolen-covers.front-back-blank", "Front and back covers, blank", "Vorderes und hinteres Deckblatt, leer"},
    {"tavolen-cover-source", "Cover sheet tray", "Fach für Deckblätter"},
    TAV_TRAYS("tavolen-cover-source"),
    {"tavolen-insert-pages", "Insert sheets before pages", "Blätter einfügen vor Seiten"},
    {"tavolen-insert-kind", "Inserted sheets", "Eingefügte Blätter"},
    {"tavolen-insert-kind.blank", "Blank", "Leer"},
    {"tavolen-insert-kind.printed-front", "Printed on the front", "Vorderseite bedruckt"},
    {"tavolen-insert-kind.printed-back", "Printed on the back", "Rückseite bedruckt"},
    {"tavolen-insert-kind.printed-both", "Printed on both sides", "Beidseitig bedruckt"},
    {"tavolen-insert-source", "Inserted sheet tray", "Fach für eingefügte Blätter"},
    TAV_TRAYS("tavolen-insert-source"),
    {"tavolen-interleave", "Interleaved sheets", "Zwischenblätter"},
    {"tavolen-interleave.none", "None", "Keine"},
    {"tavolen-interleave.blank-sheet", "Blank sheet after every page", "Leeres Blatt nach jeder Seite"},
    {"tavolen-interleave.printed-copy", "Printed copy after every page", "Bedruckte Kopie nach jeder Seite"},
    {"tavolen-interleave-source", "Interleaved sheet tray", "Fach für Zwischenblätter"},
    TAV_TRAYS("tavolen-interleave-source"),
    {"tavolen-color-lightness", "Colour lightness", "Farbhelligkeit"},
    {"tavolen-color-contrast", "Colour contrast", "Farbkontrast"},
    {"tavolen-color-saturation", "Colour saturation", "Farbsättigung"},
    {"tavolen-gray-lightness", "Grey lightness", "Graustufenhelligkeit"},
    {"tavolen-gray-contrast", "Grey contrast", "Graustufenkontrast"},
    {"tavolen-access-code", "Private print access code", "Zugangscode für vertraulichen Druck"},
    {"tavolen-account-id", "Account number", "Kostenstellennummer"},
    // CUPS names a driverless queue's finishing presets from these.
    {"finishing-template.staple", "Staple", "Heften"},
    {"finishing-template.staple-top-left", "Staple top left", "Heften oben links"},
    {"finishing-template.staple-top-right", "Staple top right", "Heften oben rechts"},
    {"finishing-template.staple-dual-top", "Two staples at the top", "Zwei Heftklammern oben"},
    {"finishing-template.saddle-stitch", "Saddle stitch", "Rückstichheftung"},
    {"finishing-template.punch", "Punch", "Lochen"},
    {"finishing-template.punch-dual-left", "Punch two holes left", "Zweifach lochen links"},
    {"finishing-template.punch-triple-left", "Punch three holes left", "Dreifach lochen links"},
    {"finishing-template.punch-quad-left", "Punch four holes left", "Vierfach lochen links"},
    {"finishing-template.fold-half", "Fold in half", "Halbfalz"},
    {"finishing-template.fold-letter", "Letter fold", "Wickelfalz"},
    {"finishing-template.booklet-maker", "Booklet", "Broschüre"},
    // PAPPL 1.3.1's own German lacks these.
    {"print-quality.draft", "Draft", "Entwurf"},
    {"print-quality.normal", "Normal", "Normal"},
    {"print-quality.high", "High", "Hoch"},
    {"Hold New Jobs", "Hold New Jobs", "Neue Aufträge anhalten"},
    {"Release Held New Jobs", "Release Held New Jobs", "Angehaltene Aufträge freigeben"},
    {"Change", "Change", "Ändern"},
};

#undef TAV_TRAYS

const char *const kLanguages[] = {"en", "de"};

const char *textOf(const Label &label, const std::string &language) {
  if (language == "en") return label.en;
  if (language == "de") return label.de;
  return nullptr;
}

std::string quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

const char *labelFor(const std::string &key, const std::string &language) {
  for (const Label &label : kLabels)
    if (key == label.key) return textOf(label, language);
  return nullptr;
}

std::string labelStrings(const std::string &language) {
  std::string text;
  for (const Label &label : kLabels)
    if (const char *value = textOf(label, language)) text += quoted(label.key) + " = " + quoted(value) + ";\n";
  return text;
}

// PAPPL 1.3's own record of a resource (system-private.h), which its localisation loader reads.
struct PapplResource {
  char *path, *format, *filename, *language;
  time_t lastModified;
  const void *data;
  size_t length;
  void *cb, *cbdata;
};

extern "C" pappl_loc_t *_papplLocCreate(pappl_system_t *system, PapplResource *resource);

void addLabelStrings(pappl_system_t *system) {
  // PAPPL keeps the pointers: the texts live as long as the process.
  static std::string texts[std::size(kLanguages)], paths[std::size(kLanguages)];
  for (size_t i = 0; i < std::size(kLanguages); ++i) {
    texts[i] = labelStrings(kLanguages[i]);
    paths[i] = std::string("/") + kLanguages[i] + ".strings";
    // A strings resource with a language makes PAPPL 1.3 append "printer-strings-languages-supported"
    // to the printer's own attributes on every Get-Printer-Attributes (a duplicate in every answer
    // after the first, growing without end). So the labels go straight into PAPPL's localisation
    // for its web pages, and the files are served as plain resources.
    PapplResource resource{};
    resource.path = paths[i].data();
    resource.format = const_cast<char *>("text/strings");
    resource.language = const_cast<char *>(kLanguages[i]);
    resource.lastModified = time(nullptr);
    resource.data = texts[i].c_str();
    resource.length = texts[i].size();
    _papplLocCreate(system, &resource);
    papplSystemAddResourceData(system, paths[i].c_str(), "text/strings", texts[i].c_str(), texts[i].size());
  }
}
