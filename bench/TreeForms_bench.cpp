// Readers and writers of the node tree in its raw, XML and JSON forms. Each
// tree is a root with n children, every child holding three items and a text
// content, the shape of a request or a report row set; n is 1k and 64k
// nodes so cost against size shows. Items are nodes per second, bytes the
// size of the form read or written.
#include "XMLTree.h"
#include "XMLTreeJson.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using plat::AnsiString;
using qrv::TXMLNodes;

std::unique_ptr<TXMLNodes> MakeTree(int64_t n) {
  auto root = std::make_unique<TXMLNodes>("Rows");
  for (int64_t i = 0; i < n; ++i) {
    TXMLNodes* row = root->CreateNode("Row");
    row->Add("Code=" + std::to_string(i));
    row->Add("Name=Сотрудник " + std::to_string(i * 7919 % 100003));
    row->Add("Sum=" + std::to_string(i * 13) + ".50");
    row->SetContent("Примечание к строке " + std::to_string(i));
  }
  return root;
}

// Nodes of a tree, itself included: a reader that drops nodes shows here.
int64_t CountNodes(const TXMLNodes& node) {
  int64_t count = 1;
  for (plat::Integer i = 0; i < node.GetNodeCount(); ++i) count += CountNodes(*node.GetNode(i));
  return count;
}

void SetCounts(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Reads the form in `in` into a fresh tree each run (freeing that tree is
// counted too) and checks that no node was lost.
template <class Load>
void RunLoad(benchmark::State& state, plat::TStringStream& in, Load load) {
  int64_t nodes = 0;
  for (auto _ : state) {
    in.SetPosition(0);
    TXMLNodes node;
    load(node);
    state.PauseTiming();
    nodes = CountNodes(node);
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  if (nodes <= state.range(0)) state.SkipWithError("the reader lost nodes");
  SetCounts(state, in.DataString().size());
}

// Writing the raw (binary) form into a memory stream reused across runs.
void BM_RawSave(benchmark::State& state) {
  auto tree = MakeTree(state.range(0));
  plat::TStringStream out;
  for (auto _ : state) {
    out.SetSize(0);
    out.SetPosition(0);
    tree->SaveRawStream(&out);
  }
  SetCounts(state, static_cast<size_t>(out.Size()));
}

// Reading the raw form into a fresh tree; freeing that tree is counted too.
void BM_RawLoad(benchmark::State& state) {
  plat::TStringStream in;
  MakeTree(state.range(0))->SaveRawStream(&in);
  RunLoad(state, in, [&](TXMLNodes& node) { node.LoadRawStream(&in); });
}

// Writing the XML text (items as attributes, content as text).
void BM_XmlSave(benchmark::State& state) {
  auto tree = MakeTree(state.range(0));
  AnsiString text;
  for (auto _ : state) {
    text.clear();
    bool inUTF8 = false;
    tree->SaveXMLNodes(text, inUTF8, 0, false);
    benchmark::DoNotOptimize(text.data());
  }
  SetCounts(state, text.size());
}

// Parsing the XML text into a fresh tree.
void BM_XmlLoad(benchmark::State& state) {
  plat::TStringStream in(MakeTree(state.range(0))->SaveString("XML"));
  RunLoad(state, in, [&](TXMLNodes& node) { node.LoadXMLNodes(&in); });
}

// HTML-like text in which one end tag closes two elements, the inner one
// holding all n children: "<a><b>" + n x "<c/>" + "</a>". The end tag lifts
// the whole list; time per node must stay flat from 1k to 64k.
void BM_XmlLoadClosingUnclosed(benchmark::State& state) {
  AnsiString text = "<a><b>";
  for (int64_t i = 0; i < state.range(0); ++i) text += "<c/>";
  text += "</a>";
  plat::TStringStream in(text);
  RunLoad(state, in, [&](TXMLNodes& node) { node.LoadXMLNodes(&in); });
}

// Writing the JSON text, compact and with layout and camel-case names.
void BM_JsonSave(benchmark::State& state) {
  auto tree = MakeTree(state.range(0));
  const plat::Integer options = static_cast<plat::Integer>(state.range(1));
  size_t bytes = 0;
  for (auto _ : state) {
    AnsiString text = tree->GetJSONString(options);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  SetCounts(state, bytes);
}

// Parsing the JSON text into a fresh tree.
void BM_JsonLoad(benchmark::State& state) {
  plat::TStringStream in(MakeTree(state.range(0))->GetJSONString(0));
  RunLoad(state, in, [&](TXMLNodes& node) { node.LoadJSONNodes(&in, 0); });
}

}  // namespace

BENCHMARK(BM_RawSave)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_RawLoad)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_XmlSave)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_XmlLoad)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_XmlLoadClosingUnclosed)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_JsonSave)->ArgsProduct({{1 << 10, 1 << 16}, {0, qrv::joLayout | qrv::joCamelCase}});
BENCHMARK(BM_JsonLoad)->Arg(1 << 10)->Arg(1 << 16);
