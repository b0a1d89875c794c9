// The bits of JobSettings::covermodeCode ("TvCoverModeValue"): which sides of the cover sheets
// carry document pages, and which covers are blank sheets.
#pragma once

enum CoverBits : int {
  kFrontFirstSide = 1,   // the front cover carries a page on its first side
  kFrontSecondSide = 2,  // the front cover carries a page on its second side
  kBackSecondSide = 4,   // the back cover carries a page on its second side
  kBackFirstSide = 8,    // the back cover carries a page on its first side
  kBlankFront = 16,      // a blank front cover
  kBlankCovers = 32,     // blank front and back covers

  kFrontPrinted = kFrontFirstSide | kFrontSecondSide,
  kBackPrinted = kBackFirstSide | kBackSecondSide,
  kCoverBits = kFrontPrinted | kBackPrinted | kBlankFront | kBlankCovers,
};
