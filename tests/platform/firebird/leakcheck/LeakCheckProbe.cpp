// A database test program that loses a block on purpose: CTest expects LeakSanitizer's report of
// it, so the leak check is shown to stay on, and to survive the embedded engine's end, in the
// programs that attach databases.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/firebird/Firebird.h"
#include "support/FirebirdTestSupport.h"

namespace {

char* volatile held;

// Not inlined, so that the report names it.
[[gnu::noinline]] void LoseABlockOnPurpose() {
  char* block = new char[4096];
  std::memset(block, 7, 4096);
  held = block;
  held = nullptr;
}

TEST(LeakCheck, ABlockLostBesideTheEngineIsReported) {
  benthora::testing::TempFolder tmp;
  {
    benthora::fb::Attachment db;
    db.Create(tmp.File("t.fdb"));
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    q.SetSQL("create table A (X integer)");
    tr.Start();
    q.Execute();
    tr.Commit();
  }
  LoseABlockOnPurpose();
}

}  // namespace
