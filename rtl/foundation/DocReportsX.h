// What other modules bind of the documents and the reports modules: the
// document kinds and the reports a page of the menu offers. Operations stand
// in slot order; truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IDocumentManager : IInterface {
  static constexpr TGUID IID = "{45249D07-5E25-41DF-9D5A-AAAB52C0F34C}"_guid;
  using Parent = IInterface;
  // The document kinds of the section as child nodes of nodes; the session
  // may be nil.
  virtual void GetSectionDocuments(Integer sectionID, IXMLNodes* nodes, IClientSession* session) = 0;  // 0
  // Whether documents are configured for the section.
  virtual WordBool SectionHasDocuments(Integer sectionID) = 0;  // 1
};

struct IReportManager : IInterface {
  static constexpr TGUID IID = "{06B1D4A3-6B5E-4BD3-8985-867F8248D72B}"_guid;
  using Parent = IInterface;
  // The reports of the report group of that name as child nodes of nodes;
  // false when there is no such group.
  virtual WordBool GetGroupReports(const AnsiString& groupName, IXMLNodes* nodes) = 0;  // 0
};

}  // namespace qrv
