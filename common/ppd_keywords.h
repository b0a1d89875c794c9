// The keywords of our own PPD options (ppd/tavolen.drv) that more than one program reads or
// writes: the filters read them from the job options, the printer application sets them from
// IPP attributes and reads the models' choices of them. Standard PPD keywords (PageSize,
// Duplex, ...) are not repeated here.
#pragma once

#include <cstddef>

namespace ppdkey {

// Finishing.
inline constexpr char kStaple[] = "Stpl";
inline constexpr char kStapleCount[] = "Scnt";
inline constexpr char kPunch[] = "Pnch";
inline constexpr char kFold[] = "FldA";           // Bifold, Trifold
inline constexpr char kFoldPage[] = "FldB";       // the printed side inside or outside
inline constexpr char kFoldDirection[] = "FldC";
inline constexpr char kFoldSheets[] = "FldD";
inline constexpr char kFoldSheetsPerSet[] = "BFpS";
inline constexpr char kBooklet[] = "TCBooklet";

// Private print: the option, its choice that holds the job under the user's stored code, and
// the placeholder code that choice's PostScript carries (public, so it must never hold a job).
inline constexpr char kPrivatePrint[] = "TCCollate1";
inline constexpr char kStoredCodeChoice[] = "PrivatePrint";
inline constexpr char kHoldKeyPlaceholder[] = "/HoldKey (5827)";

// Accounting: the job manager code.
inline constexpr char kAccount[] = "TvManagment";

// Watermark: the switch and the text (a choice, or "Custom." and the text).
inline constexpr char kWatermarkOn[] = "Wren";
inline constexpr char kWatermarkText[] = "Wtxt";

// Covers, inserted and interleaved sheets.
inline constexpr char kCoverMode[] = "TvCoverModeValue";
inline constexpr char kCoverSource[] = "CvrM";
inline constexpr char kInsertOn[] = "Pins";
inline constexpr char kInsertPages[] = "TvPageinsertNums";
inline constexpr char kInsertKind[] = "TvPageinsertValue";
inline constexpr char kInsertSource[] = "Pmed";
inline constexpr char kInterleave[] = "TvIntLvValue";
inline constexpr char kInterleaveSource[] = "Tmed";

// Colour and grey adjustments: a switch and its levels.
inline constexpr char kColorAdjustOn[] = "Cadj";
inline constexpr char kColorLightness[] = "Cabt";
inline constexpr char kColorContrast[] = "Cact";
inline constexpr char kColorSaturation[] = "Cast";
inline constexpr char kGrayAdjustOn[] = "Madj";
inline constexpr char kGrayLightness[] = "Malt";
inline constexpr char kGrayContrast[] = "Mact";

// Toner saving: the PostScript model's option and the raster models'.
inline constexpr char kPostScriptEcoprint[] = "Ecop";
inline constexpr char kRasterEcoprint[] = "TCEcoprint";

// A custom choice: the prefix and the value typed in the print dialog ("Custom.1234").
inline constexpr char kCustomPrefix[] = "Custom.";
inline constexpr size_t kCustomPrefixLength = sizeof kCustomPrefix - 1;

}  // namespace ppdkey
