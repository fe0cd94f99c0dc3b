// The run behind ablrun and the sample tests: one compiler and one
// processor per run, set up as the system's host sets them up.
#include "AblRun.h"

#include "ABLCompiler.h"
#include "ABLErrors.h"
#include "AblJson.h"
#include "AblLibHost.h"
#include "AblTestHost.h"
#include "CodePage.h"
#include "DataList.h"
#include "Files.h"
#include "Processor.h"
#include "SrvUtils.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrv::abl {

namespace {

// The stage of a failure of the host rather than of the program.
constexpr const char* InternalStage = "internal";

// StartPos and EndPos are set together or not at all, because ErrorJson tests only the first and
// then reads both. Stage also decides the exit code in CompileAndRun.
struct TRunError {
  std::string Stage;
  AnsiString Message;
  std::optional<Integer> StartPos, EndPos;
};

// to_chars writes the shortest text that reads back as the same double and ignores the locale, so
// 0.1 stays 0.1 with a point. The buffer is long enough for every double, hence no check of the
// error code.
std::string JsonNumber(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// False means the file could not be opened; an empty file succeeds with no bytes. Binary mode
// keeps line ends as they are, which the error positions count on.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// 1-based line and column of a position, lines ended by CR, LF or CR LF.
std::pair<Integer, Integer> LineColumn(const AnsiString& text, Integer pos) {
  Integer line = 1, column = 1;
  for (Integer i = 0; i < pos && i < static_cast<Integer>(text.size()); ++i) {
    const char c = text[static_cast<size_t>(i)];
    if (c == '\n' && i > 0 && text[static_cast<size_t>(i - 1)] == '\r') continue;
    if (c == '\r' || c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// A type other than integer and float is passed as a string, whatever its name. A number that
// cannot be read becomes 0 rather than an error.
void SetParam(TProcessor& p, const TRunParam& param) {
  const AnsiString& t = param.Type;
  if (t == "integer")
    p.SetMainIntParam(param.Index, plat::StrToInt64Def(param.Value, 0));
  else if (t == "float")
    p.SetMainFltParam(param.Index, std::atof(param.Value.c_str()));
  else
    p.SetMainStrParam(param.Index, param.Value);
}

// What a run gathers for its JSON.
struct TRunRecord {
  // Result and Boxes hold finished JSON, not raw text. The null stays when compiling or running
  // fails.
  std::string Result = "null";
  std::vector<std::string> Boxes;
  std::vector<Integer> Trace;
  std::optional<TRunError> Error;
};

std::string ResultJson(TProcessor& processor) {
  switch (processor.MainResultType()) {
    case vtInt: return "{\"type\": \"integer\", \"value\": " + std::to_string(processor.MainIntResult()) + "}";
    case vtFloat: return "{\"type\": \"float\", \"value\": " + JsonNumber(processor.MainFltResult()) + "}";
    case vtChars: return "{\"type\": \"string\", \"value\": " + JsonText(processor.MainStrResult()) + "}";
    default: return "null";
  }
}

// A processor that counts the instructions it runs against a budget and
// stops the run past it (the finally blocks of the end of the run stop as
// soon as they start, their steps being over budget too).
class TBudgetProcessor : public TProcessor {
 public:
  // Tracing is switched on here only for a budget above zero, the case in which steps are to be
  // counted.
  explicit TBudgetProcessor(plat::Int64 budget) : FBudget(budget) { Tracing = budget > 0; }
  bool Exhausted() const { return FSteps > FBudget; }
  plat::Int64 Budget() const { return FBudget; }

 protected:
  void TraceHook(Integer, bool, bool&) override {
    // With a budget of 3 the third step still passes; the fourth makes FSteps 4, sets Stop and
    // turns Exhausted true. The count is not reset, so a processor serves one run.
    if (++FSteps > FBudget) Stop.store(true);
  }

 private:
  plat::Int64 FBudget = 0;
  plat::Int64 FSteps = 0;
};

// Runs the image with the arguments' parameters, gathering the result, the
// message boxes, the traced lines and the run error.
void Execute(const TRunArgs& args, TAblTestHost& host, TAblLibHost* lib, TSegmentStream* image, TRunRecord& record) {
  TBudgetProcessor processor(args.MaxSteps);
  processor.SetOptions(0);
  processor.SetMaxTextSize(args.MaxTextSize);
  if (args.HostTest) host.Attach(processor);
  if (lib) lib->Context().Bind(processor);
  // The callbacks hold a reference to record, which belongs to the caller and outlives this
  // processor.
  processor.OnMessageBox = [&record](TProcessor*, const AnsiString& msg, const AnsiString& caption, Integer style) {
    record.Boxes.push_back("{\"text\": " + JsonText(msg) + ", \"caption\": " + JsonText(caption) +
                           ", \"style\": " + std::to_string(style) + "}");
  };
  processor.OnCodeLineTrace = [&record](TProcessor*, Integer line) { record.Trace.push_back(line); };
  processor.SetCode(image);
  // Two levels of try: the inner one takes what the program raises, so that DoneProcess still runs
  // after a failed program, and the outer one takes failures of the preparation and of DoneProcess
  // itself.
  try {
    if (!processor.InitProcess()) return;
    for (const TRunParam& p : args.Params) SetParam(processor, p);
    try {
      if (args.Trace) processor.DebugCode();
      else processor.ExecCode();
      // Stop can end the run without an exception, so the step count is checked before a result is
      // read. The result is taken before DoneProcess closes the run.
      if (processor.Exhausted())
        record.Error = TRunError{"run", "Превышено допустимое число шагов программы: " +
                                            std::to_string(processor.Budget()), {}, {}};
      else
        record.Result = ResultJson(processor);
    } catch (const plat::Exception& e) {
      record.Error = TRunError{"run", e.Message(), {}, {}};
    }
    processor.DoneProcess();
  } catch (const plat::Exception& e) {
    // The program's own error is kept; a later failure in DoneProcess does not replace it.
    if (!record.Error) record.Error = TRunError{"run", e.Message(), {}, {}};
  }
  // This one does replace an earlier error, since a machine still in process is a failure of the
  // host and has to be reported as internal.
  if (processor.InProcess()) record.Error = TRunError{InternalStage, "Машина не вернулась в покой после запуска", {}, {}};
}

// Stage goes in unescaped, so it must stay a plain word. The positions must count in the given
// text; without them the same keys are written as null, so a reader finds one shape either way.
std::string ErrorJson(const std::optional<TRunError>& error, const AnsiString& text) {
  if (!error) return "null";
  std::string out = "{\"stage\": \"" + error->Stage + "\", \"message\": " + JsonText(error->Message);
  if (error->StartPos) {
    const auto [line, column] = LineColumn(text, *error->StartPos);
    out += ", \"line\": " + std::to_string(line) + ", \"column\": " + std::to_string(column) +
           ", \"start_pos\": " + std::to_string(*error->StartPos) + ", \"end_pos\": " + std::to_string(*error->EndPos);
  } else {
    out += ", \"line\": null, \"column\": null, \"start_pos\": null, \"end_pos\": null";
  }
  return out + "}";
}

// The caller owns the list. ListingJson reads the sectors by index (0, 1 and 3), so their order
// here must not change without it.
qrv::TDataList* NewListing() {
  qrv::TDataList* listing = plat::Construct<qrv::TDataList>("ASMCode");
  listing->AddSectors({qrv::NewSector("Pos", qrv::sdtInt), qrv::NewSector("Line", qrv::sdtInt),
                       qrv::NewSector("Cmd", qrv::sdtInt), qrv::NewSector("Text", qrv::sdtChar, 250)});
  listing->Open();
  return listing;
}

// Each row: code position, line + 1, then the text (labels and data cells:
// -1 and 0).
std::string ListingJson(qrv::TDataList& listing) {
  std::vector<std::string> rows;
  for (Integer i = 0; i < listing.Count(); ++i) {
    void* row = listing.Items(i);
    rows.push_back(JsonText(std::to_string(listing.GetSector(0)->GetBufInteger(row)) + " " +
                            std::to_string(listing.GetSector(1)->GetBufInteger(row)) + " | " +
                            listing.GetSector(3)->GetBufString(row)));
  }
  return JoinedJson(rows);
}

}  // namespace

// An option that lacks its value matches no branch and is refused at the end of the chain. On
// false, args may be partly filled, and why is written only for a sealed session with a database.
bool ParseRunArgs(const std::vector<std::string>& words, TRunArgs& args, std::string* why) {
  const size_t count = words.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& a = words[i];
    if (a == "--listing") {
      args.Listing = true;
    } else if (a == "--host-test") {
      args.HostTest = true;
    } else if (a == "--lib") {
      args.Lib = true;
    } else if (a == "--sealed") {
      args.Sealed = true;
    } else if ((a == "--files" || a == "--db" || a == "--client") && i + 1 < count) {
      (a == "--files" ? args.FilesDir : a == "--db" ? args.DbFile : args.ClientFile) = words[++i];
    } else if (a == "--trace") {
      args.Trace = true;
    } else if (a == "--image" && i + 1 < count) {
      args.Image = words[++i];
    } else if ((a == "--max-steps" || a == "--max-text-size") && i + 1 < count) {
      plat::Int64 n = 0;
      if (!plat::TryStrToInt64(words[++i], n) || n <= 0) return false;
      (a == "--max-steps" ? args.MaxSteps : args.MaxTextSize) = n;
    } else if (a == "--param" && i + 1 < count) {
      const std::string spec = words[++i];
      const size_t colon = spec.find(':');
      // The equals sign is sought after the first colon, and all that follows it is the value:
      // "2:string=a=b" gives index 2, type "string" and value "a=b".
      const size_t eq = spec.find('=', colon == std::string::npos ? 0 : colon);
      if (colon == std::string::npos || eq == std::string::npos) return false;
      TRunParam p;
      p.Index = std::atoi(spec.substr(0, colon).c_str());
      p.Type = spec.substr(colon + 1, eq - colon - 1);
      p.Value = plat::Utf8ToAnsi(spec.substr(eq + 1));
      args.Params.push_back(p);
    } else if (!a.empty() && a[0] != '-' && args.Source.empty()) {
      // Only one plain word can be the source; a second one finds Source filled and is refused.
      args.Source = a;
    } else {
      return false;
    }
  }
  // Beside a source, the image is where the compiled code is saved; alone, it is the program to
  // load.
  args.SaveImage = !args.Source.empty() && !args.Image.empty();
  const bool libOptions = !args.FilesDir.empty() || !args.DbFile.empty() || !args.ClientFile.empty() || args.Sealed;
  // Options of the library's host are refused without --lib rather than silently ignored, and a
  // run can have only one of the two hosts.
  if ((libOptions && !args.Lib) || (args.Lib && args.HostTest)) return false;
  // A database lets a script attach any file the process can open, which
  // is just what a sealed session must not reach.
  if (args.Sealed && !args.DbFile.empty()) {
    if (why) *why = SealedWithDatabaseText;
    return false;
  }
  return !args.Source.empty() || !args.Image.empty();
}

namespace {

std::unique_ptr<TAblLibHost> NewLibHost(const TRunArgs& args) {
  TLibOptions options;
  options.FilesDir = args.FilesDir;
  options.DbFile = args.DbFile;
  options.Sealed = args.Sealed;
  // ClientFile is a path, while the host's option takes the contents. The exception passes through
  // CompileAndRun and ends as an internal error in RunAblBytes.
  if (!args.ClientFile.empty() && !ReadFile(args.ClientFile, options.ClientScript))
    throw EABLError("Файл ответов клиента не прочитан: " + args.ClientFile);
  return std::make_unique<TAblLibHost>(options);
}

TRunOutcome CompileAndRun(const TRunArgs& args, const std::string& bytes) {
  // The bytes are program text only when a source is named; otherwise they are a compiled image,
  // and the text goes unused, as no error then carries positions.
  const AnsiString text = bytes;
  // Made before the compiler that lists into it, so it outlives it.
  std::unique_ptr<qrv::TDataList, void (*)(qrv::TDataList*)> listing(
      args.Listing ? NewListing() : nullptr, [](qrv::TDataList* l) { plat::Free(l); });
  TCompiler compiler;
  compiler.SetOptions(CompileOptimization);
  compiler.SetCodeMapping(false);
  compiler.SetClearProcVars(1);
  TAblTestHost host;
  if (args.HostTest) host.Attach(compiler);
  std::unique_ptr<TAblLibHost> lib = args.Lib ? NewLibHost(args) : nullptr;
  if (lib) lib->Binder().Attach(compiler, &lib->Context());
  // Without a host, include files come only from the program's own folder.
  if (!args.Source.empty()) {
    const AnsiString dir = plat::ExtractFilePath(args.Source);
    compiler.SetIncludeDir(dir.empty() ? AnsiString(".") : dir);
  }
  if (listing) compiler.SetASMCode(listing.get());
  TRunRecord record;
  TSegmentStream loaded;
  // Points into the compiler or into loaded, both of which live until this function returns, so
  // nothing is freed through it.
  TSegmentStream* image = compiler.Code();
  if (!args.Source.empty()) {
    try {
      compiler.CompileText(text, 0, false);
      // Saving does not replace the run: the program is executed below as well.
      if (args.SaveImage) compiler.SaveToFile(args.Image);
    } catch (const EABLCompileError& e) {
      // Only compile errors are taken here. Anything else raised in the try, by the save included,
      // goes on to RunAblBytes as an internal failure.
      record.Error = TRunError{"compile", e.Message(), {}, {}};
      // Positions count in the text the compiler read; behind an included
      // text they are put back into the program's own text, and an error
      // inside the included text has none there.
      const Integer start = compiler.SourcePosition(compiler.ErrorStartPos());
      const Integer end = compiler.SourcePosition(compiler.ErrorEndPos());
      if (start >= 0 && end >= 0) {
        record.Error->StartPos = start;
        record.Error->EndPos = end;
      }
    }
  } else {
    loaded.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    image = &loaded;
  }
  // After a compile error nothing runs, and the result stays null.
  if (!record.Error) Execute(args, host, lib.get(), image, record);
  std::string out = "{\"result\": " + record.Result + ", \"msgbox\": [" + JoinedJson(record.Boxes) +
                    "], \"error\": " + ErrorJson(record.Error, text);
  // The keys result, msgbox and error are written for every run; trace, listing, client and output
  // appear only when their options ask for them.
  if (args.Trace) {
    std::vector<std::string> lines;
    for (Integer line : record.Trace) lines.push_back(std::to_string(line));
    out += ", \"trace\": [" + JoinedJson(lines) + "]";
  }
  if (listing) out += ", \"listing\": [" + ListingJson(*listing) + "]";
  if (lib) out += ", \"client\": " + lib->ClientJson() + ", \"output\": " + lib->OutputJson();
  out += "}";
  if (!record.Error) return {std::move(out), rcRan};
  // Every stage but "compile" gives rcRunError; the last field tells an internal failure from an
  // error of the program.
  return {std::move(out), record.Error->Stage == "compile" ? rcCompileError : rcRunError,
          record.Error->Stage == InternalStage};
}

}  // namespace

TRunOutcome RunAbl(const TRunArgs& args) {
  std::string bytes;
  // An unreadable file gives empty output and rcBadArguments, with no JSON at all.
  if (!ReadFile(args.Source.empty() ? args.Image : args.Source, bytes)) return {std::string(), rcBadArguments};
  return RunAblBytes(args, bytes);
}

TRunOutcome RunAblBytes(const TRunArgs& args, const std::string& bytes) {
  // Whatever else fails is reported the same way, never left to end the
  // process.
  auto failed = [](const AnsiString& message) {
    // The report is built afresh, so boxes and trace lines gathered before the failure are not in
    // it. An empty text is enough, since this error has no positions.
    std::optional<TRunError> error = TRunError{InternalStage, message, {}, {}};
    return TRunOutcome{"{\"result\": null, \"msgbox\": [], \"error\": " + ErrorJson(error, AnsiString()) + "}",
                       rcRunError, true};
  };
  try {
    return CompileAndRun(args, bytes);
  } catch (const plat::Exception& e) {
    return failed(e.Message());
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

}  // namespace qrv::abl
