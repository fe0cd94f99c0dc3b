// A table of the database being merged in, read whole into a static set of
// the merging helper's own: the helpers of several modules read their
// source tables this way and then keep them for the merge's length.
#pragma once
#include "QueryMan.h"

#include <memory>

namespace qrv {

class TStaticSet;

using TSourceSetPtr = std::unique_ptr<TStaticSet, plat::TObjectDeleter>;

// The rows sql (a plain select) gives on source, keyed on key (nil: no
// key) and named table (empty: unnamed), with a column for every field the
// statement gave; the caller orders them.
TSourceSetPtr OpenSourceSet(TQueryManager* source, const AnsiString& sql, const char* key,
                            const AnsiString& table = AnsiString());

}  // namespace qrv
