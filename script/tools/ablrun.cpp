// ablrun: compiles an ABL program and runs it the way the system's host
// does, printing one JSON object with the main result, the message boxes
// shown and the error, if any. It is the test and benchmark host of the
// compiler and machine, not a product feature.
//
//   ablrun FILE.abl [--param N:TYPE=VALUE ...] [--image OUT] [--listing] [--host-test | LIB] [--trace]
//                   [--max-steps N] [--max-text-size N]
//   ablrun --image IMAGE [--param N:TYPE=VALUE ...] [--host-test | LIB] [--trace] [--max-steps N]
//                        [--max-text-size N]
//   LIB: --lib [--files DIR] [--db FILE | --sealed] [--client FILE]
//
// Plain runs know no host names; --host-test adds the names of the test
// host (AblTestHost.h) to the compiler and answers their calls.
//
// --lib runs with the built-in library: programs are written with its
// Russian words (the English ones are no longer words then), its constants,
// procedures and objects, for a session kept in memory whose files lie in
// DIR, whose connections 0 and 1 are the SQLite database FILE (through the
// real adapter) and whose client answers as the script of replies says
// (lines "Module/Token: Name=Value, ..."). The JSON gains "client" (every
// request sent to the client: module, token, parameters) and "output" (the
// texts sent to the output window).
//
// --listing adds "listing": one text per row of the compiler's listing,
// "POSITION LINE | TEXT".
//
// With --trace the program runs under the debug loop and the JSON gets a
// "trace" list: every source line the loop reported, in order (-1 is the
// end of a procedure run for the host).
//
// --max-steps ends a run that takes more instructions than that with a run
// error; --max-text-size sets the machine's bound on texts (bytes).
//
// Exit codes: 0 compiled and ran, 1 compile error, 2 unhandled run error
// (or any other failure, still reported as JSON), 3 bad arguments or
// unreadable files.
#include "AblRun.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace qrv::abl;
  TRunArgs args;
  std::string why;
  if (!ParseRunArgs(std::vector<std::string>(argv + 1, argv + argc), args, &why)) {
    if (!why.empty()) std::cerr << "ablrun: " << why << "\n";
    std::cerr << "usage: ablrun FILE.abl [--param N:TYPE=VALUE ...] [--image OUT] [--listing] [--host-test | LIB] "
                 "[--trace] [--max-steps N] [--max-text-size N] | --image IMAGE [--host-test | LIB] [--trace] "
                 "[--max-steps N] [--max-text-size N]\n"
                 "  LIB: --lib [--files DIR] [--db FILE | --sealed] [--client FILE]\n";
    return rcBadArguments;
  }
  const TRunOutcome outcome = RunAbl(args);
  if (outcome.Json.empty()) {
    std::cerr << "ablrun: cannot read the file\n";
    return outcome.Code;
  }
  std::cout << outcome.Json << "\n";
  return outcome.Code;
}
