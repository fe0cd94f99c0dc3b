// The node tree's XML, JSON and raw forms beside the libraries that do the
// same job fastest: pugixml for XML, RapidJSON for JSON, memcpy of the same
// bytes for the raw form. Inputs: generated documents of about 1 MB and
// 20 MB mixing Cyrillic and ASCII text (UTF-8, as they come from outside),
// the XML and JSON files the iso-codes and shared-mime-info packages
// install when they are present, and a 100k-node tree for the raw form.
// Memory: the heap keeps its pages (KeepHeapPages) and every output buffer
// is reused between rounds, so page faults stay out of the figures.
#include "CompareRows.h"

#include "CodePage.h"
#include "Files.h"
#include "XMLTree.h"
#include "XMLTreeJson.h"

#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using plat::AnsiString;
using qrv::TXMLNodes;
using qrvbench::RatioRow;
using qrvbench::ThroughputRow;
using qrvbench::TimeMs;

constexpr double MB = 1024.0 * 1024.0;

std::string ReadFileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string SizeLabel(size_t bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / MB);
  return b;
}

// Text is put together in the system's code page and converted to UTF-8 as
// a whole, the form documents have when they arrive.
std::string GeneratedXml(size_t bytes) {
  AnsiString t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Report Name=\"Отчёт по отделам\" Period=\"2026\">\r\n";
  for (int dept = 0; t.size() < bytes; ++dept) {
    t += "  <Dept Code=\"" + std::to_string(dept) + "\" Name=\"Бухгалтерия &amp; учёт " + std::to_string(dept) +
         "\">\r\n";
    for (int row = 0; row < 20; ++row) {
      int code = dept * 20 + row;
      t += "    <Row Code=\"" + std::to_string(code) + "\" Name=\"Сотрудник " + std::to_string(code * 7919 % 100003) +
           "\" Sum=\"" + std::to_string(code * 13) + ".50\" Date=\"2026-01-05\" Kind=\"salary\">Примечание к строке " +
           std::to_string(code) + ": accrual &lt;main&gt; for the month</Row>\r\n";
    }
    t += "  </Dept>\r\n";
  }
  t += "</Report>";
  return plat::AnsiToUtf8(t);
}

std::string GeneratedJson(size_t bytes, bool bom) {
  AnsiString t = "{\"Report\":{\"Name\":\"Отчёт по отделам\",\"Period\":2026,\"Depts\":[";
  for (int dept = 0; t.size() < bytes; ++dept) {
    if (dept > 0) t += ',';
    t += "{\"Code\":" + std::to_string(dept) + ",\"Name\":\"Бухгалтерия \\\"учёт\\\" " + std::to_string(dept) +
         "\",\"Rows\":[";
    for (int row = 0; row < 20; ++row) {
      int code = dept * 20 + row;
      if (row > 0) t += ',';
      t += "{\"Code\":" + std::to_string(code) + ",\"Name\":\"Сотрудник " + std::to_string(code * 7919 % 100003) +
           "\",\"Sum\":\"" + std::to_string(code * 13) + ".50\",\"Active\":true,\"Note\":\"Примечание к строке " +
           std::to_string(code) + ": accrual\\tfor the month\"}";
    }
    t += "]}";
  }
  t += "]}}";
  return (bom ? "\xEF\xBB\xBF" : "") + plat::AnsiToUtf8(t);
}

// ------------------------------------------------------------------- XML

struct TStringWriter : pugi::xml_writer {
  std::string Out;
  void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

void XmlRows(const std::string& label, const std::string& text, int rounds) {
  plat::TStringStream in(text);
  RatioRow(
      "XML form, parse (" + label + ")", "pugixml load_buffer",
      [&] {
        auto node = std::make_unique<TXMLNodes>();
        in.SetPosition(0);
        double ms = TimeMs([&] { node->LoadXMLNodes(&in); });
        node.reset();
        return ms;
      },
      [&] {
        auto doc = std::make_unique<pugi::xml_document>();
        double ms = TimeMs([&] { doc->load_buffer(text.data(), text.size()); });
        doc.reset();
        return ms;
      },
      3.0, rounds);

  TXMLNodes tree;
  in.SetPosition(0);
  tree.LoadXMLNodes(&in);
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  AnsiString out;
  TStringWriter peerOut;
  RatioRow(
      "XML form, write (" + label + ")", "pugixml save",
      [&] {
        out.clear();
        bool inUTF8 = false;
        return TimeMs([&] { tree.SaveXMLNodes(out, inUTF8, 0, false); });
      },
      [&] {
        peerOut.Out.clear();
        return TimeMs([&] { doc.save(peerOut, "  ", pugi::format_default, pugi::encoding_utf8); });
      },
      2.0, rounds);
}

// ------------------------------------------------------------------ JSON

void JsonRows(const std::string& label, const std::string& text, int rounds) {
  bool bom = text.starts_with("\xEF\xBB\xBF");
  // RapidJSON takes no byte order mark: it parses the text after it.
  const char* peerText = text.c_str() + (bom ? 3 : 0);
  plat::TStringStream in(text);
  RatioRow(
      "JSON form, parse (" + label + ")", "RapidJSON Document::Parse",
      [&] {
        auto node = std::make_unique<TXMLNodes>();
        in.SetPosition(0);
        double ms = TimeMs([&] { node->LoadJSONNodes(&in, 0); });
        node.reset();
        return ms;
      },
      [&] {
        auto doc = std::make_unique<rapidjson::Document>();
        double ms = TimeMs([&] { doc->Parse(peerText); });
        doc.reset();
        return ms;
      },
      1.5, rounds);
  RatioRow(
      "JSON form, parse + free (" + label + ")", "RapidJSON parse + free",
      [&] {
        in.SetPosition(0);
        return TimeMs([&] {
          auto node = std::make_unique<TXMLNodes>();
          node->LoadJSONNodes(&in, 0);
        });
      },
      [&] {
        return TimeMs([&] {
          rapidjson::Document doc;
          doc.Parse(peerText);
        });
      },
      2.0, rounds);

  TXMLNodes tree;
  in.SetPosition(0);
  tree.LoadJSONNodes(&in, 0);
  rapidjson::Document doc;
  doc.Parse(peerText);
  rapidjson::StringBuffer buffer;
  // Both sides write into a buffer kept from round to round.
  AnsiString out;
  RatioRow(
      "JSON form, write (" + label + ")", "RapidJSON Writer",
      [&] {
        out.clear();
        return TimeMs([&] { tree.AppendJSONString(out, 0); });
      },
      [&] {
        buffer.Clear();
        return TimeMs([&] {
          rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
          doc.Accept(writer);
        });
      },
      1.2, rounds);
}

// ------------------------------------------------------------------- raw

std::unique_ptr<TXMLNodes> MakeTree(int n) {
  auto root = std::make_unique<TXMLNodes>("Rows");
  for (int i = 0; i < n; ++i) {
    TXMLNodes* row = root->CreateNode("Row");
    row->Add("Code=" + std::to_string(i));
    row->Add("Name=Сотрудник " + std::to_string(i * 7919 % 100003));
    row->Add("Sum=" + std::to_string(i * 13) + ".50");
    row->SetContent("Примечание к строке " + std::to_string(i));
  }
  return root;
}

void RawRows(int nodes, int rounds) {
  auto tree = MakeTree(nodes);
  plat::TStringStream out;
  tree->SaveRawStream(&out);
  const AnsiString bytes = out.DataString();
  std::string copy(bytes.size(), '\0');
  const std::string label = std::to_string(nodes / 1000) + "k nodes, " + SizeLabel(bytes.size());
  ThroughputRow(
      "raw form, write (" + label + ")", "memcpy of the same bytes",
      [&] {
        out.SetSize(0);
        out.SetPosition(0);
        return TimeMs([&] { tree->SaveRawStream(&out); });
      },
      [&] { return TimeMs([&] { std::memcpy(copy.data(), bytes.data(), bytes.size()); }); },
      static_cast<double>(bytes.size()), 3.0, rounds);
  plat::TStringStream in(bytes);
  ThroughputRow(
      "raw form, read (" + label + ")", "memcpy of the same bytes",
      [&] {
        auto node = std::make_unique<TXMLNodes>();
        in.SetPosition(0);
        double ms = TimeMs([&] { node->LoadRawStream(&in); });
        node.reset();
        return ms;
      },
      [&] { return TimeMs([&] { std::memcpy(copy.data(), bytes.data(), bytes.size()); }); },
      static_cast<double>(bytes.size()), 2.0, rounds);
}

// Whether any row of a kind ("XML form") can pass the filter, so inputs are
// only made for rows that run.
bool Wanted(const std::string& kind) {
  const char* f = std::getenv("QRV_COMPARE_FILTER");
  return !f || kind.find(f) != std::string::npos || std::string(f).find(kind) != std::string::npos;
}

}  // namespace

int main() {
  qrvbench::KeepHeapPages();
  const int small = qrvbench::Rounds(21);
  const int large = qrvbench::Rounds(7);

  if (Wanted("XML form")) {
    for (size_t size : {1 << 20, 20 << 20}) {
      std::string text = GeneratedXml(size);
      XmlRows("generated " + SizeLabel(text.size()), text, size > (1 << 20) ? large : small);
    }
    for (const char* path : {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_639-3.xml"}) {
      std::string text = ReadFileBytes(path);
      if (!text.empty()) XmlRows(std::string(std::strrchr(path, '/') + 1) + ", " + SizeLabel(text.size()), text, small);
    }
  }

  for (bool bom : {false, true}) {
    if (!Wanted("JSON form")) break;
    const char* mark = bom ? ", byte order mark" : "";
    std::string s = GeneratedJson(1 << 20, bom);
    JsonRows("generated " + SizeLabel(s.size()) + mark, s, small);
    std::string l = GeneratedJson(20 << 20, bom);
    JsonRows("generated " + SizeLabel(l.size()) + mark, l, large);
  }
  for (const char* path : {"/usr/share/iso-codes/json/iso_639-3.json", "/usr/share/iso-codes/json/iso_3166-2.json"}) {
    if (!Wanted("JSON form")) break;
    std::string text = ReadFileBytes(path);
    if (!text.empty()) JsonRows(std::string(std::strrchr(path, '/') + 1) + ", " + SizeLabel(text.size()), text, small);
  }

  if (Wanted("raw form")) RawRows(100000, small);
  return 0;
}
