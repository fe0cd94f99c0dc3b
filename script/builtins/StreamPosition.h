#pragma once

// Reads a whole stream from its start and puts the position back where the
// owner left it, also when the reading fails.

#include "Streams.h"

namespace qrv::abl {

class TStreamRewind {
 public:
  explicit TStreamRewind(plat::TStream& stream) : FStream(stream), FPosition(stream.Position()) {
    FStream.Seek(0, plat::soFromBeginning);
  }
  ~TStreamRewind() {
    try {
      FStream.Seek(FPosition, plat::soFromBeginning);
    } catch (...) {
      // A seek that fails must not hide the error that ended the reading.
    }
  }
  TStreamRewind(const TStreamRewind&) = delete;
  TStreamRewind& operator=(const TStreamRewind&) = delete;

 private:
  plat::TStream& FStream;
  plat::Int64 FPosition;
};

}  // namespace qrv::abl
