#include "psfilter/watermark.h"

#include "common/escape.h"

#include <array>

std::string extractCustomOptionText(std::string_view options, std::string_view key, size_t size,
                                    bool *found) {
  if (found) *found = false;
  size_t at = options.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = options.substr(at);
  size_t start;
  // The print dialog writes custom texts as "=Custom.TEXT", possibly in a later option.
  if (size_t custom = rest.find("=Custom."); custom != std::string_view::npos) {
    start = custom + 8;
  } else if (size_t equals = rest.find('='); equals != std::string_view::npos) {
    start = equals + 1;
  } else {
    return {};
  }
  if (found) *found = true;
  std::string value;
  for (size_t i = start; i < rest.size() && value.size() + 1 < size; ++i) {
    char c = rest[i];
    if (c == ' ') break;
    if (c == '\\') {
      if (++i >= rest.size()) break;
      c = rest[i];
    }
    value.push_back(c);
  }
  return value;
}

bool isCustomWatermarkText(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kStandard = {
      "Confidential", "Original", "Copy", "DoNotPhotoCopy", "Draft", "Final", "Proof"};
  for (auto code : kStandard)
    if (text == code) return false;
  return true;
}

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

}  // namespace

void writeWatermarkProcedures(FdWriter &out, const JobSettings &settings) {
  if (settings.watermarkCode != "On") return;
  // The page's own watermark feature code may redefine any of these defaults.
  out.printf("/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n/WMTEXT (%s) def\n/WMFONT /Arial-BoldMT def\n"
             "/WMCOLOR {0 0 0} def\n/WMTYPE 0 def\n/WMANGLE 0 def\n/WMSIZE 0 def\n/WMTRANSPARENT false def\n"
             "/WMFLAG 1 def\n",
             escapePostScript(settings.watermarkCustomText).c_str());
  out.write(kDrawingProcedures);
}
