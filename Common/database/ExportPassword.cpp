// The export password of the office and import/export programs: kept in SYSTEM.PWD as a salted
// slow hash, never in the clear.
#include <sodium.h>

#include <stdexcept>

#include "Common/database/DbSvcDM.h"

namespace fb = benthora::fb;

std::string TB3DDataModule::HashPassword(const std::string& password) {
  // sodium_init returns 1 when the library is already started, so calling it on every hash is fine
  // and a negative result alone means failure.
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("Not enough memory to hash the password");
  // The text in `out` ends in a zero byte and carries its own salt and cost settings, so one
  // column holds what CheckExportPassword needs. Hashing the same password twice gives different
  // texts, so hashes cannot be compared with ==.
  return out;
}

// Tests for a non-empty Pwd and does not tell a password from the kNoPasswordRequired marker;
// GetExportPasswordState does.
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

TB3DDataModule::ExportPasswordState TB3DDataModule::GetExportPasswordState() {
  EnsureConnected();
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  Run(UpdateQuery, "select Pwd from SYSTEM");
  // A SYSTEM table without a row reads as empty text and so counts as NotSet.
  const std::string stored = UpdateQuery.Eof() ? "" : fb::ToString(UpdateQuery.Field(0));
  UpdateQuery.Close();
  UpdateTransaction.Commit();
  if (stored.empty()) return ExportPasswordState::NotSet;
  if (stored == kNoPasswordRequired) return ExportPasswordState::NoneRequired;
  return ExportPasswordState::Protected;
}

// A blank password stores null, which takes the database back to the never-set state. Errors from
// hashing or storing reach the caller as exceptions.
void TB3DDataModule::SetExportPassword(const std::string& password) {
  fb::Value stored;  // null: never set
  if (!password.empty()) stored = HashPassword(password);
  StorePassword(stored);
}

// Here a blank password is a choice and is stored as the kNoPasswordRequired marker, unlike in
// SetExportPassword. Exceptions become false, with the reason in lastError_.
bool TB3DDataModule::WriteExportPassword(const std::string& password) {
  try {
    StorePassword(password.empty() ? fb::Value{std::string(kNoPasswordRequired)}
                                   : fb::Value{HashPassword(password)});
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

void TB3DDataModule::StorePassword(const fb::Value& stored) {
  EnsureConnected();
  try {
    CommitIfActive(UpdateTransaction);
    UpdateQuery.Close();
    UpdateTransaction.Start();
    // An update of no row would pass silently and leave the exports unguarded.
    UpdateQuery.SetSQL("select count(*) from SYSTEM");
    UpdateQuery.Execute();
    const int64_t rows = UpdateQuery.Eof() ? 0 : fb::ToInteger(UpdateQuery.Field(0));
    UpdateQuery.Close();
    if (rows == 0) throw std::runtime_error("The database has no SYSTEM row to keep the password in");
    // There is no where clause, so each row of SYSTEM gets the value; the count above shares this
    // transaction.
    UpdateQuery.SetSQL("update SYSTEM set Pwd = ?P0");
    UpdateQuery.SetParams(std::vector<fb::Value>{stored});
    UpdateQuery.Execute();
    UpdateTransaction.Commit();
  } catch (...) {
    UpdateQuery.Close();
    RollbackIfActive(UpdateTransaction);
    // Passed on after the rollback, so that SetExportPassword throws and WriteExportPassword can
    // turn it into false.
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
  // With nothing stored no typed text passes, not even a blank one; with the marker on the next
  // line any text passes.
  if (stored.empty()) return false;
  if (stored == kNoPasswordRequired) return true;
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
  // The prefix tells a hash from older plain text. The plain comparison tests the sizes first
  // because sodium_memcmp reads the same number of bytes from both sides.
  if (stored.rfind("$argon2", 0) == 0)
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  // A database not yet upgraded still holds the password in the clear.
  return stored.size() == password.size() &&
         sodium_memcmp(stored.data(), password.data(), stored.size()) == 0;
}
