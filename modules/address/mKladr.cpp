// The classifier module's frame, its lookups by code and by name, and the
// selection of one level of an address with the session images behind it.
#include "mKladr.h"

#include "DataMan.h"
#include "DataManScript.h"
#include "ImageStaticSet.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "mAddress.h"

#include <tuple>

namespace address {

const char* const KladrServerName = "КЛАДР";
const char* const KladrObjectsTable = "kldObjects";
const char* const KladrStreetsTable = "kldStreets";
const char* const KladrHousesTable = "kldHouses";
const char* const ClsCodeName = "КодКЛС";

namespace {

// What the client's list of street choices leaves out.
constexpr const char* HouseAbbreviation = "ДОМ";

// One column as the structure check expects it. Integer columns carry size 0, string columns their
// length in characters.
struct TKladrColumn {
  const char* Name;
  plat::Byte Type;
  Integer Size;
};
// CODE must stay the third entry here and in StreetColumns, because WriteKladrStructure sets the
// size of the element at index 2.
constexpr TKladrColumn ObjectColumns[] = {{"NAME", plat::ftString, 40},    {"SOCR", plat::ftString, 10},
                                          {"CODE", plat::ftString, 13},    {"POSTINDEX", plat::ftString, 6},
                                          {"GNINMB", plat::ftString, 4},   {"OCATD", plat::ftString, 11},
                                          {"LevelObj", plat::ftInteger, 0}, {"ID", plat::ftInteger, 0}};
// These columns also describe the house table. The 17 given for CODE is then replaced by the
// length of a house code.
constexpr TKladrColumn StreetColumns[] = {{"NAME", plat::ftString, 40}, {"SOCR", plat::ftString, 10},
                                          {"CODE", plat::ftString, 17}, {"POSTINDEX", plat::ftString, 6},
                                          {"GNINMB", plat::ftString, 4}, {"ID", plat::ftInteger, 0}};

// The table of a code by its length.
const char* TableOfCode(const AnsiString& code) {
  // Only the two exact lengths select houses or streets. Every other length falls to the objects
  // table, so a code of 15 digits is looked up there.
  if (code.size() == HouseCodeLength) return KladrHousesTable;
  return code.size() == StreetCodeLength ? KladrStreetsTable : KladrObjectsTable;
}

// The selection titles by level; none for the others.
const char* TitleOf(Integer level) {
  // Streets have no title, so ShowKladrDialog sends no Title parameter for them.
  switch (level) {
    case lvHouse: return "Номера домов";
    case lvCity: return "Выберите город";
    case lvCountry: return "Выберите страну";
    case lvRegion: return "Выберите регион";
    case lvDistrict: return "Выберите район";
    case lvCommunity: return "Выберите населенный пункт";
    default: return nullptr;
  }
}

// One statement on the classifier, its values bound in the order they
// appear in its text.
class TKladrQuery {
 public:
  explicit TKladrQuery(qrv::TQueryManager* manager) : FManager(manager), FQuery(manager) {}
  // The text enters the statement as it stands, so it may hold only fixed words, table names and
  // column names. Values from outside go through Value.
  TKladrQuery& Text(const AnsiString& sql) {
    FSQL += sql;
    return *this;
  }
  TKladrQuery& Value(const char* name, const AnsiString& value) {
    // The value is bound and its placeholder appended in one step, which keeps the order of the
    // bindings equal to the order of the placeholders.
    FQuery.BindString(name, value);
    FSQL += FManager->ParamInQuery(name);
    return *this;
  }
  // The codes a LIKE pattern takes, within the range its fixed digits give.
  TKladrQuery& Matching(const AnsiString& pattern) {
    // Low is inclusive and High exclusive, and either may be empty, in which case its condition is
    // left out. The LIKE condition always follows, since the range only narrows the rows and does
    // not replace the pattern.
    const TCodeRange range = PatternRange(pattern);
    if (!range.Low.empty()) Text("Code >= ").Value("Low", range.Low).Text(" and ");
    if (!range.High.empty()) Text("Code < ").Value("High", range.High).Text(" and ");
    return Text("Code like ").Value("Mask", pattern);
  }
  // The first row's column; empty without rows.
  AnsiString First(const char* column) {
    // A null result, no rows and an unknown column all give the empty string, so a caller cannot
    // tell them from a row whose column is empty.
    qrv::TDataSetPtr rows(FQuery.OpenQuery(FSQL, true));
    if (!rows || rows->IsEmpty()) return AnsiString();
    rows->First();
    plat::TField* field = qrv::FindDataSetField(rows.get(), column);
    return field ? field->AsString() : AnsiString();
  }
  // The caller owns the result and has to test it for null before reading rows.
  qrv::TDataSetPtr Open() { return qrv::TDataSetPtr(FQuery.OpenQuery(FSQL, true)); }

 private:
  qrv::TQueryManager* FManager = nullptr;
  qrv::TQueryObject FQuery;
  AnsiString FSQL;
};

// The image row whose code is code; its list position, or -1.
Integer RowOfCode(qrv::TImageStaticSet* image, const AnsiString& code) {
  // A closed image, an empty code or an image without a Code field counts as not found.
  plat::TField* field = image->Active() && !code.empty() ? image->FindField("Code") : nullptr;
  if (!field) return -1;
  qrv::TSector* sector = image->FieldSector(field);
  qrv::TStaticList* rows = image->DataList();
  // The scan runs over the record list by position and stops at the first match. The result is a
  // position in that list, not an index in the grid, which is why ShowKladrDialog converts it
  // before sending it to the client.
  for (Integer i = 0; sector && rows && i < rows->Count(); ++i)
    if (sector->GetBufString(rows->Records(i)) == code) return i;
  return -1;
}

// The values of an image row under their fields' labels.
void CopyRow(qrv::TImageStaticSet* image, Integer position, qrv::TAnsiStrings* values) {
  // The position is not checked here, so it must come from a successful RowOfCode on the same
  // loaded image.
  void* row = image->DataList()->Records(position);
  for (plat::TField* field : *image->Fields()) {
    const AnsiString label = field->DisplayLabel();
    qrv::TSector* sector = image->FieldSector(field);
    // A field without a label has no key to be stored under and is skipped.
    if (!label.empty() && sector) values->SetValue(label, sector->GetBufString(row));
  }
}

}  // namespace

// ---- the session context

TKladrContext::TKladrContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TClientContext(owner, session) {
  // The cast gives null for a missing owner or one of another type. The images are then built
  // without a query manager.
  auto* module = dynamic_cast<TpmKLADR*>(owner);
  for (TImage* image : {&FKladrImg, &FStreetImg, &FHouseImg}) InitImage(*image, module);
}

// Defined here because the header only forward-declares the image and query manager types that the
// members own.
TKladrContext::~TKladrContext() = default;

void TKladrContext::InitImage(TImage& image, TpmKLADR* module) {
  image.Set.reset(plat::Construct<qrv::TImageStaticSet>());
  // The manager may also be null when there is no data server, and the parameter handler below
  // tests for that.
  if (module) image.Query.reset(module->CreateKladrQueryManager());
  // The set gets a plain pointer while the image keeps ownership. Query is declared before Set in
  // TImage, so the set is destroyed first and never outlives its manager.
  image.Set->SetQueryManager(image.Query.get());
  image.Set->SetIndexFieldNames("Name");
  image.Set->SetKeyFieldNames("Code");
  // All three images filter through the same Passes, so one filter text applies to whichever of
  // them is shown.
  image.Set->SetOnFilterRecord([this](plat::TDataSet* dataSet, bool& accept) { accept = Passes(dataSet); });
  // The statement's values are bound as it is made, never pasted in.
  TImage* own = &image;
  // The handler keeps a pointer to the image, which is a member of the context and stays at its
  // address as long as the context lives.
  image.Set->DataManager()->OnGetSQLParameter = [own](qrv::TDataManager*, const AnsiString& ident,
                                                      qrv::PSQLLookupInfo info) {
    // The names written with ~ in LoadImage's statement are looked up here. A name without a
    // value, or a missing query, yields empty text instead of a placeholder.
    auto it = own->Values.find(ident);
    if (it == own->Values.end() || !info || !info->Query || !own->Query) return AnsiString();
    info->Query->BindString(ident, it->second);
    return own->Query->ParamInQuery(ident);
  };
}

// Every level but houses and streets shares one image, so loading the districts replaces the
// regions loaded before.
TKladrContext::TImage& TKladrContext::ImageOf(Integer level) {
  return level == lvHouse ? FHouseImg : level == lvStreet ? FStreetImg : FKladrImg;
}

const TKladrContext::TImage& TKladrContext::ImageOf(Integer level) const {
  return level == lvHouse ? FHouseImg : level == lvStreet ? FStreetImg : FKladrImg;
}

qrv::TImageStaticSet* TKladrContext::GetImage(Integer level) const { return ImageOf(level).Set.get(); }

void TKladrContext::SetFilter(const AnsiString& value) {
  FFilter = value;
  // The upper-case form is kept so that Passes converts only the name of each record and not the
  // filter again.
  FUpperFilter = qrv::UpperAnsiStr(value);
}

bool TKladrContext::Passes(plat::TDataSet* dataSet) const {
  plat::TField* name = dataSet->FindField("Name");
  // The filter may match anywhere in the name, regardless of case. An empty filter is found at
  // position 0 and lets every row pass, as does an image without a Name field.
  return !name || qrv::UpperAnsiStr(name->AsString()).find(FUpperFilter) != AnsiString::npos;
}

void TKladrContext::LoadImage(Integer level, const AnsiString& parentCode) {
  TImage& image = ImageOf(level);
  const AnsiString mask = KladrChildMask(parentCode, level);
  const TCodeRange range = PatternRange(mask);
  // The whole map is replaced, so bounds, House or Parent left from an earlier load cannot reach
  // this statement.
  image.Values = {{"Mask", mask}};
  AnsiString where = "where ";
  // A bound is named in the statement only when its value is in the map. With both present the
  // condition reads Code >= ~Low and Code < ~High and Code like ~Mask.
  if (!range.Low.empty()) {
    image.Values["Low"] = range.Low;
    where += "Code >= ~Low and ";
  }
  if (!range.High.empty()) {
    image.Values["High"] = range.High;
    where += "Code < ~High and ";
  }
  where += "Code like ~Mask";
  AnsiString sql;
  if (level == lvHouse) {
    // This statement has no order by of its own, unlike the other two. The image's index fields
    // are set to Name in InitImage.
    sql = AnsiString("select * from ") + KladrHousesTable + " " + where;
  } else if (level == lvStreet) {
    // The abbreviation is bound like the other values. The exclusion applies to this list only,
    // and FindKladrCode does not repeat it.
    image.Values["House"] = HouseAbbreviation;
    sql = AnsiString("select * from ") + KladrStreetsTable + " " + where + " and Socr <> ~House\r\norder by Name";
  } else {
    // Where KladrParentCode gives a code, the rows matching it are kept out of the list of
    // elements below it.
    const AnsiString parent = KladrParentCode(parentCode, level);
    if (!parent.empty()) {
      image.Values["Parent"] = parent;
      where += " and Code not like ~Parent";
    }
    sql = AnsiString("select * from ") + KladrObjectsTable + " " + where + "\r\norder by Name";
  }
  // The image is closed before its statement changes and opened after. Values must be complete by
  // now, because the parameter handler reads them while the statement is made.
  image.Set->Close();
  image.Set->SetSQL(qrv::swPumpData, 0, sql);
  image.Set->Open();
}

// ---- the module

TpmKLADR::TpmKLADR(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(KladrModuleID);
  // The query manager and the column wrapper are constructed with the module as owner, so the
  // plain pointers kept here are not released by the destructor.
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetClientID(KladrModuleID);
  FcgKLADR = plat::Construct<qrv::TColumnWrapper>(this);
  FcgKLADR->SetName("cgKLADR");
  // The order of these entries is the order of the grid's columns.
  const std::tuple<const char*, const char*, Integer> columns[] = {
      {"Socr", "Сокращение", 80}, {"NAME", "Название", 174}, {"Code", "Код", 136}, {"PostIndex", "Индекс", 60}};
  for (const auto& [field, caption, width] : columns) {
    qrv::TTableColumn* column = FcgKLADR->Columns()->AddColumn();
    column->SetFieldName(field);
    column->SetCaption(caption);
    column->SetWidth(width);
    column->SetEditStyle({qrv::TParamEditStyle::pesReadOnly});
    column->SetOptions({qrv::TTableColumnOption::tcoSortable, qrv::TTableColumnOption::tcoFilterable,
                        qrv::TTableColumnOption::tcoNotEditable});
  }
  // The connection is attached on this action and not in the constructor, so qmMain must not be
  // used for lookups before it arrives.
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) Attach();
  };
  AssignCommandEvents();
}

TpmKLADR::~TpmKLADR() = default;

qrv::TClientContextClass TpmKLADR::GetContextClass() { return qrv::ClientContextClassOf<TKladrContext>(); }

// The result is null when the session's context is missing or of another type, and callers have to
// test it.
TKladrContext* TpmKLADR::GetKladrContext(qrv::IClientSession* session) {
  return dynamic_cast<TKladrContext*>(GetContext(session));
}

// The result -1 means either no data server or no connection of that name. The caller tells them
// apart by whether server was filled.
Integer TpmKLADR::KladrServerIndex(TComPtr<qrv::IDataServer>& server) {
  return CheckInterface(server) && server ? server->IndexOfServer(KladrServerName) : -1;
}

void TpmKLADR::Attach() {
  TComPtr<qrv::IDataServer> server;
  const Integer index = KladrServerIndex(server);
  // Without a connection of its own name, qmMain keeps the settings it has, and the structure
  // check below still runs on it.
  if (index != -1) {
    TComPtr<qrv::IQueryManager> connection;
    server->GetQueryManager(connection, index);
    FqmMain->SetServerID(index);
    FqmMain->SetQueryManager(connection.Get());
    if (connection) FqmMain->SetConntected(true);
  }
  plat::TMemoryStream info;
  WriteKladrStructure(&info);
  // Writing leaves the position at the end of the stream, so it must go back to the start before
  // the check reads it.
  info.SetPosition(0);
  FqmMain->CheckStructure(&info);
  // The result is dropped on purpose of the call's side effect: it stores the flag that
  // KladrBaseKnown returns. It follows the structure check so that it sees the tables as the check
  // leaves them.
  KladrBaseExists();
}

void TpmKLADR::WriteKladrStructure(plat::TStream* stream) {
  qrv::WriteStringToStream(stream, "COMPOUND");
  qrv::WriteIntegerToStream(stream, 6);
  const std::pair<const char*, size_t> tables[] = {
      {KladrObjectsTable, ObjectCodeLength}, {KladrStreetsTable, StreetCodeLength}, {KladrHousesTable, HouseCodeLength}};
  // Each table gives a table record followed by its index record, in the order objects, streets,
  // houses.
  for (const auto& [table, codeLength] : tables) {
    std::vector<qrv::TStructureField> fields;
    if (codeLength == ObjectCodeLength)
      for (const TKladrColumn& column : ObjectColumns) fields.push_back({column.Name, column.Type, column.Size});
    else
      for (const TKladrColumn& column : StreetColumns) fields.push_back({column.Name, column.Type, column.Size});
    // Index 2 is CODE in both column lists. This is what gives the house table its longer code
    // while it shares the street columns.
    fields[2].Size = static_cast<Integer>(codeLength);
    qrv::WriteTableRecord(stream, table, fields);
    qrv::TIndices indices(nullptr);
    // The names are built from the table, so kldStreets gets idx_kldStreetsCode and
    // idx_kldStreetsID.
    indices.Add(AnsiString("idx_") + table + "Code", "Code");
    indices.Add(AnsiString("idx_") + table + "ID", "ID");
    qrv::WriteIndexRecord(stream, table, &indices);
  }
}

qrv::TPrjQueryManager* TpmKLADR::CreateKladrQueryManager() {
  TComPtr<qrv::IDataServer> server;
  const Integer index = KladrServerIndex(server);
  // The server is tested and not the index, because a server without the named connection is still
  // usable.
  if (!server) return nullptr;
  auto* query = plat::Construct<qrv::TPrjQueryManager>(nullptr);
  // With no connection of that name the manager falls back to server 0.
  query->SetServerID(index == -1 ? 0 : index);
  query->SetClientID(KladrModuleID);
  TComPtr<qrv::IQueryManager> connection;
  server->GetQueryManager(connection, query->ServerID());
  query->SetQueryManager(connection.Get());
  return query;
}

// ---- lookups

WordBool TpmKLADR::KladrBaseExists() {
  // The table's existence is tested first, so the count never runs against a missing table. An
  // existing but empty table counts as no classifier.
  bool exists = FqmMain->ObjectExists(KladrObjectsTable, 0);
  if (exists) {
    qrv::TDataSetPtr rows(qrv::TQueryObject(FqmMain).OpenQuery(AnsiString("select count(*) from ") + KladrObjectsTable, true));
    exists = rows && !rows->IsEmpty() && rows->Fields()->Fields(0)->AsInteger() > 0;
  }
  // The flag is atomic because sessions may read it through KladrBaseKnown while another call
  // refreshes it.
  FKladrBaseExists.store(exists);
  return plat::ToWordBool(exists);
}

AnsiString TpmKLADR::GetKladrField(const AnsiString& code, const char* column) {
  // An empty code or one with other characters ends here without a statement. Only the code is
  // bound, while column becomes part of the text and must be a fixed column name.
  if (code.empty() || !IsKladrDigits(code)) return AnsiString();
  return TKladrQuery(FqmMain)
      .Text(AnsiString("select ") + column + " from " + TableOfCode(code) + " where Code = ")
      .Value("Code", code)
      .First(column);
}

AnsiString TpmKLADR::GetKladrName(const AnsiString& code, WordBool isShort) {
  return GetKladrField(code, isShort ? "Socr" : "Name");
}

AnsiString TpmKLADR::GetKladrPostIndex(const AnsiString& code) { return GetKladrField(code, "PostIndex"); }

AnsiString TpmKLADR::GetKladrTaxOffice(const AnsiString& code) { return GetKladrField(code, "GNINMB"); }

// The parts a code is cut to below are looked up only when the whole code
// is digits: text around a code is no part of it.
AnsiString TpmKLADR::GetKladrOKATO(const AnsiString& code) {
  if (!IsKladrDigits(code)) return AnsiString();
  // The first 11 digits plus 00 turn a street or house code into the code of its object. For
  // example, 77000000000123400 becomes 7700000000000, whose 13 digits lead to kldObjects, the only
  // one of the tables with OCATD.
  return GetKladrField(code.substr(0, std::min<size_t>(code.size(), 11)) + "00", "OCATD");
}

AnsiString TpmKLADR::GetKladrStreetName(const AnsiString& code, WordBool isShort) {
  // A code no longer than an object's names no street, so the answer is empty rather than the
  // object's name.
  if (code.size() <= ObjectCodeLength || !IsKladrDigits(code)) return AnsiString();
  // A house code is cut to its street: 7700000000012340001 is looked up as 77000000000123400.
  return GetKladrName(code.substr(0, std::min(code.size(), StreetCodeLength)), isShort);
}

// True means that name and socr agree with the classifier. When a row is found but differs, the
// result is false and both arguments receive the classifier's values, so they work as input and
// output.
WordBool TpmKLADR::CheckKladrObject(Integer level, const AnsiString& code, AnsiString& name, AnsiString& socr) {
  // The country is accepted without a lookup, whatever the code and name are.
  if (level == lvCountry) return plat::WordTrue;
  if (!IsKladrDigits(code)) return plat::WordFalse;
  // A street code is used whole, while for other levels KladrLevelCode derives the code of the
  // level asked for. An empty key means there is nothing to look up.
  const AnsiString key = level == lvStreet ? code : KladrLevelCode(code, level);
  if (key.empty()) return plat::WordFalse;
  // A level below what the code names has no element to compare.
  if (level != lvStreet && level > LevelOfKladrCode(key)) {
    name.clear();
    return plat::WordFalse;
  }
  qrv::TDataSetPtr rows = TKladrQuery(FqmMain)
                              .Text(AnsiString("select Name, Socr from ") + TableOfCode(key) + " where Code = ")
                              .Value("Code", key)
                              .Open();
  // When the code has no row, name and socr stay as the caller passed them.
  if (!rows || rows->IsEmpty()) return plat::WordFalse;
  rows->First();
  const AnsiString foundName = rows->Fields()->Fields(0)->AsString();
  // An empty socr is not compared: the found one is taken as empty too, so the name alone decides
  // and socr stays empty.
  const AnsiString foundSocr = socr.empty() ? AnsiString() : rows->Fields()->Fields(1)->AsString();
  if (foundName == name && foundSocr == socr) return plat::WordTrue;
  name = foundName;
  socr = foundSocr;
  return plat::WordFalse;
}

// The first code in code order: which row a database answers first
// depends on its plan, and the answer must not.
AnsiString TpmKLADR::FindKladrCode(Integer level, const AnsiString& parentCode, const AnsiString& name,
                                   const AnsiString& socr) {
  // An empty parentCode passes this test when the level needs none. The level and parent are then
  // judged by the mask, and an empty mask ends the search.
  if (name.empty() || level == lvCountry || !IsKladrDigits(parentCode)) return AnsiString();
  const AnsiString mask = KladrChildMask(parentCode, level);
  if (mask.empty()) return AnsiString();
  const bool houses = level == lvHouse && socr.empty();
  const char* table = level == lvStreet ? KladrStreetsTable : houses ? KladrHousesTable : KladrObjectsTable;
  TKladrQuery query(FqmMain);
  // Matching always ends in a condition, so the parts added below can start with "and".
  query.Text(AnsiString("select Code from ") + table + " where ").Matching(mask);
  // A house group is the first under its street, whatever the name.
  if (!houses) query.Text(" and Name = ").Value("Name", name);
  // Without socr, elements of different types but equal names all match, and the lowest code among
  // them is returned.
  if (!socr.empty()) query.Text(" and Socr = ").Value("Socr", socr);
  return query.Text(" order by Code").First("Code");
}

// ---- the selection

AnsiString TpmKLADR::SelectKladrObject(Integer level, const AnsiString& parentCode, const AnsiString& clsCode,
                                       qrv::IClientSession* session) {
  qrv::TAnsiStrings values;
  values.SetValue(ClsCodeName, clsCode);
  // The list carries the current code in and the chosen code out. A cancelled selection returns
  // the empty string and not clsCode, so the caller must not take it as the new value.
  return ShowKladrDialog(level, parentCode, session, &values) ? values.Values(ClsCodeName) : AnsiString();
}

AnsiString TpmKLADR::SelectKladrStreet(const AnsiString& parentCode, const AnsiString& clsCode,
                                       qrv::IClientSession* session) {
  return SelectKladrObject(lvStreet, parentCode, clsCode, session);
}

bool TpmKLADR::ShowKladrDialog(Integer level, const AnsiString& parentCode, qrv::IClientSession* session,
                               qrv::TAnsiStrings* values) {
  // Only the regions can be listed without a parent. This is tested before the session, so the
  // exception is raised even when there is no session to ask.
  if (parentCode.empty() && level != lvRegion) throw qrv::EWorkFlowError("Не выбран регион!");
  // A missing session, a missing list or a parent code that is not digits returns false without
  // asking the client.
  TKladrContext* context = session && values && IsKladrDigits(parentCode) ? GetKladrContext(session) : nullptr;
  if (!context) return false;
  // The filter lives on in the session's context, so it is cleared here. Otherwise the text typed
  // in the previous selection would hide rows of this one.
  context->SetFilter(AnsiString());
  qrv::TImageStaticSet* image = context->GetImage(level);
  if (image->Active()) image->SetFiltered(false);
  // The rows are loaded before the request is built, because RecordIndex below is found among
  // them.
  context->LoadImage(level, parentCode);

  const AnsiString current = values->Values(ClsCodeName);
  plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams("address", "AddressEditKladrObj", ""));
  request->Set_Param("Level", qrv::IntToAnsiStr(level));
  request->Set_Param("Code", current);
  if (const char* title = TitleOf(level)) request->Set_Param("Title", title);
  const Integer position = RowOfCode(image, current);
  // The list position is converted to the image's own index. The client gets -1 when the current
  // code is empty or not among the rows.
  request->Set_Param("RecordIndex", qrv::IntToAnsiStr(position < 0 ? -1 : image->ImageIndexFromRecord(position)));
  qrv::TXMLNodes* answer = request->HandleClientRequest(session);
  // No answer or a refused one leaves values and the address context unchanged.
  if (!answer || !answer->GetBoolVal("Result")) return false;

  const AnsiString chosen = answer->GetValue("Code");
  values->SetValue(ClsCodeName, chosen);
  // The search runs again because the chosen code may differ from the current one. The row's
  // values are copied only when the code is found.
  if (const Integer row = RowOfCode(image, chosen); row >= 0) CopyRow(image, row, values);
  // The address module's editor reads the answer from its own context.
  if (auto* address = dynamic_cast<TAddrContext*>(static_cast<qrv::TClientContext*>(session->GetContext(AddressModuleID)))) {
    qrv::TXMLNodes* target = address->Values();
    // The former answer is reset first, so its values do not mix with those of this selection.
    target->Reset();
    for (Integer i = 0; i < answer->GetNodeCount(); ++i) {
      qrv::TXMLNodes* node = answer->GetNode(i);
      // A node that already exists under this name is reused, which keeps one node for each name
      // even when the answer repeats it.
      const Integer known = target->IndexOfNodeName(node->Name());
      qrv::TXMLNodes* copy = known >= 0 ? target->GetNode(known) : target->CreateNode(node->Name());
      for (Integer j = 0; j < node->Count(); ++j) copy->SetValue(node->Names(j), node->GetValueFromIndex(j));
    }
    session->SetContext(AddressModuleID, address, static_cast<qrv::IProjectModule*>(this));
  }
  return true;
}

}  // namespace address
