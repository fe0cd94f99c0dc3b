// Interfaces and identifiers of the project-module test library, shared by
// the library and the tests that load it.
#pragma once
#include "Com.h"

namespace pmtest {

using plat::AnsiString;
using plat::Integer;
using plat::TGUID;
using plat::operator""_guid;

inline constexpr TGUID CLSID_PMBooks = "{3C8E2F41-7A15-4B6D-9E02-5D4C3B2A1F01}"_guid;
inline constexpr TGUID CLSID_PMPeer = "{3C8E2F41-7A15-4B6D-9E02-5D4C3B2A1F02}"_guid;
inline constexpr const char* WebIdentPMBooks = "pmbooks";
inline constexpr const char* WebIdentPMPeer = "pmpeer";
inline constexpr Integer PMBooksModuleID = 11;

// What the tests ask of the books module beside its framework interfaces.
struct IPMBooks : plat::IInterface {
  static constexpr TGUID IID = "{3C8E2F41-7A15-4B6D-9E02-5D4C3B2A1F11}"_guid;
  using Parent = plat::IInterface;
  // The actions its OnCheckAction saw, comma separated.
  virtual AnsiString Actions() = 0;
  virtual void SetAutoOpen(bool value) = 0;
  // Records of its data manager "ssPersons"; -1 while it is closed.
  virtual Integer PersonCount() = 0;
  // Binds the peer module by interface, as a module, and by web identifier;
  // one letter per way: "1" bound, "0" not.
  virtual AnsiString BindPeer(const char* webIdent) = 0;
  // Client contexts of this library alive now.
  virtual Integer LiveContexts() = 0;
};

struct IPMPeer : plat::IInterface {
  static constexpr TGUID IID = "{3C8E2F41-7A15-4B6D-9E02-5D4C3B2A1F12}"_guid;
  using Parent = plat::IInterface;
  virtual AnsiString PeerName() = 0;
};

}  // namespace pmtest
