#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "platform/firebird/FirebirdServices.h"
#include "support/FirebirdTestSupport.h"

namespace fb = benthora::fb;

// A new version-14 database in a temporary folder, with a connected data module whose messages
// are collected instead of shown.
class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    path = tmp.File("bathymetry.fdb");
    TB3DDataModule::CreateDatabase(path);
    // The tests check logic, not durability: no waiting for the disk on every commit.
    fb::Services(path).SetForcedWrites(false);
    dm = NewModule();
  }

  std::unique_ptr<TB3DDataModule> NewModule() {
    auto m = std::make_unique<TB3DDataModule>();
    m->OnMessage = [this](const std::string& t) { messages.push_back(t); };
    m->SetDatabaseName(path);
    m->Connect();
    return m;
  }

  // Rows of a query through a separate attachment, each row's fields joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr);
    q.SetSQL(sql);
    tr.Start();
    std::vector<std::string> rows;
    for (q.Execute(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (i) row += "|";
        row += q.IsNull(i) ? "null" : q.AsString(i);
      }
      rows.push_back(row);
    }
    tr.Commit();
    return rows;
  }

  void Exec(const std::string& sql, std::vector<fb::Value> params = {}) {
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr);
    q.SetSQL(sql);
    q.SetParams(std::move(params));
    tr.Start();
    q.Execute();
    tr.Commit();
  }

  benthora::testing::TempFolder tmp;
  std::string path;
  std::vector<std::string> messages;
  std::unique_ptr<TB3DDataModule> dm;
};
