#include "psfilter/private_print_code.h"

#include "common/credentials.h"
#include "common/escape.h"
#include "common/fatal.h"
#include "common/ppd_keywords.h"

#include <string_view>

std::optional<std::string> storedAccessCode(const OptionFile &file, const JobHost &host) {
  if (!userIsKnown(file.user.c_str())) return std::nullopt;
  auto stored = readOptionFileValue(file, "AccessCode");
  if (!stored || stored->empty()) return std::nullopt;
  auto plain = decryptCredential(*stored, host);
  if (!plain || plain->empty()) return std::nullopt;
  return plain;
}

namespace {

// Where the code of the job's private-print hold comes from, if it is held.
enum class HoldCode { None, Stored, Typed, TypedEmpty };

// The known user's option file ("PrivatePrint") and a "TCCollate1" choice that holds the job under
// the access-code placeholder (the shipped PPD's "PrivatePrint") use the stored code; the print
// dialog's custom choice ("Custom.1234") carries the code typed there. A mailbox ("CustomBox")
// takes the collate feature's place, but only one the rewrite accepts (numbers only): another
// leaves the hold in place, which must then have its code.
HoldCode holdCode(const FilterJobState &job) {
  const bool userKnown = userIsKnown(job.optionFile.user.c_str());
  const auto box = userKnown ? readOptionFileValue(job.optionFile, "CustomBox") : std::nullopt;
  if (box && postScriptNumbers(*box)) return HoldCode::None;
  if (userKnown && readOptionFileValue(job.optionFile, "PrivatePrint")) return HoldCode::Stored;
  const char *choice = job.jobOptions.get(ppdkey::kPrivatePrint);
  if (!choice) return HoldCode::None;
  const std::string_view name(choice);
  if (name.starts_with(ppdkey::kCustomPrefix)) return name.size() > ppdkey::kCustomPrefixLength ? HoldCode::Typed : HoldCode::TypedEmpty;
  if (name == ppdkey::kStoredCodeChoice) return HoldCode::Stored;
  ppd_option_t *option = job.ppd ? ppdFindOption(job.ppd.get(), ppdkey::kPrivatePrint) : nullptr;
  ppd_choice_t *held = option ? ppdFindChoice(option, choice) : nullptr;
  const std::string_view code = held && held->code ? held->code : "";
  return code.find(ppdkey::kHoldKeyPlaceholder) != std::string_view::npos ? HoldCode::Stored : HoldCode::None;
}

// A mailbox's stored password that does not decrypt would send the job to the box with an empty
// password, where anyone could take it: the job is refused instead. A hashed one ("PJLHashing")
// goes to the printer as stored, which undoes it.
void checkMailboxPassword(const FilterJobState &job) {
  if (!userIsKnown(job.optionFile.user.c_str()) || !readOptionFileValue(job.optionFile, "CustomBox") ||
      readOptionFileValue(job.optionFile, "PJLHashing"))
    return;
  auto stored = readOptionFileValue(job.optionFile, "CustomBoxPassword");
  if (stored && !stored->empty() && !decryptCredential(*stored, job.host))
    throw FatalError("ERROR: The mailbox password stored for the user cannot be decrypted; the job is not sent "
                     "to the mailbox without it\n");
}

}  // namespace

void takePrivatePrintCode(FilterJobState &job) {
  checkMailboxPassword(job);
  job.accessCode = storedAccessCode(job.optionFile, job.host);
  const HoldCode code = holdCode(job);
  if (code == HoldCode::Stored && !job.accessCode)
    throw FatalError("ERROR: Private print requested without a usable access code (none stored for the user, "
                     "or it cannot be decrypted)\n");
  if (code == HoldCode::TypedEmpty) throw FatalError("ERROR: Private print requested with an empty access code\n");
}
