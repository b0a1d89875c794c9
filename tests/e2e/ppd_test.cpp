// The shipped PPDs, as ppdc compiled them: valid for CUPS, and offering the options, choices and
// feature code that the filters rely on.
#include "common/handles.h"
#include "support/run_program.h"

#include <cups/ppd.h>
#include <filesystem>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

// Builds the path of a PPD as ppdc wrote it into the build tree. The tests open that file through
// libcups with openPpd and also read it as raw text in
// NameTheirFilterAndCarryTheDeviceFlagsBeforeIt.
std::string shippedPpd(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/ppd/" + name; }

const std::vector<std::string> kModels = {"tavc3520.ppd", "tavm4020.ppd", "tavm3540.ppd"};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A PPD that fails to open is recorded as a failure, and an empty handle is still returned,
// so each caller follows with its own ASSERT_TRUE.
PpdHandle openPpd(const std::string &name) {
  PpdHandle ppd(ppdOpenFile(shippedPpd(name).c_str()));
  EXPECT_TRUE(ppd) << name;
  return ppd;
}

// Returns the choice keywords in the order the PPD lists them, or an empty vector when the option
// does not exist. Callers that use .at(0) on the result throw std::out_of_range for a missing
// option, and gtest reports that as a failure.
std::vector<std::string> choiceNames(ppd_file_t *ppd, const char *option) {
  std::vector<std::string> names;
  if (ppd_option_t *o = ppdFindOption(ppd, option))
    for (int i = 0; i < o->num_choices; ++i) names.push_back(o->choices[i].choice);
  return names;
}

// Returns the PostScript or PJL code of one choice, or nullptr when there is no such choice.
const char *choiceCode(ppd_file_t *ppd, const char *option, const char *choice) {
  ppd_choice_t *c = ppdFindChoice(ppdFindOption(ppd, option), choice);
  return c ? c->code : nullptr;
}

// Looks only for an exact match of all four fields in the order given, so each direction of a pair
// has to be checked on its own (see Duplex/MediaType below). An empty choice string matches a
// constraint that names the option without naming a choice.
bool constrained(ppd_file_t *ppd, const std::string &option1, const std::string &choice1,
                 const std::string &option2, const std::string &choice2) {
  for (int i = 0; i < ppd->num_consts; ++i) {
    const ppd_const_t &c = ppd->consts[i];
    if (option1 == c.option1 && choice1 == c.choice1 && option2 == c.option2 && choice2 == c.choice2) return true;
  }
  return false;
}

// The raster page header CUPS builds from the PPD's defaults plus the given options.
cups_page_header2_t rasterHeader(ppd_file_t *ppd, const std::string &options) {
  CupsOptions parsed;
  parsed.count = cupsParseOptions(options.c_str(), 0, &parsed.options);
  // Resets the marks to the defaults first, because the same ppd_file_t is reused for several
  // headers. Without this, InputSlot=Tray2 from one call would still be marked in the next call,
  // which passes only PageSize.
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, parsed.count, parsed.options);
  cups_page_header2_t header{};
  // A non-zero return means libcups could not build the header from the marked choices; the
  // failure message shows the option string that caused it.
  EXPECT_EQ(cupsRasterInterpretPPD(&header, ppd, 0, nullptr, nullptr), 0) << options;
  return header;
}

TEST(ShippedPpds, PassCupstestppd) {
  // A root whose filter directory holds our built filters, so the *cupsFilter lines are checked.
  ScratchDir root;
  // cupstestppd -R treats root.path as the filesystem root, so the filters linked here are the
  // ones the *cupsFilter lines are checked against.
  std::filesystem::create_directories(root.file("usr/lib/cups/filter"));
  std::vector<std::string> missing;
  for (const auto &[model, filter] : std::vector<std::pair<std::string, std::string>>{
           {"tavc3520.ppd", "tavfilter"}, {"tavm4020.ppd", "tavfilter_pcl"}, {"tavm3540.ppd", "tavfilter_pcl"}}) {
    // A filter that has not been built yet means its model is skipped rather than failed, so the
    // models whose filters exist are still checked.
    if (!std::filesystem::exists(builtProgram(filter))) {
      missing.push_back(model);
      continue;
    }
    std::error_code linkedBefore;  // the two raster models share their filter
    // The error_code overload does not throw. The second raster model links tavfilter_pcl a second
    // time, that link already exists, and the error is ignored.
    std::filesystem::create_symlink(builtProgram(filter), root.file("usr/lib/cups/filter/" + filter), linkedBefore);
    ProgramResult r = runProgram({"/usr/bin/cupstestppd", {"cupstestppd", "-R", root.path, shippedPpd(model)}});
    EXPECT_EQ(r.status, 0) << model << "\n" << r.out << r.err;
    // The exit status alone is not trusted: the output must also report PASS and contain no FAIL
    // line at all.
    EXPECT_NE(r.out.find(": PASS"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  }
  // The skip comes after the loop so that results for the built models are still recorded before
  // the test is marked skipped.
  if (!missing.empty()) GTEST_SKIP() << "tavfilter_pcl is not built yet; not checked: " << missing.size() << " PPDs";
}

TEST(ShippedPpds, NameTheirFilterAndCarryTheDeviceFlagsBeforeIt) {
  struct Case {
    std::string model, filter, flag;
  };
  const std::vector<Case> cases = {
      {"tavc3520.ppd", "*cupsFilter: \"application/vnd.cups-postscript 0 tavfilter\"", ""},
      {"tavm4020.ppd", "*cupsFilter: \"application/vnd.cups-raster 0 tavfilter_pcl\"", "*SFPFlag:"},
      {"tavm3540.ppd", "*cupsFilter: \"application/vnd.cups-raster 0 tavfilter_pcl\"", "*monoDevFlag:"},
  };
  for (const Case &c : cases) {
    std::string text = readFile(shippedPpd(c.model));
    size_t filter = text.find(c.filter);
    ASSERT_NE(filter, std::string::npos) << c.model;
    // The first *cupsFilter line must be the expected one, so a stray earlier filter line fails
    // the test even if the right line appears later.
    EXPECT_EQ(text.find("*cupsFilter:"), filter) << c.model;
    for (const char *flag : {"*SFPFlag:", "*monoDevFlag:"}) {
      size_t at = text.find(flag);
      // This compares std::string with const char* by content. tavc3520 has an empty flag that
      // matches neither string, so both flags must be absent from its PPD.
      if (flag == c.flag) {
        // An absent flag gives npos, which is larger than any position, so this check also fails
        // when the flag is missing, not only when it comes after the filter line.
        EXPECT_LT(at, filter) << c.model << " " << flag;
      } else {
        EXPECT_EQ(at, std::string::npos) << c.model << " " << flag;
      }
    }
  }
}

TEST(ShippedPpds, PostScriptModelOffersTheFeaturesTavfilterRewrites) {
  PpdHandle ppd = openPpd("tavc3520.ppd");
  ASSERT_TRUE(ppd);
  ppd_file_t *p = ppd.get();
  // Forced monochrome takes the second ColorModel choice, forced toner saving the fourth Ecop
  // choice of six, forced duplex the first MediaType, a toner-saving conflict the first gloss mode.
  EXPECT_EQ(choiceNames(p, "ColorModel"), (std::vector<std::string>{"CMYK", "Gray"}));
  EXPECT_EQ(choiceNames(p, "Ecop"),
            (std::vector<std::string>{"Off", "Level1", "Level2", "Level3", "Level4", "Level5"}));
  EXPECT_EQ(choiceNames(p, "Duplex"), (std::vector<std::string>{"None", "DuplexNoTumble", "DuplexTumble"}));
  EXPECT_EQ(choiceNames(p, "MediaType").at(0), "None");
  EXPECT_EQ(choiceNames(p, "TCGlossmode").at(0), "Off");
  // constrained matches one direction only, so this line and the next check the Duplex/MediaType
  // constraint both ways round.
  EXPECT_TRUE(constrained(p, "Duplex", "", "MediaType", "Transparency"));
  EXPECT_TRUE(constrained(p, "MediaType", "Transparency", "Duplex", ""));
  // Ecop is named without a choice, so the constraint covers Ecop in general against the On gloss
  // mode.
  EXPECT_TRUE(constrained(p, "Ecop", "", "TCGlossmode", "On"));
  // Feature code the setup rewriting replaces or moves by its single code line.
  for (const char *option : {"Duplex", "ColorModel", "Ecop", "MediaType", "TCGlossmode", "CvrM", "BackCvrM",
                             "Pmed", "Tmed", "InputSlot"}) {
    std::vector<std::string> choices = choiceNames(p, option);
    ASSERT_FALSE(choices.empty()) << option;
    for (const std::string &choice : choices) {
      std::string code = choiceCode(p, option, choice.c_str());
      // Each choice's code must fit on one line, because the rewriting works on a single code
      // line.
      EXPECT_EQ(code.find('\n'), std::string::npos) << option << " " << choice;
      // Pmed and Tmed end in "med", and CvrM and BackCvrM end in "CvrM"; MediaType and InputSlot
      // match neither. Only the four media-source options must carry a "<<" dictionary in their
      // code.
      if (std::string(option).ends_with("med") || std::string(option).ends_with("CvrM")) {
        EXPECT_NE(code.find("<<"), std::string::npos) << option << " " << choice;
      }
    }
  }
  // Private print: the placeholder the filter replaces with the user's access code.
  std::string hold = choiceCode(p, "TCCollate1", "PrivatePrint");
  // Each fragment must appear somewhere in the code of the PrivatePrint choice.
  for (const char *piece : {"/HoldType 0", "/HoldKey (5827)", "pop pop pop"})
    EXPECT_NE(hold.find(piece), std::string::npos) << piece;
  EXPECT_TRUE(ppdFindCustomOption(p, "TvManagment"));
  // ASSERT is used here so that the test stops on a missing Wtxt custom option before the next
  // test's expectations depend on it.
  ASSERT_TRUE(ppdFindCustomOption(p, "Wtxt"));
  EXPECT_EQ(choiceNames(p, "Wren"), (std::vector<std::string>{"False", "True"}));
}

TEST(ShippedPpds, WatermarkChoicesSetEveryParameterWithTheTextOnItsOwnLine) {
  PpdHandle ppd = openPpd("tavc3520.ppd");
  ASSERT_TRUE(ppd);
  std::vector<std::pair<std::string, std::string>> codes;
  // The seven named watermark texts are collected, and then the Custom choice is added, so all
  // eight codes go through the same checks.
  for (const char *name : {"Confidential", "Original", "Copy", "DoNotPhotoCopy", "Draft", "Final", "Proof"}) {
    const char *code = choiceCode(ppd.get(), "Wtxt", name);
    ASSERT_TRUE(code) << name;
    codes.emplace_back(name, code);
  }
  codes.emplace_back("custom", choiceCode(ppd.get(), "Wtxt", "Custom"));
  for (const auto &[name, code] : codes) {
    // A custom text drops every "/WMTEXT" line, so the other parameters live on another line.
    size_t rest = code.find('\n');
    ASSERT_NE(rest, std::string::npos) << name;
    std::string first = code.substr(0, rest), parameters = code.substr(rest + 1);
    // For named choices the first line must begin with /WMTEXT. For the custom choice it must not,
    // so removing the text line there leaves the parameters whole.
    EXPECT_EQ(first.find("/WMTEXT") == 0, name != "custom") << name;
    EXPECT_EQ(parameters.find("/WMTEXT"), std::string::npos) << name;
    for (const char *key : {"/WMSIZE ", "/WMFONT ", "/WMCOLOR ", "/WMANGLE ", "/WMFLAG "})
      EXPECT_NE(parameters.find(key), std::string::npos) << name << " " << key;
    // This rejects a size written exactly as 0 followed by a space; a value such as 0.5 or 10 does
    // not match the pattern.
    EXPECT_EQ(parameters.find("/WMSIZE 0 "), std::string::npos) << name;
  }
}

TEST(ShippedPpds, RasterModelsSetTheHeaderFieldsTavfilterPclReads) {
  for (const std::string model : {"tavm4020.ppd", "tavm3540.ppd"}) {
    PpdHandle ppd = openPpd(model);
    ASSERT_TRUE(ppd);
    // An empty option string gives the header of the PPD defaults alone.
    cups_page_header2_t gray = rasterHeader(ppd.get(), "");
    EXPECT_EQ(gray.cupsColorSpace, CUPS_CSPACE_K) << model;
    EXPECT_EQ(gray.cupsBitsPerColor, 8u) << model;
    EXPECT_EQ(gray.HWResolution[0], 600u) << model;
    EXPECT_EQ(gray.MediaPosition, 0u) << model;
    EXPECT_GT(gray.cupsMediaType, 99u) << model;  // the printer's own media type
    cups_page_header2_t black = rasterHeader(ppd.get(), "ColorModel=Black InputSlot=Tray2 MediaType=Transparency");
    EXPECT_EQ(black.cupsColorSpace, CUPS_CSPACE_K) << model;
    // The same 8-bit K colour space drops to 1 bit per colour once ColorModel=Black is marked.
    EXPECT_EQ(black.cupsBitsPerColor, 1u) << model;
    // The three marked choices map to these header values: Tray2 gives MediaPosition 2,
    // Transparency gives cupsMediaType 2, and cupsCompression becomes 2.
    EXPECT_EQ(black.MediaPosition, 2u) << model;
    EXPECT_EQ(black.cupsMediaType, 2u) << model;
    EXPECT_EQ(black.cupsCompression, 2u) << model;
    EXPECT_TRUE(constrained(ppd.get(), "Duplex", "", "MediaType", "Transparency")) << model;
    // These options only have to exist on both raster models; their choices are checked for
    // tavm4020 below.
    for (const char *option : {"Duplex", "TCEcoprint", "TCFeedingEdge", "Coll", "Stpl", "Pnch"})
      EXPECT_TRUE(ppdFindOption(ppd.get(), option)) << model << " " << option;
  }
  PpdHandle finisher = openPpd("tavm4020.ppd");
  ASSERT_TRUE(finisher);
  const std::vector<std::pair<const char *, std::vector<std::string>>> finishing = {
      {"Stpl", {"None", "Front", "Rear", "Center", "BookletStitch"}},
      {"Pnch", {"None", "2Hole", "2HoleEUR", "3Hole", "4Hole"}},
      {"TCBooklet", {"None", "Left", "Right"}},
      {"FldA", {"None", "Bifold", "Trifold"}},
      {"FldB", {"None", "FPInside", "FPOutside"}},
      {"FldC", {"None", "RIGHTL", "LEFTR"}},
      {"FldD", {"None", "FLD1", "FLD2", "FLD3", "FLD4", "FLD5"}},
      {"BFpS", {"None", "FLD1", "FLD2", "FLD3", "FLD4", "FLD5"}},
      {"TCFeedingEdge", {"Auto", "LongEdge", "ShortEdge"}},
      {"Coll", {"False", "True"}},
  };
  // Each finishing option must list exactly these choices in this order, so an added, dropped or
  // reordered choice fails.
  for (const auto &[option, choices] : finishing) EXPECT_EQ(choiceNames(finisher.get(), option), choices) << option;
  // If Scnt were absent this loop would pass without checking anything; the installable-options
  // test below requires Scnt on tavm4020 to have more than one choice.
  for (const std::string &each : choiceNames(finisher.get(), "Scnt"))
    EXPECT_TRUE(each == "None" || each.starts_with("Each")) << each;
  EXPECT_EQ(choiceNames(finisher.get(), "Colorreprod").at(0), "PRNSET");
}

TEST(ShippedPpds, RasterPageSizesAreThoseOfThePrinterPaperTable) {
  // (length, width) in whole points, as the raster filter looks them up.
  const std::set<std::pair<int, int>> table = {
      {421, 297}, {468, 261}, {516, 364}, {540, 279}, {595, 421}, {612, 396}, {624, 312},
      {639, 279}, {649, 459}, {684, 297}, {708, 499}, {729, 516}, {756, 522}, {774, 558},
      {792, 612}, {842, 595}, {919, 649}, {935, 595}, {936, 612}, {972, 612}, {1008, 612},
      {1032, 728}, {1116, 774}, {1191, 842}, {1224, 792}};
  for (const std::string model : {"tavm4020.ppd", "tavm3540.ppd"}) {
    PpdHandle ppd = openPpd(model);
    ASSERT_TRUE(ppd);
    // This keeps the lookup from passing on a PPD with only a few sizes.
    ASSERT_GT(ppd->num_sizes, 10) << model;
    for (int i = 0; i < ppd->num_sizes; ++i) {
      const ppd_size_t &size = ppd->sizes[i];
      // Truncating to int gives the key for the table. The whole-point checks below then catch
      // fractions: 841.89 would truncate to 841 and fail both the table lookup and the equality
      // check.
      std::pair<int, int> key{static_cast<int>(size.length), static_cast<int>(size.width)};
      EXPECT_TRUE(table.count(key)) << model << " " << size.name;
      EXPECT_EQ(size.length, static_cast<float>(key.first)) << size.name;  // whole points
      EXPECT_EQ(size.width, static_cast<float>(key.second)) << size.name;
      cups_page_header2_t header = rasterHeader(ppd.get(), std::string("PageSize=") + size.name);
      // PageSize[1] must match the length and PageSize[0] the width of the marked size, in points.
      EXPECT_EQ(header.PageSize[1], static_cast<unsigned>(key.first)) << size.name;
      EXPECT_EQ(header.PageSize[0], static_cast<unsigned>(key.second)) << size.name;
    }
  }
}

}  // namespace

namespace {

bool conflictsWith(ppd_file_t *ppd, const std::vector<std::pair<const char *, const char *>> &marks) {
  // The marks are reset to the defaults on every call, so choices marked by an earlier call do not
  // add to this one. An empty list therefore tests the defaults alone.
  ppdMarkDefaults(ppd);
  for (const auto &[option, choice] : marks) ppdMarkOption(ppd, option, choice);
  return ppdConflicts(ppd) > 0;
}

TEST(ShippedPpds, NameTheirModelAndTheHardwareAnAdministratorDeclares) {
  struct Case {
    std::string model, deviceId;
    std::vector<std::string> installable;
    std::vector<std::string> finishing;  // options the finisher must be installed for
  };
  const std::vector<Case> cases = {
      {"tavc3520.ppd", "MFG:Tavolen;MDL:C3520 MFP;CMD:PJL,POSTSCRIPT;", {"OptionTray2", "OptionTray3"}, {}},
      {"tavm4020.ppd", "MFG:Tavolen;MDL:M4020 Finisher;CMD:PJL,PCL;", {"OptionTray2", "OptionTray3", "OptionFinisher"},
       {"Stpl", "Scnt", "Pnch", "TCBooklet", "FldA", "FldB", "FldC", "FldD", "BFpS"}},
      {"tavm3540.ppd", "MFG:Tavolen;MDL:M3540 MFP;CMD:PJL,PCL;", {"OptionTray2", "OptionTray3", "OptionFinisher"},
       {"Stpl", "Pnch"}},
  };
  for (const Case &c : cases) {
    PpdHandle ppd = openPpd(c.model);
    ASSERT_TRUE(ppd);
    ppd_file_t *p = ppd.get();
    ppd_attr_t *id = ppdFindAttr(p, "1284DeviceID", nullptr);
    ASSERT_TRUE(id) << c.model;
    // The 1284DeviceID value must match the whole string exactly, including the trailing
    // semicolon.
    EXPECT_EQ(std::string(id->value), c.deviceId) << c.model;

    ppd_group_t *installable = nullptr;
    for (int g = 0; g < p->num_groups; ++g)
      if (std::string(p->groups[g].name) == "InstallableOptions") installable = &p->groups[g];
    ASSERT_TRUE(installable) << c.model;
    std::vector<std::string> names;
    for (int o = 0; o < installable->num_options; ++o) names.push_back(installable->options[o].keyword);
    // The installable group must hold exactly these keywords in this order.
    EXPECT_EQ(names, c.installable) << c.model;

    // As shipped everything is installed and the defaults agree with each other; a missing
    // cassette or finisher rules out the choices that need it, and only those.
    EXPECT_FALSE(conflictsWith(p, {})) << c.model;
    // With cassette 3 removed, Tray2 must still be selectable; the next line shows that Tray3 is
    // the choice that gets ruled out.
    EXPECT_FALSE(conflictsWith(p, {{"OptionTray3", "False"}, {"InputSlot", "Tray2"}})) << c.model;
    EXPECT_TRUE(conflictsWith(p, {{"OptionTray3", "False"}, {"InputSlot", "Tray3"}})) << c.model;
    EXPECT_TRUE(conflictsWith(p, {{"OptionTray2", "False"}, {"InputSlot", "Tray2"}})) << c.model;
    // On the colour model the four cover and insert media sources also take paper from the
    // cassettes, so each of them must conflict with a missing cassette 2.
    if (c.model == "tavc3520.ppd") {
      for (const char *source : {"CvrM", "BackCvrM", "Pmed", "Tmed"})
        EXPECT_TRUE(conflictsWith(p, {{"OptionTray2", "False"}, {source, "Tray2"}})) << source;
    }
    for (const std::string &option : c.finishing) {
      std::vector<std::string> choices = choiceNames(p, option.c_str());
      // More than one choice is required so that back() is a real choice and not the None checked
      // by front().
      ASSERT_GT(choices.size(), 1u) << c.model << " " << option;
      EXPECT_EQ(choices.front(), "None") << c.model << " " << option;
      EXPECT_FALSE(conflictsWith(p, {{"OptionFinisher", "False"}, {option.c_str(), "None"}})) << option;
      EXPECT_TRUE(conflictsWith(p, {{"OptionFinisher", "False"}, {option.c_str(), choices.back().c_str()}}))
          << c.model << " " << option;
    }
    // Every option and choice has a text for people besides its keyword ("Resolution" is both).
    for (int g = 0; g < p->num_groups; ++g)
      for (int o = 0; o < p->groups[g].num_options; ++o) {
        const ppd_option_t &option = p->groups[g].options[o];
        // Resolution is exempt because its text equals its keyword.
        if (std::string(option.keyword) != "Resolution") {
          EXPECT_STRNE(option.text, option.keyword) << c.model;
        }
        // Choice texts only need to be non-empty; unlike option texts, they may repeat their
        // keyword.
        for (int i = 0; i < option.num_choices; ++i) EXPECT_STRNE(option.choices[i].text, "") << option.keyword;
      }
  }
}

TEST(ShippedPpds, OfferOnlyTheFinishingEachModelCanDo) {
  // The colour model has no finishing code the printer would act on, so it offers none; the
  // A3 MFP has no centre stapler.
  PpdHandle colour = openPpd("tavc3520.ppd");
  ASSERT_TRUE(colour);
  // The colour model must not offer even the OptionFinisher installable option.
  for (const char *option : {"Stpl", "Pnch", "TCBooklet", "OptionFinisher"})
    EXPECT_FALSE(ppdFindOption(colour.get(), option)) << option;
  PpdHandle mfp = openPpd("tavm3540.ppd");
  ASSERT_TRUE(mfp);
  // The A3 MFP offers only a subset of tavm4020's stapling and punching choices, with no Center or
  // BookletStitch.
  EXPECT_EQ(choiceNames(mfp.get(), "Stpl"), (std::vector<std::string>{"None", "Front", "Rear"}));
  EXPECT_EQ(choiceNames(mfp.get(), "Pnch"), (std::vector<std::string>{"None", "2Hole", "4Hole"}));
  // These are options that tavm4020 offers and the A3 MFP must not have at all.
  for (const char *option : {"TCBooklet", "FldA", "Scnt"}) EXPECT_FALSE(ppdFindOption(mfp.get(), option)) << option;
}

TEST(ShippedPpds, ColourModelOffersSheetsAdjustmentsAndPrivatePrintWithTheValuesTavfilterReads) {
  PpdHandle ppd = openPpd("tavc3520.ppd");
  ASSERT_TRUE(ppd);
  ppd_file_t *p = ppd.get();
  // "Off" reads as 0 where the filter takes a number, and is what a constraint treats as unset.
  const std::vector<std::pair<const char *, std::vector<std::string>>> choices = {
      {"TvCoverModeValue", {"Off", "1", "3", "16", "5", "15", "32"}},
      {"TvCovermodeRadioButtonState", {"Off", "2"}},
      {"Pins", {"Off", "On"}},
      {"TvPageinsertValue", {"0", "1", "2", "3"}},
      {"TvPageinsertNums", {"None", "Custom"}},
      {"TvIntLvValue", {"Off", "1", "2"}},
      {"Cadj", {"False", "True"}},
      {"Madj", {"False", "True"}},
      {"CaColorSpace", {"0", "1"}},
      {"TCCollate1", {"None", "PrivatePrint", "Custom"}},
  };
  for (const auto &[option, names] : choices) {
    EXPECT_EQ(choiceNames(p, option), names) << option;
    ppd_option_t *o = ppdFindOption(p, option);
    ASSERT_TRUE(o) << option;
    // The default must be the first listed choice, so for most of these options the default is
    // Off, None, False or 0.
    EXPECT_EQ(std::string(o->defchoice), names.front()) << option;
  }
  ppd_coption_t *pages = ppdFindCustomOption(p, "TvPageinsertNums");
  ASSERT_TRUE(pages);
  // TvPageinsertNums takes free text as its custom value, while TCCollate1 below takes a passcode.
  EXPECT_EQ(ppdFirstCustomParam(pages)->type, PPD_CUSTOM_STRING);
  ppd_coption_t *hold = ppdFindCustomOption(p, "TCCollate1");
  ASSERT_TRUE(hold);
  EXPECT_EQ(ppdFirstCustomParam(hold)->type, PPD_CUSTOM_PASSCODE);

  // The adjustment scales: each keyword is the number its text shows, 0 by default.
  for (const char *option : {"CaHueMaster", "CaHr", "CaHy", "CaHg", "CaHc", "CaHb", "CaHm", "Cast", "Cabt", "Cact",
                             "CaCR", "CaMG", "CaYB", "Malt", "Mact"}) {
    ppd_option_t *o = ppdFindOption(p, option);
    ASSERT_TRUE(o) << option;
    EXPECT_STREQ(o->defchoice, "0") << option;
    // There are eleven choices, read as i=0 giving -10, i=5 giving 0 (the default), and i=10
    // giving +10, in steps of 2.
    ASSERT_EQ(o->num_choices, 11) << option;
    for (int i = 0; i < o->num_choices; ++i) {
      EXPECT_EQ(std::stoi(o->choices[i].choice), -10 + 2 * i) << option;
      // The text must start with the same number as the keyword, because std::stoi reads only its
      // leading integer.
      EXPECT_EQ(std::stoi(o->choices[i].text), -10 + 2 * i) << option << " " << o->choices[i].text;
    }
  }
  // Combinations the filter would not honour are flagged to the print dialog.
  EXPECT_TRUE(conflictsWith(p, {{"Cadj", "True"}, {"ColorModel", "Gray"}}));
  EXPECT_TRUE(conflictsWith(p, {{"Madj", "True"}, {"ColorModel", "CMYK"}}));
  // A monochrome adjustment conflicts only with CMYK, not with Gray.
  EXPECT_FALSE(conflictsWith(p, {{"Madj", "True"}, {"ColorModel", "Gray"}}));
  EXPECT_TRUE(conflictsWith(p, {{"TvIntLvValue", "1"}, {"TvCoverModeValue", "16"}}));
  EXPECT_TRUE(conflictsWith(p, {{"TvIntLvValue", "2"}, {"Pins", "On"}}));
  EXPECT_FALSE(conflictsWith(p, {{"TvIntLvValue", "2"}, {"Pins", "Off"}}));
  // Cover mode 1 is allowed with radio state 2, while cover mode 32 is not.
  EXPECT_FALSE(conflictsWith(p, {{"TvCovermodeRadioButtonState", "2"}, {"TvCoverModeValue", "1"}}));
  EXPECT_TRUE(conflictsWith(p, {{"TvCovermodeRadioButtonState", "2"}, {"TvCoverModeValue", "32"}}));
  EXPECT_TRUE(conflictsWith(p, {{"Pins", "On"}, {"TvPageinsertValue", "2"}}));
  // Page insertion 3 with tumble duplex does not conflict, in contrast with insertion value 2 on
  // the line before.
  EXPECT_FALSE(conflictsWith(p, {{"Pins", "On"}, {"TvPageinsertValue", "3"}, {"Duplex", "DuplexTumble"}}));
}

}  // namespace
