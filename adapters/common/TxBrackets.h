// Nested transaction brackets over one real transaction of a connection:
// only the outermost bracket begins and ends it, and an inner bracket that
// ends without committing dooms the whole transaction to a rollback. The
// connections keep the database calls; this keeps the counting they share.
#pragma once
#include "SysTypes.h"

namespace dbgate {

class TTxBrackets {
 public:
  enum TEnd { beInner, beNoTransaction, beOutermost };

  // Whether a bracket opened now must begin the real transaction.
  bool MustBegin(bool inTransaction) const { return FDepth == 0 && !inTransaction; }
  // Counts an opened bracket, after the transaction began when it had to.
  void Opened(bool began) {
    if (began) FRollbackOnly = false;
    ++FDepth;
  }
  // Counts a closed bracket; the caller ends the real transaction only for
  // beOutermost.
  TEnd Closed(bool commit, bool inTransaction) {
    if (FDepth > 1) {
      --FDepth;
      if (!commit) FRollbackOnly = true;
      return beInner;
    }
    FDepth = 0;
    if (!inTransaction) {
      FRollbackOnly = false;
      return beNoTransaction;
    }
    return beOutermost;
  }
  // Whether the outermost bracket may commit what it asked to commit.
  bool MayCommit(bool commit) const { return commit && !FRollbackOnly; }
  void ClearDoom() { FRollbackOnly = false; }
  void Reset() {
    FDepth = 0;
    FRollbackOnly = false;
  }
  plat::Integer Depth() const { return FDepth; }

 private:
  plat::Integer FDepth = 0;
  bool FRollbackOnly = false;
};

}  // namespace dbgate
