// A session whose server files live in a folder of one test: the
// configuration's folder "cfg/" (the default root and current folder), the
// session's temporary folder "tmp/", and beside them what a script must
// never reach: "outside/" with a sentinel file, a sibling "cfg2/" whose
// name starts like the root's, and links from inside the root to all of
// that, a dangling one and a loop among them.
#pragma once
#include "BuiltinTestKit.h"
#include "FakeProjectManager.h"
#include "TempFolder.h"
#include "XMLRequest.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

namespace qrv::abl::test {

class ScriptFilesTest : public ::testing::Test {
 protected:
  ScriptFilesTest() {
    for (const char* dir : {"cfg/sub", "cfg/d", "tmp", "outside", "cfg2"}) std::filesystem::create_directories(Folder / dir);
    Put("outside/secret.txt", "sentinel");
    Put("cfg2/x.txt", "sibling");
    std::filesystem::create_directory_symlink(Folder / "outside", Folder / "cfg/out");
    std::filesystem::create_symlink(Folder / "outside/new.txt", Folder / "cfg/dangle");
    std::filesystem::create_symlink(Folder / "cfg/loop", Folder / "cfg/loop");
    std::filesystem::create_directory_symlink(Folder / "cfg/sub", Folder / "cfg/inner");
    Session.Host.Session().TempDir = Folder / "tmp/";
  }

  static TLibOptions Options(const std::string& folder) {
    TLibOptions options;
    options.FilesDir = folder + "cfg";
    return options;
  }
  qrvtest::TFakeProjectManager& Project() {
    return *static_cast<qrvtest::TFakeProjectManager*>(Session.Host.Session().Project.Get());
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Folder / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs body with lists "с", "д" and integers "и", "н" declared, after
  // routines; the text result.
  AnsiString Run(const AnsiString& body, const AnsiString& routines = AnsiString()) {
    Session.Compile("Итог: строка;\r\nпеременные с, д: Список; и, н: целое;\r\n" + routines + "\r\nначало\r\n" + body +
                    "\r\nконец");
    TProcessor processor;
    AnsiString result;
    Session.Run(processor, [&](TProcessor& p) { result = p.MainStrResult(); });
    return result;
  }
  // The script error a body ends in, empty when it ends well.
  AnsiString ErrorOf(const AnsiString& body, const AnsiString& routines = AnsiString()) {
    try {
      Run(body, routines);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Folder / name); }
  bool IsLink(const std::string& name) const { return std::filesystem::is_symlink(Folder / name); }

  // Plays the client: records "module/token params" of every request in
  // Requests; "GetFileStream" answers from ClientFiles and "PutFileStream"
  // stores there, by the request's file name; other requests go to other
  // (none, or false from it: no answer).
  using TOtherRequest = std::function<bool(IXMLRequest* request, TXMLNodes* node)>;
  void PlayClientFiles(TOtherRequest other = nullptr) {
    Session.Host.Session().OnClientRequest = [this, other](IXMLRequest* request) {
      TXMLNodes* node = request->Get_Handle();
      const AnsiString token = request->Get_Token();
      Requests.push_back(request->Get_Module() + "/" + token + " " + request->Get_ParamString());
      const AnsiString name = request->Get_Param("FileName");
      if (token == "PutFileStream") {
        plat::TMemoryStream* data = node->Data();
        ClientFiles[name].assign(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
        return true;
      }
      if (token == "GetFileStream") {
        const std::string& text = ClientFiles[name];
        node->NodeByName("Result", true)->Data()->Write(text.data(), static_cast<Integer>(text.size()));
        return true;
      }
      return other && other(request, node);
    };
  }
  // The sentinel outside the roots is still there, untouched.
  void ExpectSentinel() const { EXPECT_EQ(Read("outside/secret.txt"), "sentinel"); }

  qrvtest::TTempFolder Folder;
  TLibSession Session{Options(Folder.Path())};
  std::vector<AnsiString> Requests;
  std::map<AnsiString, std::string> ClientFiles;
};

}  // namespace qrv::abl::test
