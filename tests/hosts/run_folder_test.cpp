// The folder an intro runs in without --dir, and the copy of an installed
// intro's files in the user's data folder: made once, brought to a new
// version where untouched, kept where the user changed it.
#include "hosts/common/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::MakeTempFolder("run-folder");
    places_ = {root_ / "here", root_ / "share", root_ / "data"};
    fs::create_directories(places_.current);
    fs::create_directories(places_.installed);
    Install("module 1", "text 1");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Install(const std::string& mod, const std::string& quirn) {
    Write(places_.installed / "mod", mod);
    Write(places_.installed / "quirn", quirn);
  }
  fs::path Copy() const { return places_.dataHome / INTRO_DATA_NAME; }
  // The notes of one choice, joined, with its folder checked to be the copy.
  std::string RunInCopy() {
    hosts::RunFolderChoice choice = hosts::ChooseRunFolder(places_);
    EXPECT_EQ(choice.error, "");
    EXPECT_EQ(choice.folder, Copy());
    std::string notes;
    for (const auto& note : choice.notes) notes += note + "\n";
    return notes;
  }

  fs::path root_;
  hosts::RunFolderPlaces places_;
};

// The current folder wins whenever it has a mod, in any case of the name;
// without installed files it is used as before (the intro then says mod
// is missing). Nothing is copied in either case.
TEST_F(RunFolderTest, TheCurrentFolderWithAModOrWithoutAnInstall) {
  for (const char* name : {"mod", "MOD", "Mod"}) {
    SCOPED_TRACE(name);
    Write(places_.current / name, "own");
    hosts::RunFolderChoice choice = hosts::ChooseRunFolder(places_);
    EXPECT_EQ(choice.folder, places_.current);
    EXPECT_TRUE(choice.notes.empty());
    fs::remove(places_.current / name);
  }
  fs::create_directory(places_.current / "mod");  // a folder named mod is no module
  EXPECT_EQ(hosts::ChooseRunFolder(places_).folder, Copy());
  fs::remove_all(places_.dataHome);
  fs::remove(places_.current / "mod");

  hosts::RunFolderPlaces notInstalled = places_;
  notInstalled.installed.clear();
  hosts::RunFolderChoice choice = hosts::ChooseRunFolder(notInstalled);
  EXPECT_EQ(choice.folder, places_.current);
  EXPECT_FALSE(fs::exists(places_.dataHome));
}

// The first run copies both files and says so once; later runs say nothing.
TEST_F(RunFolderTest, TheFirstRunCopiesAndSaysSoOnce) {
  std::string notes = RunInCopy();
  EXPECT_NE(notes.find("first run: copied mod and quirn from " + places_.installed.string() + " to " + Copy().string()),
            std::string::npos)
      << notes;
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1) << notes;
  EXPECT_EQ(Read(Copy() / "mod"), "module 1");
  EXPECT_EQ(Read(Copy() / "quirn"), "text 1");
  EXPECT_EQ(fs::status(Copy()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(RunInCopy(), "");
  EXPECT_EQ(RunInCopy(), "");
}

// A new installed version: an untouched copy takes it, a changed one is
// kept and said so once; a file the user removed comes back.
TEST_F(RunFolderTest, ANewVersionReplacesWhatTheUserLeftAndKeepsTheRest) {
  RunInCopy();
  Write(Copy() / "mod", "my own module");
  Install("module 2", "text 2");
  std::string notes = RunInCopy();
  EXPECT_EQ(Read(Copy() / "quirn"), "text 2");
  EXPECT_EQ(Read(Copy() / "mod"), "my own module");
  EXPECT_NE(notes.find("quirn in " + Copy().string() + " was replaced by the installed intro's newer one"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("mod in " + Copy().string() + " is kept as it is"), std::string::npos) << notes;
  EXPECT_EQ(RunInCopy(), "");  // said once for this version

  Install("module 3", "text 3");
  notes = RunInCopy();
  EXPECT_EQ(Read(Copy() / "mod"), "my own module");
  EXPECT_NE(notes.find("mod in " + Copy().string() + " is kept as it is"), std::string::npos) << notes;

  fs::remove(Copy() / "quirn");
  notes = RunInCopy();
  EXPECT_EQ(Read(Copy() / "quirn"), "text 3");
  EXPECT_NE(notes.find("quirn was missing from " + Copy().string()), std::string::npos) << notes;
}

// While an intro runs in the copy (it holds a lock on the folder), a new
// version is not copied under it: the files stay as they are until a run
// finds the folder free.
TEST_F(RunFolderTest, ACopyInUseIsLeftUntilTheIntroEnds) {
  RunInCopy();
  Install("module 2", "text 2");
  {
    int running = ::open(Copy().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(RunInCopy(), "");
    EXPECT_EQ(Read(Copy() / "mod"), "module 1");
    EXPECT_EQ(Read(Copy() / "quirn"), "text 1");
    ::close(running);
  }
  EXPECT_NE(RunInCopy().find("was replaced by the installed intro's newer one"), std::string::npos);
  EXPECT_EQ(Read(Copy() / "mod"), "module 2");
}

// A data folder that already holds the files, with no record of a copy
// (made by hand): they are the user's, never replaced.
TEST_F(RunFolderTest, FilesFoundWithoutARecordAreTheUsers) {
  fs::create_directories(Copy());
  Write(Copy() / "mod", "by hand");
  Write(Copy() / "quirn", "text 1");
  std::string notes = RunInCopy();
  EXPECT_EQ(Read(Copy() / "mod"), "by hand");
  EXPECT_EQ(notes.find("first run"), std::string::npos) << notes;
  EXPECT_NE(notes.find("mod in " + Copy().string() + " is kept"), std::string::npos) << notes;
  EXPECT_EQ(notes.find("quirn"), std::string::npos) << notes;  // the same as installed: nothing to say
}

// What stops the copy is named, and no folder is chosen.
TEST_F(RunFolderTest, ACopyThatCannotBeMadeIsAnError) {
  struct Case {
    const char* what;
    std::function<void(hosts::RunFolderPlaces&)> arrange;
    std::string said;
  };
  const Case cases[] = {
      {"no data home", [](hosts::RunFolderPlaces& p) { p.dataHome.clear(); }, "neither XDG_DATA_HOME nor HOME"},
      {"a file where the data home goes", [&](hosts::RunFolderPlaces& p) { Write(p.dataHome, "x"); },
       places_.dataHome.string() + " is not a folder"},
      {"a file where the copy's folder goes",
       [&](hosts::RunFolderPlaces& p) {
         fs::create_directories(p.dataHome);
         Write(p.dataHome / INTRO_DATA_NAME, "x");
       },
       (places_.dataHome / INTRO_DATA_NAME).string() + " is not a folder"},
      {"an installed quirn missing", [](hosts::RunFolderPlaces& p) { fs::remove(p.installed / "quirn"); }, "quirn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::RunFolderPlaces places = places_;
    Install("module 1", "text 1");
    fs::remove_all(places.dataHome);
    c.arrange(places);
    hosts::RunFolderChoice choice = hosts::ChooseRunFolder(places);
    EXPECT_TRUE(choice.folder.empty());
    EXPECT_NE(choice.error.find(c.said), std::string::npos) << choice.error;
  }
}

}  // namespace
