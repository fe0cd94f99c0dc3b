#pragma once
// The row list the real-date-ranges service fills: its caller lays out
// these columns in this order, and the service reads them by position.

#include "DataList.h"
#include "Objects.h"

namespace stafftest {

inline plat::TComPtr<qrv::IRelation> NewRealDateRows() {
  auto* rows = plat::Construct<qrv::TDataList>("Rows");
  rows->AddSectors({qrv::NewSector("RenderingID", qrv::sdtInt), qrv::NewSector("PersonID", qrv::sdtInt),
                    qrv::NewSector("Tab", qrv::sdtInt), qrv::NewSector("Name", qrv::sdtChar, 64),
                    qrv::NewSector("App", qrv::sdtInt), qrv::NewSector("First", qrv::sdtInt),
                    qrv::NewSector("Last", qrv::sdtInt), qrv::NewSector("Dep", qrv::sdtInt),
                    qrv::NewSector("Rate", qrv::sdtInt), qrv::NewSector("Mode", qrv::sdtInt),
                    qrv::NewSector("Hist", qrv::sdtInt), qrv::NewSector("RealFirstDate", qrv::sdtInt),
                    qrv::NewSector("RealLastDate", qrv::sdtInt)});
  rows->Open();
  rows->SetInterfaced(true);
  return plat::TComPtr<qrv::IRelation>(static_cast<qrv::IRelation*>(rows));
}

}  // namespace stafftest
