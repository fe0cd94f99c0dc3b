#include "uProgramArchives.h"

#include "DBTypes.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "TCPTools.h"
#include "WinUtils.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>

namespace ablrunner {

namespace {

constexpr const char* ArchivesModule = "archives~";
constexpr const char* ToolsSection = "Tools";
constexpr const char* CompareStringKey = "CompareString";

// The key of the session digests: random, made once per process, so the
// same session always shows the archive the same identity and no one
// can go from it back to the session's key.
const std::array<unsigned char, 32>& DigestSecret() {
  static const std::array<unsigned char, 32> secret = [] {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
      throw plat::Exception("Не удалось получить случайный ключ");
    return bytes;
  }();
  return secret;
}

AnsiString FlagParam(bool value) { return value ? "1" : "0"; }

}  // namespace

TProgramArchives::TProgramArchives(const AnsiString& session, const AnsiString& server, const AnsiString& cfgFile,
                                   const AnsiString& userName, Integer version)
    : FCfgFile(cfgFile), FUser(userName), FVersion(version), FLicGUID(SessionDigest(session)) {
  const size_t mark = server.find('#');
  FServerHost = server.substr(0, mark);
  if (mark != AnsiString::npos) FFolder = server.substr(mark + 1);
}

void TProgramArchives::AfterConstruction() {
  TNetAutoObject::AfterConstruction();
  if (!FServerHost.empty()) SetHost(FServerHost);
  FPrimary = Ask("Primary") == "1";
}

AnsiString TProgramArchives::Server() { return GetHost() + "#" + FFolder; }

AnsiString TProgramArchives::SessionDigest(const AnsiString& session) {
  const auto& secret = DigestSecret();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(session.data()), session.size(), mac, &length))
    return AnsiString();
  AnsiString text;
  char digit[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(digit, sizeof digit, "%02x", mac[i]);
    text += digit;
  }
  return text;
}

AnsiString TProgramArchives::RequestLine(const AnsiString& command, const AnsiString& own) const {
  AnsiString line = ArchivesModule + command + "?LicGUID=" + qrv::EncodeURLValue(FLicGUID) +
                    "&folder=" + qrv::EncodeURLValue(FFolder) + "&config=" + qrv::EncodeURLValue(FCfgFile) +
                    "&user=" + qrv::EncodeURLValue(FUser) + "&version=" + qrv::IntToAnsiStr(FVersion);
  if (!own.empty()) line += "&" + own;
  return line;
}

bool TProgramArchives::AskStream(const AnsiString& command, const AnsiString& own, plat::TStream* reply) {
  const bool ok = ReceiveStream(RequestLine(command, own), reply, ContType());
  if (ok && reply->Size() <= MaxArchiveReply) {
    reply->SetPosition(0);
    return true;
  }
  reply->SetSize(0);
  reply->SetPosition(0);
  return false;
}

AnsiString TProgramArchives::Ask(const AnsiString& command, const AnsiString& own, const AnsiString& body) {
  plat::TMemoryStream reply;
  if (!body.empty()) reply.WriteBuffer(body.data(), static_cast<Integer>(body.size()));
  if (!AskStream(command, own, &reply)) return AnsiString();
  AnsiString text(static_cast<size_t>(reply.Size()), '\0');
  if (!text.empty()) reply.ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  return text;
}

bool TProgramArchives::AskFlag(const AnsiString& command, const AnsiString& own) { return Ask(command, own) == "1"; }

void TProgramArchives::AskLines(const AnsiString& command, qrv::TAnsiStrings* lines) {
  if (!lines) return;
  lines->SetText(Ask(command));
}

static AnsiString NameParam(const AnsiString& progName) {
  return "ProgName=" + qrv::EncodeURLValue(progName);
}

bool TProgramArchives::CanLoadProgram(const AnsiString& progName) { return AskFlag("CanLoadProgram", NameParam(progName)); }

bool TProgramArchives::CanModifyProgram(const AnsiString& progName) {
  return AskFlag("CanModifyProgram", NameParam(progName));
}

bool TProgramArchives::CanSaveProgram(const AnsiString& progName) { return AskFlag("CanSaveProgram", NameParam(progName)); }

bool TProgramArchives::HasVersions(const AnsiString& progName) { return AskFlag("HasVersions", NameParam(progName)); }

bool TProgramArchives::CurrentLocking(const AnsiString& progName, bool ofCurrentUser) {
  return AskFlag("CurrentLocking", NameParam(progName) + "&OfCurrentUser=" + FlagParam(ofCurrentUser));
}

bool TProgramArchives::GetLockInfo(const AnsiString& progName, TVersionLockInfo& info) {
  const AnsiString reply = Ask("GetLockInfo", NameParam(progName));
  if (reply.empty()) return false;
  qrv::TAnsiStrings items;
  items.SetCommaText(reply);
  info.User = items.Values("User");
  info.Primary = items.Values("Primary") == "1";
  return true;
}

void TProgramArchives::GetLockUsers(qrv::TAnsiStrings* users) { AskLines("GetLockUsers", users); }

void TProgramArchives::GetProgUsers(qrv::TAnsiStrings* users) { AskLines("GetProgUsers", users); }

plat::TMemoryStream* TProgramArchives::GetVersions(const AnsiString& progName) {
  auto* versions = plat::Construct<plat::TMemoryStream>();
  AskStream("GetVersions", NameParam(progName), versions);
  return versions;
}

AnsiString TProgramArchives::LoadProgram(const AnsiString& progName, Integer item) {
  return Ask("LoadProgram", NameParam(progName) + "&Item=" + qrv::IntToAnsiStr(item));
}

void TProgramArchives::LockProgram(const AnsiString& progName, bool lock) {
  Ask("LockProgram", NameParam(progName) + "&Lock=" + FlagParam(lock));
}

void TProgramArchives::RenameProgram(const AnsiString& oldName, const AnsiString& newName) {
  Ask("RenameProgram", "OldName=" + qrv::EncodeURLValue(oldName) + "&NewName=" + qrv::EncodeURLValue(newName));
}

void TProgramArchives::SaveProgram(const AnsiString& progName, const AnsiString& text, const AnsiString& info,
                                   bool doCheck) {
  Ask("SaveProgram", NameParam(progName) + "&Info=" + qrv::EncodeURLValue(info) + "&DoCheck=" + FlagParam(doCheck), text);
}

AnsiString TProgramArchives::CompareString(const AnsiString& settingsFile) {
  if (!settingsFile.empty()) {
    const AnsiString set = qrv::GetIniFileValue(settingsFile, ToolsSection, CompareStringKey, AnsiString());
    if (!set.empty()) return set;
  }
  plat::TMemoryStream reply;
  if (!AskStream("GetDiffTools", AnsiString(), &reply) || reply.Size() == 0) return AnsiString();
  // The reply is a packed dataset of files; only the record that names
  // the command line is taken.
  const plat::TOwned<qrv::TTransporter> files(plat::Construct<qrv::TTransporter>());
  try {
    auto* copy = plat::Construct<plat::TMemoryStream>();
    copy->CopyFrom(&reply, 0);
    copy->SetPosition(0);
    files->OpenStream(copy);
    for (Integer n = 0; !files->Eof() && n < 10000; ++n, files->Next()) {
      plat::TField* name = files->FindField("FileName");
      plat::TField* data = files->FindField("Stream");
      if (name && data && name->AsString() == CompareStringKey) return data->AsString();
    }
  } catch (const plat::Exception&) {
    // An unreadable reply names no tool.
  }
  return AnsiString();
}

}  // namespace ablrunner
