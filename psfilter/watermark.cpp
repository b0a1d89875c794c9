#include "psfilter/watermark.h"

#include "common/escape.h"


namespace {

// The two drawing procedures. DrawOverlay paints solid (or outlined) text, DrawWatermark paints
// it through a one-bit halftone pattern; WMFLAG 1 centres one text, 2 tiles the clip area.
constexpr std::string_view kDrawingProcedures =
    "%%Overlay draw function is defined here\n"
    "%%Usage: 1 0 0 30 1 /Helvetica 50 (super long testing watermark ) 2 DrawOverlay\n"
    "/DrawOverlay {\n"
    "/center {dup stringwidth pop 2 div neg dup rmoveto} def\n"
    "gsave\n"
    "initgraphics\n"
    "currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate\n"
    "WMCOLOR setrgbcolor\n"
    "WMANGLE rotate WMFONT WMSIZE selectfont\n"
    "WMTEXT stringwidth 2 div neg exch 2 div neg exch\n"
    "WMSIZE 0.25 mul sub moveto\n"
    "/MarkLen WMTEXT stringwidth pop 1.0 mul def\n"
    "clippath\n"
    "pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def\n"
    "WMFLAG 2 eq { %ifelse\n"
    "MinY WMSIZE 2 mul MaxY\n"
    "{\n"
    "MinX MinX MaxX sub add MarkLen 1.2 mul MaxX MaxX MinX sub add\n"
    "{\n"
    "WMTYPE 1 eq { %ifelse\n"
    "1 index dup moveto\n"
    "currentpoint pop 0.2 mul rmoveto\n"
    "WMTEXT true charpath stroke\n"
    "}\n"
    "{%else\n"
    "1 index dup moveto\n"
    "currentpoint pop 0.2 mul rmoveto\n"
    "WMTEXT show\n"
    "} ifelse\n"
    "} for\n"
    "pop\n"
    "} bind for\n"
    "}{ %else\n"
    "WMFLAG 1 eq {%ifelse\n"
    "MinX MaxX add 2 div MarkLen 2 div sub\n"
    "MinY MaxY add 2 div moveto\n"
    "WMTYPE 1 eq { %ifelse\n"
    "WMTEXT true charpath stroke\n"
    "}{%else\n"
    "WMTEXT show\n"
    "} ifelse\n"
    "}{%else\n"
    "} ifelse\n"
    "} ifelse\n"
    "grestore\n"
    "}def\n"
    "%%End of DrawOverlay procedure section\n"
    "%%Watermark draw function is defined here\n"
    "/DrawWatermark{\n"
    "gsave\n"
    "WMFLAG 2 eq  { %ifelse\n"
    "initgraphics\n"
    "userdict /WMPATTERN <</PaintType 2/PatternType 1/TilingType 3/XStep 32/YStep 32\n"
    "/BBox [0 0 32 32]/PaintProc{ pop 32 32 true [1 0 0 1 0 0] 128 string 0 16 112\n"
    "{1 index exch WMINTENSITY putinterval }for imagemask}>> matrix makepattern put\n"
    "[/Pattern /DeviceRGB] setcolorspace [WMCOLOR] aload pop WMPATTERN setcolor\n"
    "currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate\n"
    "WMANGLE rotate WMFONT WMSIZE selectfont\n"
    "WMTEXT stringwidth 2 div neg exch 2 div neg exch\n"
    "WMSIZE 0.25 mul sub moveto\n"
    "/MarkLen2 WMTEXT stringwidth pop 1.0 mul def\n"
    "clippath\n"
    "pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def\n"
    "MinY WMSIZE 2 mul MaxY\n"
    "{\n"
    "MinX MinX MaxX sub add MarkLen2 1.2 mul MaxX MaxX MinX sub add\n"
    "{\n"
    "1 index dup moveto\n"
    "currentpoint pop 0.2 mul rmoveto\n"
    "WMTEXT show\n"
    "}for\n"
    "pop\n"
    "}bind for\n"
    "}\n"
    "{%else\n"
    "WMFLAG 1 eq\n"
    "{%ifelse\n"
    "initgraphics\n"
    "userdict /WMPATTERN <</PaintType 2/PatternType 1/TilingType 3/XStep 32/YStep 32\n"
    "/BBox [0 0 32 32]/PaintProc{ pop 32 32 true [1 0 0 1 0 0] 128 string 0 16 112\n"
    "{1 index exch WMINTENSITY putinterval }for imagemask}>> matrix makepattern put\n"
    "[/Pattern /DeviceRGB] setcolorspace [WMCOLOR] aload pop WMPATTERN setcolor\n"
    "currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate\n"
    "WMANGLE rotate WMFONT WMSIZE selectfont\n"
    "WMTEXT stringwidth 2 div neg exch 2 div neg exch\n"
    "WMSIZE 0.25 mul sub moveto\n"
    "WMTEXT show\n"
    "}\n"
    "{%else\n"
    "}ifelse\n"
    "}ifelse\n"
    "grestore\n"
    "}def\n"
    "%%End of DrawWatermark procedure section\n";


// Draws the watermark from the page device's EndPage, which every showpage runs, even one a
// producer bound into its procedures (Ghostscript's PostScript does). WMDrawPage draws once per
// page: a showpage hook that drew first leaves WMPageDrawn set, and EndPage clears it for the
// next page. The drawing runs inside save and restore, so the names it defines in whatever
// dictionary is current are gone again afterwards. Before drawing, a Latin text font is
// re-encoded to ISO Latin-1 (the text arrives converted) under a font name, as selectfont does
// not take a font dictionary everywhere, and a single centred text is scaled down to stay on
// the sheet with a quarter-inch margin. A size the job never set (or one that is no positive
// number) would stop the page in stringwidth, or tile for ever: a centred text then starts
// large and fits the sheet, a tiled one takes a middling size. A text without width draws
// nothing, and would tile for ever: it is left out. The previous EndPage is chained, so the
// page device's decision stands.
constexpr std::string_view kPageEndHook =
    "% Watermark page end\n"
    "userdict /WMPageDrawn false put\n"
    "/WMFitSize {\n"
    "WMFONT WMSIZE selectfont\n"
    "/WMHalfWidth WMTEXT stringwidth pop 2 div def\n"
    "/WMExtentX WMHalfWidth WMANGLE cos abs mul WMSIZE WMANGLE sin abs mul add def\n"
    "/WMExtentY WMHalfWidth WMANGLE sin abs mul WMSIZE WMANGLE cos abs mul add def\n"
    "WMExtentX 0 gt WMExtentY 0 gt and {\n"
    "currentpagedevice /PageSize get aload pop\n"
    "2 div 18 sub WMExtentY div exch 2 div 18 sub WMExtentX div\n"
    "2 copy gt {exch} if pop\n"
    "dup 0 gt 1 index 1 lt and {WMSIZE mul /WMSIZE exch def} {pop} ifelse\n"
    "} if\n"
    "} bind def\n"
    "/WMLatin1Font {\n"
    "WMFONT dup type /dicttype ne {findfont} if\n"
    "dup /Encoding known {dup /Encoding get dup length 256 eq {65 get /A eq} {pop false} ifelse} {false} ifelse {\n"
    "dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall\n"
    "/Encoding ISOLatin1Encoding def currentdict end\n"
    "/WMLatin1 exch definefont pop /WMFONT /WMLatin1 def\n"
    "} {pop} ifelse\n"
    "} bind def\n"
    "/WMUsableSize {\n"
    "/WMSIZE where {pop WMSIZE dup type dup /integertype eq exch /realtype eq or {0 gt} {pop false} ifelse} {false} ifelse\n"
    "} bind def\n"
    "/WMDrawPage {\n"
    "userdict /WMPageDrawn get not {\n"
    "userdict /WMPageDrawn true put\n"
    "save\n"
    "WMLatin1Font\n"
    "WMUsableSize not {/WMSIZE WMFLAG 1 eq {144} {48} ifelse def} if\n"
    "WMFLAG 1 eq {WMFitSize} if\n"
    "WMFONT WMSIZE selectfont WMTEXT stringwidth pop abs 0 gt {\n"
    "WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse\n"
    "} if\n"
    "restore\n"
    "} if\n"
    "} bind def\n"
    "userdict /WMNextEndPage currentpagedevice /EndPage get put\n"
    "<</EndPage {\n"
    "dup 2 ne {WMDrawPage userdict /WMPageDrawn false put} if\n"
    "//WMNextEndPage exec\n"
    "} bind>> setpagedevice\n";

}  // namespace

std::string latin1FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length > 0 && i + length > text.size()) {
      // Only a cut: the text was shortened to its byte limit inside a character.
      bool continues = true;
      for (size_t k = i + 1; k < text.size(); ++k) continues = continues && (byte(k) & 0xC0) == 0x80;
      if (continues) break;
    }
    bool valid = length > 0 && i + length <= text.size();
    char32_t code = lead & (0x7F >> length);
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms and surrogates are not characters either.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    out.push_back(valid && code <= 0xFF ? static_cast<char>(code) : '?');
    i += valid ? length : 1;
  }
  return out;
}

void writeWatermarkProcedures(FdWriter &out, const JobSettings &settings) {
  if (!settings.watermark) return;
  // The page's own watermark feature code may redefine any of these defaults.
  out.printf("/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n/WMTEXT (%s) def\n/WMFONT /Arial-BoldMT def\n"
             "/WMCOLOR {0 0 0} def\n/WMTYPE 0 def\n/WMANGLE 0 def\n/WMSIZE 0 def\n/WMTRANSPARENT false def\n"
             "/WMFLAG 1 def\n",
             escapePostScript(latin1FromUtf8(settings.watermarkCustomText)).c_str());
  out.write(kDrawingProcedures);
  out.write(kPageEndHook);
}
