// Interfaces and identifiers of the test module libraries, shared by the
// libraries and the tests that load them.
#pragma once
#include "Com.h"

namespace testmod {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::TGUID;
using plat::operator""_guid;

inline constexpr TGUID CLSID_TestModule = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E01}"_guid;
inline constexpr TGUID CLSID_TestSection = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}"_guid;
inline constexpr TGUID CLSID_FailingModule = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E05}"_guid;
inline constexpr TGUID CLSID_TwinA = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5EA1}"_guid;
inline constexpr TGUID CLSID_TwinB = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5EB1}"_guid;

inline constexpr const char* WebIdentTestModule = "testmod";
inline constexpr const char* WebIdentFailingModule = "testfail";

// The module's own interface.
struct ITestModule : plat::IInterface {
  static constexpr TGUID IID = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E02}"_guid;
  using Parent = plat::IInterface;
  virtual AnsiString Greeting() = 0;
  virtual Integer ModuleVersion() = 0;
};

// Report information as the reports framework will declare it; only its
// identifier matters here.
struct IReportInfo : plat::IInterface {
  static constexpr TGUID IID = "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}"_guid;
  using Parent = plat::IInterface;
  virtual Integer ReportCount() = 0;
};

struct ITestSection : plat::IInterface {
  static constexpr TGUID IID = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E04}"_guid;
  using Parent = plat::IInterface;
  virtual AnsiString SectionName() = 0;
};

// Implemented by a class of the same C++ name in two libraries.
struct ITwin : plat::IInterface {
  static constexpr TGUID IID = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E10}"_guid;
  using Parent = plat::IInterface;
  virtual AnsiString Side() = 0;
  // Instances made by this library so far.
  virtual Integer MadeCount() = 0;
};

}  // namespace testmod
