// One run of an ABL program the way ablrun makes it: compile a source (or
// take a saved image), run it and describe the outcome as one JSON object
// with the main result, the message boxes shown and the error, if any; with
// the built-in library also the client's requests and the output texts.
// ablrun prints that object; the sample tests call the same run in their
// own process and compare it with the expected file.
#pragma once
#include "SysTypes.h"

#include <string>
#include <vector>

namespace qrv::abl {

struct TRunParam {
  plat::Integer Index = 0;
  plat::AnsiString Type;
  plat::AnsiString Value;
};

struct TRunArgs {
  std::string Source;
  std::string Image;
  bool SaveImage = false;
  bool Listing = false;
  bool HostTest = false;
  bool Trace = false;
  // With a budget, a run that takes more instructions ends with a run
  // error (a program that loops for ever still ends); 0: no budget.
  plat::Int64 MaxSteps = 0;
  // The processor's bound on texts, in bytes; 0: the default.
  plat::Int64 MaxTextSize = 0;
  std::vector<TRunParam> Params;
  // With the built-in library: its words, names and a session in memory
  // (AblLibHost.h), the session's files in FilesDir, a SQLite database in
  // DbFile and the client's replies read from ClientFile.
  bool Lib = false;
  std::string FilesDir;
  std::string DbFile;
  std::string ClientFile;
  // The library's session reaches nothing past its files and its client
  // (TMemoryContext::Sealed).
  bool Sealed = false;
};

// Exit codes of a run; any other failure of the compiler or the machine
// counts as a run error too.
enum TRunCode : int { rcRan = 0, rcCompileError = 1, rcRunError = 2, rcBadArguments = 3 };

struct TRunOutcome {
  std::string Json;  // empty when the arguments or the file were unusable
  int Code = rcRan;
  // The run failed in the host, not in the program: an exception escaped
  // the compiler or the machine, or the machine was left running.
  bool Internal = false;
};

// Reads the words of a command line after the program's name:
//   FILE.abl [--param N:TYPE=VALUE ...] [--image OUT] [--listing] [--host-test | LIB] [--trace]
//            [--max-steps N] [--max-text-size N]
//   --image IMAGE [--param N:TYPE=VALUE ...] [--host-test | LIB] [--trace] [--max-steps N] [--max-text-size N]
//   LIB: --lib [--files DIR] [--db FILE | --sealed] [--client FILE]
// False when they name no program, hold an unknown word, give the
// library's options without --lib or ask for a sealed session with a
// database; why, when given, gets the reason of the last of these.
bool ParseRunArgs(const std::vector<std::string>& words, TRunArgs& args, std::string* why = nullptr);
inline constexpr const char* SealedWithDatabaseText =
    "--sealed refuses --db: a database would let the script open files outside its folder";

// Compiles and runs as the arguments say; a source that compiles is saved
// to Image first when both are given.
TRunOutcome RunAbl(const TRunArgs& args);
// The same with the program's bytes given (a source, or an image when the
// arguments name no source); Source still names the folder of includes.
TRunOutcome RunAblBytes(const TRunArgs& args, const std::string& bytes);

}  // namespace qrv::abl
