// The catalogue of person members and built-in objects, built at binding
// from the configuration's tree of built-in objects: each leaf names a
// parameter set (its own or, failing that, the nearest ancestor's) whose
// parameters become members of the person (index 0) or of a built-in
// object type the leaf refers to (any other index, the group key of its
// values). Also the IDs handed out per built-in object of a person.
#include "mPersons.h"

#include "CfgRegistry.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "IdentNames.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "RegistryX.h"
#include "ValueTexts.h"

namespace persons {

namespace {

// Leaves for another section class than the parameters' are not ours.
inline constexpr const char* ParamsSectionCLSID = "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}";
// Attribute bit of a parameter kept with history.
constexpr Integer paPeriodic = 0x4000;

// A parameter of a set, with the columns the catalogue takes.
struct TParamRow {
  Integer ID = 0;
  AnsiString Name;
  AnsiString ShortName;
  Integer DataType = 0;
  AnsiString CLSID;
  bool History = false;
  Integer Flags = 0;

  // The value flags the catalogue keeps for the parameter.
  Integer ValueFlags() const { return History ? Flags | PeriodicFlag : Flags; }
  // The reference book of an entry parameter: the class text unless it is
  // empty or a GUID, else the parameter's name.
  AnsiString BookName() const { return !CLSID.empty() && CLSID[0] != '{' ? CLSID : Name; }
};

std::vector<TParamRow> ReadParamRows(qrv::IParamSettings* settings, Integer setID) {
  std::vector<TParamRow> rows;
  TComPtr<qrv::IRelation> relation;
  if (!settings->GetParamList(nullptr, setID, relation, 0, 0) || !relation ||
      relation->Get_SectorCount() <= qrv::pscFlags)
    return rows;
  auto sector = [&](Integer column) { return relation->Get_Sector(column); };
  const TComPtr<qrv::ISector> id = sector(qrv::pscID), name = sector(qrv::pscName),
                              shortName = sector(qrv::pscShortName), dataType = sector(qrv::pscDataType),
                              clsid = sector(qrv::pscCLSID), options = sector(qrv::pscOptions),
                              flags = sector(qrv::pscFlags);
  for (Integer i = 0; i < relation->Get_RecordCount(); ++i) {
    plat::Pointer rec = relation->Get_Record(i);
    if (dataType->Get_BufInteger(rec) == -1) continue;
    rows.push_back({id->Get_BufInteger(rec), name->Get_BufString(rec), shortName->Get_BufString(rec),
                    dataType->Get_BufInteger(rec), clsid->Get_BufString(rec),
                    (options->Get_BufInteger(rec) & paPeriodic) != 0, flags->Get_BufInteger(rec)});
  }
  return rows;
}

AnsiString JoinLevels(const std::vector<AnsiString>& levels, size_t count) {
  AnsiString path;
  for (size_t i = 0; i < count; ++i) path += "\\" + levels[i];
  return path;
}

// The identifier a node gives: its own, or its name made one.
AnsiString NodeIdent(qrv::TRegistryHelper& helper, const AnsiString& name) {
  const AnsiString ident = helper.ReadString("Идентификатор");
  return ident.empty() ? qrv::CheckABLNameEx(name) : ident;
}

}  // namespace

// Counters and state of one walk of the tree.
struct TCatalogueWalk {
  qrv::IParamSettings* Settings = nullptr;
  Integer Members = MemberIndexBase;
  Integer Types = TypeIndexBase;
  bool DepthLogged = false;
  bool TypesLogged = false;
};

void TpmPersons::BuildCatalogue() {
  FCatalogue.Clear();
  TComPtr<qrv::IParamSettings> settings;
  if (CheckInterface(settings) && settings) {
    TCatalogueWalk walk;
    walk.Settings = settings.Get();
    std::vector<AnsiString> levels;
    WalkObjects(walk, levels);
  }
  if (TPersonMember* number = FCatalogue.FindMember(FDocNumberNameID, 0); number && number->DataType == 5)
    number->ABLType = 3;
  for (const auto& [name, nameID, index] : {std::tuple{"ДатаПриема", FAccessionNameID, AccessionMemberIndex},
                                            std::tuple{"ДатаУвольнения", FFireDateNameID, FireDateMemberIndex}}) {
    if (FCatalogue.FindMember(nameID, 0)) continue;
    TPersonMember member;
    member.Index = index;
    member.ShortName = name;
    member.NameID = nameID;
    member.DataType = otDate;
    member.ABLType = otDate;
    member.History = true;
    FCatalogue.AddMember(member);
  }
}

// Sub-nodes in their order, then the node itself when it is a leaf. The
// tree is configuration data, so its depth is bounded.
void TpmPersons::WalkObjects(TCatalogueWalk& walk, std::vector<AnsiString>& levels) {
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(BuiltInObjectsNode + JoinLevels(levels, levels.size()), qrv::IConfigRegistry::IID)) return;
  qrv::TAnsiStrings names;
  names.SetText(helper.NodeNames());
  if (names.Count() == 0) {
    if (!levels.empty()) AddLeaf(walk, helper, levels);
    return;
  }
  if (levels.size() >= MaxObjectsDepth) {
    if (!walk.DepthLogged)
      LogPersons("Built-in objects below " + std::to_string(MaxObjectsDepth) + " levels are left out");
    walk.DepthLogged = true;
    return;
  }
  for (Integer i = 0; i < names.Count(); ++i) {
    levels.push_back(names.Strings(i));
    WalkObjects(walk, levels);
    levels.pop_back();
  }
}

void TpmPersons::AddLeaf(TCatalogueWalk& walk, qrv::TRegistryHelper& leaf, const std::vector<AnsiString>& levels) {
  const AnsiString clsid = leaf.ReadString("CLSID");
  if (!clsid.empty() && !plat::AnsiSameText(clsid, ParamsSectionCLSID)) return;
  const Integer groupKey = leaf.ReadInteger("Индекс");
  const AnsiString ident = NodeIdent(leaf, levels.back());
  Integer setID = 0;
  for (size_t k = levels.size(); k > 0 && setID == 0; --k)
    setID = walk.Settings->FindParamSet(BuiltInObjectsSets + JoinLevels(levels, k), plat::WordFalse);
  if (setID == 0) return;
  if (groupKey == 0) return AddPersonParams(walk, setID);
  const TObjectType* type = FCatalogue.TypeOfSet(setID);
  if (!type) {
    if (walk.Types >= MaxTypeIndex) {
      if (!walk.TypesLogged) LogPersons("Built-in object types beyond " + std::to_string(MaxTypeIndex) + " are left out");
      walk.TypesLogged = true;
      return;
    }
    qrv::TRegistryHelper top(Project());
    top.OpenPath(BuiltInObjectsNode + JoinLevels(levels, 1), qrv::IConfigRegistry::IID);
    FCatalogue.AddType({++walk.Types, NodeIdent(top, levels.front()), setID});
    AddObjectProps(walk, FCatalogue.Types().back());
    type = &FCatalogue.Types().back();
  }
  TPersonMember member;
  member.Index = ++walk.Members;
  member.ShortName = ident;
  member.ABLType = type->Index;
  member.NameID = ParamNameID(ident);
  member.GroupKey = groupKey;
  FCatalogue.AddMember(member);
}

void TpmPersons::AddObjectProps(TCatalogueWalk& walk, const TObjectType& type) {
  Integer index = type.Index;
  for (const TParamRow& row : ReadParamRows(walk.Settings, type.ParamSetID)) {
    TObjectProp prop;
    prop.ObjType = type.Index;
    prop.Index = ++index;
    prop.ShortName = row.ShortName;
    prop.NameID = ParamNameID(row.ShortName);
    prop.DataType = row.DataType;
    prop.ABLType = qrv::ABLTypeFromParamType(row.DataType, nullptr);
    prop.StrGUID = row.CLSID;
    prop.History = row.History;
    if (row.DataType == pdtBookEntry) FCatalogue.AddBook(prop.ObjType, prop.Index, row.BookName());
    FCatalogue.AddFlags(prop.ObjType, prop.NameID, row.ValueFlags());
    FCatalogue.AddProp(prop);
  }
}

// A parameter named like a stored column of the table is that column;
// its value flags are kept for parameters only (a column's number is no
// name ID).
void TpmPersons::AddPersonParams(TCatalogueWalk& walk, Integer setID) {
  for (const TParamRow& row : ReadParamRows(walk.Settings, setID)) {
    TPersonMember member;
    member.Index = ++walk.Members;
    member.ShortName = row.ShortName;
    member.DataType = row.DataType;
    member.ParamSetID = row.ID;
    member.StrGUID = row.CLSID;
    member.History = row.History;
    Integer column = -1;
    for (Integer i = 0; i < FssPersons->FieldCount() && column < 0; ++i)
      if (FssPersons->GetField(i)->DisplayLabel() == row.ShortName && !FssPersons->GetField(i)->Calculated()) column = i;
    if (column >= 0) {
      qrv::TDataField* field = FssPersons->GetField(column);
      if (dynamic_cast<qrv::THandBookField*>(field) || dynamic_cast<qrv::TParamObjectField*>(field))
        field->SetTag(qrv::ABLTypeFromParamType(row.DataType, nullptr));
      member.IsField = true;
      member.NameID = column;
      member.ABLType = field->Tag();
    } else {
      member.ABLType = qrv::ABLTypeFromParamType(row.DataType, nullptr);
      member.NameID = ParamNameID(row.ShortName);
      FCatalogue.AddFlags(0, member.NameID, row.ValueFlags());
    }
    if (row.DataType == pdtBookEntry) FCatalogue.AddBook(otPerson, member.Index, row.BookName());
    FCatalogue.AddMember(member);
  }
}

Integer TpmPersons::ObjInfoID(Integer personID, Integer groupKey) {
  std::lock_guard<std::mutex> guard(FObjInfoLock);
  auto [it, added] = FObjInfo.try_emplace({personID, groupKey}, 0);
  if (added) it->second = static_cast<Integer>(FObjInfo.size());
  return it->second;
}

}  // namespace persons
