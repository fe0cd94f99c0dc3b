// The tables of one settings registry in one database.
//
//   RegNodes   (ID, ParentID, Name, OrderNo, Creator, CreateTime)
//   RegEntries (ID, NodeID, UserName, Name, DataType, Info, Creator, Updater,
//               CreateTime, UpdateTime)
//
// 1. Nodes form one tree shared by every user; a top node has ParentID 0,
//    which stands for the root. Entries belong to a node and to a user
//    ("" is the shared key).
// 2. One key generator (RegKeyGenerator) numbers both tables, so an
//    identifier names a node or an entry, never both.
// 3. Names compare without regard to letter case; no two siblings and no
//    two entries of one user in a node bear one name. A write that finds a
//    node or entry missing takes the creation turn inside its transaction
//    (the row CreationTurnID, never committed) and looks again, so two
//    writers of one path make it once, in one process or in several.
// 4. Keys are drawn before the transaction opens (the transaction is the
//    innermost lock); a write that finds it needs more keys than it drew
//    rolls back and starts over.
//
// Every value reaches SQL bound; only the fixed table and column names are
// part of the statement text. The store has no state of its own beyond
// whether the tables were checked, so one store serves every thread.
#pragma once
#include "RegValues.h"
#include "ServerX.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace qrvreg {

using plat::TDateTime;

// Names of nodes, entries and users are stored in columns of these sizes;
// a longer one is refused before anything is written.
constexpr size_t MaxRegNameLength = 255;
constexpr size_t MaxRegUserLength = 64;
// Deeper paths are refused; walking the parents of a stored node stops
// there too, so a damaged table with a cycle cannot hold a reader.
constexpr size_t MaxRegPathDepth = 128;
// Attempts of a write whose path other writers keep changing.
constexpr int MaxWriteAttempts = 8;

extern const char* const RegKeyGenerator;
// The key of the row that stands for the creation turn; no node has it.
extern const Integer CreationTurnID;

struct TRegNodeRow {
  Integer ID = 0;
  Integer ParentID = 0;
  AnsiString Name;
  Integer OrderNo = 0;
  AnsiString Creator;
  TDateTime CreateTime = 0;
};

struct TRegEntryRow {
  Integer ID = 0;
  Integer NodeID = 0;
  AnsiString UserName;
  AnsiString Name;
  Integer DataType = 0;
  AnsiString Info;  // the stored bytes (packed)
  AnsiString Creator;
  AnsiString Updater;
  TDateTime CreateTime = 0;
  TDateTime UpdateTime = 0;
};

// The parts of a "\"-separated path; empty parts are dropped.
std::vector<AnsiString> SplitRegPath(const AnsiString& path);
AnsiString JoinRegPath(const std::vector<AnsiString>& parts);
// The path's parts, raising for a part too long or a path too deep.
std::vector<AnsiString> CheckedRegPath(const AnsiString& path);
// Raises for an empty name, one too long or one holding "\".
void CheckEntryName(const AnsiString& name);

// Changes an entry inside a write: row holds the stored row (ID 0 when the
// entry is new); the change sets DataType and Info.
using TEntryChange = std::function<void(TRegEntryRow& row)>;

class TRegStore {
 public:
  virtual ~TRegStore() = default;

  // ---- reads (nothing raises for what is not stored; without a
  // connection nothing is stored)
  // The root (ID 0) for an empty path.
  bool FindNode(const AnsiString& path, TRegNodeRow& row);
  bool NodeByID(Integer id, TRegNodeRow& row);
  // The path of a stored node, from the top down; empty when it is gone.
  AnsiString PathOfNode(Integer id);
  // Children in the registry's order: OrderNo, then age.
  std::vector<TRegNodeRow> ChildNodes(Integer parentID);
  // The user's entries of a node, oldest first; without their values unless
  // withInfo.
  std::vector<TRegEntryRow> NodeEntries(Integer nodeID, const AnsiString& user, bool withInfo);
  bool FindEntry(Integer nodeID, const AnsiString& user, const AnsiString& name, TRegEntryRow& row);
  bool EntryByID(Integer id, TRegEntryRow& row);

  // ---- writes (each one transaction; without a connection they raise)
  // Stores the entry, making the nodes of path that are missing; answers
  // the entry's identifier.
  Integer WriteEntry(const AnsiString& path, const AnsiString& user, const AnsiString& name, const AnsiString& author,
                     const TEntryChange& change);
  // Makes the nodes of path that are missing; answers the node's identifier.
  Integer EnsureNode(const AnsiString& path, const AnsiString& author);
  // False when the entry is not stored.
  bool DeleteEntry(const AnsiString& path, const AnsiString& user, const AnsiString& name);
  // Raises when another entry of the user in the node bears newName.
  bool RenameEntry(const AnsiString& path, const AnsiString& user, const AnsiString& name, const AnsiString& newName,
                   const AnsiString& author);
  // Moves a stored node to newPath (a node there already raises); false
  // when the node is not stored.
  bool MoveNode(const AnsiString& path, const AnsiString& newPath, const AnsiString& author);
  void SetOrderNo(const AnsiString& path, Integer orderNo, const AnsiString& author);
  // The user's entries of the branch, then its nodes left without entries
  // and children; with allUsers every entry and node of the branch. The
  // root itself stays.
  void DeleteBranch(const AnsiString& path, const AnsiString& user, bool allUsers);

 protected:
  // The connection, nil when the registry has none now.
  virtual qrv::IQueryManager* Connection() = 0;

 private:
  class TWrite;
  qrv::IQueryManager* ReadConnection();
  qrv::IQueryManager* CheckedConnection();
  void CheckTables(qrv::IQueryManager* connection);
  // Runs body in a transaction with keys drawn first; body answers false
  // when it ran out of keys, and is then run again with more.
  template <class Body>
  Integer RunWrite(Integer keysWanted, const Body& body);
  Integer KeysForPath(const std::vector<AnsiString>& parts);
  bool FindChild(Integer parentID, const AnsiString& name, TRegNodeRow& row);
  bool MakePath(TWrite& write, const std::vector<AnsiString>& parts, const AnsiString& author, Integer& nodeID);
  bool ResolvePath(const std::vector<AnsiString>& parts, Integer& nodeID);
  void DeleteNodeRows(TWrite& write, const std::vector<Integer>& nodes, const AnsiString& user, bool allUsers);
  std::vector<Integer> BranchOf(Integer nodeID);

  std::mutex FTablesLock;
  std::atomic<bool> FTablesChecked{false};
};

}  // namespace qrvreg
