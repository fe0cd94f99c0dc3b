// The script editor's own requests of "programs": open a program in the
// session's editor, load and store texts, compile, reserve a key, and the
// completion list and parameter hint. Thin handlers over the context and
// the program storage; the configuration right is checked by the caller.
#include "mABLRunner.h"

#include "PrjStreams.h"
#include "ProgramTokens.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mPrograms.h"
#include "uProcessors.h"
#include "uProgramArchives.h"
#include "uScript.h"

namespace ablrunner {

namespace {

// The answer to a compile that a change of the program overtook: what the
// compiler said was about a text that is gone, and nothing was kept.
constexpr const char* TextChangedWhileCompilingText =
    "Текст программы изменился во время компиляции, откомпилируйте её ещё раз";

// Raw node trees carried in a stream; nil for none or an empty one.
plat::TOwned<qrv::TXMLNodes> TreeOf(plat::TMemoryStream* data) {
  if (!data || data->Size() == 0) return nullptr;
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>());
  // The stream may have been read or written before, so its position is not relied on.
  data->Seek(0, plat::soFromBeginning);
  tree->LoadRawStream(data);
  return tree;
}

// A missing child and an empty one both read as empty text.
AnsiString ChildText(qrv::TXMLNodes* tree, const char* name) {
  qrv::TXMLNodes* child = tree->NodeByName(name, false);
  return child ? child->Content() : AnsiString();
}

}  // namespace

// Handlers that find nothing to work on return without creating a result, so the client may get a
// handled request with no answer in it.
void TpmABLRunner::RunEditorCommand(Integer command, TABLRunnerContext& context, qrv::IXMLRequest* request) {
  switch (command) {
    case qrv::pcOpenDebugProgram: return OpenDebugProgramCommand(context, request);
    case qrv::pcLoadABLScript: return LoadABLScriptCommand(context, request);
    case qrv::pcSaveABLScript: return SaveABLScriptCommand(context, request);
    case qrv::pcCompileABLScript: return CompileABLScriptCommand(context, request);
    case qrv::pcGenerateProgramKey:
      request->CreateResult()->Set_IntVal("ProgID", FPrograms->GenerateProgramKey(request->Get_BoolPrm("User") != 0));
      return;
    case qrv::pcGetABLScriptPrompt: return GetABLScriptPromptCommand(context, request);
    default: return;
  }
}

void TpmABLRunner::OpenDebugProgramCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  Integer progID = request->Get_IntPrm("ProgID");
  // -1 stands for a user's program. It becomes 0 for the editor and the reply, and userProg
  // carries the difference on.
  const bool userProg = progID == -1;
  if (userProg) progID = 0;
  // Only a session that debugs has an editor window to show it in.
  if (context.DebugMode())
    context.OpenProgram(progID, request->Get_Param("Title"), request->Get_Param("Text"),
                        request->Get_BoolPrm("Refresh") != 0, userProg);
  // Answered outside debugging as well, when no window was opened.
  request->CreateResult()->Set_IntVal("ProgID", progID);
}

void TpmABLRunner::LoadABLScriptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  const Integer progID = request->Get_IntPrm("ProgID");
  if (progID == 0) return;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  qrv::TXMLNodes* reply = result->Get_Handle();
  AnsiString title;
  // The text is written straight into the reply's data stream, while the title comes back
  // separately and is set below. "Result" appears only on success.
  if (FPrograms->GetProgramText(&context, progID, reply->Data(), request->Get_BoolPrm("Refresh") != 0, title)) {
    if (request->Get_BoolPrm("Info")) FPrograms->GetProgramInfo(progID, reply->CreateNode("Info"));
    reply->SetValue("Title", title);
    reply->SetBoolVal("Result", true);
  }
  // Handled apart from the text: the archive's description is sent even when the program was not
  // found.
  TProgramArchives* archives = request->Get_BoolPrm("Archive") ? context.Archives() : nullptr;
  if (!archives) return;
  qrv::TXMLNodes* archive = reply->CreateNode("Archive");
  qrv::IClientSession* session = context.Session();
  archive->SetValue("Session", session ? session->GetSessionID() : AnsiString());
  archive->SetValue("Server", archives->Server());
  archive->SetValue("UserName", archives->User());
  archive->SetValue("ConfigName", archives->CfgFile());
  archive->SetIntVal("Version", archives->Version());
}

void TpmABLRunner::SaveABLScriptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  const Integer progID = request->Get_IntPrm("ProgID");
  qrv::TXMLNodes* node = request->Get_Handle();
  // The posted stream holds a whole tree, and the program's text is the data of that tree's root.
  // Key 0 or an empty post ends the command before anything is stored.
  plat::TOwned<qrv::TXMLNodes> tree = progID != 0 && node ? TreeOf(node->DataOrNull()) : nullptr;
  if (!tree) return;
  const bool stored = FPrograms->PutProgramText(&context, progID, tree->Data(), request->Get_Param("Title"));
  request->CreateResult()->Set_BoolVal("Result", plat::ToWordBool(stored));
}

// A temporary program is compiled in the session's context, a stored one through a script object
// made for this call. Success returns from inside its branch; failures meet at the end, where the
// error and its positions are written.
void TpmABLRunner::CompileABLScriptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  const Integer progID = request->Get_IntPrm("ProgID");
  if (progID == 0) return;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  qrv::TXMLNodes* reply = result->Get_Handle();
  AnsiString error;
  Integer startPos = 0, endPos = 0;
  if (IsTemporaryProgID(progID)) {
    TTemporaryProcessor* temporary = context.CheckTemporaryProcessor(progID);
    // The previous code and its debug information go first, so that the line map read after
    // compiling cannot describe the old text.
    temporary->SetCode(nullptr);
    temporary->SelfCode()->DebugInfo()->Clear();
    if (FPrograms->CompileTemporary(&context, progID, &error, &startPos, &endPos)) {
      // The editor reads the map of lines with code before the result.
      std::vector<Integer> flags;
      FPrograms->GetGutters(&context, progID, flags);
      plat::TMemoryStream* map = reply->Data();
      // The map is a count followed by one byte per line. Three lines with code on the first and
      // the last are written as 3, then 1, 0, 1. A flag other than LineHasCode counts as no code.
      qrv::WriteIntegerToStream(map, static_cast<Integer>(flags.size()));
      for (Integer flag : flags) map->WriteByte(flag == LineHasCode ? 1 : 0);
      reply->SetBoolVal("Result", true);
      return;
    }
  } else {
    // Owned here until the branch ends, because a failure reads the error positions from this
    // script's compiler.
    const plat::TOwned<TCorvaneScript> script(FPrograms->CreateScript(&context));
    switch (FPrograms->CompileProgram(progID, script.get(), true)) {
      case TProgramStorage::TCompileOutcome::Compiled: reply->SetBoolVal("Result", true); return;
      // The positions stay 0, since places in the replaced text would point at nothing useful.
      case TProgramStorage::TCompileOutcome::Overtaken: error = TextChangedWhileCompilingText; break;
      case TProgramStorage::TCompileOutcome::Failed:
        error = FPrograms->CompileFailureText(progID);
        startPos = script->Compiler()->ErrorStartPos();
        endPos = script->Compiler()->ErrorEndPos();
        break;
    }
  }
  reply->SetValue("Error", error);
  reply->SetIntVal("StartPos", startPos);
  reply->SetIntVal("EndPos", endPos);
}

// Both answers are worked out from the text before the cursor and the current word, which are
// posted as children of one tree.
void TpmABLRunner::GetABLScriptPromptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* node = request->Get_Handle();
  if (!node) return;
  qrv::TXMLNodes* params = node->NodeByName("Params", false);
  // The data of a "Params" child takes precedence; without it the request node's own data is read.
  plat::TMemoryStream* input = params && params->DataOrNull() ? params->DataOrNull() : node->DataOrNull();
  plat::TOwned<qrv::TXMLNodes> tree = TreeOf(input);
  if (!tree) return;
  const Integer progID = request->Get_IntPrm("ProgID");
  const AnsiString before = ChildText(tree.get(), "TextBefore");
  const AnsiString word = ChildText(tree.get(), "CurrentWord");
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  // A list is returned as one entry per completion, the hint as a single "Result" value.
  if (request->Get_BoolPrm("List")) {
    qrv::TAnsiStrings list;
    FPrograms->GetProgramPropList(&context, progID, &list, before, word);
    for (Integer i = 0; i < list.Count(); ++i) result->Get_Handle()->Add(list.Strings(i));
    return;
  }
  result->Set_Value("Result", FPrograms->GetProgramParamHint(&context, progID, before, word));
}

}  // namespace ablrunner
