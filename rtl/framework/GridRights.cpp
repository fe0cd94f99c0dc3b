/*
 * Maps a grid command to the rights bit it needs, add, change or delete, and throws when a
 * session's rights lack that bit; other commands map to 0 and pass.
 */
#include "GridRights.h"

#include "SrvUtils.h"
#include "XMLTree.h"

namespace qrv {

Integer NeededGridRight(TXMLNodes* tree) {
  const plat::AnsiString command = tree->GetValue("Command");
  if (plat::AnsiSameText(command, "PostRecord")) return tree->GetBoolVal("NewRecord") ? grAdd : grChange;
  if (plat::AnsiSameText(command, "CreateRecord")) return grAdd;
  if (plat::AnsiSameText(command, "DeleteRecord")) return grDelete;
  return 0;
}

void CheckGridRight(Integer rights, Integer needed) {
  if (needed != 0 && (rights & needed) == 0) throw EWorkFlowError(SNoGridRights);
}

}  // namespace qrv
