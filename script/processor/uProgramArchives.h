// TProgramArchives: the client of a configuration's version archive, a
// server that keeps every saved version of the programs and arbitrates
// who may edit one. One request per operation, "archives~Command?..." with
// the caller's identity; plain text or streamed replies.
//
// Outside input both ways: every parameter is percent-encoded byte by byte
// outside the unreserved set; a reply that fails, or a body above
// MaxArchiveReply, gives the neutral result (false, empty). The archive
// never sees the session's key: "LicGUID" is a keyed digest of it under a
// secret made once per process. Nothing the archive sends is run or
// written to disk here.
#pragma once
#include "AnsiStrings.h"
#include "TCPPool.h"

#include <vector>

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;

// Replies above this many bytes are not read.
constexpr plat::Int64 MaxArchiveReply = 16 * 1024 * 1024;

struct TVersionLockInfo {
  AnsiString User;
  bool Primary = false;
};

class TProgramArchives : public qrv::TNetAutoObject {
 public:
  // server: host, optionally ":port" (80 when missing or not a number),
  // optionally "#folder". session is the session's identifier.
  TProgramArchives(const AnsiString& session, const AnsiString& server, const AnsiString& cfgFile,
                   const AnsiString& userName, Integer version);
  // Asks the archive once whether it is the primary one.
  void AfterConstruction() override;

  // Host and port, "#", folder.
  AnsiString Server();
  const AnsiString& Folder() const { return FFolder; }
  const AnsiString& CfgFile() const { return FCfgFile; }
  const AnsiString& User() const { return FUser; }
  Integer Version() const { return FVersion; }
  bool Primary() const { return FPrimary; }
  // What the archive knows the session by.
  const AnsiString& LicGUID() const { return FLicGUID; }

  bool CanLoadProgram(const AnsiString& progName);
  bool CanModifyProgram(const AnsiString& progName);
  bool CanSaveProgram(const AnsiString& progName);
  bool HasVersions(const AnsiString& progName);
  bool CurrentLocking(const AnsiString& progName, bool ofCurrentUser);
  bool GetLockInfo(const AnsiString& progName, TVersionLockInfo& info);
  void GetLockUsers(qrv::TAnsiStrings* users);
  void GetProgUsers(qrv::TAnsiStrings* users);
  // A packed dataset of the versions ("User", "Time", "Text"), the latest
  // last; empty when there is none. The caller frees it.
  plat::TMemoryStream* GetVersions(const AnsiString& progName);
  AnsiString LoadProgram(const AnsiString& progName, Integer item);
  void LockProgram(const AnsiString& progName, bool lock);
  void RenameProgram(const AnsiString& oldName, const AnsiString& newName);
  void SaveProgram(const AnsiString& progName, const AnsiString& text, const AnsiString& info, bool doCheck);
  // The command line of the tool that compares two program texts, for the
  // client to run: the "Tools"/"CompareString" value of settingsFile when
  // set, else the one the archive names. Nothing is written or run here.
  AnsiString CompareString(const AnsiString& settingsFile);

  // The identity the archive sees for a session identifier.
  static AnsiString SessionDigest(const AnsiString& session);

 private:
  // The request line of command with the operation's own parameters.
  AnsiString RequestLine(const AnsiString& command, const AnsiString& own) const;
  AnsiString Ask(const AnsiString& command, const AnsiString& own = AnsiString(), const AnsiString& body = AnsiString());
  bool AskFlag(const AnsiString& command, const AnsiString& own);
  // The reply body; false (stream emptied) on failure or when too big.
  bool AskStream(const AnsiString& command, const AnsiString& own, plat::TStream* reply);
  void AskLines(const AnsiString& command, qrv::TAnsiStrings* lines);

  AnsiString FServerHost;
  AnsiString FCfgFile;
  AnsiString FUser;
  Integer FVersion = 0;
  bool FPrimary = false;
  AnsiString FFolder;
  AnsiString FLicGUID;
};

}  // namespace ablrunner
