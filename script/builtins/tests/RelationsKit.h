// A relation of the data layer as scripts get one: a shared (multi-access)
// data list with a code, a name, a sum, a 64-bit number, an address and a
// blob column, sorted by code, lent to the session and handed to the program as
// its first parameter "о"; a second, foreign relation as "ч".
#pragma once
#include "BuiltinTestKit.h"
#include "MultiAccess.h"

#include <gtest/gtest.h>

#include <functional>

namespace qrv::abl::test {

// What a script gets for an address that is no record of the relation.
inline constexpr const char* RefusedRecordText = "Недопустимая ссылка на объект";

class RelationTest : public ::testing::Test {
 protected:
  RelationTest() {
    for (TDataList* list : {static_cast<TDataList*>(Shared.get()), Foreign.get()}) {
      list->AddSectors({NewSector("Код", sdtInt), NewSector("Имя", sdtChar, 19), NewSector("Сумма", sdtFloat),
                        NewSector("Большое", sdtInt64), NewSector("Адрес", sdtPointer), NewSector("Данные", sdtBlob)});
      list->Open();
      list->SetOrder("Код");
    }
    for (auto [code, name, sum] : {std::tuple{10, "а", 1.5}, {20, "б", 2.5}, {30, "в", 3.5}}) AddRow(code, name, sum);
    Registry().Lend(Shared.get());
    Registry().Lend(Foreign.get());
  }
  TABLObjectRegistry& Registry() { return *Session.Host.Context().ObjectRegistry(); }
  TDataSector* S(const char* name) { return static_cast<TDataSector*>(Shared->SectorByName(name)); }
  void AddRow(Integer code, const char* name, double sum) {
    Shared->Append();
    S("Код")->SetAsInteger(code);
    S("Имя")->SetAsString(name);
    S("Сумма")->SetAsFloat(sum);
    Shared->Post();
  }
  // The records' codes in list order, "|" between.
  AnsiString Codes() {
    AnsiString codes;
    for (Integer i = 0; i < Shared->Count(); ++i)
      codes += (i ? "|" : "") + std::to_string(S("Код")->GetBufInteger(Shared->Items(i)));
    return codes;
  }
  // Runs body with "о" (the shared relation), "ч" (the foreign one) and
  // variables of each kind; the text result.
  AnsiString RunOn(const AnsiString& body, TLibSession* session = nullptr) {
    TLibSession& s = session ? *session : Session;
    return s.RunText(Program(body), [this](TProcessor& p) { SetRelations(p); });
  }
  // The program around body: "о", "ч" and variables of each kind.
  static AnsiString Program(const AnsiString& body) {
    return "Итог(о: Отношение; ч: Отношение): строка;\r\nпеременные с, с2: Сектор; з, з2: объект; к, н: целое;"
           " д: дробное; п: Отношение;\r\nначало\r\n" + body + "\r\nконец";
  }
  void SetRelations(TProcessor& processor) {
    processor.SetMainPtrParam(0, Shared.get());
    processor.SetMainPtrParam(1, Foreign.get());
  }
  AnsiString ErrorOn(const AnsiString& body, TLibSession* session = nullptr) {
    try {
      RunOn(body, session);
    } catch (const plat::Exception& e) {
      return e.Message().empty() ? AnsiString("(error)") : e.Message();
    }
    return AnsiString();
  }

  TLibSession Session;
  plat::TOwned<TMultiAccessDataList> Shared{plat::Construct<TMultiAccessDataList>("Общее")};
  plat::TOwned<TDataList> Foreign{plat::Construct<TDataList>("Чужое")};
};

}  // namespace qrv::abl::test
