// The address module's web commands: the client's address editor writes
// one value at a time, asks for the choices of a field, the dialog's class,
// the whole address, and the classifier's selection of one place.
//
// A write is checked before anything is asked of another module: the
// session needs the administrator's or the configuration right, or the
// rights on addresses (adding for a new one, changing otherwise). An
// abbreviation or a code belongs to a book entry every address shares, so
// it also needs the change right on that book.
#include "mAddress.h"

#include "DateUtils.h"
#include "FieldKinds.h"
#include "PrjUtils.h"
#include "ScriptArgs.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "uKladr.h"

namespace address {

namespace {

constexpr const char* NoRightsMessage = "Недостаточно прав для выполнения операции!";
constexpr const char* DialogCLSID = "{AE5A67E0-EBEB-11D5-900D-000021E6A31F}";
constexpr const char* DialogTitle = "Адрес";
// Rights bits of addresses and of books.
constexpr Integer RightAdd = 1;
constexpr Integer RightChange = 2;

enum TAddressCommand { acSetParam, acParamValues, acDialog, acInfo, acUseKladr, acKladrObject };
struct TAddressCommandName {
  const char* Token;
  TAddressCommand Command;
};
// Tokens are matched by exact text from top to bottom. A new command needs a row here, a value in
// the enum and a case in HandleCommand, because a token without a row is reported as not handled.
constexpr TAddressCommandName AddressCommands[] = {{"SetParamProperty", acSetParam},     {"GetParamValues", acParamValues},
                                     {"GetDialogParams", acDialog},        {"GetAddressInfo", acInfo},
                                     {"GetAddressUseKladr", acUseKladr},   {"AddressEditKladrObj", acKladrObject}};

qrv::TXMLNodes* ResultOf(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

// Reads text[from] up to text[from + count - 1] without looking at the length, so the caller must
// have checked the size first.
bool Digits(const AnsiString& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The date of a strict "yyyy-mm-dd" (a time may follow after "T" or a
// space); 0 for anything else, where the lenient reader would clamp the
// parts into some other date.
Integer StrictISODate(const AnsiString& text) {
  // The length test comes first because the tests after it index up to position 9. "24-03-05"
  // fails on its 8 characters, "2024/03/05" on the sign at position 4.
  if (text.size() < 10 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2))
    return 0;
  // Only the character right after the day is looked at: "2024-03-05x" is refused, while whatever
  // follows a "T" or a space is ignored, since just the first ten characters are converted below.
  if (text.size() > 10 && text[10] != 'T' && text[10] != ' ') return 0;
  // The digit checks above mean std::stoi cannot throw here, and four digits give at most 9999,
  // which fits a Word.
  const auto year = static_cast<plat::Word>(std::stoi(text.substr(0, 4)));
  const auto month = static_cast<plat::Word>(std::stoi(text.substr(5, 2)));
  const auto day = static_cast<plat::Word>(std::stoi(text.substr(8, 2)));
  plat::TDateTime date = 0;
  // The encoded date is thrown away; the call only tells whether the day exists. 2024-02-30 and
  // 2024-13-01 fail here although their form is right, and year 0 is refused before the call.
  if (year < 1 || !plat::TryEncodeDate(year, month, day, date)) return 0;
  return qrv::ISO8601ToDate(text.substr(0, 10));
}

}  // namespace

void TpmAddress::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  // Each value is passed as text together with its integer type. They are the same level numbers
  // that the editor sends as Level and that the address values carry as DataType, for example 5000
  // for a street.
  OnMapConstant = [](plat::TObject*, const qrv::TAddConstProc& addConst) {
    const std::pair<const char*, const char*> levels[] = {
        {"Уровень_Страна", "5005"}, {"Уровень_Регион", "5006"},          {"Уровень_Район", "5007"},
        {"Уровень_Город", "5001"},  {"Уровень_НаселенныйПункт", "5010"}, {"Уровень_Улица", "5000"}};
    for (const auto& [name, value] : levels) addConst(name, value, qrv::stInteger);
  };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  // The low 16 bits of the index are the member's number: 0x1000A & 0xFFFF gives 10. The methods
  // called below compare against these small numbers, so the mask must be applied first.
  constexpr Integer MemberNumberMask = 0xFFFF;
  // Type 0 stands for the global functions, which have no object. For a member, the processor's
  // current object is itself the address key, turned back into a number by AsKey.
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word count) {
    if (!p) return;
    if (objType == 0) FunctionResult(p, index & MemberNumberMask, count);
    if (objType == otAddress) MemberResult(p, index & MemberNumberMask, qrv::AsKey(p->GetObj()));
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p && objType == otAddress) MemberAssignment(p, index & MemberNumberMask, qrv::AsKey(p->GetObj()));
  };
}

// The result tells the caller whether the request was handled. A null request and an unknown token
// give false; a known command gives true even when it wrote nothing, apart from the classifier's
// selection, which decides for itself.
bool TpmAddress::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!request) return false;
  const AnsiString token = request->Get_Token();
  for (const TAddressCommandName& command : AddressCommands) {
    if (token != command.Token) continue;
    switch (command.Command) {
      case acSetParam: SetParamProperty(session, request); break;
      case acParamValues: GetParamValues(request); break;
      case acDialog: {
        qrv::TXMLNodes* result = ResultOf(request);
        result->SetValue("CLSID", DialogCLSID);
        result->SetValue("Title", DialogTitle);
        break;
      }
      case acInfo: GetAddressInfo(request); break;
      case acUseKladr: ResultOf(request)->SetBoolVal("Result", UsingKladrSystem()); break;
      // Returns directly instead of reaching the common "true", because a selection the client
      // cancels has to be reported as not handled.
      case acKladrObject: return EditKladrObject(session, request);
    }
    return true;
  }
  return false;
}

// ---- writing one value

void TpmAddress::CheckWriteRights(qrv::IClientSession* session, Integer addrID, qrv::TDataField* field,
                                  bool bookEntry) {
  // The order matters: a missing session is refused before it is used, and an administrator or a
  // session with the configuration right leaves before any rights are looked up.
  if (!session) throw qrv::EWorkFlowError(NoRightsMessage);
  if (session->IsAdmin() || session->GetConfigEnabled()) return;
  TComPtr<qrv::IUserConfig> rights;
  // A configuration that keeps no rights lets every session write.
  if (!CheckInterface(rights) || !rights) return;
  qrv::TClientContext* context = GetContext(session);
  // Key 0 means the address is still to be made, so bit 1 is tested; any other key tests bit 2. A
  // session with rights 1 may add, but 1 & 2 is 0, so its change of an existing address is
  // refused.
  if ((context->GetObjectRights(otAddress) & (addrID == 0 ? RightAdd : RightChange)) == 0)
    throw qrv::EWorkFlowError(NoRightsMessage);
  // The cast gives null for a field without a book, such as a house number, and then the rights on
  // addresses alone decide.
  auto* book = dynamic_cast<qrv::THandBookField*>(field);
  if (bookEntry && book && (context->GetObjectRights(book->HandBookID()) & RightChange) == 0)
    throw qrv::EWorkFlowError(NoRightsMessage);
}

// Turns the request into one of four writes, then answers from what is stored afterwards.
// CheckValue may make the address, so the key it returns replaces the one the client sent and must
// be used for everything that follows.
void TpmAddress::SetParamProperty(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  Integer current = request->Get_IntPrm("Current");
  const AnsiString name = request->Get_Param("Name");
  AnsiString value = request->Get_Param("Value");
  const bool isShort = request->Get_BoolPrm("IsShort") != 0;
  const bool isCode = request->Get_BoolPrm("IsCode") != 0;
  qrv::TDataField* field = FieldOf(name, true);
  // Only a JSON request sends the date in ISO form. Other requests already use the server's form
  // and go on unchanged.
  if (field == Field(afRegDate) && !value.empty() && request->Get_IsJSON()) {
    const Integer date = StrictISODate(value);
    // A date that is no date writes nothing.
    if (date == 0) field = nullptr;
    // Brings the date to the form CheckValue is given elsewhere: "2024-03-05" becomes
    // "05.03.2024". After a refused date this text is not used, as the null field ends the method
    // below.
    value = qrv::IntDateToText(date);
  }
  qrv::TXMLNodes* result = ResultOf(request);
  // Answered before the rights are checked, since nothing will be written: an unknown name gives
  // even a session without rights the key and the caption back.
  if (!field) {
    result->SetIntVal("Current", current);
    result->SetValue("Caption", AddressText(current));
    return;
  }
  auto* book = dynamic_cast<qrv::THandBookField*>(field);
  // With an empty value the abbreviation and code flags have no effect, because the first branch
  // below takes the request. The book's right is therefore asked for only when its entry will
  // really change.
  const bool entryChange = !value.empty() && (isShort || isCode);
  CheckWriteRights(session, current, field, entryChange);
  // An empty text means the client chose by key: ID carries the book entry, or -1 to clear the
  // field. This test must stay first, or an empty abbreviation or code would be written to the
  // book.
  if (value.empty()) {
    current = CheckValue(current, name, request->Get_IntPrm("ID"));
  } else if (isShort) {
    SetShortName(current, name, value);
  } else if (isCode) {
    SetCode(current, name, value);
  } else if (book) {
    // Text typed into a place field is first turned into the key of its book entry, which
    // SetCodeName adds if the name is new. The address then stores the key, not the text.
    TComPtr<qrv::IHandBook> places = book->HandBook();
    current = CheckValue(current, name, places ? places->SetCodeName(value, nullptr) : 0);
  } else {
    current = CheckValue(current, name, value);
  }
  // Without an address there is nothing to describe, so the result stays empty.
  if (current <= 0) return;
  result->SetIntVal("Current", current);
  result->SetValue("Caption", AddressText(current));
  // An abbreviation or a code is not the field's own value, so it is echoed. Anything else is read
  // back, which shows the client the text as stored, for example after it was cut to the column's
  // length.
  result->SetValue("Value", isShort || isCode ? value : GetAddressValue(current, name));
  TValue stored;
  if (book && ReadValue(current, book, stored)) result->SetIntVal("ID", stored.Int);
}

// ---- reading

void TpmAddress::GetParamValues(qrv::IXMLRequest* request) {
  const AnsiString name = request->Get_Param("Name");
  qrv::TAnsiStrings list;
  // Abbreviations and values come from different lists, but both fill the same list of texts with
  // keys, so one loop can pack either.
  if (request->Get_BoolPrm("IsShort"))
    ListOfShortNames(name, &list);
  else
    ListOfValues(name, &list);
  qrv::TXMLNodes* items = ResultOf(request)->NodeByName("Items", true);
  for (Integer i = 0; i < list.Count(); ++i) items->AddObjectValue(list.Strings(i), list.GetObjectValue(i));
  items->SetIsGroup(true);
}

void TpmAddress::GetAddressInfo(qrv::IXMLRequest* request) {
  // Text that is no number becomes 0, and a negative number is raised to 0, so "текст" and "-7"
  // both get the reply for no address.
  const Integer id = std::max<Integer>(qrv::AnsiStrToIntDef(request->Get_Param("ObjRef"), 0), 0);
  qrv::TXMLNodes* result = ResultOf(request);
  result->SetIntVal("ID", id);
  result->SetValue("Caption", AddressText(id));
  GetAddressValues(id, qrv::NodeInterface(result->CreateNode("Values")).Get(), request->Get_IsJSON());
}

// ---- the classifier's selection of one place

bool TpmAddress::EditKladrObject(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<IKladr> kladr;
  // Without the classifier, or without a session context of this module, the command still counts
  // as handled but creates no result.
  if (!CheckInterface(kladr) || !kladr) return true;
  auto* context = dynamic_cast<TAddrContext*>(GetContext(session));
  if (!context) return true;
  const Integer id = request->Get_IntPrm("ID");
  const Integer level = request->Get_IntPrm("Level");
  const AnsiString name = request->Get_Param("Name");
  const AnsiString classifier = PropValue(id, Field(afClassificator)->FieldName(), false);
  // A new address has no record to hold a code, so the session's context supplies the one chosen
  // last: after a region is picked, the city is searched under it. An existing address uses its
  // own classifier code.
  const AnsiString parent = id < 1 ? context->KLADRCode() : classifier;
  // Finds the code of the place now in the field by its name and abbreviation, so that the
  // selection can start from it. The code is empty if nothing is found.
  const AnsiString current = kladr->FindKladrCode(level, classifier, PropValue(id, name, false), GetShortName(id, name));
  // The client's answer is waited for here, with no lock of this module held.
  AnsiString chosen;
  // Streets have a selection of their own. Regions are the top of the tree, so they are listed
  // under "0" whatever code the address or the session holds.
  if (level == lvStreet)
    chosen = kladr->SelectKladrStreet(parent, current, session);
  else if (level == lvRegion)
    chosen = kladr->SelectKladrObject(lvRegion, "0", current, session);
  else
    chosen = kladr->SelectKladrObject(level, parent, current, session);
  // Leaves before a result is created, so a cancelled selection gives no reply and does not
  // replace the session's code.
  if (chosen.empty()) return false;
  if (id < 1) context->SetKLADRCode(chosen);
  qrv::TXMLNodes* result = ResultOf(request);
  result->SetBoolVal("Result", true);
  // Read only after the selection, which leaves the names it found in the session's context. They
  // are copied one level deep, each node with its name and value pairs; the address itself is not
  // written here.
  qrv::TXMLNodes* values = context->Values();
  for (Integer i = 0; i < values->GetNodeCount(); ++i) {
    qrv::TXMLNodes* node = values->GetNode(i);
    qrv::TXMLNodes* copy = result->CreateNode(node->Name());
    for (Integer j = 0; j < node->Count(); ++j) copy->SetValue(node->Names(j), node->GetValueFromIndex(j));
  }
  result->CreateNode("OKTD")->SetValue("ОКАТО", kladr->GetKladrOKATO(chosen));
  return true;
}

}  // namespace address
