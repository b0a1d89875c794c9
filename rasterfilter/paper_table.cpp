/*
 * Maps a page size in whole points to the command strings that select the printer's own paper and
 * frame, one for portrait and one for landscape. paperSizeCommand scans kPaperSizes in order and
 * returns a string from the first entry whose length and width both equal the request. Only exact
 * sizes are found, and anything else yields null for the caller to handle. The table is constant,
 * so there is no state between calls.
 */
#include "rasterfilter/paper_table.h"

namespace {

// One listed size: the length and width that the lookup compares, and the two command strings it
// hands back unchanged.
struct PaperSize {
  int length, width;
  // Both point to string literals, so a returned pointer stays valid for the whole run and must
  // never be freed.
  const char *portrait, *landscape;
};

// Listed sizes select the printer's own paper and frame; lengths and widths in whole points.
const PaperSize kPaperSizes[] = {
    {421, 297, "!R!spsz14;stm0;exit;\x1b*p0x0Y\x1b*c0t2616x3979Y", "!R!spsz14;stm0;exit;\x1b*p0x0Y\x1b*c0t3907x2736Y"},
    {468, 261, "!R!spsz17;stm0;exit;\x1b*p0x0Y\x1b*c0t2335x4404Y", "!R!spsz17;stm0;exit;\x1b*p0x0Y\x1b*c0t4404x2335Y"},
    {516, 364, "!R!spsz15;stm0;exit;\x1b*p0x0Y\x1b*c0t3353x4885Y", "!R!spsz15;stm0;exit;\x1b*p0x0Y\x1b*c0t4896x3353Y"},
    {540, 279, "!R!spsz1;stm0;exit;\x1b*p0x0Y\x1b*c0t2429x5160Y", "!R!spsz1;stm0;exit;\x1b*p0x0Y\x1b*c0t5117x2554Y"},
    {595, 421, "!R!spsz13;stm0;exit;\x1b*p0x0Y\x1b*c0t3835x5736Y", "!R!spsz13;stm0;exit;\x1b*p0x0Y\x1b*c0t5664x3955Y"},
    {612, 396, "!R!spsz50;stm0;exit;\x1b*p0x0Y\x1b*c0t3676x5832Y", "!R!spsz50;stm0;exit;\x1b*p0x0Y\x1b*c0t5852x3674Y"},
    {624, 312, "!R!spsz3;stm0;exit;\x1b*p0x0Y\x1b*c0t2782x6000Y", "!R!spsz3;stm0;exit;\x1b*p0x0Y\x1b*c0t5952x2878Y"},
    {639, 279, "!R!spsz16;stm0;exit;\x1b*p0x0Y\x1b*c0t2510.40x6110.40Y", "!R!spsz16;stm0;exit;\x1b*p0x0Y\x1b*c0t6110.40x2510.40Y"},
    {649, 459, "!R!spsz4;stm0;exit;\x1b*p0x0Y\x1b*c0t4250x6252Y", "!R!spsz4;stm0;exit;\x1b*p0x0Y\x1b*c0t6211x4356Y"},
    {684, 297, "!R!spsz2;stm0;exit;\x1b*p0x0Y\x1b*c0t2614x6605Y", "!R!spsz2;stm0;exit;\x1b*p0x0Y\x1b*c0t6557x2734Y"},
    {708, 499, "!R!spsz18;stm0;exit;\x1b*p0x0Y\x1b*c0t4651.20x6844.80Y", "!R!spsz18;stm0;exit;\x1b*p0x0Y\x1b*c0t6847.20x4746.40Y"},
    {729, 516, "!R!spsz9;stm0;exit;\x1b*p0x0Y\x1b*c0t4892x7040Y", "!R!spsz9;stm0;exit;\x1b*p0x0Y\x1b*c0t7030x4930Y"},
    {756, 522, "!R!spsz5;stm0;exit;\x1b*p0x0Y\x1b*c0t4865x7325Y", "!R!spsz5;stm0;exit;\x1b*p0x0Y\x1b*c0t7277x4980Y"},
    {774, 558, "!R!spsz40;stm0;exit;\x1b*p0x0Y\x1b*c0t0x0Y", "!R!spsz40;stm0;exit;\x1b*p0x0Y\x1b*c0t0x0Y"},
    {792, 612, "!R!spsz6;stm0;exit;\x1b*p0x0Y\x1b*c0t5765x7680Y", "!R!spsz6;stm0;exit;\x1b*p0x0Y\x1b*c0t7632x5880Y"},
    {842, 595, "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t5616x8182Y", "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t8138x5717Y"},
    {919, 649, "!R!spsz30;stm0;exit;\x1b*p0x0Y\x1b*c0t6216.00x8906.40Y", "!R!spsz30;stm0;exit;\x1b*p0x0Y\x1b*c0t8907.60x6214.80Y"},
    {935, 595, "!R!spsz51;stm0;exit;\x1b*p0x0Y\x1b*c0t5668x9072Y", "!R!spsz51;stm0;exit;\x1b*p0x0Y\x1b*c0t9072x5668Y"},
    {936, 612, "!R!spsz33;stm0;exit;\x1b*p0x0Y\x1b*c0t5836x9076Y", "!R!spsz33;stm0;exit;\x1b*p0x0Y\x1b*c0t9076x5836Y"},
    {972, 612, "!R!spsz42;stm0;exit;\x1b*p0x0Y\x1b*c0t5836x9076Y", "!R!spsz42;stm0;exit;\x1b*p0x0Y\x1b*c0t9076x5836Y"},
    {1008, 612, "!R!spsz7;stm0;exit;\x1b*p0x0Y\x1b*c0t5765x9840Y", "!R!spsz7;stm0;exit;\x1b*p0x0Y\x1b*c0t9792x5880Y"},
    {1032, 728, "!R!spsz11;stm0;exit;\x1b*p0x0Y\x1b*c0t7026x10079Y", "!R!spsz11;stm0;exit;\x1b*p0x0Y\x1b*c0t10039x7051Y"},
    {1116, 774, "!R!spsz39;stm0;exit;\x1b*p0x0Y\x1b*c0t0x0Y", "!R!spsz39;stm0;exit;\x1b*p0x0Y\x1b*c0t10080x7498Y"},
    {1191, 842, "!R!spsz10;stm0;exit;\x1b*p0x0Y\x1b*c0t8098x11669Y", "!R!spsz10;stm0;exit;\x1b*p0x0Y\x1b*c0t11621x8186Y"},
    {1224, 792, "!R!spsz12;stm0;exit;\x1b*p0x0Y\x1b*c0t7560x12000Y", "!R!spsz12;stm0;exit;\x1b*p0x0Y\x1b*c0t11952x7678Y"},
};

}  // namespace

// Sides are never swapped, and every entry lists the longer side as length. So (842, 595, true)
// returns that entry's portrait string, while (595, 842, true) returns null.
const char *paperSizeCommand(int length, int width, bool portrait) {
  // This is a linear scan over 25 entries. No two entries share a length and width, so the first
  // match is the only one.
  for (const PaperSize &size : kPaperSizes)
    if (size.length == length && size.width == width) return portrait ? size.portrait : size.landscape;
  // There is no rounding or tolerance: a size that is off by one point is not listed.
  return nullptr;
}
