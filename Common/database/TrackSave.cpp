// A recorded track stored whole: its header row and its points in one transaction.
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Classes.h"

namespace fb = benthora::fb;

// Returns the new key, or -1 when nothing was stored. A key may come with failedPoints above 0;
// lastError_ then holds the message of the last refused point.
int TB3DDataModule::InsertTrack(const TMarkRecord& header, const std::vector<TLineNodeRecord>& nodes,
                                int& failedPoints) {
  failedPoints = 0;
  int key = -1;
  try {
    EnsureConnected();
    // Ends whatever the transaction still held, so that a rollback below undoes this track alone.
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    // Cut first, so that a character past the limit, which would not be stored, cannot refuse the
    // track.
    const std::string desc = dbtext::FirstChars(header.Desc, TMarkRecord::kMaxDescLength);
    dbtext::CheckWin1251(desc, "description");
    MarkQuery.SetSQL(
        "Insert into markline (MLType,MLDate,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC)"
        "values(?P0,?P1,?P2,?P3,?P4,?P5,?P6,?P7,?P8) returning MLKEY");
    MarkQuery.SetParams({int64_t{header.MLType}, dbdate::FromDateTime(header.Date), int64_t{header.GroupKey},
                         int64_t{uLLFunctions::DegreesToMicro360(false, header.Lat)},
                         int64_t{uLLFunctions::DegreesToMicro360(true, header.Lon)}, int64_t{header.Height},
                         int64_t{header.Colour}, int64_t{header.Locked}, desc});
    MarkQuery.Execute();
    // The key must be read before Close; the points need it as their owner.
    key = MarkQuery.Eof() ? -1 : static_cast<int>(fb::ToInteger(MarkQuery.Field("MLKEY")));
    MarkQuery.Close();
    // Lands in the catch just below, so the row without a key is rolled back.
    if (key == -1) throw std::runtime_error("the track's row got no key");
  } catch (const std::exception& e) {
    MarkQuery.Close();
    RollbackIfActive(MarkTransaction);
    lastError_ = std::string("Error saving mark or line. ") + e.what();
    return -1;
  }
  // A refused statement is undone alone; the transaction and the other points stay.
  MarkQuery.SetSQL("Insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP)values(?P0,?P1,?P2,?P3,?P4,?P5)");
  for (const TLineNodeRecord& n : nodes) {
    try {
      MarkQuery.SetParams({int64_t{key}, int64_t{n.LNType}, int64_t{n.Lat}, int64_t{n.Lon}, int64_t{n.Depth},
                           int64_t{n.Tmp}});
      MarkQuery.Execute();
    } catch (const std::exception& e) {
      ++failedPoints;
      lastError_ = e.what();
    }
  }
  try {
    MarkQuery.Close();
    // The header row and the accepted points become permanent together. An empty list of nodes
    // stores the header alone.
    MarkTransaction.Commit();
  } catch (const std::exception& e) {
    RollbackIfActive(MarkTransaction);
    lastError_ = std::string("Error saving mark or line. ") + e.what();
    return -1;
  }
  return key;
}
