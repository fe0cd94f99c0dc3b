// The image the three staff grids are shown through (renderings of a
// subdivision, movements of a position, positions of a subdivision).
//
// Filling the movements and positions grids needs the renderings and the
// history at once, and their computed columns ask the persons and personnel
// modules; the framework holds the image's own table locked while it
// rebuilds the list and writes records, which for the movements grid would
// take the module's tables out of their lock order. So the keys and the
// computed column values of those two grids are worked out before the
// request reaches the framework, with no lock held, and the image only hands
// them out. The image belongs to one session, whose requests reach it one at
// a time.
#pragma once
#include "BookImages.h"

#include <unordered_map>
#include <vector>

namespace staff {

using plat::AnsiString;
using plat::Integer;

// One computed column of a record: the text (not written when empty or
// "0") and the object (not written when -1). A date's text is made when
// the record is written, in the form of the reply (ISO for JSON).
struct TImageValue {
  const char* Name = "";
  AnsiString Text;
  plat::NativeInt Object = -1;
  bool IsDate = false;
};
using TImageValues = std::vector<TImageValue>;

class TStaffImage : public qrv::TBookImage {
 public:
  explicit TStaffImage(plat::TComponent* owner = nullptr) : TBookImage(owner) {}

  // The keys the list is rebuilt from and the computed columns by key, as
  // prepared for the coming request.
  const std::vector<Integer>& PreparedKeys() const { return FKeys; }
  void SetPrepared(std::vector<Integer> keys, std::unordered_map<Integer, TImageValues> values) {
    FKeys = std::move(keys);
    FValues = std::move(values);
  }

  void CheckRecordInfo(qrv::TXMLNodes* recNode, qrv::TXMLNodes* fields, void* buffer, bool isJSON) override;

 private:
  std::vector<Integer> FKeys;
  std::unordered_map<Integer, TImageValues> FValues;
};

// Writes the value into the record's column of that name, when the reply
// has the column (the rule of TImageValue).
void PutImageValue(qrv::TXMLNodes* data, const qrv::TXMLNodes* fields, const TImageValue& value, bool isJSON);

}  // namespace staff
