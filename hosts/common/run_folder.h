// The folder the intro runs in: the one --dir names, else the current
// directory when it holds a mod, else, for an installed intro, a copy of the
// installed files in the user's data folder, made on the first run and kept
// up to date with a newer installed version unless the user changed it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The installed files' folder and the user's copy are named for the
// package (the build sets it).
#ifndef INTRO_DATA_NAME
#define INTRO_DATA_NAME "zorveline-intro"
#endif

namespace hosts {

// Where the files come from and go to: what the host finds in its
// environment, apart so that the tests can give their own.
struct RunFolderPlaces {
  std::filesystem::path current;    // the current directory
  std::filesystem::path installed;  // the installed intro's mod and quirn; empty when not installed
  std::filesystem::path dataHome;   // $XDG_DATA_HOME, else ~/.local/share; empty when neither is known
};

struct RunFolderChoice {
  std::filesystem::path folder;    // where the intro runs
  std::vector<std::string> notes;  // what was copied or kept, one line each, for standard error
  std::string error;               // why no folder could be made ready; then folder is empty
};

// The two files the intro reads.
inline constexpr const char* kIntroFiles[] = {"mod", "quirn"};

// The record beside the copied files of what each one was copied from:
// "NAME HASH" lines, HASH that of the installed file the copy came from.
inline constexpr const char* kCopyRecordName = ".installed-files";

// Without --dir: the current directory when it holds a mod (any case of
// the name, as the intro's DOS finds it); else, with installed files, their
// copy in dataHome/INTRO_DATA_NAME, made or brought up to date; else the
// current directory, as before (where the intro then says mod is missing).
// A copy the user changed is kept, and said so once for each new installed
// version; an untouched copy takes the new version's file.
RunFolderChoice ChooseRunFolder(const RunFolderPlaces& places);

// The installed intro's files, found from the running program: its folder's
// ../share/INTRO_DATA_NAME (the same relative to any install prefix) when
// that holds a mod, else empty (a program run from the build tree).
std::filesystem::path InstalledFilesFolder();

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, else
// empty.
std::filesystem::path UserDataHome();

// The host's choice, messages and all: the folder in *folder and -1, or
// after a failure said on standard error (after `program`'s name) the exit
// status (74). `dir` is --dir's folder when given.
int FindRunFolder(const char* program, const std::optional<std::filesystem::path>& dir,
                  std::filesystem::path* folder);

// Exit status when the user's copy of the intro's files cannot be made (EX_IOERR).
constexpr int kRunFolderStatus = 74;

}  // namespace hosts
