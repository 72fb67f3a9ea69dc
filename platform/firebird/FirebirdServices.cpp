/*
 * Runs Firebird's service tasks on one database: backup, restore, validation, repair, sweep and
 * the change of write mode. The constructor attaches to the service manager, local or on a server,
 * and keeps the database path as that manager must see it. Each task fills a StartBlock and passes
 * it to Run, which starts the service on svc_ and calls QueryLines until the output ends.
 * Firebird's exceptions leave Run as Error, except that a validation summary becomes ErrorsFound.
 */
#include "platform/firebird/FirebirdServices.h"

#include <vector>

#include "platform/firebird/FirebirdInternal.h"
#include "platform/firebird/FirebirdRoot.h"

using namespace Firebird;

namespace benthora::fb {
namespace {

// Builds a service-start block: action tag, then the items added by the caller.
class StartBlock {
 public:
  explicit StartBlock(unsigned char action) {
    try {
      xpb_ = Util()->getXpbBuilder(&st_.wrapper, IXpbBuilder::SPB_START, nullptr, 0);
      xpb_->insertTag(&st_.wrapper, action);
    } catch (const FbException& e) {
      Rethrow(e);
    }
  }
  ~StartBlock() {
    if (xpb_) xpb_->dispose();
  }
  // The text is passed as a C string, so it ends at its first null byte. Returning the block lets
  // a task chain its items, which are added in the order of the calls.
  StartBlock& Str(unsigned char tag, const std::string& s) {
    try {
      xpb_->insertString(&st_.wrapper, tag, s.c_str());
    } catch (const FbException& e) {
      Rethrow(e);
    }
    return *this;
  }
  StartBlock& Int(unsigned char tag, int v) {
    try {
      xpb_->insertInt(&st_.wrapper, tag, v);
    } catch (const FbException& e) {
      Rethrow(e);
    }
    return *this;
  }
  // For items whose value is a single byte, such as the write mode, where Int would add an
  // integer.
  StartBlock& Byte(unsigned char tag, unsigned char v) {
    try {
      xpb_->insertBytes(&st_.wrapper, tag, &v, 1);
    } catch (const FbException& e) {
      Rethrow(e);
    }
    return *this;
  }
  StartBlock& Tag(unsigned char tag) {
    try {
      xpb_->insertTag(&st_.wrapper, tag);
    } catch (const FbException& e) {
      Rethrow(e);
    }
    return *this;
  }
  // The buffer belongs to the builder, so the block must outlive the call of Run that reads it.
  const unsigned char* Data() { return xpb_->getBuffer(&st_.wrapper); }
  unsigned Length() { return xpb_->getBufferLength(&st_.wrapper); }

 private:
  Status st_;
  IXpbBuilder* xpb_ = nullptr;
};

// The validation summary ("Summary of validation errors"): the work ran and found damage.
constexpr long kValidationSummary = 335740952;

}  // namespace

Services::Services(const std::string& databaseName) {
  std::string user, password;
  const std::string target = Credentials(databaseName, user, password);
  std::string manager = "service_mgr";
  path_ = databaseName;
  if (IsServerName(databaseName)) {
    // With the target "db1/3051:/data/a.fdb" the manager is "db1/3051:service_mgr" and path_ is
    // "/data/a.fdb", since the server opens the file by its own path. A local name keeps plain
    // "service_mgr" and its full text.
    const auto colon = target.find(':');
    manager = target.substr(0, colon) + ":service_mgr";
    path_ = target.substr(colon + 1);
  }
  Status st;
  IXpbBuilder* spb = nullptr;
  try {
    spb = Util()->getXpbBuilder(&st.wrapper, IXpbBuilder::SPB_ATTACH, nullptr, 0);
    spb->insertString(&st.wrapper, isc_spb_user_name, user.c_str());
    if (!password.empty()) spb->insertString(&st.wrapper, isc_spb_password, password.c_str());
    IProvider* prov = Master()->getDispatcher();
    svc_ = prov->attachServiceManager(&st.wrapper, manager.c_str(),
                                      spb->getBufferLength(&st.wrapper), spb->getBuffer(&st.wrapper));
    // getDispatcher hands out a counted reference, which has to be given back.
    prov->release();
    spb->dispose();
    // Attaching may have loaded the engine, so this is the first moment it can be held in memory.
    // HoldEngine is for local names, as a server runs its own engine.
    PinLoadedEngine();
    if (!IsServerName(databaseName)) HoldEngine();
  } catch (const FbException& e) {
    // spb is still null when getting the builder was what failed.
    if (spb) spb->dispose();
    Rethrow(e);
  }
}

// A successful detach also gives up the interface; after a failed one the reference has to be
// released here. No exception may leave a destructor, hence the catch of everything.
Services::~Services() {
  if (!svc_) return;
  try {
    Status st;
    svc_->detach(&st.wrapper);
  } catch (...) {
    svc_->release();
  }
}

// Returns true when the caller should ask again. The text goes to the sink line by line and is
// also added to the report.
bool Services::QueryLines(const LineSink& progress, std::string& report) {
  Status st;
  const unsigned char items[] = {isc_info_svc_line};
  // Each query waits at most a second for a line, so that a cancel is seen.
  const unsigned char send[] = {isc_info_svc_timeout, 1, 0, 0, 0};
  std::vector<unsigned char> buf(32768);
  svc_->query(&st.wrapper, sizeof send, send, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
  const unsigned char* p = buf.data();
  bool more = false;
  while (p < buf.data() + buf.size() && *p != isc_info_end) {
    const unsigned char item = *p++;
    if (item == isc_info_svc_line) {
      // A line item is its tag, a two-byte length with the low byte first, and the text: 05 00
      // means five characters follow. Length 0 marks the end of the output, so more stays false.
      const int len = isc_vax_integer(reinterpret_cast<const char*>(p), 2);
      p += 2;
      if (len > 0) {
        std::string line(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
        if (progress) progress(line);
        report += line;
        report += '\n';
        more = true;
      }
      p += len;
    } else if (item == isc_info_truncated || item == isc_info_svc_timeout) {
      // A full buffer or a wait without a line does not mean the service has ended, so the caller
      // must ask again.
      return true;
    } else {
      break;
    }
  }
  return more;
}

std::string Services::Run(const unsigned char* spb, unsigned length, const LineSink& progress) {
  std::string report;
  try {
    Status st;
    svc_->start(&st.wrapper, length, spb);
    do {
      // Looked at before each query, so a cancel takes effect between two queries and not within
      // one.
      if (cancel_) throw Cancelled();
    } while (QueryLines(progress, report));
  } catch (const FbException& e) {
    const Error error = ToError(e.getStatus());
    // A validation that finds damage ends in an exception although the work itself ran, so it is
    // told apart from a real failure.
    if (IsSummary(error)) throw ErrorsFound(WholeSummary(error, progress, report));
    throw error;
  }
  return report;
}

// Looks at the outermost code alone. The test for empty comes first because front() on an empty
// vector is undefined.
bool Services::IsSummary(const Error& e) { return !e.Codes().empty() && e.Codes().front() == kValidationSummary; }

// The service reports its summary as soon as the first line of it is set, while the counts are
// still being added; asked again, it gives the summary so far until it has ended.
Error Services::WholeSummary(Error summary, const LineSink& progress, std::string& report) {
  // Asks at most 60 more times, each newer summary replacing the one before. It stops early on a
  // cancel, at the end of the output or on a different error, and then the last summary seen is
  // returned.
  for (int i = 0; i < 60 && !cancel_; ++i) {
    try {
      if (!QueryLines(progress, report)) break;
    } catch (const FbException& e) {
      Error again = ToError(e.getStatus());
      if (!IsSummary(again)) break;
      summary = std::move(again);
    }
  }
  return summary;
}

void Services::Backup(const std::string& backupFile, const LineSink& progress) {
  // Detailed lines are requested only when there is a sink to receive them.
  Backup(backupFile, BackupOptions{.verbose = static_cast<bool>(progress)}, progress);
}

void Services::Backup(const std::string& backupFile, const BackupOptions& options, const LineSink& lines) {
  StartBlock b(isc_action_svc_backup);
  b.Str(isc_spb_dbname, path_).Str(isc_spb_bkp_file, backupFile);
  int flags = options.ignoreLimbo ? isc_spb_bkp_ignore_limbo : 0;
  // A damaged database is also read without garbage collection, so that the backup does not try to
  // clean up old record versions on the way.
  if (options.ignoreDamage) flags |= isc_spb_bkp_ignore_checksums | isc_spb_bkp_no_garbage_collect;
  if (flags) b.Int(isc_spb_options, flags);
  if (options.verbose) b.Tag(isc_spb_verbose);
  Run(b.Data(), b.Length(), lines);
}

void Services::Restore(const std::string& backupFile, bool replace, const LineSink& progress) {
  Restore(backupFile, RestoreOptions{.replace = replace, .verbose = static_cast<bool>(progress)}, progress);
}

void Services::Restore(const std::string& backupFile, const RestoreOptions& options, const LineSink& lines) {
  StartBlock b(isc_action_svc_restore);
  b.Str(isc_spb_bkp_file, backupFile).Str(isc_spb_dbname, path_);
  // Exactly one of the two modes is set: create fails when the database already exists, replace
  // overwrites it.
  int flags = options.replace ? isc_spb_res_replace : isc_spb_res_create;
  if (options.useAllSpace) flags |= isc_spb_res_use_all_space;
  b.Int(isc_spb_options, flags);
  // A size of 0 or less is not sent, which leaves the choice to Firebird.
  if (options.buffers > 0) b.Int(isc_spb_res_buffers, options.buffers);
  if (options.pageSize > 0) b.Int(isc_spb_res_page_size, options.pageSize);
  if (options.verbose) b.Tag(isc_spb_verbose);
  Run(b.Data(), b.Length(), lines);
}

// The full option extends the check from pages to records. Damage found arrives as ErrorsFound
// from Run, not in the returned report.
std::string Services::Validate(const LineSink& lines) {
  StartBlock b(isc_action_svc_repair);
  b.Str(isc_spb_dbname, path_).Int(isc_spb_options, isc_spb_rpr_validate_db | isc_spb_rpr_full);
  return Run(b.Data(), b.Length(), lines);
}

// Mending marks damaged records as unavailable so that a later backup can pass over them; what
// they held is not recovered.
std::string Services::Repair(const LineSink& lines) {
  StartBlock b(isc_action_svc_repair);
  b.Str(isc_spb_dbname, path_)
      .Int(isc_spb_options, isc_spb_rpr_mend_db | isc_spb_rpr_full | isc_spb_rpr_ignore_checksum);
  return Run(b.Data(), b.Length(), lines);
}

void Services::Sweep() {
  StartBlock b(isc_action_svc_repair);
  b.Str(isc_spb_dbname, path_).Int(isc_spb_options, isc_spb_rpr_sweep_db);
  Run(b.Data(), b.Length(), {});
}

// The mode is stored in the database itself, so it also holds for later connections.
void Services::SetForcedWrites(bool on) {
  StartBlock b(isc_action_svc_properties);
  b.Str(isc_spb_dbname, path_)
      .Byte(isc_spb_prp_write_mode, on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
  Run(b.Data(), b.Length(), {});
}

}  // namespace benthora::fb
