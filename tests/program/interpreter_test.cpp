// The clean-up command handed to the command interpreter, and the bundled interpreter itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "support/program_run.h"
#include "support/tool_run.h"

using testing_support::ProgramOptions;
using testing_support::runProgram;
using testing_support::runTool;
using testing_support::ScratchDirectory;

namespace {

const std::string Shell = MKFREQ_SHELL_BINARY;
const std::string Raw = "1 2\r\n1 2\r\n";
const std::string Result = " 1 \r\n 1 2    2\r\n";

// An interpreter that records its arguments, one per line, in the directory it runs in, and
// then fails with status 3.
std::string recordingInterpreter(const ScratchDirectory& dir) {
  std::string path = dir.file("recorder.sh");
  dir.write("recorder.sh",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\nexit 3\n");
  chmod(path.c_str(), 0755);
  return path;
}

// A complete run of two items, its interpreter given by `setEnv`.
constexpr const char* Keys = "2\r\r\r";

}  // namespace

TEST(Interpreter, ComspecNamesTheInterpreterAndGetsTheCommandLine) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  auto run = runTool(dir, Keys, {"COMSPEC=" + recordingInterpreter(dir)});
  EXPECT_EQ(dir.read("args.txt"), "/C del tempxx.001\n");
  EXPECT_TRUE(dir.exists("tempxx.001"));  // the recorder deletes nothing
  EXPECT_EQ(dir.read("patterns.txt"), Result);
  EXPECT_NE(run.output.find("press enter to continue..."), std::string::npos);
  EXPECT_EQ(run.exitStatus, 0) << "the interpreter's own outcome is not the tool's";
}

TEST(Interpreter, LowerCaseEntryIsNotUsed) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  runTool(dir, Keys, {"comspec=" + recordingInterpreter(dir)});
  EXPECT_FALSE(dir.exists("args.txt"));
  EXPECT_FALSE(dir.exists("tempxx.001"));  // the bundled interpreter ran instead
}

TEST(Interpreter, DefaultInterpreterDeletesTheScratchFile) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  auto run = runTool(dir, Keys, {});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(dir.exists("tempxx.001"));
  EXPECT_EQ(dir.read("patterns.txt"), Result);
  EXPECT_EQ(run.output.find("File not found"), std::string::npos);
}

TEST(Interpreter, MissingInterpreterIsAnIllegalFunctionCall) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  auto run = runTool(dir, Keys, {"COMSPEC=" + dir.file("no-such-program")});
  EXPECT_TRUE(std::regex_search(
      run.output, std::regex("\r\nIllegal function call in module wumo     at address "
                             "[0-9A-F]{4}:[0-9A-F]{4}\r\n")));
  EXPECT_EQ(dir.read("patterns.txt"), Result);  // complete before the interpreter was needed
  EXPECT_TRUE(dir.exists("tempxx.001"));
  EXPECT_EQ(run.exitStatus, 1);
}

TEST(Interpreter, BundledShellCommands) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string output;
    bool fileLeft;  // "Data.Txt" in the directory afterwards
  };
  const Case cases[] = {
      {"mixed-case name", {"/C del data.txt"}, 0, "", false},
      {"verb in any case", {"/c DEL DATA.TXT"}, 0, "", false},
      {"missing file", {"/C del other.txt"}, 1, "File not found\r\n", true},
      {"unknown command", {"/C dir"}, 1, "Bad command or file name\r\n", true},
      {"del without a name", {"/C del"}, 1, "Bad command or file name\r\n", true},
      {"no /C", {"del data.txt"}, 1, "Bad command or file name\r\n", true},
      {"no argument", {}, 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("Data.Txt", "x");
    ProgramOptions options;
    options.directory = dir.path();
    options.arguments = c.arguments;
    auto run = runProgram(Shell, options);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(dir.exists("Data.Txt"), c.fileLeft);
  }
}

// Every spelling of the default name runs the bundled interpreter, which deletes the scratch
// file; any other value is run as the path it names, which here names nothing.
TEST(Interpreter, TheDefaultNameInEveryFormAndOtherNamesAsPaths) {
  struct Case {
    const char* value;
    bool bundled;
  };
  for (const Case& c :
       {Case{"\\COMMAND.COM", true}, Case{"C:\\COMMAND.COM", true}, Case{"\\command.com", true},
        Case{"c:\\Command.Com", true}, Case{"/COMMAND.COM", true}, Case{"c:/command.com", true},
        Case{"D:\\COMMAND.COM", false}, Case{"\\COMMAND.COM.", false}, Case{"COMMAND.COM", false},
        Case{"\\\\COMMAND.COM", false}, Case{"C:COMMAND.COM", false}, Case{"", false}}) {
    SCOPED_TRACE(c.value);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    auto run = runTool(dir, Keys, {std::string("COMSPEC=") + c.value});
    if (c.bundled) {
      EXPECT_EQ(run.exitStatus, 0) << run.output;
    } else {
      EXPECT_EQ(testing_support::reportedMessage(run.output), "Illegal function call");
    }
    EXPECT_EQ(dir.exists("tempxx.001"), !c.bundled);
  }
}

// With redirected keys the interpreter reads /dev/null: every key stays for the tool.
TEST(Interpreter, TheInterpretersInputIsEmptyAndTheKeysStayForTheClosingPrompt) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  std::string path = dir.file("reader.sh");
  dir.write("reader.sh", "#!/bin/sh\ncat > seen.txt; read line; rm -f tempxx.001\n");
  chmod(path.c_str(), 0755);
  auto run = runTool(dir, "2\r\rxyz\r", {"COMSPEC=" + path});
  EXPECT_EQ(dir.read("seen.txt"), "");
  EXPECT_EQ(testing_support::reportedMessage(run.output), "") << run.output;
  EXPECT_NE(run.output.find("press enter to continue...xyz"), std::string::npos) << run.output;
  EXPECT_EQ(run.exitStatus, 0);
}

namespace {

// The run with its standard error in a file of the directory, and what went there.
struct RunWithErrors {
  int exitStatus;
  std::string errors;
};

RunWithErrors runKeepingErrors(const ScratchDirectory& dir, const std::string& comspec) {
  ProgramOptions options = testing_support::toolOptions(dir.path(), Keys);
  if (!comspec.empty()) options.setEnv = {"COMSPEC=" + comspec};
  int errors = open(dir.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  options.errorStream = testing_support::GivenStream::descriptor(errors);
  auto run = testing_support::runTool(options);
  close(errors);
  return {run.exitStatus, dir.read("errors.txt").value_or("")};
}

}  // namespace

// The interpreter was to delete the scratch file: one left behind is said on standard error with
// how the interpreter ended, and the run's status stays a complete run's.
TEST(Interpreter, AScratchFileLeftBehindIsSaidOnStandardError) {
  struct Case {
    const char* name;
    const char* script;  // empty: the bundled interpreter
    std::string errors;
    bool left;
  };
  const Case cases[] = {
      {"deleted by the bundled interpreter", "", "", false},
      {"not deleted, status 3", "exit 3\n",
       "mkfreq: tempxx.001 was not deleted: the interpreter ended with status 3\n", true},
      {"not deleted, status 0", "exit 0\n",
       "mkfreq: tempxx.001 was not deleted: the interpreter ended with status 0\n", true},
      {"ended by a signal", "kill -TERM $$\n",
       "mkfreq: tempxx.001 was not deleted: the interpreter was ended by signal SIGTERM\n", true},
      {"deleted, then failed", "rm tempxx.001; exit 5\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    std::string comspec;
    if (*c.script) {
      dir.write("interpreter.sh", std::string("#!/bin/sh\n") + c.script);
      ASSERT_EQ(chmod(dir.file("interpreter.sh").c_str(), 0755), 0);
      comspec = dir.file("interpreter.sh");
    }
    auto run = runKeepingErrors(dir, comspec);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(dir.exists("tempxx.001"), c.left);
    EXPECT_EQ(dir.read("patterns.txt"), Result);
  }
}
