/*
 * Links a program to five named shared memory blocks through which it exchanges vessel, net,
 * target, plotter and navigator data with other programs. The constructor names and sizes the
 * blocks, and a block that is not yet there is tried again whenever a method needs it. Record
 * readers copy data out under the block's lock, mostly replacing implausible values with zero
 * afterwards, while writers change fields in place under that lock. Position history, net depth
 * filter and retry count belong to one TShipData object. The message sinks and the day of the last
 * warning are shared by all objects and guarded by one mutex.
 */
#include "Common/livedata/ShipDataX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numbers>
#include <syslog.h>

#include "Common/service/SendMsg.h"

using namespace livedata;

namespace {

// Enough failed tries that a program started long before the logging service says nothing.
constexpr long kRetriesBeforeWarning = 120000;
constexpr char kNotAvailableWarning[] =
    "Warning! ORVKeelby shared memory not available. Please ensure ORVKeelby is running";

struct BlockSpec {
  const char* name;
  std::int32_t size;
};
// The order must match the Block enumerators: the constructor uses one index for this table and
// for blocks_, and the rest of the class reaches blocks_, views_ and open_ by enumerator.
constexpr BlockSpec kBlocks[5] = {
    {kVesselBlockName, sizeof(TVesselRecord)},
    {kPlotterDataName, sizeof(TPlotterDataBlock)},
    {kPlotterMarksName, sizeof(TPlotterMarksBlock)},
    {kPlotterLinesName, sizeof(TPlotterLinesBlock)},
    {kNavBlockName, sizeof(TNavRecord)},
};

enum class Kind { U16, I16, I32, F32 };
// Ties a channel number to a byte offset from the start of the vessel record and to the width
// stored there.
struct Channel {
  int channel;
  std::size_t offset;
  Kind kind;
};

constexpr Channel kIntChannels[] = {
    {13, 120, Kind::I16}, {14, 122, Kind::I32}, {15, 118, Kind::I16},  {16, 50, Kind::U16},
    {24, 448, Kind::I32}, {25, 452, Kind::I32}, {32, 480, Kind::I32},  {36, 484, Kind::I32},
    {38, 488, Kind::I32}, {103, 126, Kind::I32}, {106, 130, Kind::I32}, {108, 184, Kind::U16},
    {113, 134, Kind::I32},
};

// SetFloatChannel stores a float at the offset without looking at the kind, so an entry of another
// kind added here would be written with the wrong type.
constexpr Channel kFloatChannels[] = {
    {4, 42, Kind::F32},   {5, 38, Kind::F32},   {6, 34, Kind::F32},   {7, 89, Kind::F32},
    {8, 30, Kind::F32},   {9, 85, Kind::F32},   {10, 93, Kind::F32},  {11, 101, Kind::F32},
    {17, 113, Kind::F32}, {18, 97, Kind::F32},  {19, 424, Kind::F32}, {20, 428, Kind::F32},
    {21, 432, Kind::F32}, {22, 436, Kind::F32}, {23, 440, Kind::F32}, {28, 444, Kind::F32},
    {29, 456, Kind::F32}, {30, 460, Kind::F32}, {31, 464, Kind::F32}, {33, 468, Kind::F32},
    {34, 472, Kind::F32}, {35, 476, Kind::F32}, {37, 492, Kind::F32}, {39, 496, Kind::F32},
    {40, 500, Kind::F32}, {41, 504, Kind::F32}, {42, 508, Kind::F32}, {107, 416, Kind::F32},
};

// Returns null for a number that is not in the table; callers then skip the access and still
// report success.
template <std::size_t N>
const Channel* FindChannel(const Channel (&table)[N], int channel) {
  for (const Channel& c : table)
    if (c.channel == channel) return &c;
  return nullptr;
}

// Copies bytes instead of writing through a typed pointer because offsets such as 89 and 113 are
// not aligned for a float. T decides how many bytes are overwritten, so it must be exactly the
// field's type.
template <typename T>
void Put(void* base, std::size_t offset, T value) {
  std::memcpy(static_cast<char*>(base) + offset, &value, sizeof value);
}

template <typename T>
T Get(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
  return value;
}

// Integers that do not fit a 16-bit field are held at its limit rather than wrapped into
// another, plausible-looking value.
void PutInt(void* base, const Channel& c, std::int32_t value) {
  // For example, 70000 is stored as 65535 in a U16 field and as 32767 in an I16 field, and -5
  // becomes 0 in a U16 field.
  switch (c.kind) {
    case Kind::U16:
      Put<std::uint16_t>(base, c.offset, static_cast<std::uint16_t>(std::clamp(value, 0, 65535)));
      break;
    case Kind::I16:
      Put<std::int16_t>(base, c.offset,
                        static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
      break;
    case Kind::I32:
      Put<std::int32_t>(base, c.offset, value);
      break;
    case Kind::F32:
      Put<float>(base, c.offset, static_cast<float>(value));
      break;
  }
}

// Widens the stored field to 32 bits: U16 gives 0 to 65535, I16 keeps its sign. A float channel
// yields 0, as it has no integer reading here.
std::int32_t GetInt(const void* base, const Channel& c) {
  switch (c.kind) {
    case Kind::U16:
      return Get<std::uint16_t>(base, c.offset);
    case Kind::I16:
      return Get<std::int16_t>(base, c.offset);
    case Kind::I32:
      return Get<std::int32_t>(base, c.offset);
    case Kind::F32:
      break;
  }
  return 0;
}

// A value read from a block, or 0 (missing) when it is not finite or outside [lo, hi].
double Sane(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi ? v : 0; }
// Accepts both signed and unsigned angles; -90 passes unchanged, and folding it to 270 is left to
// the caller.
double SaneAngle(double v) { return Sane(v, -360, 360); }
double SaneValue(double v) { return Sane(v, -1e7, 1e7); }
double SaneDepth(double v) { return Sane(v, -12000, 12000); }
double SaneLatitude(double v) { return Sane(v, -90, 90); }
double SaneLongitude(double v) { return Sane(v, -360, 360); }
// Checks only for NaN and infinity; no range is applied.
float SaneSingle(float v) { return std::isfinite(v) ? v : 0.0f; }
double SaneDate(double v) { return Sane(v, -693593, 2958465); }  // 01/01/0001 .. 31/12/9999

// Guards both sinks and gLastWarningDay. It is not recursive, so Send must not be called while it
// is held.
std::mutex gSinkMutex;
TShipData::TMessageSink gNetworkSink;
TShipData::TMessageSink gLogSink;
// The day of the last "not available" warning, shared by all links of the program.
long gLastWarningDay = -1;

void SyslogSink(const std::string& text) { syslog(LOG_USER | LOG_WARNING, "%s", text.c_str()); }

void Send(const TShipData::TMessageSink& sink, const std::string& text,
          void (*fallback)(const std::string&)) {
  TShipData::TMessageSink copy;
  {
    // The sink is copied under the lock and called after it is released, so a slow sink does not
    // hold up other threads and a sink may itself install another one without deadlock.
    std::lock_guard lock(gSinkMutex);
    copy = sink;
  }
  if (copy)
    copy(text);
  else
    fallback(text);
}

void NetworkMessage(const std::string& text) { SendMsg::SendNetMessage(text); }

long Today() {
  double now = TShipData::Now();
  return static_cast<long>(std::floor(now));
}

// Counts years from March so that the leap day falls at the end of a year, then splits them into
// 400-year eras of 146097 days. For 01/01/1970, y becomes 1969, era 4, yoe 369, doy 306 and doe
// 135080; 584388 + 135080 - 719468 gives 0.
long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 01/01/1970
}

constexpr long kDelphiEpochOffset = 25569;  // 30/12/1899 .. 01/01/1970

}  // namespace

namespace livedata {

// Stops at the first NUL, or takes all size bytes when the field is completely full, so it does
// not read past a field without a terminator.
std::string FieldText(const char* field, std::size_t size) {
  const void* end = std::memchr(field, '\0', size);
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

// Copies the shortest of text, maxChars and size, then zeroes the rest so that no tail of a longer
// earlier text remains. A terminator is present only if fewer than size bytes were copied.
void PutFieldText(char* field, std::size_t size, std::string_view text, std::size_t maxChars) {
  std::size_t n = std::min({text.size(), maxChars, size});
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

}  // namespace livedata

// Holds a block's mutex for one scope.
class TShipData::Locked {
 public:
  // Tries the lock once; the scope goes on even if that fails, so every user must test the object
  // before touching the block.
  Locked(TShipData& link, Block b) : link_(link), b_(b), held_(link.Lock(b)) {}
  ~Locked() {
    if (held_) link_.Unlock(b_);
  }
  explicit operator bool() const { return held_; }
  // Gives the lock back before the scope ends. Clearing held_ keeps the destructor from unlocking
  // a second time.
  void Release() {
    if (held_) link_.Unlock(b_);
    held_ = false;
  }

 private:
  TShipData& link_;
  Block b_;
  bool held_;
};

// An empty sink brings back the default route through SendMsg.
void TShipData::SetNetworkMessageSink(TMessageSink sink) {
  std::lock_guard lock(gSinkMutex);
  gNetworkSink = std::move(sink);
}

// An empty sink brings back the default route to syslog.
void TShipData::SetLogSink(TMessageSink sink) {
  std::lock_guard lock(gSinkMutex);
  gLogSink = std::move(sink);
}

// Gives days since 30/12/1899 with the time as a fraction of a day: 01/01/2000 12:00:00 becomes
// 36526.5. On an impossible date or time it returns false and leaves out untouched, which callers
// rely on to keep an earlier value.
bool TShipData::EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                               double& out) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // Century years are leap years only when divisible by 400: 29/02/2000 is accepted, 29/02/1900 is
  // refused.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  out = static_cast<double>(DaysFromCivil(year, month, day) + kDelphiEpochOffset) +
        (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// Local time, not UTC, in the same day count as EncodeDateTime, with the nanoseconds added as a
// fraction of a day. The second is capped at 59 because a leap second reported as 60 would be
// refused and leave the date at 0.
double TShipData::Now() {
  timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local {};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  double dt = 0;
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, std::min(local.tm_sec, 59), dt);
  return dt + ts.tv_nsec / 1e9 / 86400.0;
}

// Names, sizes and timeouts must be set before the first open. The results of the opens are
// ignored because later calls try again; the navigator block is not opened here but on first use.
TShipData::TShipData() {
  for (int b = 0; b < 5; ++b) {
    blocks_[b].SetShareName(kBlocks[b].name);
    blocks_[b].SetSize(kBlocks[b].size);
    blocks_[b].SetTimeout(kBlockTimeoutMs);
  }
  OpenVesselData();
  OpenPlotterData();
  OpenPlotterBlocks();
}

// Each view is unmapped before its mapping is closed. Pointers handed out by the GetPlotter
// methods end with the object.
TShipData::~TShipData() {
  for (int b = 0; b < 5; ++b) {
    if (views_[b]) blocks_[b].UnmapView(views_[b]);
    views_[b] = nullptr;
    blocks_[b].CloseMapping();
  }
}

// Costs one test once the block is open, so accessors can call it every time. A block counts as
// open only when both the mapping and its view succeeded.
bool TShipData::OpenBlock(Block b) {
  if (open_[b]) return true;
  if (blocks_[b].OpenMapping()) {
    views_[b] = blocks_[b].MapView();
    if (views_[b]) {
      open_[b] = true;
      return true;
    }
    blocks_[b].CloseMapping();  // start afresh next time
  }
  ReportRefusal(b);
  return false;
}

// A block of someone else is left alone; the user hears why once, not on every poll.
void TShipData::ReportRefusal(Block b) {
  // The last text sent is remembered per block, so a repeated error stays silent while a different
  // error text is reported again.
  if (!blocks_[b].Refused() || blocks_[b].LastError() == refusalSent_[b]) return;
  refusalSent_[b] = blocks_[b].LastError();
  Send(gNetworkSink, refusalSent_[b], NetworkMessage);
}

// Counts failed tries in a row; any success sets the count back to zero. The 120001st failure
// triggers the warning and restarts the count, and the shared day value then limits it to one
// message per calendar day for the whole program.
bool TShipData::OpenVesselData() {
  if (OpenBlock(VesselBlock)) {
    vesselRetries_ = 0;
    return true;
  }
  if (++vesselRetries_ > kRetriesBeforeWarning) {
    vesselRetries_ = 0;
    const long today = Today();
    bool send = false;
    {
      // Test and update happen under one lock so that two links reaching the limit together do not
      // both send.
      std::lock_guard lock(gSinkMutex);
      if (gLastWarningDay != today) {
        gLastWarningDay = today;
        send = true;
      }
    }
    // Sent only after the lock above is released, because Send takes the same mutex.
    if (send) Send(gNetworkSink, kNotAvailableWarning, NetworkMessage);
  }
  return false;
}

bool TShipData::OpenPlotterData() { return OpenBlock(PlotterDataBlock); }
bool TShipData::OpenPlotterMarks() { return OpenBlock(PlotterMarksBlock); }
bool TShipData::OpenPlotterLines() { return OpenBlock(PlotterLinesBlock); }
bool TShipData::OpenPlotterBlocks() {
  // Both opens run before the results are combined, so missing marks do not stop the lines from
  // being opened.
  bool marks = OpenPlotterMarks();
  bool lines = OpenPlotterLines();
  return marks && lines;
}
bool TShipData::OpenNavData() { return OpenBlock(NavBlock); }

// Another program may create the block between our open and our create: the create then fails
// and the second open finds that program's block.
bool TShipData::CreateBlock(Block b) {
  // An existing block is used as it is. Only a refusal ends the attempt below; any other failed
  // create still leads to the second open.
  if (OpenBlock(b)) return true;
  if (!blocks_[b].CreateMapping(false) && blocks_[b].Refused()) {
    ReportRefusal(b);
    return false;
  }
  open_[b] = false;
  return OpenBlock(b);
}

bool TShipData::CreatePlotterData() { return CreateBlock(PlotterDataBlock); }
bool TShipData::CreatePlotterMarks() { return CreateBlock(PlotterMarksBlock); }
bool TShipData::CreatePlotterLines() { return CreateBlock(PlotterLinesBlock); }
bool TShipData::CreateVesselData() {
  // Goes through OpenVesselData first so that the retry count is kept up to date: success clears
  // it, failure adds to it.
  if (OpenVesselData()) return true;
  return CreateBlock(VesselBlock);
}
bool TShipData::CreateNavData() { return CreateBlock(NavBlock); }

// Sets view to null on failure. The pointer leads straight into shared memory and no lock is taken
// here; this object keeps ownership of the view.
bool TShipData::GetPlotterData(TPlotterDataBlock*& view) {
  view = OpenPlotterData() ? static_cast<TPlotterDataBlock*>(views_[PlotterDataBlock]) : nullptr;
  return view != nullptr;
}

bool TShipData::GetPlotterMarks(TPlotterMarksBlock*& view) {
  // Tries to open marks and lines together, but the result depends on the marks block alone.
  OpenPlotterBlocks();
  view = open_[PlotterMarksBlock] ? static_cast<TPlotterMarksBlock*>(views_[PlotterMarksBlock])
                                  : nullptr;
  return view != nullptr;
}

bool TShipData::GetPlotterLines(TPlotterLinesBlock*& view) {
  OpenPlotterBlocks();
  view = open_[PlotterLinesBlock] ? static_cast<TPlotterLinesBlock*>(views_[PlotterLinesBlock])
                                  : nullptr;
  return view != nullptr;
}

// Returns false at once for a block that is not open. Otherwise the result comes from block.Lock()
// alone; the switch only decides what is logged.
bool TShipData::Lock(Block b) {
  if (!open_[b]) return false;
  TORVSharedMemory& block = blocks_[b];
  const bool held = block.Lock();
  using platform::shm::LockResult;
  switch (block.LastLockResult()) {
    case LockResult::Acquired:
      break;
    case LockResult::Abandoned:
      Send(gLogSink, "Shared memory " + block.ShareName() +
                         ": the previous holder of its lock ended while holding it; the data "
                         "may be incomplete",
           SyslogSink);
      break;
    case LockResult::TimedOut:
      Send(gLogSink, "Shared memory " + block.ShareName() + ": lock not obtained within " +
                         std::to_string(block.Timeout()) + " ms",
           SyslogSink);
      break;
    case LockResult::Error:
      Send(gLogSink, "Shared memory " + block.ShareName() + ": lock failed", SyslogSink);
      break;
  }
  return held;
}

void TShipData::Unlock(Block b) { blocks_[b].Unlock(); }

// Copies the whole record under one lock, so its fields belong to the same moment and callers can
// check them without holding up other programs. On false the copy is not filled and must not be
// used.
bool TShipData::Snapshot(TVesselRecord& copy) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  std::memcpy(&copy, views_[VesselBlock], sizeof copy);
  return true;
}

// ---- reading the live-data record ----

bool TShipData::ReadVesselRecord(TVesselReading& out) {
  // Cleared first, so each early return, including the one for an unchanged record, leaves the
  // temperature at 0.
  out.WaterTemperature = 0;
  TVesselRecord rec;
  if (!Snapshot(rec)) return false;

  out.RecordingSuspended = rec.Suspended == 1;
  // Used on every path that got a record, so depth is refreshed even when the fix is old or
  // refused. With depth 50, offset 2 and factor 1 the result is 48.
  auto setDepth = [&] { out.Depth = (SaneDepth(rec.Depth) - depthOffset_) * depthFactor_; };

  if (rec.Minute == lastMinute_ && rec.Second == lastSecond_) {
    setDepth();
    out.Fresh = false;
    return false;  // nothing new since the last call
  }
  out.Fresh = true;
  // Remembered before the position is checked, so a record with a refused position is also treated
  // as already seen on the next call.
  lastMinute_ = rec.Minute;
  lastSecond_ = rec.Second;
  double fix;
  // An impossible date leaves FixDateTime at the value the caller passed in.
  if (EncodeDateTime(rec.Year, rec.Month, rec.Day, rec.Hour, rec.Minute, rec.Second, fix))
    out.FixDateTime = fix;

  const double lat = rec.Latitude, lon = rec.Longitude;
  // The comparisons are negated so that NaN is refused too. Bit 2 of F1 also rejects the position;
  // ClearVesselRecord and ResetVesselRecord set it. On this path Fresh stays true although the
  // result is false, and the caller's position, course and heading are left as they were.
  if ((rec.F1 & 2) != 0 || !(lat > -85 && lat < 85) || !(lon > -180 && lon < 180)) {
    setDepth();
    out.F1 = rec.F1;
    out.F2 = rec.F2;
    return false;
  }
  out.Latitude = lat;
  out.Longitude = lon;
  out.WaterTemperature = Sane(rec.WaterTemperature, -50, 100);
  // The ring holds the last 15 accepted positions; the slot just written is the current one until
  // ringIndex_ advances near the end.
  ringLat_[ringIndex_] = lat;
  ringLon_[ringIndex_] = lon;

  const double rawHeading = SaneAngle(rec.Heading);
  const double course = SaneAngle(rec.Course);
  // False only for the very first accepted fix, which has no earlier position to compare with.
  // That fix takes its course from the heading and leaves Speed unset.
  if (ringIndex_ != 0 || ringFull_) {
    out.Course = course;
    out.Speed = Sane(rec.Speed, -1000, 1000);
    // One zero among non-zero headings is taken as true north. Two zeros in a row count as no
    // heading, and then the course is used, or failing that the direction from the previous
    // position.
    if (lastRawHeading_ != 0 || rawHeading != 0) {
      out.Heading = rawHeading;
    } else if (course != 0) {
      out.Heading = course;
    } else {
      // Index 0 is reached here only after the ring has wrapped, so slot 14 then holds the
      // previous position.
      const int prev = ringIndex_ == 0 ? 14 : ringIndex_ - 1;
      // With longitude as the first argument the angle runs clockwise from north: a move due east
      // gives 90, due west gives -90, which is folded to 270 below.
      out.Heading = std::atan2(lon - ringLon_[prev], lat - ringLat_[prev]) * 180 / std::numbers::pi;
    }
  } else {
    out.Heading = rawHeading;
    out.Course = rawHeading;
  }
  if (out.Heading < 0) out.Heading += 360;
  if (out.Course < 0) out.Course += 360;
  // A course of exactly 0 is treated as missing and replaced by the heading.
  if (out.Course == 0) out.Course = out.Heading;
  // Keeps the heading as received, not the substitute chosen above, so that the next call can tell
  // whether a real heading is arriving.
  lastRawHeading_ = static_cast<float>(rawHeading);
  if (++ringIndex_ > 14) {
    ringIndex_ = 0;
    ringFull_ = true;
  }
  setDepth();
  out.Roughness = rec.Roughness;
  out.Hardness = rec.Hardness;
  out.F1 = rec.F1;
  out.F2 = rec.F2;
  // A coordinate of exactly 0 counts as no position, although out has been filled by then.
  return lat != 0 && lon != 0;
}

// Works without the position ring and the last-seen time, so calling it does not disturb
// ReadVesselRecord. On failure both coordinates are 0 and f1 is not written.
bool TShipData::ReadPosition(double& latitude, double& longitude, std::uint16_t& f1) {
  latitude = longitude = 0;
  TVesselRecord rec;
  if (!Snapshot(rec)) return false;
  if (!(rec.Latitude > -85 && rec.Latitude < 85) || !(rec.Longitude > -180 && rec.Longitude < 180))
    return false;
  latitude = rec.Latitude;
  longitude = rec.Longitude;
  f1 = rec.F1;
  return latitude != 0 && longitude != 0;
}

// Slots are numbered 1 to 5. Reading consumes the slot: a target that is not valid also gives
// false, but out is filled and the slot is freed all the same.
bool TShipData::ReadTarget(int slot, TTargetReading& out) {
  out.Valid = 0;
  if (slot < 1 || slot > 5 || !OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  TTargetSlot& s = Vessel()->Targets[slot - 1];
  TTargetSlot copy;
  std::memcpy(&copy, &s, sizeof copy);
  // Cleared under the same lock as the copy; WriteTarget may reuse the slot from here on, and no
  // target written in between can be lost.
  s.NewData = 0;
  lock.Release();
  out.NewData = copy.NewData;
  out.Number = copy.Number;
  out.Valid = copy.Valid;
  out.Range = SaneValue(copy.Range);
  out.Bearing = SaneAngle(copy.Bearing);
  out.Heading = SaneAngle(copy.Heading);
  out.Speed = SaneValue(copy.Speed);
  out.Cpa = SaneValue(copy.Cpa);
  out.TimeToCpa = SaneValue(copy.TimeToCpa);
  return copy.NewData == 1 && copy.Valid == 1;
}

bool TShipData::ReadNetData(bool reset, TNetRecord& net, double& mean, bool& netPositionInvalid,
                            bool& noNetDepth) {
  auto resetRing = [&] {
    // Slot 4 is filled last, so a non-zero value there means that five depths are present.
    // Clearing it alone is enough, since the other four are overwritten before it is set again.
    netRing_[4] = 0;
    netIndex_ = 0;
    netRejections_ = 0;
  };
  if (reset) resetRing();
  TVesselRecord rec;
  if (!Snapshot(rec)) {
    // Without a record only Valid changes; the other net values keep what the caller had.
    net.Valid = 0;
    return false;
  }
  const float d = rec.NetDepth;
  bool accept = d > 0 && d < 2500;  // also refuses NaN
  // The filter starts once the ring is full; until then each depth in range is accepted and mean
  // is not written.
  if (accept && netRing_[4] != 0) {
    double sum = 0;
    for (float v : netRing_) sum += v;
    mean = sum / 5;
    // Only jumps to greater depth are refused: with a mean of 100, a depth of 149 passes, 150 does
    // not, and 20 passes.
    accept = 1.5 * mean > d;
    if (accept) {
      netRejections_ = 0;
    } else if (++netRejections_ >= 10) {
      // The tenth refused depth is itself still reported as invalid; the next one in range is
      // accepted into the empty ring. Depths outside the range above do not count towards the ten.
      resetRing();  // the net has settled at a new depth: start the filter again
    }
  }
  if (accept) {
    netRing_[netIndex_] = d;
    netIndex_ = (netIndex_ + 1) % 5;
    net.Valid = 1;
    net.Depth = d;
  } else {
    // Depth keeps its earlier value, so callers must look at Valid first.
    net.Valid = 0;
  }
  net.WaterTemperature = Sane(rec.WaterTemperature, -50, 100);
  net.Height = SaneValue(rec.NetHeight);
  net.Heading = SaneAngle(rec.NetHeading);
  net.Spread = SaneValue(rec.NetSpread);
  net.Value105 = rec.NetValue105;
  net.Value109 = rec.NetValue109;
  net.Opening = SaneValue(rec.NetOpening);
  net.NetLatitude = SaneLatitude(rec.NetLatitude);
  net.NetLongitude = SaneLongitude(rec.NetLongitude);
  std::memcpy(net.NetPosition, rec.NetPosition, sizeof net.NetPosition);
  for (int i = 0; i < 6; ++i) net.NetSensors[i] = SaneSingle(rec.NetSensors[i]);
  net.Ntddt448 = rec.Ntddt448;
  net.Ntddt452 = rec.Ntddt452;
  for (int i = 0; i < 3; ++i) {
    net.PortSensors[i] = SaneSingle(rec.PortSensors[i]);
    net.StarboardSensors[i] = SaneSingle(rec.StarboardSensors[i]);
  }
  net.Nttrp480 = rec.Nttrp480;
  net.Nttrs484 = rec.Nttrs484;
  net.Ntwgs488 = rec.Ntwgs488;
  net.Ntwgs492 = SaneSingle(rec.Ntwgs492);
  net.NetSystemKind = rec.NetDataKind == 3 ? 6 : 1;
  net.F2 = rec.F2;
  netPositionInvalid = (rec.F2 & 0x10) != 0;
  noNetDepth = (rec.F2 & 0x20) != 0;
  return true;
}

bool TShipData::ReadTideStatus(TTideStatus& out) {
  TVesselRecord rec;
  if (!Snapshot(rec)) return false;
  out.TideWritten = SaneDate(rec.TideWritten);
  out.HandOver = SaneDate(rec.HandOver);
  out.Latitude = SaneLatitude(rec.Latitude);
  out.Longitude = SaneLongitude(rec.Longitude);
  out.PeanoLevel = rec.PeanoLevel;
  out.TideInUse = rec.TideInUse;
  out.Depth = SaneDepth(rec.Depth);
  out.TideHeight = Sane(rec.TideHeight, -100, 100);
  // Elements 2 and 3 are the ones written through channels 41 and 42.
  out.StreamSpeed = SaneValue(rec.TideExtra[2]);
  out.StreamDirection = SaneAngle(rec.TideExtra[3]);
  out.StationName = FieldText(rec.StationName, sizeof rec.StationName);
  out.FixDateTime = SaneDate(rec.FixDateTime);
  out.DatabasePath = FieldText(rec.DatabasePath, sizeof rec.DatabasePath);
  out.F1 = rec.F1;
  out.F2 = rec.F2;
  out.CellsWritten = rec.CellsWritten;
  out.CellsCleaned = rec.CellsCleaned;
  out.Suspended = rec.Suspended;
  out.HubRunning = rec.HubRunning == 1;
  return true;
}

bool TShipData::RecordingSuspended() {
  TVesselRecord rec;
  // False also when the record could not be read, so it does not prove that recording is running.
  return Snapshot(rec) && rec.Suspended == 1;
}

// An unlisted channel returns true and leaves value unchanged, so the caller should set it
// beforehand.
bool TShipData::GetIntChannel(int channel, std::int32_t& value) {
  TVesselRecord rec;
  if (!Snapshot(rec)) return false;
  if (const Channel* c = FindChannel(kIntChannels, channel)) value = GetInt(&rec, *c);
  return true;
}

// ---- writing the live-data record ----

bool TShipData::SetIntChannel(int channel, std::int32_t value) {
  // The writers below follow this pattern: open, lock, change the fields, and let the Locked
  // object unlock on return. False means that nothing was written; true is also returned for a
  // channel that is not known.
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  if (const Channel* c = FindChannel(kIntChannels, channel)) PutInt(views_[VesselBlock], *c, value);
  return true;
}

bool TShipData::SetFloatChannel(int channel, double value) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  if (const Channel* c = FindChannel(kFloatChannels, channel))
    Put<float>(views_[VesselBlock], c->offset, static_cast<float>(value));
  return true;
}

bool TShipData::SetSingleChannel(int channel, float value) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  if (channel >= 39 && channel <= 42) Vessel()->TideExtra[channel - 39] = value;
  return true;
}

// Only channel 3 uses text; the other channels use value.
bool TShipData::SetMixedChannel(int channel, std::int32_t value, std::string_view text) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  TVesselRecord* rec = Vessel();
  switch (channel) {
    case 0:
      // PutInt looks only at the offset and kind of this temporary entry, so the value is limited
      // to 0 to 65535.
      PutInt(rec, {0, 178, Kind::U16}, value);
      break;
    case 1:
      PutInt(rec, {1, 180, Kind::U16}, value);
      break;
    case 2:
      rec->StationRange = value;
      break;
    case 3:
      // The limit of 39 characters applies even if the field is larger.
      PutFieldText(rec->StationName, sizeof rec->StationName, text, 39);
      break;
    case 39:
    case 40:
    case 41:
    case 42:
      rec->TideExtra[channel - 39] = static_cast<float>(value);
      break;
    default:
      break;
  }
  return true;
}

bool TShipData::SetTextChannel(int channel, std::string_view text) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  if (channel == 104)
    PutFieldText(Vessel()->DatabasePath, sizeof Vessel()->DatabasePath, text, 40);
  return true;
}

bool TShipData::SetTimedValue(double tideHeight) {
  // Remembered before the block is opened, so the value is kept in the object even when writing
  // fails.
  lastTide_ = static_cast<float>(tideHeight);
  if (!OpenVesselData()) return false;
  // The clock is read before locking to keep the time under the lock short.
  const double now = Now();
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->TideHeight = tideHeight;
  Vessel()->TideWritten = now;
  return true;
}

bool TShipData::WritePosition(double latitude, double longitude) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  // Both coordinates change under one lock, so a reader taking the lock cannot pair a new latitude
  // with an old longitude.
  Vessel()->Latitude = latitude;
  Vessel()->Longitude = longitude;
  return true;
}

bool TShipData::WriteTarget(int number, int valid, float range, float bearing, float course,
                            float speed, float cpa, float timeToCpa) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  for (TTargetSlot& s : Vessel()->Targets) {
    // A slot is free once ReadTarget has cleared NewData. The number is not compared with pending
    // slots, so one target can occupy several of them.
    if (s.NewData != 0) continue;
    s.Number = static_cast<std::int16_t>(std::clamp(number, -32768, 32767));
    s.Valid = static_cast<std::int16_t>(std::clamp(valid, -32768, 32767));
    s.Range = range;
    s.Bearing = bearing;
    s.Heading = course;
    s.Speed = speed;
    s.Cpa = cpa;
    s.TimeToCpa = timeToCpa;
    s.NewData = 1;
    break;
  }
  return true;  // all five slots pending: the target is dropped
}

bool TShipData::WritePositionStatus(std::uint16_t f1) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->F1 = f1;
  return true;
}

bool TShipData::SetAuxStatus(std::uint16_t f2) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->F2 = f2;
  return true;
}

bool TShipData::SetFlagField(bool on) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->RHLogging = on ? 1 : 0;
  return true;
}

bool TShipData::SetAuxPosition(double latitude, double longitude) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->NetLatitude = latitude;
  Vessel()->NetLongitude = longitude;
  return true;
}

// Kind 0 takes day, month, year and kind 1 takes hour, minute, second. Any other kind changes none
// of these fields but still recalculates FixDateTime.
bool TShipData::SetDateOrTime(int kind, int first, int second, int third) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  TVesselRecord* rec = Vessel();
  auto word = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
  if (kind == 0) {
    rec->Day = word(first);
    rec->Month = word(second);
    rec->Year = word(third);
  } else if (kind == 1) {
    rec->Hour = word(first);
    rec->Minute = word(second);
    rec->Second = word(third);
  }
  double fix;
  // Built from all six stored fields, so setting only the date combines it with the time already
  // there. If the combination is impossible, the earlier FixDateTime stays.
  if (EncodeDateTime(rec->Year, rec->Month, rec->Day, rec->Hour, rec->Minute, rec->Second, fix))
    rec->FixDateTime = fix;
  return true;
}

// Sets all six fields under one lock, so a reader does not see the new date with the old time, as
// could happen between two SetDateOrTime calls around midnight.
bool TShipData::SetDateAndTime(int day, int month, int year, int hour, int minute, int second) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  TVesselRecord* rec = Vessel();
  auto word = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
  rec->Day = word(day);
  rec->Month = word(month);
  rec->Year = word(year);
  rec->Hour = word(hour);
  rec->Minute = word(minute);
  rec->Second = word(second);
  double fix;
  if (EncodeDateTime(rec->Year, rec->Month, rec->Day, rec->Hour, rec->Minute, rec->Second, fix))
    rec->FixDateTime = fix;
  return true;
}

bool TShipData::WriteNetOpening(char kindLetter, float opening) {
  if (!OpenVesselData()) return false;
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->NetOpening = opening;
  Vessel()->NetKind = kindLetter;
  return true;
}

bool TShipData::StampTime() {
  if (!OpenVesselData()) return false;
  const double now = Now();
  Locked lock(*this, VesselBlock);
  if (!lock) return false;
  Vessel()->HandOver = now;
  return true;
}

void TShipData::ClearVesselRecord() {
  if (!OpenVesselData()) return;
  Locked lock(*this, VesselBlock);
  if (!lock) return;
  char* base = static_cast<char*>(views_[VesselBlock]);
  // Both ends are included: zero(2, 7) clears six bytes. The offsets depend on the exact layout of
  // TVesselRecord and must change with it.
  auto zero = [&](std::size_t from, std::size_t to) { std::memset(base + from, 0, to - from + 1); };
  zero(2, 7);     // date; the hour stays
  zero(10, 45);   // minute, second, position, depth, heading, course, speed
  zero(53, 116);  // net block
  zero(118, 125); // roughness/hardness
  zero(190, 205); // tide height, fix date-time
  zero(496, 511); // tide engine extras
  // NewData is left alone, so a pending slot stays occupied until ReadTarget takes it, which then
  // returns false because Valid is 0.
  for (TTargetSlot& s : Vessel()->Targets) {
    s.Number = 0;
    s.Valid = 0;
  }
  // Sets the bit that makes ReadVesselRecord refuse the position.
  Vessel()->F1 = 2;
  Vessel()->F2 = 0;
}

void TShipData::ResetVesselRecord() {
  if (!OpenVesselData()) return;
  Locked lock(*this, VesselBlock);
  if (!lock) return;
  TVesselRecord* rec = Vessel();
  // Saved first because the memset wipes the whole record, including the texts and the pending
  // targets that ClearVesselRecord leaves in place.
  const std::uint16_t hour = rec->Hour;
  std::memset(rec, 0, sizeof *rec);
  rec->Hour = hour;
  rec->F1 = 2;
  rec->StationRange = 20000;
}

// ---- plotter exchange blocks ----

void TShipData::ClearPlotterMarks() {
  if (!OpenPlotterMarks()) return;
  Locked lock(*this, PlotterMarksBlock);
  if (!lock) return;
  auto* block = static_cast<TPlotterMarksBlock*>(views_[PlotterMarksBlock]);
  block->OutsideChanged = 0;
  block->PlotterChanged = 0;
  // Only position and height are cleared; whatever else a mark holds stays.
  for (TPlotterMark& m : block->Marks) {
    m.Latitude = 0;
    m.Longitude = 0;
    m.Height = 0;
  }
}

void TShipData::ClearPlotterLines() {
  if (!OpenPlotterLines()) return;
  Locked lock(*this, PlotterLinesBlock);
  if (!lock) return;
  auto* block = static_cast<TPlotterLinesBlock*>(views_[PlotterLinesBlock]);
  block->OutsideChanged = 0;
  block->PlotterChanged = 0;
  // A point ends a line only when both its coordinates are zero: clear both.
  for (TPlotterLine& line : block->Own)
    for (TPlotterLinePoint& p : line.Points) {
      p.Latitude = 0;
      p.Longitude = 0;
    }
}

// ---- navigator block ----

bool TShipData::ReadNavRecord(TNavRecord& out) {
  if (!OpenNavData()) return false;
  {
    // The inner scope releases the lock right after the copy. The checks below correct only the
    // caller's copy, not the shared block.
    Locked lock(*this, NavBlock);
    if (!lock) return false;
    std::memcpy(&out, views_[NavBlock], sizeof out);
  }
  out.BoatLatitude = SaneLatitude(out.BoatLatitude);
  out.BoatLongitude = SaneLongitude(out.BoatLongitude);
  const double latMin = out.LatMinutes, lonMin = out.LonMinutes;
  // Minutes must be at least 0 and below 60, so 12 degrees 60.0 minutes is refused. One bad part
  // discards the whole request, while the boat position is kept.
  const bool requestSane = std::abs(static_cast<long>(out.LatDegrees)) <= 90 &&
                           std::abs(static_cast<long>(out.LonDegrees)) <= 360 &&
                           std::isfinite(latMin) && latMin >= 0 && latMin < 60 &&
                           std::isfinite(lonMin) && lonMin >= 0 && lonMin < 60;
  if (!requestSane) {
    // A request that names no real place is no request.
    out.Request = 0;
    out.LatDegrees = out.LonDegrees = 0;
    out.LatMinutes = out.LonMinutes = 0;
  }
  return true;
}

bool TShipData::WriteNavValue(int channel, double value) {
  if (!OpenNavData()) return false;
  Locked lock(*this, NavBlock);
  if (!lock) return false;
  auto* nav = static_cast<TNavRecord*>(views_[NavBlock]);
  switch (channel) {
    case 100:
      nav->BoatLatitude = value;
      break;
    case 101:
      nav->BoatLongitude = value;
      break;
    case 102:
      // Rounded and limited before the cast, because converting a double outside the target's
      // range is undefined: 2.6 becomes 3, 300 becomes 255, and NaN or infinity becomes 0.
      nav->Request = static_cast<std::uint8_t>(
          std::isfinite(value) ? std::clamp(std::nearbyint(value), 0.0, 255.0) : 0.0);
      break;
    default:
      break;
  }
  return true;
}

bool TShipData::WriteNavPosition(double latitude, double longitude) {
  if (!OpenNavData()) return false;
  Locked lock(*this, NavBlock);
  if (!lock) return false;
  auto* nav = static_cast<TNavRecord*>(views_[NavBlock]);
  nav->BoatLatitude = latitude;
  nav->BoatLongitude = longitude;
  return true;
}

bool TShipData::WriteNavRecord(const TNavRecord& request) {
  if (!OpenNavData()) return false;
  Locked lock(*this, NavBlock);
  if (!lock) return false;
  auto* nav = static_cast<TNavRecord*>(views_[NavBlock]);
  // Copies only the request fields. The boat position in the caller's record is ignored, so an old
  // copy cannot overwrite a newer position in the block.
  nav->LatDegrees = request.LatDegrees;
  nav->LonDegrees = request.LonDegrees;
  nav->LatMinutes = request.LatMinutes;
  nav->LonMinutes = request.LonMinutes;
  nav->North = request.North;
  nav->East = request.East;
  nav->Request = request.Request;
  return true;
}
