/*
 * Holds the application's own web-interface labels in four languages and loads them into PAPPL.
 * Each kLabels entry pairs a key (an attribute name, an "attribute.keyword" pair or a literal page
 * text) with its English, German, French and Spanish texts. labelFor looks up one entry, and
 * labelStrings renders all of a language's entries in the .strings form "key" = "text";.
 * addLabelStrings builds one such text per language and registers it with the system, once per
 * process.
 */
#include "printerapp/web_labels.h"

#include <cstring>

namespace {

// Every entry in kLabels fills all four languages; textOf picks one field by language code.
struct Label {
  const char *key;  // attribute name, or "attribute.keyword"
  const char *en;
  const char *de;
  const char *fr;
  const char *es;
};

// Trays are named the same way for every attribute that picks one.
#define TAV_TRAYS(attr)                                                                                  \
  {attr ".by-pass-tray", "Bypass tray", "Mehrzweckzufuhr", "Bac d'alimentation manuelle", "Bandeja multiuso"}, \
      {attr ".tray-1", "Tray 1", "Kassette 1", "Bac 1", "Bandeja 1"},                                    \
      {attr ".tray-2", "Tray 2", "Kassette 2", "Bac 2", "Bandeja 2"},                                    \
      {attr ".tray-3", "Tray 3", "Kassette 3", "Bac 3", "Bandeja 3"}

// The tray macro expands, by string-literal concatenation, to four entries per attribute, such as
// attr ".tray-1" labelled "Tray 1"; it is undefined right after the table. labelFor returns the
// first entry whose key matches, and labelStrings emits entries in table order.
const Label kLabels[] = {
    {"Tavolen Printer Application", "Tavolen Printer Application", "Tavolen-Druckeranwendung",
     "Application d'impression Tavolen", "Aplicación de impresión Tavolen"},
    {"tavolen-watermark", "Watermark", "Wasserzeichen", "Filigrane", "Marca de agua"},
    {"tavolen-watermark.none", "None", "Keines", "Aucun", "Ninguna"},
    {"tavolen-watermark.confidential", "Confidential", "Vertraulich", "Confidentiel", "Confidencial"},
    {"tavolen-watermark.original", "Original", "Original", "Original", "Original"},
    {"tavolen-watermark.copy", "Copy", "Kopie", "Copie", "Copia"},
    {"tavolen-watermark.do-not-copy", "Do not copy", "Nicht kopieren", "Ne pas copier", "No copiar"},
    {"tavolen-watermark.draft", "Draft", "Entwurf", "Brouillon", "Borrador"},
    {"tavolen-watermark.final", "Final", "Endgültig", "Version finale", "Versión final"},
    {"tavolen-watermark.proof", "Proof", "Korrekturabzug", "Épreuve", "Prueba"},
    {"tavolen-watermark-text", "Watermark text", "Wasserzeichentext", "Texte du filigrane", "Texto de la marca de agua"},
    {"tavolen-covers", "Cover sheets", "Deckblätter", "Couvertures", "Portadas"},
    {"tavolen-covers.none", "None", "Keine", "Aucune", "Ninguna"},
    {"tavolen-covers.front-printed-outside", "Front cover, printed outside", "Vorderes Deckblatt, außen bedruckt",
     "Couverture avant, imprimée à l'extérieur", "Portada, impresa por fuera"},
    {"tavolen-covers.front-printed-both", "Front cover, printed both sides", "Vorderes Deckblatt, beidseitig bedruckt",
     "Couverture avant, imprimée recto verso", "Portada, impresa por ambas caras"},
    {"tavolen-covers.front-blank", "Front cover, blank", "Vorderes Deckblatt, leer", "Couverture avant, vierge",
     "Portada en blanco"},
    {"tavolen-covers.front-back-printed-outside", "Front and back covers, printed outside",
     "Vorderes und hinteres Deckblatt, außen bedruckt", "Couvertures avant et arrière, imprimées à l'extérieur",
     "Portada y contraportada, impresas por fuera"},
    {"tavolen-covers.front-back-printed-both", "Front and back covers, printed both sides",
     "Vorderes und hinteres Deckblatt, beidseitig bedruckt", "Couvertures avant et arrière, imprimées recto verso",
     "Portada y contraportada, impresas por ambas caras"},
    {"tavolen-covers.front-back-blank", "Front and back covers, blank", "Vorderes und hinteres Deckblatt, leer",
     "Couvertures avant et arrière, vierges", "Portada y contraportada en blanco"},
    {"tavolen-cover-source", "Cover sheet tray", "Fach für Deckblätter", "Bac des couvertures", "Bandeja de portadas"},
    TAV_TRAYS("tavolen-cover-source"),
    {"tavolen-insert-pages", "Insert sheets before pages", "Blätter einfügen vor Seiten",
     "Insérer des feuilles avant les pages", "Insertar hojas antes de las páginas"},
    {"tavolen-insert-kind", "Inserted sheets", "Eingefügte Blätter", "Feuilles insérées", "Hojas insertadas"},
    {"tavolen-insert-kind.blank", "Blank", "Leer", "Vierges", "En blanco"},
    {"tavolen-insert-kind.printed-front", "Printed on the front", "Vorderseite bedruckt", "Imprimées au recto",
     "Impresas por delante"},
    {"tavolen-insert-kind.printed-back", "Printed on the back", "Rückseite bedruckt", "Imprimées au verso",
     "Impresas por detrás"},
    {"tavolen-insert-kind.printed-both", "Printed on both sides", "Beidseitig bedruckt", "Imprimées recto verso",
     "Impresas por ambas caras"},
    {"tavolen-insert-source", "Inserted sheet tray", "Fach für eingefügte Blätter", "Bac des feuilles insérées",
     "Bandeja de hojas insertadas"},
    TAV_TRAYS("tavolen-insert-source"),
    {"tavolen-interleave", "Interleaved sheets", "Zwischenblätter", "Intercalaires", "Hojas intercaladas"},
    {"tavolen-interleave.none", "None", "Keine", "Aucun", "Ninguna"},
    {"tavolen-interleave.blank-sheet", "Blank sheet after every page", "Leeres Blatt nach jeder Seite",
     "Feuille vierge après chaque page", "Hoja en blanco tras cada página"},
    {"tavolen-interleave.printed-copy", "Printed copy after every page", "Bedruckte Kopie nach jeder Seite",
     "Copie imprimée après chaque page", "Copia impresa tras cada página"},
    {"tavolen-interleave-source", "Interleaved sheet tray", "Fach für Zwischenblätter", "Bac des intercalaires",
     "Bandeja de hojas intercaladas"},
    TAV_TRAYS("tavolen-interleave-source"),
    {"tavolen-color-lightness", "Colour lightness", "Farbhelligkeit", "Luminosité des couleurs", "Luminosidad del color"},
    {"tavolen-color-contrast", "Colour contrast", "Farbkontrast", "Contraste des couleurs", "Contraste del color"},
    {"tavolen-color-saturation", "Colour saturation", "Farbsättigung", "Saturation des couleurs", "Saturación del color"},
    {"tavolen-gray-lightness", "Grey lightness", "Graustufenhelligkeit", "Luminosité des niveaux de gris",
     "Luminosidad de la escala de grises"},
    {"tavolen-gray-contrast", "Grey contrast", "Graustufenkontrast", "Contraste des niveaux de gris",
     "Contraste de la escala de grises"},
    {"tavolen-access-code", "Private print access code", "Zugangscode für vertraulichen Druck",
     "Code d'accès de l'impression confidentielle", "Código de acceso de impresión privada"},
    {"tavolen-account-id", "Account number", "Kostenstellennummer", "Numéro de compte", "Número de cuenta"},
    // CUPS names a driverless queue's finishing presets from these.
    {"finishing-template.staple", "Staple", "Heften", "Agrafer", "Grapar"},
    {"finishing-template.staple-top-left", "Staple top left", "Heften oben links", "Agrafe en haut à gauche",
     "Grapa arriba a la izquierda"},
    {"finishing-template.staple-top-right", "Staple top right", "Heften oben rechts", "Agrafe en haut à droite",
     "Grapa arriba a la derecha"},
    {"finishing-template.staple-dual-top", "Two staples at the top", "Zwei Heftklammern oben", "Deux agrafes en haut",
     "Dos grapas arriba"},
    {"finishing-template.saddle-stitch", "Saddle stitch", "Rückstichheftung", "Piqûre à cheval", "Grapado central"},
    {"finishing-template.punch", "Punch", "Lochen", "Perforer", "Perforar"},
    {"finishing-template.punch-dual-left", "Punch two holes left", "Zweifach lochen links", "Deux trous à gauche",
     "Dos taladros a la izquierda"},
    {"finishing-template.punch-triple-left", "Punch three holes left", "Dreifach lochen links", "Trois trous à gauche",
     "Tres taladros a la izquierda"},
    {"finishing-template.punch-quad-left", "Punch four holes left", "Vierfach lochen links", "Quatre trous à gauche",
     "Cuatro taladros a la izquierda"},
    {"finishing-template.fold-half", "Fold in half", "Halbfalz", "Pli en deux", "Plegado por la mitad"},
    {"finishing-template.fold-letter", "Letter fold", "Wickelfalz", "Pli roulé", "Plegado en carta"},
    {"finishing-template.booklet-maker", "Booklet", "Broschüre", "Livret", "Folleto"},
    // PAPPL 1.3.1's own German lacks these.
    {"print-quality.draft", "Draft", "Entwurf", "Brouillon", "Borrador"},
    {"print-quality.normal", "Normal", "Normal", "Normale", "Normal"},
    {"print-quality.high", "High", "Hoch", "Élevée", "Alta"},
    {"Hold New Jobs", "Hold New Jobs", "Neue Aufträge anhalten", "Retenir les nouvelles tâches",
     "Retener los trabajos nuevos"},
    {"Release Held New Jobs", "Release Held New Jobs", "Angehaltene Aufträge freigeben", "Libérer les tâches retenues",
     "Liberar los trabajos retenidos"},
    {"Change", "Change", "Ändern", "Modifier", "Cambiar"},
};

#undef TAV_TRAYS

// Only the four bare codes match. A regional tag such as "de-DE" yields nullptr, which leaves that
// label out for that language.
const char *textOf(const Label &label, const std::string &language) {
  if (language == "en") return label.en;
  if (language == "de") return label.de;
  if (language == "fr") return label.fr;
  if (language == "es") return label.es;
  return nullptr;
}

// Wraps the text in double quotes and backslash-escapes quotes and backslashes: a"b becomes
// "a\"b", and a\b becomes "a\\b". Other characters, apostrophes and non-ASCII letters included,
// pass through unchanged.
std::string quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

// Built once; addLabelStrings relies on this order to pair languages[i] with texts[i] and
// paths[i].
const std::vector<std::string> &labelLanguages() {
  static const std::vector<std::string> languages{"en", "de", "fr", "es"};
  return languages;
}

// A linear search over the table. An unknown key or an unsupported language gives nullptr; a known
// key with an unknown language does not fall back to English.
const char *labelFor(const std::string &key, const std::string &language) {
  for (const Label &label : kLabels)
    if (key == label.key) return textOf(label, language);
  return nullptr;
}

// One line per entry that has a text, such as "Change" = "Ändern";. An unsupported language gives
// an empty string.
std::string labelStrings(const std::string &language) {
  std::string text;
  for (const Label &label : kLabels)
    if (const char *value = textOf(label, language)) text += quoted(label.key) + " = " + quoted(value) + ";\n";
  return text;
}

void addLabelStrings(pappl_system_t *system) {
  // PAPPL keeps the pointers: the texts live as long as the process.
  static std::vector<std::string> texts, paths;
  // Only the first call does anything; later calls return at once with everything already built
  // and registered.
  if (!texts.empty()) return;
  // Both vectors are filled completely before any pointer is handed to PAPPL, because a later
  // push_back could reallocate and move the strings those pointers refer to.
  for (const std::string &language : labelLanguages()) {
    texts.push_back(labelStrings(language));
    // One path per language, such as "/de.strings", used both for the strings data and for the
    // plain resource.
    paths.push_back("/" + language + ".strings");
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string &language = labelLanguages()[i];
    // Loading the labels into PAPPL's localisation for the web pages takes a strings resource
    // with a language. PAPPL 1.3 then appends "printer-strings-languages-supported" to the
    // printer's own attributes on every Get-Printer-Attributes (a duplicate in every answer after
    // the first, growing without end); so that resource goes once loaded, and the file is served
    // again as a plain resource under the same path.
    papplSystemAddStringsData(system, paths[i].c_str(), language.c_str(), texts[i].c_str());
    papplSystemRemoveResource(system, paths[i].c_str());
    // The file is served as text/strings with the text's length, which excludes the terminating
    // null.
    papplSystemAddResourceData(system, paths[i].c_str(), "text/strings", texts[i].c_str(), texts[i].size());
  }
}
