/*
 * Carries out the file and folder procedures a script calls by number: FilesGet runs calls and
 * reads, FilesSet the two numbers that can be assigned. Most procedures read their arguments, then
 * ask ClientPlace, with the position of the argument that may name the place, where to work.
 * Client work leaves as a TXMLRequest or as a module request with one text of parameters; server
 * work first turns the script's name into a path through ServerPath or ServerEntry. Calls through
 * FilesGet that would change files or run script code stop early while call.Watching() holds. The
 * functions that split and join names work on the text alone.
 */
#include "BuiltinFiles.h"

#include "BuiltinDispatch.h"
#include "BuiltinPaths.h"
#include "CodePage.h"
#include "DateTime.h"
#include "Files.h"
#include "FormatText.h"
#include "StrUtils.h"
#include "WinUtils.h"
#include "XMLRequest.h"
#include "XMLTree.h"

#include <filesystem>
#include <system_error>

namespace qrv::abl {

namespace fs = std::filesystem;

namespace {

// Numbers as they arrive in call.Index. gpCurrentDir and gpAttributes appear in both FilesGet and
// FilesSet, the others only in FilesGet.
enum TFileProc : Integer {
  gpFileExists = 1029,
  gpCopyFile = 1030,
  gpDeleteFile = 1031,
  gpRenameFile = 1032,
  gpSysDir = 1033,
  gpWinDir = 1034,
  gpTmpDir = 1035,
  gpExtractPath = 1055,
  gpExtractExt = 1056,
  gpExtractName = 1057,
  gpChangePath = 1058,
  gpChangeExt = 1059,
  gpCurrentDir = 1080,
  gpCheckDir = 1081,
  gpProcessFiles = 1082,
  gpFileSize = 1084,
  gpFileTime = 1090,
  gpRemoveDir = 1110,
  gpAttributes = 1135,
};

// The places "КопироватьФайл" reads from its last argument.
constexpr Integer CopyOnClient = 1;
// Source read on the server, target written on the client; 3 is the reverse. A number other than
// 1, 2 or 3 copies within the server.
constexpr Integer CopyToClient = 2;
constexpr Integer CopyFromClient = 3;
// The script module's setting that lets browser sessions transfer files
// too; on unless set to something other than 1.
constexpr const char* WebFileHandleSetting = "WebFileHandle";

// The colon counts as well, so the name part of "C:a.txt" is "a.txt".
constexpr const char* NameDelimiters = "\\/:";
constexpr char WindowsDelimiter = '\\';

// Used where a path is tested, read, copied or created. Deletes, renames and folder removals call
// ServerEntry instead, so keep the two apart when adding a procedure.
AnsiString Server(TBuiltinCall& call, const AnsiString& name, bool allowRoot = true) {
  return ServerPath(call.Context, name, allowRoot);
}

// A request of the script module to the client with name=value parameters;
// the reply's "Result" node, nil without one.
TXMLNodes* ClientRequest(TBuiltinCall& call, TXMLRequest& request, const char* token) {
  // The request goes out at once, so its parameters must be set before this call. The context is
  // used without a test here, so callers need to have one; ModuleRequest below tests for itself.
  request.Set_Module("programs");
  request.Set_Token(token);
  return call.Context->HandleClientRequest(request);
}

// All parameters travel in one text such as "type=Cur,Path=...", which is why paths go through
// QuotedParam. Without a context the reply is empty, which callers read as 0 or as false.
AnsiString ModuleRequest(TBuiltinCall& call, const char* token, const AnsiString& params) {
  return call.Context ? call.Context->ModuleRequest(token, params) : AnsiString();
}

// An empty reply or one that is no number counts as 0.
Integer ReplyNumber(const AnsiString& text) { return plat::StrToIntDef(text, 0); }

// ---- tests, copies, removals

void FileExists(TBuiltinCall& call) {
  const AnsiString name = call.TextParam(0);
  if (ClientPlace(call, 1)) {
    const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
    request->Set_Param("FileName", name);
    TXMLNodes* reply = ClientRequest(call, *request, "FileExists");
    // No reply gives the script 0, the same answer as for a file that is not there.
    return call.Processor.SetIntResult(reply ? reply->GetIntVal("Result") : 0);
  }
  // An empty name is answered with false before it gets to the path resolver.
  call.Processor.SetBoolRes(!name.empty() && AnsiFileExists(Server(call, name)));
}

bool WebFileHandle(TBuiltinCall& call) {
  // Trimming comes first, so a setting of blanks only counts as unset and leaves transfers on.
  const AnsiString value = TrimAnsiStr(ScriptSetting(call.Context, WebFileHandleSetting));
  return value.empty() || value == "1";
}

void ServerCopy(TBuiltinCall& call, const AnsiString& source, const AnsiString& target) {
  const AnsiString from = Server(call, source);
  const AnsiString to = Server(call, target);
  // With an error code given, copy_file reports failure there instead of throwing. The script goes
  // on and is not told; an existing target is overwritten.
  std::error_code ignored;
  fs::copy_file(plat::ToSysPath(from), plat::ToSysPath(to), fs::copy_options::overwrite_existing, ignored);
}

// Carries the file between the machines through memory. The two place flags are opposites:
// toClient loads with false, from the server, and saves with true, on the client.
void TransferCopy(TBuiltinCall& call, const AnsiString& source, const AnsiString& target, bool toClient) {
  plat::TMemoryStream stream;
  LoadScriptFile(call.Context, source, !toClient, stream);
  SaveScriptFile(call.Context, target, toClient, stream);
}

void CopyFile(TBuiltinCall& call) {
  const AnsiString source = call.TextParam(0);
  const AnsiString target = call.TextParam(1);
  if (source.empty() || target.empty() || call.Watching()) return;
  IClientSession* session = call.Session();
  // Without a session, or with one that is not IsSmart while the setting is off, the third
  // argument is not even read: the 0 below leads to ServerCopy.
  const bool transfers = session && (session->IsSmart() || WebFileHandle(call));
  switch (transfers ? call.IntParam(2) : 0) {
    case CopyOnClient: {
      // The client copies between two names of its own, so no content passes through here, and its
      // reply is not looked at.
      const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
      request->Set_Param("SourFileName", source);
      request->Set_Param("DestFileName", target);
      ClientRequest(call, *request, "CopyFile");
      break;
    }
    case CopyToClient: TransferCopy(call, source, target, true); break;
    case CopyFromClient: TransferCopy(call, source, target, false); break;
    default: ServerCopy(call, source, target); break;
  }
}

void DeleteFile(TBuiltinCall& call) {
  if (call.ParamCount < 1 || call.Watching()) return;
  const AnsiString name = call.TextParam(0);
  if (ClientPlace(call, 1)) {
    const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
    request->Set_Param("FileName", name);
    ClientRequest(call, *request, "DeleteFile");
    return;
  }
  plat::DeleteFile(ServerEntry(call.Context, name));
}

void RenameFile(TBuiltinCall& call) {
  const AnsiString oldName = call.TextParam(0);
  const AnsiString newName = call.TextParam(1);
  // Both names must be given and not empty; otherwise nothing is sent or renamed on either side.
  if (call.ParamCount < 2 || oldName.empty() || newName.empty() || call.Watching()) return;
  if (ClientPlace(call, 2)) {
    const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
    request->Set_Param("OldFileName", oldName);
    request->Set_Param("NewFileName", newName);
    ClientRequest(call, *request, "RenameFile");
    return;
  }
  plat::RenameFile(ServerEntry(call.Context, oldName), ServerEntry(call.Context, newName));
}

// ---- folders

void SystemFolder(TBuiltinCall& call, const char* type) {
  // The client picks the folder by the word in type, the server by call.Index, so FilesGet has to
  // pass a word that fits the number.
  if (ClientPlace(call, 0)) return call.SetTextResult(ModuleRequest(call, "GetDirectory", AnsiString("type=") + type));
  switch (call.Index) {
    case gpSysDir: return call.SetTextResult(GetSysPath());
    case gpWinDir: return call.SetTextResult(GetWinPath());
    // The temporary folder is the session's own; without a session the result is empty.
    default: call.SetTextResult(call.Session() ? call.Session()->GetTempDir() : AnsiString());
  }
}

void GetCurrentDir(TBuiltinCall& call) {
  if (ClientPlace(call, 0)) return call.SetTextResult(ModuleRequest(call, "GetDirectory", "type=Cur"));
  call.SetTextResult(ScriptFilePlaces(call.Context).CurrentDir);
}

// The session's folder changes, never the process's; a folder that is
// not there is not taken, as the system call would refuse it.
void SetCurrentDir(TBuiltinCall& call) {
  const AnsiString folder = call.AssignedText();
  if (ClientPlace(call, 0)) {
    ModuleRequest(call, "SetDirectory", "type=Cur," + QuotedParam("Path", folder));
    return;
  }
  const AnsiString resolved = Server(call, folder);
  // The resolved path is stored, not the text the script assigned.
  if (call.Context && plat::DirectoryExists(resolved)) call.Context->SetCurrentDir(resolved);
}

void CheckDir(TBuiltinCall& call) {
  const AnsiString folder = call.TextParam(0);
  // Creating is the default: only a second argument of 0 makes this a plain test.
  const bool create = call.ParamCount < 2 || call.IntParam(1) != 0;
  // Only the creating form is refused under a watch, since the plain test changes nothing.
  if (create && call.Watching()) return call.Processor.DisableWatch();
  if (ClientPlace(call, 2)) {
    const AnsiString params = QuotedParam("Path", folder) + ",Create=" + (create ? "1" : "0");
    return call.Processor.SetBoolRes(ModuleRequest(call, "CheckPath", params) == "1");
  }
  const AnsiString resolved = Server(call, folder);
  call.Processor.SetBoolRes(create ? CheckAnsiPathExists(resolved) : AnsiPathExists(resolved));
}

void RemoveDir(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const AnsiString folder = call.TextParam(0);
  if (ClientPlace(call, 1))
    return call.Processor.SetBoolRes(ModuleRequest(call, "RemoveDir", QuotedParam("Path", folder)) == "1");
  call.Processor.SetBoolRes(DeleteAnsiFolder(ServerEntry(call.Context, folder)));
}

// Each path goes to the script routine as its one argument; what the
// routine returns is not looked at.
void CallForPath(TProcessor& processor, Integer address, const AnsiString& path) {
  processor.PushStrParam()->Assign(path);
  // The destructor takes the pushed argument off again however this function is left, an exception
  // from the routine included. Without it each path of a walk would leave one more value on the
  // processor's stack.
  struct TPop {
    TProcessor& P;
    ~TPop() { P.Pop(); }
  } pop{processor};
  CallScriptProc(processor, address, 1);
}

void ClientFiles(TBuiltinCall& call, const AnsiString& folder, const AnsiString& mask, Integer flags, Integer address) {
  if (!call.Context) return;
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Param("Path", folder);
  request->Set_Param("Mask", mask);
  request->Set_IntPrm("Flag", flags);
  TXMLNodes* reply = ClientRequest(call, *request, "SearchFiles");
  if (!reply || !reply->HasData()) return;
  // The paths are loaded into a tree owned here, and the loop reads only from it. The reply is no
  // longer used once the script's routine starts to run.
  const plat::TOwned<TXMLNodes> tree(plat::Construct<TXMLNodes>("Files"));
  // Reading has to start at the beginning of the data, wherever the stream was left.
  reply->Data()->SetPosition(0);
  tree->LoadRawStream(reply->Data());
  const TXMLNodes* files = tree->NodeByName("Files", false);
  for (Integer i = 0; files && i < files->Count(); ++i) CallForPath(call.Processor, address, files->Get(i));
}

void ProcessFiles(TBuiltinCall& call) {
  // The third argument is the routine's address. With fewer than three arguments, or an address of
  // 32 or less, no folder is walked.
  const Integer address = static_cast<Integer>(call.IntParam(2));
  if (call.ParamCount < 3 || address <= 32) return;
  // Walking runs the script's own routine, which can do anything, so a watch is turned off
  // instead.
  if (call.Watching()) return call.Processor.DisableWatch();
  const AnsiString folder = call.TextParam(0);
  const AnsiString mask = call.TextParam(1);
  const auto flags = static_cast<Integer>(call.IntParam(3));
  if (ClientPlace(call, 4)) return ClientFiles(call, folder, mask, flags, address);
  // The whole list first: the routine may change the folder it walks.
  std::vector<AnsiString> paths;
  // The qualified name is needed: a plain ProcessFiles would find the function it stands in. An
  // empty mask becomes "*.*" here, while the client is sent the mask as the script gave it.
  qrv::ProcessFiles(plat::AnsiToUnicode(plat::IncludeTrailingPathDelimiter(Server(call, folder))),
                    plat::AnsiToUnicode(mask.empty() ? AnsiString("*.*") : mask),
                    [&paths](const UnicodeString& path) { paths.push_back(plat::UnicodeToAnsi(path)); }, flags);
  for (const AnsiString& path : paths) CallForPath(call.Processor, address, path);
}

// ---- sizes, times, attributes

void FileSize(TBuiltinCall& call) {
  const AnsiString name = call.TextParam(0);
  if (ClientPlace(call, 1))
    return call.Processor.SetIntResult(ReplyNumber(ModuleRequest(call, "GetFileSize", QuotedParam("FileName", name))));
  call.Processor.SetIntResult(GetSizeOfFile(Server(call, name)));
}

void FileTime(TBuiltinCall& call) {
  const AnsiString name = call.TextParam(0);
  const auto kind = static_cast<Integer>(call.IntParam(1));
  if (ClientPlace(call, 2)) {
    const AnsiString params = QuotedParam("FileName", name) + ",Type=" + std::to_string(kind);
    plat::TDateTime value = 0;
    // A reply that is no date gives 0; the value is set again because a failed conversion need not
    // leave it as it was.
    if (!plat::TryStrToDateTime(ModuleRequest(call, "GetFileTime", params), value)) value = 0;
    return call.Processor.SetFltResult(value);
  }
  call.Processor.SetFltResult(GetFileDateTime(Server(call, name), kind));
}

// A file counts as read-only only when all three bits are missing: mode 0444 does, 0464 does not.
constexpr auto WriteBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// What the file system here can tell of the Windows attributes: read-only
// from the write bits, folder, else normal; 0 for no file.
Integer ServerAttributes(const AnsiString& path) {
  std::error_code error;
  // The error code keeps a missing or unreachable path from throwing; both end as 0 below.
  const fs::file_status status = fs::status(plat::ToSysPath(path), error);
  if (error || !fs::exists(status)) return 0;
  Integer attrs = 0;
  if ((status.permissions() & WriteBits) == fs::perms::none) attrs |= plat::faReadOnly;
  if (fs::is_directory(status)) attrs |= plat::faDirectory;
  // A file with nothing else to tell reports faNormal rather than 0, so 0 is left to mean that
  // there is no file. SetAttributes relies on this.
  return attrs ? attrs : plat::faNormal;
}

// Only the read-only bit has an effect here; other bits are dropped. Setting it removes write
// permission from everyone, clearing it gives the permission back to the owner alone: 0664 becomes
// 0444 and then 0644.
void SetServerAttributes(const AnsiString& path, Integer attrs) {
  std::error_code ignored;
  if (attrs & plat::faReadOnly) fs::permissions(plat::ToSysPath(path), WriteBits, fs::perm_options::remove, ignored);
  else fs::permissions(plat::ToSysPath(path), fs::perms::owner_write, fs::perm_options::add, ignored);
}

Integer ClientAttributes(TBuiltinCall& call, const AnsiString& name) {
  return ReplyNumber(ModuleRequest(call, "GetFileAttributes", QuotedParam("FileName", name)));
}

void GetAttributes(TBuiltinCall& call) {
  const AnsiString name = call.TextParam(0);
  const Integer attrs = ClientPlace(call, 2) ? ClientAttributes(call, name) : ServerAttributes(Server(call, name));
  // With one argument the script gets the whole number. With two, the second is a mask, and one
  // shared bit is enough for true.
  if (call.ParamCount < 2) return call.Processor.SetIntResult(attrs);
  call.Processor.SetBoolRes((attrs & call.IntParam(1)) != 0);
}

void SetAttributes(TBuiltinCall& call) {
  const AnsiString name = call.TextParam(0);
  // In an assignment the value on the right arrives as the processor's result.
  const Int64 value = call.Processor.IntResult();
  const auto flag = static_cast<Integer>(call.IntParam(1));
  // With one argument the value replaces the attributes; with two it only says whether the flag is
  // switched on or off. Attributes 33 with flag 1 and value 0 become 32, and with value 1 stay 33.
  auto changed = [&](Integer attrs) {
    if (call.ParamCount < 2) return static_cast<Integer>(value);
    return value != 0 ? attrs | flag : attrs & ~flag;
  };
  if (ClientPlace(call, 2)) {
    // The current attributes are fetched first so that bits other than the flag survive; this
    // makes two requests to the client.
    const Integer attrs = changed(ClientAttributes(call, name));
    ModuleRequest(call, "SetFileAttributes", QuotedParam("FileName", name) + ",Value=" + std::to_string(attrs));
    return;
  }
  const AnsiString path = Server(call, name);
  const Integer current = ServerAttributes(path);
  // 0 means there is no such file, so there is nothing to change.
  if (current != 0) SetServerAttributes(path, changed(current));
}

// ---- names

size_t NamePartStart(const AnsiString& name) {
  // For "C:\a\b.txt" the last delimiter is at 4 and the name starts at 5. Without a delimiter the
  // whole text is the name; after a closing delimiter the name is empty.
  const size_t last = name.find_last_of(NameDelimiters);
  return last == AnsiString::npos ? 0 : last + 1;
}

size_t ExtStart(const AnsiString& name) {
  const size_t dot = name.rfind(plat::ExtensionSeparator);
  // A dot before the name part belongs to a folder: in "a.b\c" the dot is at 1 and the name starts
  // at 4, so there is no extension. The text's length is returned then, which makes substr give an
  // empty extension and lets ChangeExt append.
  return dot == AnsiString::npos || dot < NamePartStart(name) ? name.size() : dot;
}

AnsiString ChangePath(const AnsiString& name, const AnsiString& path) {
  // The folder is never empty from here on, which back() below needs. "D:/x/a.txt" with "E:\y"
  // gives "E:\y\a.txt".
  AnsiString folder = path.empty() ? AnsiString("C:\\") : path;
  if (!plat::IsPathDelimiter(folder.back())) folder += WindowsDelimiter;
  return folder + ScriptFileName(name);
}

// The extension is added as given, so the script supplies the dot: "a.txt" with ".bak" gives
// "a.bak". An empty one removes the old extension.
AnsiString ChangeExt(const AnsiString& name, const AnsiString& ext) { return name.substr(0, ExtStart(name)) + ext; }

}  // namespace

// This part and ScriptFileName cut at the same place, so joined they give the name back unchanged.
AnsiString ScriptFilePath(const AnsiString& name) { return name.substr(0, NamePartStart(name)); }

AnsiString ScriptFileName(const AnsiString& name) { return name.substr(NamePartStart(name)); }

AnsiString ScriptFileExt(const AnsiString& name) { return name.substr(ExtStart(name)); }

// True says that the number belongs here, even if the procedure did nothing, as under a watch or
// without its arguments.
bool FilesGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpFileExists: FileExists(call); return true;
    case gpCopyFile: CopyFile(call); return true;
    case gpDeleteFile: DeleteFile(call); return true;
    case gpRenameFile: RenameFile(call); return true;
    case gpSysDir: SystemFolder(call, "Sys"); return true;
    case gpWinDir: SystemFolder(call, "Win"); return true;
    case gpTmpDir: SystemFolder(call, "Tmp"); return true;
    case gpExtractPath: call.SetTextResult(ScriptFilePath(call.TextParam(0))); return true;
    case gpExtractExt: call.SetTextResult(ScriptFileExt(call.TextParam(0))); return true;
    case gpExtractName: call.SetTextResult(ScriptFileName(call.TextParam(0))); return true;
    case gpChangePath: call.SetTextResult(ChangePath(call.TextParam(0), call.TextParam(1))); return true;
    case gpChangeExt: call.SetTextResult(ChangeExt(call.TextParam(0), call.TextParam(1))); return true;
    case gpCurrentDir: GetCurrentDir(call); return true;
    case gpCheckDir: CheckDir(call); return true;
    case gpProcessFiles: ProcessFiles(call); return true;
    case gpFileSize: FileSize(call); return true;
    case gpFileTime: FileTime(call); return true;
    case gpRemoveDir: RemoveDir(call); return true;
    case gpAttributes: GetAttributes(call); return true;
    default: return false;
  }
}

// The current folder and the attributes are all that can be assigned; other numbers give false,
// also those FilesGet knows.
bool FilesSet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpCurrentDir: SetCurrentDir(call); return true;
    case gpAttributes: SetAttributes(call); return true;
    default: return false;
  }
}

}  // namespace qrv::abl
