// The export password of the office and import/export programs: kept in SYSTEM.PWD as a salted
// slow hash, never in the clear.
#include <sodium.h>

#include <stdexcept>

#include "Common/database/DbSvcDM.h"

namespace fb = benthora::fb;

std::string TB3DDataModule::HashPassword(const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("Not enough memory to hash the password");
  return out;
}

bool TB3DDataModule::ExportPasswordSet() {
  EnsureConnected();
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  Run(UpdateQuery, "select Pwd from SYSTEM");
  const bool set = !UpdateQuery.Eof() && !fb::ToString(UpdateQuery.Field(0)).empty();
  UpdateQuery.Close();
  UpdateTransaction.Commit();
  return set;
}

void TB3DDataModule::SetExportPassword(const std::string& password) {
  EnsureConnected();
  fb::Value stored;  // null: no password
  if (!password.empty()) stored = HashPassword(password);
  try {
    CommitIfActive(UpdateTransaction);
    UpdateQuery.Close();
    UpdateTransaction.Start();
    UpdateQuery.SetSQL("update SYSTEM set Pwd = ?P0");
    UpdateQuery.SetParams(std::vector<fb::Value>{stored});
    UpdateQuery.Execute();
    UpdateTransaction.Commit();
  } catch (...) {
    RollbackIfActive(UpdateTransaction);
    throw;
  }
}

bool TB3DDataModule::CheckExportPassword(const std::string& password) {
  EnsureConnected();
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  Run(UpdateQuery, "select Pwd from SYSTEM");
  const std::string stored = UpdateQuery.Eof() ? "" : fb::ToString(UpdateQuery.Field(0));
  UpdateQuery.Close();
  UpdateTransaction.Commit();
  if (stored.empty()) return false;
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
  if (stored.rfind("$argon2", 0) == 0)
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  // A database not yet upgraded still holds the password in the clear.
  return stored.size() == password.size() &&
         sodium_memcmp(stored.data(), password.data(), stored.size()) == 0;
}
