/*
 * Builds database files from SQL text, runs the module's version check on them and reads the
 * result back for comparison. Build creates the file and passes the script to RunScript; Module
 * returns a data module whose messages and progress codes collect in the fixture's own members.
 * Rows, which Version and Schema build on, opens a separate attachment each time, so it sees only
 * what the module has committed.
 */
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "platform/firebird/FirebirdServices.h"
#include "support/FirebirdTestSupport.h"

namespace fb = benthora::fb;

// Records what the version check sends to the progress window.
struct RecordedProgress : TDbProgress {
  std::vector<std::pair<int, int>> sent;
  void StageMessage(int code, int value) override { sent.emplace_back(code, value); }
};

// Databases of older schema versions built from the SQL scripts in fixtures/ (statements
// separated by lines holding only "^"; lines starting with "--" are comments), each in a
// temporary folder of its own.
class UpgradeFixture : public ::testing::Test {
 protected:
  static std::string Script(const std::string& name) {
    std::ifstream in(std::string(UPGRADE_FIXTURES) + "/" + name);
    // Throwing here stops a mistyped name from passing as an empty script, which would leave a
    // database without tables.
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static void RunScript(const std::string& path, const std::string& script) {
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr);
    std::istringstream in(script);
    std::string line, statement;
    // Each statement is committed before the next one runs, because Firebird lets a new table be
    // used only after the commit of its CREATE.
    auto flush = [&] {
      // Skips blank text, so a "^" after the last statement or two in a row do no harm.
      if (statement.find_first_not_of(" \n") == std::string::npos) return;
      tr.Start();
      q.SetSQL(statement);
      q.Execute();
      q.Close();
      tr.Commit();
      statement.clear();
    };
    while (std::getline(in, line)) {
      // Only a "--" in the first column drops the line; one further along goes to the server with
      // the statement.
      if (line.rfind("--", 0) == 0) continue;
      if (line == "^") flush();
      else statement += line + "\n";
    }
    // The last statement needs no closing "^".
    flush();
  }

  // A database of the given fixture script; empty script: a new, empty database file.
  std::string Build(const std::string& scriptName, const std::string& file = "bathymetry.fdb") {
    const std::string path = tmp.File(file);
    {
      fb::Attachment db;
      db.Create(path, false);
    }
    if (!scriptName.empty()) RunScript(path, Script(scriptName));
    return path;
  }

  // The module keeps a callback on this fixture and a pointer to progress, so it must not outlive
  // the test. Both are set before Connect, so anything reported while connecting is recorded too.
  std::unique_ptr<TB3DDataModule> Module(const std::string& path, bool connect = true) {
    auto m = std::make_unique<TB3DDataModule>();
    m->OnMessage = [this](const std::string& t) { messages.push_back(t); };
    m->Progress = &progress;
    m->SetDatabaseName(path);
    if (connect) m->Connect();
    return m;
  }

  // Joins the fields of a row with "|" and writes NULL as "null", so 1 and NULL give "1|null". Row
  // order is the query's own.
  static std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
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

  static void Exec(const std::string& path, const std::string& sql) { RunScript(path, sql); }

  static int Version(const std::string& path) {
    // An empty SYSTEM table makes at(0) throw, and a NULL version makes stoi throw, so neither
    // passes for a number.
    return std::stoi(Rows(path, "select version from system").at(0));
  }

  // The schema of the suite's own objects (not the cell tables or old objects): columns with
  // their types, defaults and nullability, keys, triggers, generators and indexes.
  static std::vector<std::string> Schema(const std::string& path) {
    const std::string own = "('SYSTEM', 'MARKLINE', 'LINENODES', 'MLGROUP', 'LAKES')";
    std::vector<std::string> all;
    auto add = [&](const std::string& sql) {
      for (auto& r : Rows(path, sql)) all.push_back(r);
    };
    // Null flag and default may sit on the column or on its domain; the column's own comes first.
    // Sorting by name leaves column positions out of the comparison.
    add("select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), f.rdb$field_type, "
        "f.rdb$field_length, f.rdb$character_length, coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0), "
        "cast(coalesce(rf.rdb$default_source, f.rdb$default_source, '') as varchar(200)) "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where rf.rdb$relation_name in " + own + " order by 1, 2");
    // Constraint names are not selected, as Firebird numbers unnamed ones itself and two equal
    // schemas could differ there.
    add("select trim(c.rdb$relation_name), trim(c.rdb$constraint_type), "
        "(select list(trim(s.rdb$field_name)) from rdb$index_segments s where s.rdb$index_name = "
        "c.rdb$index_name), coalesce(trim(r.rdb$delete_rule), '') from rdb$relation_constraints c "
        "left join rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name "
        "where c.rdb$relation_name in " + own + " and c.rdb$constraint_type in ('PRIMARY KEY', "
        "'FOREIGN KEY') order by 1, 2, 3");
    add("select trim(rdb$trigger_name), trim(rdb$relation_name), rdb$trigger_type, "
        "rdb$trigger_sequence, rdb$trigger_inactive, "
        "cast(rdb$trigger_source as varchar(400)) from rdb$triggers "
        "where coalesce(rdb$system_flag, 0) = 0 order by 1");
    add("select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0 "
        "order by 1");
    // Leaves out the RDB$ indexes Firebird names itself; the key columns behind them are compared
    // by the constraint query.
    add("select trim(i.rdb$index_name), trim(i.rdb$relation_name), "
        "(select list(trim(s.rdb$field_name)) from rdb$index_segments s where s.rdb$index_name = "
        "i.rdb$index_name) from rdb$indices i where i.rdb$relation_name in " + own +
        " and i.rdb$index_name not starting with 'RDB$' order by 1");
    return all;
  }

  benthora::testing::TempFolder tmp;
  std::vector<std::string> messages;
  RecordedProgress progress;
};
