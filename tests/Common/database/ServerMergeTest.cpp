// Merges through a Firebird server are held and sent in blocks: the database must end up as if
// each had been sent by itself.
#include "DbFixture.h"
#include "support/FirebirdTestServer.h"

namespace {

class MergesThroughAServer : public ::testing::Test {
 protected:
  void SetUp() override {
    benthora::testing::UseTestFirebirdRoot();
    ASSERT_TRUE(server.Ready());
    ASSERT_EQ(testsupport::FirebirdTestServer::Run({BENTHORA_FBSERVER_EXE, "start"}), 0);
    name = testsupport::FirebirdTestServer::Tcp(tmp.File("bathymetry.fdb"));
    TB3DDataModule::CreateDatabase(name);
    fb::Services(name).SetForcedWrites(false);
    dm.OnMessage = [](const std::string& t) { ADD_FAILURE() << t; };
    dm.SetDatabaseName(name);
    dm.Connect();
    dm.SetTableKind("I");
  }
  // cell -> count of the table, read through another attachment
  std::map<int, int> Counts(const std::string& table) {
    fb::Attachment db;
    db.Open(name);
    fb::Transaction tr(db);
    fb::Query q(tr);
    q.SetSQL("SELECT PCODE, ICOUNT FROM " + table);
    tr.Start();
    std::map<int, int> out;
    for (q.Execute(); !q.Eof(); q.Next()) out[static_cast<int>(q.AsInteger(0))] = static_cast<int>(q.AsInteger(1));
    tr.Commit();
    return out;
  }
  void Merge(const std::string& table, int cell) {
    bool ok = false;
    dm.WriteDepth(table, cell, 100, 1, 7, false, ok);
    ASSERT_TRUE(ok) << dm.LastError();
  }

  benthora::testing::TempFolder tmp;
  testsupport::FirebirdTestServer server{BENTHORA_FBSERVER_EXE};
  std::string name;
  TB3DDataModule dm;
};

}  // namespace

TEST_F(MergesThroughAServer, HeldMergesLandAsIfSentOneByOne) {
  // 70 merges over two tables, a cell of each merged three times within one block
  for (int round = 0; round < 35; ++round) {
    Merge("BATHI11", round < 3 ? 1 : round);
    Merge("BATHI12", round < 3 ? 1 : round + 100);
  }
  // Another statement of the update transaction comes after every merge before it.
  ASSERT_TRUE(dm.DeleteDepthCell(20, "BATHI11", false));
  dm.UpdateTransaction.Commit();
  std::map<int, int> want11{{1, 3}}, want12{{1, 3}};
  for (int round = 3; round < 35; ++round) {
    if (round != 20) want11[round] = 1;
    want12[round + 100] = 1;
  }
  EXPECT_EQ(Counts("BATHI11"), want11);
  EXPECT_EQ(Counts("BATHI12"), want12);

  // A rollback drops what was held; nothing comes later.
  for (int cell = 500; cell < 510; ++cell) Merge("BATHI11", cell);
  dm.UpdateTransaction.Rollback();
  Merge("BATHI11", 1);
  dm.CommitUpdates();
  want11[1] = 4;
  EXPECT_EQ(Counts("BATHI11"), want11);

  // Closing the connection sends and commits what is held.
  Merge("BATHI12", 1);
  dm.Disconnect();
  EXPECT_EQ(Counts("BATHI12").at(1), 4);
}
