/*
 * Keeps the panel password as a single libsodium hash line and checks entries against it. Check
 * and Set lower-case the entry first, so case makes no difference to what the user types. When the
 * stored line is not a hash but equals the entry, Check calls Set to replace it.
 */
#include "instrumenthub/core/PanelPassword.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace hub {
namespace {

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values, which
  // non-ASCII bytes can be.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool IsHash(const std::string& line) { return line.rfind("$argon2", 0) == 0; }

bool SodiumReady() {
  // The static runs sodium_init once, at first use. A result of 1 means already initialised and
  // counts as ready; only a negative one is a failure.
  static const bool ok = ::sodium_init() >= 0;
  return ok;
}

TPanelPassword::HashCost g_cost = TPanelPassword::HashCost::Interactive;

}  // namespace

void TPanelPassword::SetHashCost(HashCost cost) { g_cost = cost; }

bool TPanelPassword::Exists() const {
  struct stat st{};
  return ::stat(path_.c_str(), &st) == 0;
}

bool TPanelPassword::ReadFirstLine(std::string& line) const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  line.clear();
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool TPanelPassword::Check(const std::string& entry) const {
  std::string stored;
  if (!ReadFirstLine(stored)) return !Exists();  // an unreadable file opens nothing
  const std::string typed = Lower(entry);
  if (stored.empty()) return typed.empty();
  if (IsHash(stored)) {
    if (!SodiumReady()) return false;
    return ::crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
  }
  // An older file in the clear: compare as it always did, then keep only the hash.
  if (typed != stored) return false;
  // The result is not used: if storing fails, the entry still opens the panel and the next match
  // tries again.
  const_cast<TPanelPassword*>(this)->Set(typed);
  return true;
}

bool TPanelPassword::Set(const std::string& entry) {
  const std::string typed = Lower(entry);
  if (typed.empty() || !SodiumReady()) return false;
  char hash[crypto_pwhash_STRBYTES];
  const bool minimal = g_cost == HashCost::Minimal;
  if (::crypto_pwhash_str(hash, typed.data(), typed.size(),
                          minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return false;
  const std::string tmp = path_ + ".tmp";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ::chmod(tmp.c_str(), 0600);
    // getline removes the "\n" when this is read back, and ReadFirstLine removes the "\r", so the
    // verification gets the bare hash.
    out << hash << "\r\n";
    if (!out.flush()) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  // The rename swaps the finished file in as one step, so a failure up to here leaves the old
  // password in force.
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool TPanelPassword::Delete() { return ::unlink(path_.c_str()) == 0; }

}  // namespace hub
