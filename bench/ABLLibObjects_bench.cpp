// Dates and calculation periods of the script utility module used from ABL,
// beside the same arithmetic through the packing routines called directly:
// a loop that reads the year and the month of a date and of a period, steps
// the period to the next month and takes its first date, 10^6 times, best of
// a few runs in turns (CPU time). The ABL side reaches the members through
// the module's script interface as a session's program does.
// Run by hand (Release build):
//   qrv_bench_ABLLibObjects [iterations]
#include "AblLibRuns.h"
#include "CalcRange.h"
#include "DateTime.h"
#include "Processor.h"
#include "mABLLib.h"
#include "sObjTypes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

using namespace qrv::abl;
using plat::Int64;

namespace {

constexpr int BenchRuns = 5;
constexpr plat::Word UtilityModule = 12;
constexpr Integer MakeDateProc = 142, MakePeriodProc = 131;

// The years and months of a date and of a period summed over the loop; the
// period moves a month each time and the date follows its first day.
std::string AblProgram(Int64 iterations) {
  return "Итог: дробное;\r\nпеременные сумма: дробное; шаг: целое; д: Дата; п: ПериодРасчета;\r\nначало\r\n"
         "  п := ПР(2000, 1, 0, 0, 0);\r\n  д := ДатаОт(2000, 1, 1);\r\n"
         "  от шаг := 1 до " + std::to_string(iterations) + " делать\r\n  начало\r\n"
         "    сумма := сумма + д.Год + д.Месяц + п.Год + п.Месяц;\r\n"
         "    п := п.Следующий(0);\r\n    д := п.НачальнаяДата;\r\n  конец;\r\n  Итог := сумма;\r\nконец";
}

double Direct(Int64 iterations, const qrv::TCalcRangeConfig& layout) {
  double sum = 0;
  qrv::TCalcRange period = qrv::CreateRange(layout, 2000, 1, 0, 0, 0);
  Integer date = static_cast<Integer>(plat::EncodeDate(2000, 1, 1));
  for (Int64 i = 0; i < iterations; ++i) {
    plat::Word y = 0, m = 0, d = 0;
    plat::DecodeDate(date, y, m, d);
    sum += y + m + period.Year(layout) + period.Month(layout);
    period = period.NextRange(layout);
    date = period.FirstDate(layout);
  }
  return sum;
}

// The compiler learns the module's two globals and its types as the module
// declares them.
void BindModule(TCompiler& compiler) {
  const TBindIdentifierEvent library = compiler.OnBindIdentifier;
  const TBindObjTypeEvent libraryTypes = compiler.OnBindObjType;
  size_t count = 0;
  const abllib::TTypeDecl* first = abllib::ObjectTypes(count);
  const std::span<const abllib::TTypeDecl> types(first, count);
  compiler.OnBindObjType = [libraryTypes, types](TCompiler* sender, const AnsiString& ident, Integer& objType) {
    for (const abllib::TTypeDecl& type : types)
      if (ident == type.Name) return objType = type.Number, true;
    return libraryTypes(sender, ident, objType);
  };
  const TGetTypeInfoEvent libraryInfo = compiler.OnGetTypeInfo;
  compiler.OnGetTypeInfo = [libraryInfo, types](TCompiler* sender, Integer number, TObjTypeInfo& info) {
    for (const abllib::TTypeDecl& type : types)
      if (type.Number == number) {
        info.Ident = type.Name;
        info.InhObj = type.Parent;
        return true;
      }
    return libraryInfo(sender, number, info);
  };
  compiler.OnBindIdentifier = [library, types](TCompiler* sender, const AnsiString& ident, TLinkInfo& link,
                                               Integer objType, const TAddParamProc& addParam, TValueType& valType) {
    const auto global = [&](Integer number, Integer params, Integer result) {
      link.Index = static_cast<Integer>(UtilityModule) << 16 | number;
      link.ObjType = result;
      for (Integer i = 0; i < params; ++i) addParam(vtInt);
      valType = vtObj;
      return true;
    };
    if (objType == 0 && ident == "ДатаОт") return global(MakeDateProc, 3, abllib::otDate);
    if (objType == 0 && ident == "ПР") return global(MakePeriodProc, 5, abllib::otCalcRange);
    for (const abllib::TTypeDecl& type : types) {
      if (type.Number != objType) continue;
      for (const abllib::TMemberDecl& member : std::span(type.Members, type.MemberCount)) {
        if (ident != member.Name) continue;
        link.Index = static_cast<Integer>(UtilityModule) << 16 | member.Number;
        link.ObjType = member.Result;
        link.ReadOnly = !member.Writable;
        for (const abllib::TMemberParam& param : member.Params)
          if (param.Name) addParam(CastTypeToValueTypeEx(param.Type));
        valType = CastTypeToValueTypeEx(member.Result);
        return true;
      }
    }
    return library(sender, ident, link, objType, addParam, valType);
  };
}

double BestAbl(TAblLibHost& host, Int64 iterations, double& result) {
  TCompiler compiler;
  host.Binder().Attach(compiler, &host.Context());
  BindModule(compiler);
  compiler.CompileText(AblProgram(iterations), 0, false);
  return BestAblRuns(host, compiler, BenchRuns, result);
}

}  // namespace

int main(int argc, char** argv) {
  const Int64 iterations = argc > 1 ? std::max<Int64>(1, std::strtoll(argv[1], nullptr, 10)) : Int64{1000000};
  // Made before the host, so that the host's context lets it go first.
  plat::TOwned<abllib::TpmABLLib> module(plat::Construct<abllib::TpmABLLib>());
  TAblLibHost host{TLibOptions()};
  host.Context().Modules[UtilityModule] = plat::TComPtr<qrv::IImplementator>(module.get());

  double ablSum = 0, directSum = 0;
  double abl = 1e30, direct = 1e30;
  for (int run = 0; run < BenchRuns; ++run) {
    abl = std::min(abl, BestAbl(host, iterations, ablSum));
    direct = std::min(direct, OnceSeconds([&] { directSum = Direct(iterations, module->CalcRange()); }));
  }
  if (ablSum != directSum) std::fprintf(stderr, "different sums: ABL %.0f, direct %.0f\n", ablSum, directSum);
  std::printf("%" PRId64 " iterations (4 reads, a step and a first date each)\n", iterations);
  std::printf("%-28s %10s %10s\n", "", "s", "ns/iter");
  const auto per = [iterations](double s) { return s / static_cast<double>(iterations) * 1e9; };
  std::printf("%-28s %10.4f %10.1f\n", "ABL: module members", abl, per(abl));
  std::printf("%-28s %10.4f %10.1f\n", "direct: packing routines", direct, per(direct));
  std::printf("ABL / direct: %.2f\n", abl / direct);
  return 0;
}
