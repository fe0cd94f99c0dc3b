// ablrun: compiles an ABL program and runs it the way the system's host
// does, printing one JSON object with the main result, the message boxes
// shown and the error, if any. It is the test and benchmark host of the
// compiler and machine, not a product feature.
//
//   ablrun FILE.abl [--param N:TYPE=VALUE ...] [--image OUT] [--listing] [--host-test] [--trace]
//   ablrun --image IMAGE [--param N:TYPE=VALUE ...] [--host-test] [--trace]
//
// Plain runs know no host names; --host-test adds the names of the test
// host (AblTestHost.h) to the compiler and answers their calls.
//
// --listing adds "listing": one text per row of the compiler's listing,
// "POSITION LINE | TEXT".
//
// With --trace the program runs under the debug loop and the JSON gets a
// "trace" list: every source line the loop reported, in order (-1 is the
// end of a procedure run for the host).
//
// Exit codes: 0 compiled and ran, 1 compile error, 2 unhandled run error,
// 3 bad arguments or unreadable files.
#include "ABLCompiler.h"
#include "ABLErrors.h"
#include "AblTestHost.h"
#include "CodePage.h"
#include "DataList.h"
#include "Files.h"
#include "Processor.h"
#include "SrvUtils.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace qrv::abl;
using plat::AnsiString;
using plat::Integer;

namespace {

struct TRunParam {
  Integer Index = 0;
  AnsiString Type;
  AnsiString Value;
};

struct TRunArgs {
  std::string Source;
  std::string Image;
  bool SaveImage = false;
  bool Listing = false;
  bool HostTest = false;
  bool Trace = false;
  std::vector<TRunParam> Params;
};

struct TRunError {
  std::string Stage;
  AnsiString Message;
  std::optional<Integer> StartPos, EndPos;
};

std::string JsonText(const AnsiString& ansi) {
  const std::string utf8 = plat::AnsiToUtf8(ansi);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool ParseArgs(int argc, char** argv, TRunArgs& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--listing") {
      args.Listing = true;
    } else if (a == "--host-test") {
      args.HostTest = true;
    } else if (a == "--trace") {
      args.Trace = true;
    } else if (a == "--image" && i + 1 < argc) {
      args.Image = argv[++i];
    } else if (a == "--param" && i + 1 < argc) {
      const std::string spec = argv[++i];
      const size_t colon = spec.find(':');
      const size_t eq = spec.find('=', colon == std::string::npos ? 0 : colon);
      if (colon == std::string::npos || eq == std::string::npos) return false;
      TRunParam p;
      p.Index = std::atoi(spec.substr(0, colon).c_str());
      p.Type = spec.substr(colon + 1, eq - colon - 1);
      p.Value = plat::Utf8ToAnsi(spec.substr(eq + 1));
      args.Params.push_back(p);
    } else if (!a.empty() && a[0] != '-' && args.Source.empty()) {
      args.Source = a;
    } else {
      return false;
    }
  }
  args.SaveImage = !args.Source.empty() && !args.Image.empty();
  return !args.Source.empty() || !args.Image.empty();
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

void SetParam(TProcessor& p, const TRunParam& param) {
  const AnsiString& t = param.Type;
  if (t == "integer")
    p.SetMainIntParam(param.Index, plat::StrToInt64Def(param.Value, 0));
  else if (t == "float")
    p.SetMainFltParam(param.Index, std::atof(param.Value.c_str()));
  else
    p.SetMainStrParam(param.Index, param.Value);
}

}  // namespace

int main(int argc, char** argv) {
  TRunArgs args;
  if (!ParseArgs(argc, argv, args)) {
    std::cerr << "usage: ablrun FILE.abl [--param N:TYPE=VALUE ...] [--image OUT] [--listing] [--host-test] [--trace] | "
                 "--image IMAGE [--host-test] [--trace]\n";
    return 3;
  }
  std::string bytes;
  if (!ReadFile(args.Source.empty() ? args.Image : args.Source, bytes)) {
    std::cerr << "ablrun: cannot read the file\n";
    return 3;
  }
  const AnsiString text = bytes;
  TCompiler compiler;
  compiler.SetOptions(CompileOptimization);
  compiler.SetCodeMapping(false);
  compiler.SetClearProcVars(1);
  TAblTestHost host;
  if (args.HostTest) host.Attach(compiler);
  // Without a host, include files come only from the program's own folder.
  if (!args.Source.empty()) {
    const AnsiString dir = plat::ExtractFilePath(args.Source);
    compiler.SetIncludeDir(dir.empty() ? AnsiString(".") : dir);
  }
  qrv::TDataList* listing = nullptr;
  if (args.Listing) {
    listing = plat::Construct<qrv::TDataList>("ASMCode");
    listing->AddSectors({qrv::NewSector("Pos", qrv::sdtInt), qrv::NewSector("Line", qrv::sdtInt),
                         qrv::NewSector("Cmd", qrv::sdtInt), qrv::NewSector("Text", qrv::sdtChar, 250)});
    listing->Open();
    compiler.SetASMCode(listing);
  }
  std::optional<TRunError> error;
  TSegmentStream loaded;
  TSegmentStream* image = compiler.Code();
  if (!args.Source.empty()) {
    try {
      compiler.CompileText(text, 0, false);
      if (args.SaveImage) compiler.SaveToFile(args.Image);
    } catch (const EABLCompileError& e) {
      error = TRunError{"compile", e.Message(), compiler.ErrorStartPos(), compiler.ErrorEndPos()};
    }
  } else {
    loaded.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    image = &loaded;
  }
  std::vector<std::string> boxes;
  std::vector<Integer> trace;
  std::string result = "null";
  if (!error) {
    TProcessor processor;
    processor.SetOptions(0);
    if (args.HostTest) host.Attach(processor);
    processor.OnMessageBox = [&boxes](TProcessor*, const AnsiString& msg, const AnsiString& caption, Integer style) {
      boxes.push_back("{\"text\": " + JsonText(msg) + ", \"caption\": " + JsonText(caption) +
                      ", \"style\": " + std::to_string(style) + "}");
    };
    processor.OnCodeLineTrace = [&trace](TProcessor*, Integer line) { trace.push_back(line); };
    processor.SetCode(image);
    try {
      if (processor.InitProcess()) {
        for (const TRunParam& p : args.Params) SetParam(processor, p);
        try {
          if (args.Trace) processor.DebugCode();
          else processor.ExecCode();
          switch (processor.MainResultType()) {
            case vtInt: result = "{\"type\": \"integer\", \"value\": " + std::to_string(processor.MainIntResult()) + "}"; break;
            case vtFloat: result = "{\"type\": \"float\", \"value\": " + JsonNumber(processor.MainFltResult()) + "}"; break;
            case vtChars: result = "{\"type\": \"string\", \"value\": " + JsonText(processor.MainStrResult()) + "}"; break;
            default: break;
          }
        } catch (const plat::Exception& e) {
          error = TRunError{"run", e.Message(), {}, {}};
        }
        processor.DoneProcess();
      }
    } catch (const plat::Exception& e) {
      if (!error) error = TRunError{"run", e.Message(), {}, {}};
    }
  }
  std::string out = "{\"result\": " + result + ", \"msgbox\": [";
  for (size_t i = 0; i < boxes.size(); ++i) out += (i ? ", " : "") + boxes[i];
  out += "], \"error\": ";
  if (!error) {
    out += "null";
  } else {
    out += "{\"stage\": \"" + error->Stage + "\", \"message\": " + JsonText(error->Message);
    if (error->StartPos) {
      const auto [line, column] = LineColumn(text, *error->StartPos);
      out += ", \"line\": " + std::to_string(line) + ", \"column\": " + std::to_string(column) +
             ", \"start_pos\": " + std::to_string(*error->StartPos) + ", \"end_pos\": " + std::to_string(*error->EndPos);
    } else {
      out += ", \"line\": null, \"column\": null, \"start_pos\": null, \"end_pos\": null";
    }
    out += "}";
  }
  if (args.Trace) {
    out += ", \"trace\": [";
    for (size_t i = 0; i < trace.size(); ++i) out += (i ? ", " : "") + std::to_string(trace[i]);
    out += "]";
  }
  if (listing) {
    out += ", \"listing\": [";
    // Each row: code position, line + 1, then the text (labels and data
    // cells: -1 and 0).
    for (Integer i = 0; i < listing->Count(); ++i) {
      void* row = listing->Items(i);
      const AnsiString text = std::to_string(listing->GetSector(0)->GetBufInteger(row)) + " " +
                              std::to_string(listing->GetSector(1)->GetBufInteger(row)) + " | " +
                              listing->GetSector(3)->GetBufString(row);
      out += (i ? ", " : "") + JsonText(text);
    }
    out += "]";
    compiler.SetASMCode(nullptr);
    plat::Free(listing);
  }
  std::cout << out << "}\n";
  if (!error) return 0;
  return error->Stage == "compile" ? 1 : 2;
}
