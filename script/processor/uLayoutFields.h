// The layout field builder: fills a script's table with fields made from a
// parameter layout of the configuration, and gives the table the SQL that
// reads and writes those fields in its own database table.
//
// Names put into SQL text (the table's and each data field's) must be
// plain identifiers: a row whose field name is not one is refused with the
// data layer's error naming it, before anything of that row is made.
// Values always travel as "~Name" parameters.
//
// Building again adds no field and no statement twice; of the fields there
// already, only rows that inherit are applied again (and date fields
// without a mask get the date mask).
#pragma once
#include "SysTypes.h"

namespace qrv {
class TClientContext;
}

namespace ablrunner {

using plat::Integer;

class TCPUStaticSet;

// options 1: the rows of the parent layouts first. Nothing without a
// layout, a context, the configuration's parameter settings or rows.
void BuildStaticSetSQL(qrv::TClientContext* context, TCPUStaticSet* set, Integer layoutID, Integer options);

}  // namespace ablrunner
