#include "psfilter/pjl_header.h"

#include "common/credentials.h"
#include "common/escape.h"
#include "common/option_file.h"
#include "psfilter/color_adjust.h"

namespace {

constexpr std::string_view kUel = "\x1b%-12345X";

struct HeaderPassState {
  bool jobLineSeen = false, stampRequested = false, readyLineSeen = false;
  bool languageLineSeen = false, userLineSeen = false, documentStarted = false;
  bool titleSeen = false, forSeen = false;
};

void writeQuoted(FilterRun &run, const char *prefix, std::string_view value) {
  run.output.printf("%s\"%s\"\n", prefix, quoteForPjl(value).c_str());
}

// Stored passwords: either passed on as stored (the printer undoes "PJLHashing"), or
// decrypted here; an undecryptable one goes out empty.
void writeMailboxAndLogin(FilterRun &run, bool hashing) {
  const OptionFile &file = run.optionFile;
  if (auto box = readOptionFileValue(file, "CustomBox")) {
    run.output.printf("%s", "@PJL SET HOLD=TUSERBOX\n");
    writeQuoted(run, "@PJL SET TUSERBOXID=", *box);
    if (hashing) {
      auto stored = readOptionFileValue(file, "PJLhash_CustomBoxPassword");
      writeQuoted(run, "@PJL SET TUSERBOXPASSWORD=", stored ? *stored : "");
    } else if (auto stored = readOptionFileValue(file, "CustomBoxPassword")) {
      auto plain = decryptCredential(*stored);
      writeQuoted(run, "@PJL SET TUSERBOXPASSWORD=", plain ? *plain : "");
    }
  }
  if (auto name = readOptionFileValue(file, "UserLoginName"))
    if (auto plain = decryptCredential(*name)) writeQuoted(run, "@PJL SET TLOGINID=", *plain);
  auto login = readOptionFileValue(file, "UserLogin");
  if (login && *login == "True") {
    if (hashing) {
      auto stored = readOptionFileValue(file, "PJLhash_UserLoginPass");
      writeQuoted(run, "@PJL SET TLOGINPWD=", stored ? *stored : "");
    } else if (auto stored = readOptionFileValue(file, "UserLoginPass")) {
      auto plain = decryptCredential(*stored);
      writeQuoted(run, "@PJL SET TLOGINPWD=", plain ? *plain : "");
    }
  }
  if (auto moire = readOptionFileValue(file, "TMoirePrevention"))
    run.output.printf(*moire == "True" ? "@PJL SET TMOIREPREVENTION=ON\n" : "@PJL SET TMOIREPREVENTION=OFF\n");
}

void writeHeaderSecondBlock(FilterRun &run, const HeaderPassState &state) {
  JobInfo &info = run.settings.info();
  if (state.stampRequested) {
    info.jobName = stampJobName(run.settings, 80);
  } else {
    info.jobName.resize(utf8Cut(info.jobName, 79));
  }
  writeQuoted(run, "@PJL SET JOBNAME=", info.jobName);
  if (run.policy.enabled && run.reply) {
    writeQuoted(run, "@PJL SET TLOGINID=", run.policy.loginName);
    writeQuoted(run, "@PJL SET TLOGINPWD=", run.reply->passwordToken);
  }
  writeQuoted(run, "@PJL SET USERNAME=", info.username);
  bool hashing = readOptionFileValue(run.optionFile, "PJLHashing").has_value();
  if (hashing) run.output.printf("%s", "@PJL SET TCIPHERTYPE=CIPHER_AES_256\n");
  if (userIsKnown(run.args.user.c_str())) writeMailboxAndLogin(run, hashing);
  run.output.printf("%s\n", "@PJL ENTER LANGUAGE=POSTSCRIPT");
}

}  // namespace

void writeHeaderStart(FilterRun &run) {
  run.pageSetupText = buildGammaCorrection(run.settings, run.jobOptions);
  // The job opens with the universal exit: a byte ahead of it would reach whatever language the
  // printer was left in.
  run.output.printf("%s%s=\"%s\"\n", std::string(kUel).c_str(), "@PJL JOB NAME",
                    quoteForPjl(run.settings.info().jobName).c_str());
  run.output.printf("%s %s\n", "@PJL COMMENT", "Tavfilter 10");
  if (userIsKnown(run.args.user.c_str()))
    if (auto notice = readOptionFileValue(run.optionFile, "EMailNotification"))
      writeQuoted(run, "@PJL SET TJOBFINISHNOTICE=", *notice);
  writeColorAdjustLines(run, run.output);
}

void runHeaderPass(FilterRun &run) {
  HeaderPassState state;
  JobInfo &info = run.settings.info();
  run.nextLine();
  if (run.lineText.starts_with(kUel)) run.nextLine();
  for (; !run.lineText.empty(); run.nextLine()) {
    std::string_view line = run.lineText;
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
      writeHeaderSecondBlock(run, state);
      run.writeLine();
      state.documentStarted = true;
    } else if (!state.titleSeen && prefixMatch(line, "%%Title: ")) {
      // Title and user come from the job submitter: a line end in them would put a line of
      // their own into the document, which the printer runs.
      run.output.printf("%s%s\n", "%%Title: ", cleanCommentValue(info.jobName).c_str());
      state.titleSeen = true;
    } else if (!run.creatorSeen && prefixMatch(line, "%%Creator: ")) {
      run.writeLine();
      run.creatorSeen = true;
    } else if (!state.forSeen && prefixMatch(line, "%%For: ")) {
      run.output.printf("%s%s\n", "%%For: ", cleanCommentValue(info.username).c_str());
      state.forSeen = true;
    } else if (prefixMatch(line, "%%EndComments")) {
      run.writeLine();
      return;
    } else {
      run.writeLine();
    }
  }
}
