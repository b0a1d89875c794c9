// The options a raster job reads, read once into one typed record: the job options (completed
// with the PPD defaults), the raw option text the printer's own options are written in, the
// printer option file, the PPD and the policy verdict. Every stage of the encoder reads this
// record instead of option strings.
#pragma once

#include "common/job_host.h"
#include "common/handles.h"
#include "common/policy_records.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One value of the printer option file, or none (the reader of tavfilter_pcl logs each lookup).
using RasterOptionLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Flags before the PPD's first "*cupsFilter:" line.
struct PpdFlags {
  bool sfpDevice = false;   // "*SFPFlag:"
  bool monoDevice = false;  // "*monoDevFlag:"
};

// Private print as the option file asks for it, settled before any output.
struct PrivatePrint {
  std::optional<std::string> collateMode;  // "TCCollate1" cut at ";" ("" when it has no piece)
  std::string accessCode;                  // the decrypted access code of a "Custom1" job
};

enum class Booklet { None, Left, Right };
enum class FeedingEdge { Default, Long, Short };

// The basic colour adjustment ("CaColorSpace" 0: HSL, 1: colour balance), values as numbers.
struct ColorAdjustValues {
  std::string colorSpace;
  float hueMaster = 0;
  std::array<float, 6> hues{};  // red, yellow, green, cyan, blue, magenta
  float saturation = 0, lightness = 0, contrast = 0;
  std::array<float, 3> rgbLevels{};  // cyan-red, magenta-green, yellow-blue
};

// The finishing job options, by the printer command each selects.
enum class Fold { None, Bifold, Trifold };                    // "FldA"
enum class FoldPage { None, Inside, Outside };                // "FldB": FPInside, FPOutside
enum class FoldDirection { None, RightToLeft, LeftToRight };  // "FldC": RIGHTL, LEFTR
enum class Staple { None, Center, Front, Rear, BookletStitch };  // "Stpl"; any value holding "Center"
enum class Punch { None, TwoHole, TwoHoleEur, ThreeHole, FourHole };  // "Pnch"

struct FinishingOptions {
  bool requested = false;  // any of Stpl, Pnch, FldA..FldD, Scnt present, whatever its value
  Fold fold = Fold::None;
  FoldPage foldPage = FoldPage::None;
  FoldDirection foldDirection = FoldDirection::None;
  int foldSheets = 0;        // "FldD" "FLD1".."FLD5": 1..5, else 0
  int foldSheetsPerSet = 0;  // "BFpS" likewise
  Staple staple = Staple::None;
  std::optional<int> stapleSets;  // "Scnt" holding "Each": the number after its first four bytes
  Punch punch = Punch::None;
};

// The job options the policy status comments carry, as the job gave them.
struct StatusCommentOptions {
  std::optional<std::string> colorModel, duplex, booklet, staple, punch, pageSize, mediaType;
};

// What the policy check leaves for the job header.
struct PolicyLoginLines {
  bool enabled = false;      // policy checking on: status comments are written
  std::string server;        // "JAS_server"
  bool loggedIn = false;     // a reply arrived: its token logs the printer in
  std::string loginName, passwordToken;
};

// The login passed as job options (DES scheme).
struct OptionLogin {
  std::optional<std::string> id;        // "TvUserLoginIDValue", when it decrypts
  bool passwordGiven = false;           // "TvUserLoginPasswordValue" is present
  std::optional<std::string> password;  // ... and decrypts
};

struct RasterJobOptions {
  std::string user;   // the job's user (argument 2)
  std::string title;  // the job's title (argument 3)
  PpdFlags device;
  std::optional<float> topMargin;  // first PPD size: length minus top, in points

  // Job name: the option text's "JobName", the option file's "CustomJobName", the title.
  std::string jobNameText;                  // option text, at most 1023 bytes
  std::optional<std::string> customJobName; // read only when jobNameText is empty or "off"
  bool jobDate = false;                     // "JobDate" is "true"
  bool rotate = false;                      // the option text holds " Rotate"

  // Logins and accounting codes, decrypted here so that encoding reads no key file.
  std::optional<std::string> storedLoginId, storedLoginPassword;  // option file (AES scheme), when they decrypt
  std::string managerCodeText;                      // option text "TvManagment", at most 1023 bytes
  std::optional<std::string> storedManagerCode;     // option file, read only when managerCodeText is empty
  std::optional<std::string> managementCode;        // "ManagementCodeValue" unless "Default"
  std::optional<OptionLogin> optionLogin;           // present when "TvUserLoginIDValue" is
  PrivatePrint privatePrint;
  PolicyLoginLines policy;

  std::optional<std::string> ecoprint;           // "TCEcoprint"
  std::optional<std::string> colorReproduction;  // "Colorreprod"
  ColorAdjustValues colorAdjust;
  std::optional<std::string> duplex;             // "Duplex"
  Booklet booklet = Booklet::None;               // "TCBooklet"
  FeedingEdge feedingEdge = FeedingEdge::Default;  // "TCFeedingEdge"
  bool collateOption = false;                    // "Coll" is "True" or "true"
  bool collatedCopies = false;                   // collatedCopiesAsked()
  FinishingOptions finishing;
  StatusCommentOptions status;
};

// Where the options come from. A printer application without an option text or option file
// leaves them empty.
struct RasterOptionSources {
  const CupsOptions &jobOptions;        // completed with the PPD defaults
  const char *optionText = nullptr;     // the raw option string (argument 5)
  ppd_file_t *ppd = nullptr;
  PpdFlags device;
  RasterOptionLookup optionFile;        // may be empty
  std::string user, title;
  PrivatePrint privatePrint;
  const PolicySettings *policy = nullptr;
  const PolicyReply *reply = nullptr;
  // Decrypts stored values with its credential settings and hears about keys that cannot be
  // read; without one nothing stored decrypts.
  const JobHost *host = nullptr;
};

// Reads every option of the job header, the finishing and the status comments once.
RasterJobOptions readRasterJobOptions(const RasterOptionSources &sources);

// Reads the option file's private-print choice and, for "Custom1", decrypts the access code;
// refuses the job (FatalError) when that gives no usable code, since the job would otherwise
// print at once or be held under a code anyone can know.
PrivatePrint settleRasterPrivatePrint(const RasterOptionLookup &optionFile, const JobHost &host);

// The job asks for collated copies: "multiple-document-handling" when present, else a true
// "Collate" (the PPD option, or lp's "collate").
bool collatedCopiesAsked(const CupsOptions &jobOptions);
// The job itself asks for uncollated copies: "multiple-document-handling" when present, else a
// false "Collate" among the job's own options (optionText, argument 5), not the queue's default.
bool uncollatedCopiesAsked(const CupsOptions &jobOptions, const char *optionText);
