// File names: devices, drives, the working directory, upper case, the refused characters, the
// dot rules, the base name and extension limits, and where a name lies on the Linux file system.
#include "services/file_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <variant>

#include "platform/files.h"
#include "services/channels.h"
#include "support/error_code.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using services::Device;
using services::NormalisedName;
using services::RuntimeError;
using testing_support::ScopedWorkingDirectory;
using testing_support::TempDir;

using testing_support::errorCodeOf;

std::string upperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The working directory as the name of drive C shows it: "C:\TMP\FNAB12CD".
std::string driveForm(const std::filesystem::path& directory) {
  std::string result = "C:";
  for (const auto& component : directory.relative_path()) result += "\\" + component.string();
  return upperCased(result);
}

// A working directory whose own components all keep to the base name and extension limits, so
// that typing it out in full gives the same components.
class FileNameTest : public ::testing::Test {
 protected:
  TempDir dir{"/tmp", "fn"};
  ScopedWorkingDirectory cwd{std::filesystem::canonical(dir.path())};
  std::string here = driveForm(std::filesystem::current_path());
};

TEST_F(FileNameTest, NormalisesNamesIntoOneFullPathOrRefusesThem) {
  ASSERT_LE(here.size(), 20u) << "the temporary directory needs a short path: " << here;
  std::string typedHere = here;  // the same directory typed in lower case with its drive
  for (char& c : typedHere)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string parent = here.substr(0, here.rfind('\\'));
  std::string long128 = "\\";
  for (int i = 0; i < 14; ++i) long128 += "AAAAAAAA\\";
  long128.pop_back();  // "C:" and 14 components of "\AAAAAAAA" make 128 characters

  struct Case {
    std::string name;
    std::variant<std::string, int> expected;  // the fullPath, or the error code
  };
  const Case cases[] = {
      {"sorted.txt", here + "\\SORTED.TXT"},
      {"SORTED.TXT", here + "\\SORTED.TXT"},
      {".\\sorted.txt", here + "\\SORTED.TXT"},
      {typedHere + "\\sorted.txt", here + "\\SORTED.TXT"},
      {"c:sorted.txt", here + "\\SORTED.TXT"},
      {"sub/x", here + "\\SUB/X"},
      {"data.txt ", here + "\\DATA.TXT"},
      {"data ", here + "\\DATA "},
      {"verylongname", here + "\\VERYLONG.NAME"},
      {"verylongnamemore", here + "\\VERYLONG.NAME"},
      {"verylong", here + "\\VERYLONG"},
      {"verylongn", here + "\\VERYLONG.N"},
      {"data.text", here + "\\DATA.TEX"},
      {"abc.", here + "\\ABC."},
      {"d\xe9j\xe0.txt", here + "\\D\xe9J\xe0.TXT"},
      {"verylongname.txt", 64},
      {"a*b", 64},
      {"a?b", 64},
      {"a+b", 64},
      {"a;b", 64},
      {"a,b", 64},
      {"ab:c", 64},
      {"a:b", 68},
      {"ab:", 64},
      {"a\"b", 64},
      {"a<b", 64},
      {"a=b", 64},
      {"a>b", 64},
      {"a[b", 64},
      {"a]b", 64},
      {"a|b", 64},
      {"a\tb", 64},
      {std::string("a\0b", 3), 64},
      {".profile", 64},
      {"...", 64},
      {"sub\\.git", 64},
      {"a.b.c", 64},
      {"\\..", 64},
      {"\\DATA\\..", "C:\\"},
      {"\\data\\..\\x", "C:\\X"},
      {"\\", "C:\\"},
      {"..", parent},
      {"..\\x.txt", parent + "\\X.TXT"},
      {"..\\..\\..", 64},
      {"sub\\.\\x", here + "\\SUB\\X"},
      {"", 52},
      {"kybd", here + "\\KYBD"},
      {"lpt1", here + "\\LPT1"},
      {"d:sorted.txt", 68},
      {"D:\\sorted.txt", 68},
      {"1:x", 68},
      {long128, "C:" + long128},
      {long128 + "A", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    if (const auto* fullPath = std::get_if<std::string>(&c.expected)) {
      NormalisedName normalised = services::normaliseFileName(c.name);
      EXPECT_EQ(normalised.device, Device::None);
      EXPECT_EQ(normalised.fullPath, *fullPath);
    } else {
      EXPECT_EQ(errorCodeOf([&] { services::normaliseFileName(c.name); }),
                std::get<int>(c.expected));
    }
  }
}

TEST_F(FileNameTest, TellsDevicesByTheirColon) {
  struct Case {
    std::string name;
    Device device;
    std::string parameters;
  };
  const Case cases[] = {
      {"KYBD:", Device::Keyboard, ""},
      {"kybd:", Device::Keyboard, ""},
      {"Scrn:", Device::Screen, ""},
      {"cons:", Device::Console, ""},
      {"COM1:9600,N", Device::Com1, "9600,N"},
      {"com2:", Device::Com2, ""},
      {"Lpt1:", Device::Lpt1, ""},
      {"lpt2:", Device::Lpt2, ""},
      {"LPT3:x", Device::Lpt3, "x"},
      {"pipe:", Device::Pipe, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NormalisedName normalised = services::normaliseFileName(c.name);
    EXPECT_EQ(normalised.device, c.device);
    EXPECT_EQ(normalised.deviceParameters, c.parameters);
  }
  // The same letters without the colon, or with it elsewhere, are file names.
  EXPECT_EQ(services::normaliseFileName("scrn").device, Device::None);
  EXPECT_EQ(errorCodeOf([] { services::normaliseFileName("lpt4:"); }), 64);
}

TEST_F(FileNameTest, CountsTheComponentsThatComeFromTheWorkingDirectory) {
  EXPECT_EQ(services::normaliseFileName("x").workingDirectoryComponents, 2u);
  EXPECT_EQ(services::normaliseFileName("..\\x").workingDirectoryComponents, 1u);
  EXPECT_EQ(services::normaliseFileName("\\x").workingDirectoryComponents, 0u);
  EXPECT_EQ(services::normaliseFileName("..\\x").hostWorkingDirectory,
            std::filesystem::current_path().parent_path().string());
}

// A Linux working directory may hold components that a typed name could not: they are taken
// as they are, upper-cased, and found again as the working directory itself.
TEST(FileNameMapping, TakesTheWorkingDirectoryAsItIs) {
  TempDir dir{"/tmp", "fm"};
  auto odd = std::filesystem::canonical(dir.path()) / "Long Directory.with.dots+plus";
  std::filesystem::create_directory(odd);
  testing_support::writeBytes(odd / "sorted.txt", "1 2\r\n");
  ScopedWorkingDirectory cwd{odd};

  NormalisedName normalised = services::normaliseFileName("Sorted.TXT");
  EXPECT_EQ(normalised.fullPath, driveForm(odd) + "\\SORTED.TXT");
  EXPECT_NE(normalised.fullPath.find("LONG DIRECTORY.WITH.DOTS+PLUS"), std::string::npos);
  auto host = services::findHostPath(normalised);
  EXPECT_TRUE(host.exists);
  EXPECT_EQ(host.path, "./sorted.txt");

  services::ChannelTable table;
  table.openChannel("sorted.txt", 1, -1, services::FileMode::Input);
  EXPECT_EQ(table.readLine(1), "1 2");
  table.closeAllChannels();

  // Typed by the user, the same component is refused.
  EXPECT_EQ(errorCodeOf([&] { services::normaliseFileName("..\\Long Directory.with.dots+plus"); }),
            64);
}

// The limit counts what the name supplies, not the working directory it is taken in.
TEST(FileNameMapping, LimitCountsTheNamesOwnPartOnly) {
  TempDir dir{"/tmp", "fl"};
  auto deep = std::filesystem::canonical(dir.path());
  for (int i = 0; i < 3; ++i) deep /= std::string(100, 'd');
  std::filesystem::create_directories(deep);
  ScopedWorkingDirectory cwd{deep};
  const std::string here = upperCased(driveForm(deep));
  ASSERT_GT(here.size(), 300u);
  std::string ownPart = "sub\\";  // with "C:\\", 128 characters
  for (int i = 0; i < 13; ++i) ownPart += "aaaaaaaa\\";
  ownPart += "xy.t";
  ASSERT_EQ(3 + ownPart.size(), 128u);
  std::string upperOwn = upperCased(ownPart);

  struct Case {
    std::string name;
    std::variant<std::string, int> expected;
  };
  const Case cases[] = {
      {"patterns.txt", here + "\\PATTERNS.TXT"},
      {ownPart, here + "\\" + upperOwn},
      {"y" + ownPart, 64},
      {"..\\" + ownPart, here.substr(0, here.rfind('\\')) + "\\" + upperOwn},  // climbs, adds 0
      {".\\" + ownPart, here + "\\" + upperOwn},
      {"..\\..\\..\\y" + ownPart, 64},
      {"\\x", "C:\\X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    if (const auto* fullPath = std::get_if<std::string>(&c.expected))
      EXPECT_EQ(services::normaliseFileName(c.name).fullPath, *fullPath);
    else
      EXPECT_EQ(errorCodeOf([&] { services::normaliseFileName(c.name); }),
                std::get<int>(c.expected));
  }

  services::ChannelTable table;
  table.openChannel("patterns.txt", 2, -1, services::FileMode::Output);
  table.printItem(2, "deep", true);
  table.closeAllChannels();
  EXPECT_EQ(testing_support::readBytes(deep / "patterns.txt"), "deep\r\n");
  services::deleteFile("PATTERNS.TXT");
  EXPECT_FALSE(std::filesystem::exists(deep / "patterns.txt"));
}

TEST_F(FileNameTest, FindsFilesWithoutRegardToCase) {
  dir.write("Sorted.Txt", "a");
  dir.write("verylong.name", "b");
  dir.write("Sub/File.txt", "c");
  dir.write("DATA.TXT", "exact");
  dir.write("data.txt", "lower");
  dir.write("Data.txt", "mixed");
  dir.write("two.txt", "lower");
  dir.write("Two.txt", "mixed");
  dir.write("VERYLONG.NAME", "twin");
  dir.write("data.tex", "short");
  dir.write("DATA.TEX", "twin");
  dir.write("sub/file.txt", "d");

  // The name spelt as asked for (after shortening) wins, in every component; without it, the
  // upper-case spelling, else the first in byte order.
  struct Case {
    std::string name;
    std::string hostPath;
  };
  const Case cases[] = {
      {"sorted.txt", "Sorted.Txt"},
      {"SORTED.TXT", "Sorted.Txt"},
      {"Sorted.Txt", "Sorted.Txt"},
      {"verylongname", "verylong.name"},
      {"VERYLONGNAME", "VERYLONG.NAME"},
      {"data.text", "data.tex"},
      {"sub\\file.txt", "sub/file.txt"},
      {"Sub\\file.txt", "Sub/File.txt"},
      {"SUB/FILE.TXT", "Sub/File.txt"},
      {"data.txt", "data.txt"},
      {"DATA.TXT", "DATA.TXT"},
      {"Data.Txt", "DATA.TXT"},
      {"two.txt", "two.txt"},
      {"TWO.TXT", "Two.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = services::findHostPath(services::normaliseFileName(c.name));
    EXPECT_TRUE(host.exists);
    EXPECT_FALSE(host.directoryMissing);
    // Below the working directory, relative to it: a directory of any depth works.
    EXPECT_EQ(host.path, "./" + c.hostPath);
  }

  auto missing = services::findHostPath(services::normaliseFileName("New.Txt"));
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.directoryMissing);
  EXPECT_EQ(missing.path, "./new.txt");
  auto noDirectory = services::findHostPath(services::normaliseFileName("nodir\\x.txt"));
  EXPECT_TRUE(noDirectory.directoryMissing);
  auto fileAsDirectory = services::findHostPath(services::normaliseFileName("two.txt\\x.txt"));
  EXPECT_TRUE(fileAsDirectory.directoryMissing);
  auto root = services::findHostPath(services::normaliseFileName("\\"));
  EXPECT_EQ(root.path, "/");
}

TEST_F(FileNameTest, CreatesANewFileInLowerCase) {
  services::ChannelTable table;
  table.openChannel("NewFile.TXT", 2, -1, services::FileMode::Output);
  table.writeByte(2, 'x');
  table.closeAllChannels();
  table.openChannel("Sub", 3, -1, services::FileMode::Output);
  table.closeAllChannels();
  EXPECT_EQ(dir.read("newfile.txt"), "x");
  EXPECT_TRUE(dir.exists("sub"));
  EXPECT_FALSE(dir.exists("NewFile.TXT"));
  EXPECT_FALSE(dir.exists("NEWFILE.TXT"));
}

TEST_F(FileNameTest, DeletesFilesAndTellsWhyItCannot) {
  dir.write("TempXX.001", "scratch");
  dir.write("keep.txt", "keep");
  std::filesystem::create_directory(dir / "adir");

  services::deleteFile("tempxx.001");
  EXPECT_FALSE(dir.exists("TempXX.001"));
  EXPECT_TRUE(dir.exists("keep.txt"));

  struct Case {
    std::string name;
    int code;
  };
  const Case cases[] = {
      {"tempxx.001", 53}, {"nodir\\x.txt", 76}, {"keep.txt\\x", 76}, {"adir", 75},
      {"", 52},           {"a*b", 64},          {"d:keep.txt", 68},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorCodeOf([&] { services::deleteFile(c.name); }), c.code);
  }
  EXPECT_TRUE(dir.exists("adir"));
  EXPECT_EQ(dir.read("keep.txt"), "keep");
}

// Where a name lies, looked up by the spelling first and by the listing of every directory, over
// one table of directory contents: twins differing in case, links to files and directories,
// dangling links (beside a real file of the lower-case spelling, which a directory that cannot
// be listed is matched by), a directory that may be passed but not listed, a file where a
// directory is wanted, and names that are missing. The unlisted directory binds only a user who
// is not root, so the lookups run as one.
TEST_F(FileNameTest, TheLookUpBySpellingEqualsTheListingOfEveryDirectory) {
  for (const char* name :
       {"Data.txt", "DATA.TXT", "data.txt", "LINK.TXT", "dangle.txt", "SUB", "Sub/File.txt",
        "Locked/Data.txt", "Locked/data.txt", "Locked/gone.txt", "Locked/Inner/x.txt"})
    dir.write(name, name);
  namespace fs = std::filesystem;
  fs::create_symlink("Data.txt", dir / "Link.txt");
  fs::create_symlink("nowhere", dir / "Dangle.txt");
  fs::create_symlink("Sub", dir / "SubLink");
  fs::create_symlink("nowhere", dir / "DirLink");
  fs::create_symlink("nowhere", dir / "Locked/Gone.txt");
  testing_support::giveToUnprivilegedUser(dir.path());
  fs::permissions(dir / "Locked", fs::perms::owner_write | fs::perms::owner_exec);

  const char* names[] = {
      "Data.txt",
      "DATA.TXT",
      "data.txt",
      "DaTa.TxT",
      "Link.txt",
      "LINK.TXT",
      "link.txt",
      "Dangle.txt",
      "DANGLE.TXT",
      "dangle.txt",
      "Sub\\File.txt",
      "SUB\\File.txt",
      "sub\\file.txt",
      "SubLink\\File.txt",
      "sublink\\FILE.TXT",
      "DirLink\\x.txt",
      "Locked\\Data.txt",
      "Locked\\DATA.TXT",
      "Locked\\data.txt",
      "Locked\\Gone.txt",
      "LOCKED\\GONE.TXT",
      "Locked\\gone.txt",
      "Locked\\Inner\\x.txt",
      "Locked\\inner\\X.TXT",
      "Locked\\nothing.txt",
      "nothing.txt",
      "nodir\\x.txt",
      "Data.txt\\x",
      "\\",
  };
  auto differences = [&] {
    std::string found;
    if (platform::listDirectory("Locked").fault != platform::FileFault::AccessDenied)
      return std::string("Locked could be listed");
    for (const char* name : names) {
      auto normalised = services::normaliseFileName(name);
      auto bySpelling = services::findHostPath(normalised);
      auto byListing = services::findHostPathByListing(normalised);
      if (bySpelling.path != byListing.path || bySpelling.exists != byListing.exists ||
          bySpelling.directoryMissing != byListing.directoryMissing ||
          bySpelling.tooManyFiles != byListing.tooManyFiles ||
          std::string_view(bySpelling.reason) != byListing.reason)
        found += std::string(name) + ": " + bySpelling.path + " against " + byListing.path + "\n";
    }
    return found;
  };
  EXPECT_EQ(testing_support::runUnprivileged([&] {
              const std::string found = differences();
              if (!found.empty()) fprintf(stderr, "%s", found.c_str());
              return found.empty() ? 0 : 1;
            }),
            0);
  // The dangling link of the spelling asked for, in the directory that cannot be listed, is
  // passed over for the real file of the lower-case spelling, by both.
  fs::permissions(dir / "Locked", fs::perms::owner_all);
  EXPECT_EQ(services::findHostPath(services::normaliseFileName("Locked\\Gone.txt")).path,
            "./Locked/Gone.txt")
      << "listed, the dangling link spelt as asked for is the entry";
}

// The entries read straight from the directory against the C library's directory stream: the
// same names in the same order, over more than one buffer's worth of entries, and the same
// faults.
TEST(DirectoryListing, ListsAsTheDirectoryStreamDoes) {
  TempDir dir{"listing"};
  for (int i = 0; i < 1500; ++i)
    dir.write("entry-with-a-long-name-to-fill-the-buffer-" + std::to_string(i) + ".TXT", "");
  std::filesystem::create_directory(dir / "Sub");
  auto listing = platform::listDirectory(dir.path().string());
  auto plainly = platform::listDirectoryByStream(dir.path().string());
  EXPECT_EQ(listing.fault, platform::FileFault::None);
  EXPECT_EQ(listing.names.size(), 1501u);
  EXPECT_EQ(listing.names, plainly.names);
  for (const std::string& path :
       {(dir / "missing").string(), (dir / "Sub" / "..").string(),
        (dir / "entry-with-a-long-name-to-fill-the-buffer-0.TXT").string()}) {
    auto fast = platform::listDirectory(path);
    auto plain = platform::listDirectoryByStream(path);
    EXPECT_EQ(fast.fault, plain.fault) << path;
    EXPECT_EQ(fast.names, plain.names) << path;
  }
}

// Each refusal carries the name and the rule it broke, for the report's line on standard error.
TEST_F(FileNameTest, RefusalsNameTheRule) {
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += "abcd\\";
  struct Case {
    std::string name;
    int code;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"", 52, "empty name"},
      {"verylongname.txt", 64, "verylongname.txt: more than 8 characters before the dot"},
      {"a.b.c", 64, "a.b.c: a second dot in one part of the name"},
      {"..x", 64, "..x: a part that begins with a dot"},
      {"a\tb", 64, "'a\tb': the character '^I' is not allowed in a name"},
      {"a\"b", 64, "'a\"b': the character '\"' is not allowed in a name"},
      {"\\x\\..\\..", 64, "'\\x\\..\\..': climbs above the root"},
      {deep, 64, "'" + deep + "': longer than 128 characters"},
      {"e:x", 68, "e:x: no drive but C: is there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      services::normaliseFileName(c.name);
      ADD_FAILURE() << "accepted";
    } catch (const services::RuntimeError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.cause(), c.cause);
    }
  }
}

// What a normalisation gave: every field of the name, or the refusal with its cause.
std::string outcomeOf(const std::function<NormalisedName()>& normalise) {
  try {
    const NormalisedName name = normalise();
    std::string shown = std::to_string(static_cast<int>(name.device)) + "|" +
                        name.deviceParameters + "|" + name.fullPath + "|" +
                        std::to_string(name.workingDirectoryComponents) + "|" +
                        name.hostWorkingDirectory;
    for (std::size_t i = 0; i < name.suppliedComponents.size(); ++i)
      shown += "|" + name.suppliedComponents[i] + "=" + name.suppliedSpellings.at(i);
    return shown;
  } catch (const RuntimeError& error) {
    return "error " + std::to_string(error.code()) + ": " + error.cause();
  }
}

// The channel table's normalisation splits the working directory once and keeps it, with the
// last names normalised in it, while its path stays the same; the plain one splits it for every
// name. Both must give the same name or refusal in every directory, for a name met again (kept,
// or put out by others), after a change of directory and after a directory above the working
// directory is renamed.
TEST(FileNameMapping, TheKeptWorkingDirectoryGivesWhatAFreshSplitGives) {
  TempDir dir{"/tmp", "fk"};
  const auto top = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(top / "Sub Dir.x" / "deeper");
  std::filesystem::create_directories(top / "a" / "b");
  const std::string names[] = {"sorted.txt",
                               "Sorted.TXT",
                               "..\\x.txt",
                               "..\\..\\Y",
                               "\\",
                               "\\data\\..",
                               "c:tempxx.001",
                               "sub/x\\Y.z",
                               ".",
                               "..",
                               "..\\..\\..\\..\\..",
                               "verylongname",
                               "a*b",
                               "",
                               "d:x",
                               "COM1:9600",
                               "sorted.tx",
                               "..\\x.tx",
                               "COM1:96",
                               ".profile",
                               "x.y.z",
                               "Lpt1",
                               "c:\\a\\b\\..\\c"};
  services::WorkingDirectoryCache kept;
  auto compareIn = [&](const std::filesystem::path& directory) {
    ScopedWorkingDirectory cwd{directory};
    auto compare = [&](const std::string& name) {
      SCOPED_TRACE(directory.string() + ": name \"" + name + "\"");
      const std::string fresh = outcomeOf([&] { return services::normaliseFileName(name); });
      EXPECT_EQ(outcomeOf([&] { return services::normaliseFileName(name, kept); }), fresh);
      EXPECT_EQ(outcomeOf([&] { return services::normaliseFileName(name, kept); }), fresh);
    };
    for (const auto& name : names) compare(name);
    // Met again after more names than are kept, and then while still kept.
    for (int round = 0; round < 2; ++round)
      for (const auto& name : std::span(names).first(5)) compare(name);
  };
  for (const auto& directory : {top, top / "Sub Dir.x" / "deeper", top / "a" / "b",
                                std::filesystem::path("/"), top / "a", top})
    compareIn(directory);

  ScopedWorkingDirectory cwd{top / "a" / "b"};
  const std::string before = services::normaliseFileName("x", kept).fullPath;
  std::filesystem::rename(top / "a", top / "renamed");
  const std::string after = services::normaliseFileName("x", kept).fullPath;
  EXPECT_NE(after, before);
  EXPECT_EQ(after, services::normaliseFileName("x").fullPath);
  EXPECT_NE(after.find("\\RENAMED\\B\\X"), std::string::npos) << after;
  compareIn(top / "renamed" / "b");
}

}  // namespace
