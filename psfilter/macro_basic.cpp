#include "psfilter/macro_basic.h"

#include <string_view>

namespace {

// TPDLBASE holds the short operator aliases and the transfer helpers that the brightness and
// contrast text and the rewritten page-end procedure call. BF/EF bracket feature code so that an
// error in it, or operands and dictionaries it leaves behind, cannot disturb the job.
constexpr std::string_view kMacroBasic =
    "%%BeginResource: Macro_Basic\n"
    "/TPDLBASE 100 dict def\n"
    "TPDLBASE begin\n"
    "/d /def load def\n"
    "/l /load load def\n"
    "/a /add load def\n"
    "/@ /dup load def\n"
    "/x /exch load d\n"
    "/p /pop load d\n"
    "/PageSV null d\n"
    "/PageDevice null d\n"
    "/BFMark 1 array d\n"
    // The page's previous transfer is kept in the current dictionary; binding the new one makes
    // it independent of the dictionary stack whenever the device samples it.
    "/SETTRANSFER {\n"
    "currentdict /PrevTransfer currenttransfer put\n"
    "bind settransfer\n"
    "} bind d\n"
    // Not bound: showpage may be redefined later (watermark hook) and must be looked up here.
    "/SHOWPAGE {\n"
    "currentdict /PrevTransfer known {\n"
    "currenttransfer currentdict /PrevTransfer get settransfer\n"
    "showpage\n"
    "settransfer\n"
    "} { showpage } ifelse\n"
    "} d\n"
    "end\n"
    "userdict /BF { countdictstack TPDLBASE /BFMark get mark } bind put\n"
    "userdict /EF {\n"
    "stopped pop\n"
    "{\n"
    "count 0 eq { exit } if\n"
    "dup TPDLBASE /BFMark get eq { pop { countdictstack 1 index le { exit } if end } loop pop exit } if\n"
    "pop\n"
    "} loop\n"
    "} bind put\n"
    "%%EndResource\n";

}  // namespace

void writeMacroBasic(FdWriter &out) { out.write(kMacroBasic); }
