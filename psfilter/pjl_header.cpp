#include "psfilter/pjl_header.h"

#include "common/credentials.h"
#include "common/escape.h"
#include "common/option_file.h"
#include "psfilter/color_adjust.h"

#include <optional>
#include <string>

namespace {

constexpr std::string_view kUel = "\x1b%-12345X";

struct HeaderPassState {
  bool jobLineSeen = false, stampRequested = false, readyLineSeen = false;
  bool languageLineSeen = false, userLineSeen = false, documentStarted = false;
  bool titleSeen = false, forSeen = false;
};

void writeQuoted(FdWriter &out, const char *prefix, std::string_view value) {
  out.printf("%s\"%s\"\n", prefix, quoteForPjl(value).c_str());
}

// A stored password as it goes to the printer. With "PJLHashing" the printer undoes the hash, so
// the "PJLhash_" copy is sent as stored (empty when there is none); otherwise the stored cipher
// text is decrypted here (empty when it cannot be; a job whose box password cannot be was refused
// before anything was written). None when nothing is stored: no line is sent.
std::optional<std::string> storedPassword(const OptionFile &file, const std::string &key, bool hashing,
                                          const JobHost &host) {
  if (hashing) return readOptionFileValue(file, "PJLhash_" + key).value_or("");
  auto stored = readOptionFileValue(file, key);
  if (!stored) return std::nullopt;
  return decryptCredential(*stored, host).value_or("");
}

void writeMailboxAndLogin(FdWriter &out, const OptionFile &file, bool hashing, const JobHost &host) {
  if (auto box = readOptionFileValue(file, "CustomBox")) {
    out.printf("%s", "@PJL SET HOLD=TUSERBOX\n");
    writeQuoted(out, "@PJL SET TUSERBOXID=", *box);
    if (auto password = storedPassword(file, "CustomBoxPassword", hashing, host))
      writeQuoted(out, "@PJL SET TUSERBOXPASSWORD=", *password);
  }
  if (auto name = readOptionFileValue(file, "UserLoginName"))
    if (auto plain = decryptCredential(*name, host)) writeQuoted(out, "@PJL SET TLOGINID=", *plain);
  auto login = readOptionFileValue(file, "UserLogin");
  if (login && *login == "True") {
    if (auto password = storedPassword(file, "UserLoginPass", hashing, host))
      writeQuoted(out, "@PJL SET TLOGINPWD=", *password);
  }
  if (auto moire = readOptionFileValue(file, "TMoirePrevention"))
    out.printf(*moire == "True" ? "@PJL SET TMOIREPREVENTION=ON\n" : "@PJL SET TMOIREPREVENTION=OFF\n");
}

void writeHeaderSecondBlock(FdWriter &out, FilterJobState &job, const HeaderPassState &state) {
  JobInfo &info = job.settings.info;
  if (state.stampRequested) {
    info.jobName = stampJobName(job.settings, 80);
  } else {
    info.jobName.resize(utf8Cut(info.jobName, 79));
  }
  writeQuoted(out, "@PJL SET JOBNAME=", info.jobName);
  if (job.policy.enabled && job.reply) {
    writeQuoted(out, "@PJL SET TLOGINID=", job.policy.loginName);
    writeQuoted(out, "@PJL SET TLOGINPWD=", job.reply->passwordToken);
  }
  writeQuoted(out, "@PJL SET USERNAME=", info.username);
  bool hashing = readOptionFileValue(job.optionFile, "PJLHashing").has_value();
  if (hashing) out.printf("%s", "@PJL SET TCIPHERTYPE=CIPHER_AES_256\n");
  if (userIsKnown(job.args.user.c_str())) writeMailboxAndLogin(out, job.optionFile, hashing, job.host);
  out.printf("%s\n", "@PJL ENTER LANGUAGE=POSTSCRIPT");
}

}  // namespace

void writeHeaderStart(const FilterJobState &job, FdWriter &out) {
  // The job opens with the universal exit: a byte ahead of it would reach whatever language the
  // printer was left in.
  out.printf("%s%s=\"%s\"\n", std::string(kUel).c_str(), "@PJL JOB NAME",
                    quoteForPjl(job.settings.info.jobName).c_str());
  out.printf("%s %s\n", "@PJL COMMENT", "Tavfilter 10");
  if (userIsKnown(job.args.user.c_str()))
    if (auto notice = readOptionFileValue(job.optionFile, "EMailNotification"))
      writeQuoted(out, "@PJL SET TJOBFINISHNOTICE=", *notice);
  writeColorAdjustLines(job.settings, job.jobOptions, job.optionFile, out);
}

void runHeaderPass(SpoolCursor &cursor, FilterJobState &job) {
  HeaderPassState state;
  JobInfo &info = job.settings.info;
  cursor.next();
  if (cursor.line.starts_with(kUel)) cursor.next();
  for (; !cursor.line.empty(); cursor.next()) {
    std::string_view line = cursor.line;
    if (!state.jobLineSeen && prefixMatch(line, "@PJL JOB NAME")) {
      state.jobLineSeen = true;
    } else if (prefixMatch(line, "timestamp")) {
      size_t equals = line.find('=');
      if (equals != std::string_view::npos && line.substr(equals + 1) == "on\n") state.stampRequested = true;
    } else if (prefixMatch(line, "@PJL SET JOBNAME")) {
      size_t open = line.find('"');
      if (open != std::string_view::npos) {
        std::string_view rest = line.substr(open + 1);
        info.jobName = fitText(rest.substr(0, rest.find('"')));
      }
    } else if (!state.readyLineSeen && prefixMatch(line, "@PJL RDYMSG")) {
      state.readyLineSeen = true;
    } else if (!state.languageLineSeen && prefixMatch(line, "@PJL ENTER LANGUAGE=POSTSCRIPT")) {
      state.languageLineSeen = true;
    } else if (!state.userLineSeen && prefixMatch(line, "@PJL SET USERNAME =")) {
      state.userLineSeen = true;
    } else if (!state.documentStarted && prefixMatch(line, "%!PS-Adobe")) {
      writeHeaderSecondBlock(cursor.output, job, state);
      cursor.write();
      state.documentStarted = true;
    } else if (!state.titleSeen && prefixMatch(line, "%%Title: ")) {
      // Title and user come from the job submitter: a line end in them would put a line of
      // their own into the document, which the printer runs.
      cursor.output.printf("%s%s\n", "%%Title: ", cleanCommentValue(info.jobName).c_str());
      state.titleSeen = true;
    } else if (!job.creatorSeen && prefixMatch(line, "%%Creator: ")) {
      cursor.write();
      job.creatorSeen = true;
    } else if (!state.forSeen && prefixMatch(line, "%%For: ")) {
      cursor.output.printf("%s%s\n", "%%For: ", cleanCommentValue(info.username).c_str());
      state.forSeen = true;
    } else if (prefixMatch(line, "%%EndComments")) {
      cursor.write();
      return;
    } else {
      cursor.write();
    }
  }
}
