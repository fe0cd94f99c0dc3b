// The node tree's XML, JSON and raw forms beside the libraries that do the
// same job fastest: pugixml for XML, RapidJSON for JSON (compiled apart with
// Debian's package flags, JsonPeer.cpp), memcpy of the same bytes for the raw
// form. Inputs: generated documents of about 1 MB and 20 MB mixing Cyrillic
// and ASCII text (UTF-8, as they come from outside), the XML and JSON files
// the iso-codes and shared-mime-info packages install when they are present,
// a 100k-node tree for the raw form, and three shapes drawn at random from a
// seed (QRV_COMPARE_SEED, or a new one each run), each in all three forms:
// many small nodes of 20-40 bytes, branches 64 levels deep, and nodes with
// thousands of members or children.
// Memory: the heap keeps its pages (KeepHeapPages) and every output buffer
// is reused between rounds, so page faults stay out of the figures.
#include "CompareRows.h"

#include "CodePage.h"
#include "Files.h"
#include "XMLTree.h"
#include "XMLTreeJson.h"
#include "JsonPeer.h"

#include <pugixml.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

namespace peer = qrvbench::json_peer;

// Nodes of a tree, itself included.
size_t CountNodes(const TXMLNodes& node) {
  size_t n = 1;
  for (plat::Integer i = 0; i < node.GetNodeCount(); ++i) n += CountNodes(*node.GetNode(i));
  return n;
}

// Freeing a whole tree: up to 5 ms for 341k nodes, and as much per node for
// any other tree (RapidJSON frees its document's blocks: well under that).
void FreeRow(const std::string& label, plat::TStringStream& in, const char* peerText, int rounds) {
  size_t nodes = 0;
  auto load = [&] {
    auto node = std::make_unique<TXMLNodes>();
    in.SetPosition(0);
    node->LoadJSONNodes(&in, 0);
    return node;
  };
  nodes = CountNodes(*load());
  double limit = 5.0 * static_cast<double>(nodes) / 341000.0;
  char target[96];
  std::snprintf(target, sizeof target, "at most %.2f ms (5 ms per 341k nodes; %zu nodes)", limit, nodes);
  qrvbench::LimitRow(
      "tree free (" + label + ")", "RapidJSON document free", target, limit,
      [&] {
        auto node = load();
        return TimeMs([&] { node.reset(); });
      },
      [&] {
        peer::TDocument* doc = peer::Parse(peerText);
        return TimeMs([&] { peer::Free(doc); });
      },
      rounds);
}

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
        peer::TDocument* doc = nullptr;
        double ms = TimeMs([&] { doc = peer::Parse(peerText); });
        peer::Free(doc);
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
      [&] { return TimeMs([&] { peer::Free(peer::Parse(peerText)); }); }, 2.0, rounds);
  if (qrvbench::Selected("tree free (" + label + ")")) FreeRow(label, in, peerText, rounds);

  TXMLNodes tree;
  in.SetPosition(0);
  tree.LoadJSONNodes(&in, 0);
  peer::TDocument* doc = peer::Parse(peerText);
  peer::TBuffer* buffer = peer::NewBuffer();
  // Both sides write into a buffer kept from round to round.
  AnsiString out;
  RatioRow(
      "JSON form, write (" + label + ")", "RapidJSON Writer",
      [&] {
        out.clear();
        return TimeMs([&] { tree.AppendJSONString(out, 0); });
      },
      [&] { return TimeMs([&] { peer::Write(doc, buffer); }); }, 1.2, rounds);
  peer::FreeBuffer(buffer);
  peer::Free(doc);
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

// Heap bytes in use, the mapped blocks included.
size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// What a tree read from the raw form holds in memory, per node: the figure
// that bounds how fast a read can be (every byte is written fresh) and how
// fast a walk over the tree can be.
void MemoryLine(const std::string& label, plat::TStringStream& in, const TXMLNodes& like) {
  const size_t before = HeapInUse();
  auto node = std::make_unique<TXMLNodes>();
  in.SetPosition(0);
  node->LoadRawStream(&in);
  const size_t held = HeapInUse() - before;
  std::printf("# raw form, memory per node read (%s): %.1f bytes\n", label.c_str(),
              static_cast<double>(held) / static_cast<double>(CountNodes(like)));
}

void RawRows(const std::string& what, const TXMLNodes& tree, int rounds) {
  plat::TStringStream out;
  tree.SaveRawStream(&out);
  const AnsiString bytes = out.DataString();
  std::string copy(bytes.size(), '\0');
  const std::string label = what + ", " + SizeLabel(bytes.size());
  ThroughputRow(
      "raw form, write (" + label + ")", "memcpy of the same bytes",
      [&] {
        out.SetSize(0);
        out.SetPosition(0);
        return TimeMs([&] { tree.SaveRawStream(&out); });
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
  if (qrvbench::Selected("raw form, read (" + label + ")")) MemoryLine(label, in, tree);
}

// ---------------------------------------------------------------- shapes

// Documents of a given shape drawn at random: names, values and counts vary
// within each shape's bounds, so no figure rests on one document's exact
// bytes. Texts are in the system's code page; the XML and JSON forms are
// converted to UTF-8 as a whole.
class TShapes {
 public:
  explicit TShapes(std::uint64_t seed) : FState(seed) {}

  struct TNode {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Members;
    std::string Text;
    std::vector<TNode> Children;
    bool Array = false;  // children written as a JSON array of unnamed objects
  };

  // Many small nodes: groups of 20-200 leaves, each leaf one or two short
  // members (20-40 bytes of XML or JSON a node).
  TNode Small(size_t bytes) {
    TNode root{"d"};
    for (size_t size = 0; size < bytes;) {
      TNode& group = root.Children.emplace_back(TNode{Name(1, 6)});
      group.Array = Chance(30);
      for (size_t n = Between(20, 200), i = 0; i < n; ++i) {
        TNode& leaf = group.Children.emplace_back(TNode{PoolName()});
        for (size_t m = Between(1, 2), j = 0; j < m; ++j) leaf.Members.emplace_back(PoolName(), Value(1, 6));
        if (Chance(15)) leaf.Text = Value(3, 10);
        size += 20 + leaf.Name.size() + leaf.Text.size();
      }
    }
    return root;
  }

  // Branches 64 levels deep; each level a node of one or two members, now
  // and then with a small leaf beside the next level.
  TNode Deep(size_t bytes) {
    TNode root{"deep"};
    for (size_t size = 0; size < bytes;) {
      TNode* at = &root.Children.emplace_back(TNode{Name(1, 6)});
      for (int level = 2; level <= 64; ++level) {
        for (size_t m = Between(1, 2), j = 0; j < m; ++j) at->Members.emplace_back(PoolName(), Value(1, 12));
        size += 40;
        if (Chance(25)) {
          at->Children.emplace_back(TNode{PoolName(), {{PoolName(), Value(1, 8)}}});
          size += 30;
        }
        at = &at->Children.emplace_back(TNode{Name(1, 6)});
      }
      at->Text = Value(1, 20);
    }
    return root;
  }

  // Nodes of 1,000-5,000 members each, and lists of 2,000-20,000 children.
  TNode Wide(size_t bytes) {
    TNode root{"wide"};
    for (size_t size = 0; size < bytes;) {
      TNode& node = root.Children.emplace_back(TNode{Name(1, 6)});
      if (Chance(20)) {
        node.Array = Chance(50);
        for (size_t n = Between(2000, 20000), i = 0; i < n; ++i) {
          node.Children.emplace_back(TNode{PoolName(), {{PoolName(), Value(1, 8)}}});
          size += 25;
        }
        continue;
      }
      // Distinct member names, as XML wants of attributes.
      for (size_t n = Between(1000, 5000), i = 0; i < n; ++i) {
        node.Members.emplace_back(Name(1, 3) + std::to_string(i), Value(1, 8));
        size += 16;
      }
    }
    return root;
  }

  static std::string Xml(const TNode& root) {
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    PutXml(t, root);
    return plat::AnsiToUtf8(t);
  }

  static std::string Json(const TNode& root) {
    std::string t = "{";
    PutJsonMember(t, root);
    t += "}";
    return plat::AnsiToUtf8(t);
  }

  static std::unique_ptr<TXMLNodes> Tree(const TNode& root) {
    auto tree = std::make_unique<TXMLNodes>(root.Name);
    FillTree(*tree, root);
    return tree;
  }

 private:
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Between(size_t lo, size_t hi) { return lo + Next() % (hi - lo + 1); }
  bool Chance(int percent) { return Next() % 100 < static_cast<std::uint64_t>(percent); }

  // Latin letters mostly, some Cyrillic.
  char Letter() {
    std::uint64_t r = Next() % 100;
    if (r < 75) return static_cast<char>('a' + r % 26);
    return static_cast<char>(0xE0 + Next() % 32);
  }
  std::string Name(size_t lo, size_t hi) {
    std::string s(1, static_cast<char>('a' + Next() % 26));
    for (size_t n = Between(lo, hi); s.size() < n;) s += Chance(80) ? Letter() : static_cast<char>('0' + Next() % 10);
    return s;
  }
  // Names repeat in real documents: most come from a pool drawn once.
  std::string PoolName() {
    if (FPool.empty())
      for (int i = 0; i < 40; ++i) FPool.push_back(Name(1, 8));
    return Chance(90) ? FPool[Next() % FPool.size()] : Name(1, 8);
  }
  // Numbers, words, and now and then a byte the forms must escape.
  std::string Value(size_t lo, size_t hi) {
    size_t n = Between(lo, hi);
    std::string s;
    if (Chance(35)) {
      s += static_cast<char>('1' + Next() % 9);
      while (s.size() < n && s.size() < 9) s += static_cast<char>('0' + Next() % 10);
      return s;
    }
    static const char Special[] = "&<>\"' \\";
    while (s.size() < n) s += Chance(3) ? Special[Next() % (sizeof Special - 1)] : Letter();
    return s;
  }

  static bool IsNumber(const std::string& s) {
    return !s.empty() && s.size() < 10 && s[0] != '0' && s.find_first_not_of("0123456789") == std::string::npos;
  }

  static void PutXmlEscaped(std::string& t, const std::string& s) {
    for (char c : s) {
      switch (c) {
        case '&': t += "&amp;"; break;
        case '<': t += "&lt;"; break;
        case '>': t += "&gt;"; break;
        case '"': t += "&quot;"; break;
        default: t += c;
      }
    }
  }

  static void PutXml(std::string& t, const TNode& node) {
    t += '<';
    t += node.Name;
    for (const auto& [name, value] : node.Members) {
      t += ' ';
      t += name;
      t += "=\"";
      PutXmlEscaped(t, value);
      t += '"';
    }
    if (node.Text.empty() && node.Children.empty()) {
      t += "/>";
      return;
    }
    t += '>';
    PutXmlEscaped(t, node.Text);
    for (const TNode& child : node.Children) PutXml(t, child);
    t += "</";
    t += node.Name;
    t += '>';
  }

  static void PutJsonString(std::string& t, const std::string& s) {
    t += '"';
    for (char c : s) {
      if (c == '"' || c == '\\') t += '\\';
      t += c;
    }
    t += '"';
  }

  static void PutJsonValue(std::string& t, const std::string& s) {
    if (IsNumber(s))
      t += s;
    else
      PutJsonString(t, s);
  }

  // The object's members: items first, the text as "text", then children.
  static void PutJsonObject(std::string& t, const TNode& node) {
    t += '{';
    bool first = true;
    auto next = [&] {
      if (!first) t += ',';
      first = false;
    };
    for (const auto& [name, value] : node.Members) {
      next();
      PutJsonString(t, name);
      t += ':';
      PutJsonValue(t, value);
    }
    if (!node.Text.empty()) {
      next();
      t += "\"text\":";
      PutJsonValue(t, node.Text);
    }
    for (const TNode& child : node.Children) {
      next();
      PutJsonMember(t, child);
    }
    t += '}';
  }

  static void PutJsonMember(std::string& t, const TNode& node) {
    PutJsonString(t, node.Name);
    t += ':';
    if (!node.Array) return PutJsonObject(t, node);
    t += '[';
    for (size_t i = 0; i < node.Children.size(); ++i) {
      if (i > 0) t += ',';
      PutJsonObject(t, node.Children[i]);
    }
    t += ']';
  }

  static void FillTree(TXMLNodes& to, const TNode& from) {
    for (const auto& [name, value] : from.Members) to.Add(name + "=" + value);
    to.SetContent(from.Text);
    for (const TNode& child : from.Children) FillTree(*to.CreateNode(child.Name), child);
  }

  std::uint64_t FState = 0;
  std::vector<std::string> FPool;
};

std::uint64_t Seed() {
  const char* s = std::getenv("QRV_COMPARE_SEED");
  if (s && *s) return std::strtoull(s, nullptr, 10);
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The shape whose rows are being made (a filter naming it runs them all).
const char* GShape = "";

// Whether any row of a kind ("XML form") can pass the filter, so inputs are
// only made for rows that run.
bool Wanted(const std::string& kind) {
  const char* f = std::getenv("QRV_COMPARE_FILTER");
  return !f || kind.find(f) != std::string::npos || std::string(f).find(kind) != std::string::npos ||
         std::string(GShape).find(f) != std::string::npos;
}

void ShapeRows(const char* shape, const TShapes::TNode& doc, int rounds) {
  GShape = shape;
  auto tree = TShapes::Tree(doc);
  const std::string nodes = std::to_string((CountNodes(*tree) + 500) / 1000) + "k nodes";
  if (Wanted("XML form")) {
    std::string xml = TShapes::Xml(doc);
    XmlRows(std::string(shape) + ", " + SizeLabel(xml.size()) + ", " + nodes, xml, rounds);
  }
  if (Wanted("JSON form") || Wanted("tree free")) {
    std::string json = TShapes::Json(doc);
    JsonRows(std::string(shape) + ", " + SizeLabel(json.size()) + ", " + nodes, json, rounds);
  }
  if (Wanted("raw form")) RawRows(std::string(shape) + ", " + nodes, *tree, rounds);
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
    if (!Wanted("JSON form") && !Wanted("tree free")) break;
    const char* mark = bom ? ", byte order mark" : "";
    std::string s = GeneratedJson(1 << 20, bom);
    JsonRows("generated " + SizeLabel(s.size()) + mark, s, small);
    std::string l = GeneratedJson(20 << 20, bom);
    JsonRows("generated " + SizeLabel(l.size()) + mark, l, large);
  }
  for (const char* path : {"/usr/share/iso-codes/json/iso_639-3.json", "/usr/share/iso-codes/json/iso_3166-2.json"}) {
    if (!Wanted("JSON form") && !Wanted("tree free")) break;
    std::string text = ReadFileBytes(path);
    if (!text.empty()) JsonRows(std::string(std::strrchr(path, '/') + 1) + ", " + SizeLabel(text.size()), text, small);
  }

  if (Wanted("raw form")) RawRows("100k nodes", *MakeTree(100000), small);

  const std::uint64_t seed = Seed();
  std::printf("# shapes drawn from seed %llu (QRV_COMPARE_SEED repeats them)\n", static_cast<unsigned long long>(seed));
  TShapes shapes(seed);
  ShapeRows("small nodes", shapes.Small(10 << 20), large);
  ShapeRows("deep, 64 levels", shapes.Deep(10 << 20), large);
  ShapeRows("wide", shapes.Wide(10 << 20), large);
  return 0;
}
