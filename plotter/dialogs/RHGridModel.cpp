/*
 * Turns pairs of roughness and hardness readings into colours and descriptions by painting up to
 * 30 rectangles into a raster and looking readings up in it. Rows exist twice: the working copy
 * (Boxes, Colours, Descriptions) that the controls edit, and the stored copy (ClassRows with its
 * parsed bounds). DrawPalette goes from working to stored, while moving, clearing and rescaling
 * change the stored rows, copy them back with ShowRows and then repaint. Colour lookups read the
 * raster through position tables, and description lookups read the parsed bounds, so both see an
 * edited box only after a repaint. Limits and scale must reach UpdateRanges before anything
 * converts between readings and pixels.
 */
#include "plotter/dialogs/RHGridModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/system/Files.h"

namespace rhgrid {

namespace {

std::string Trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The whole text must be one finite number: "12abc", "inf" and an empty box give nothing. The
// leading plus goes first because from_chars does not accept one.
std::optional<double> Number(const std::string& text) {
  std::string s = Trimmed(text);
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The nearest integer, halves to the even one.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(std::clamp(v, -1e6, 1e6))); }

// Square-root scale: 10000 becomes sqrt(4.095), about 2.024, and 2500 about 1.012. Zero and
// negative readings give 0, so the root never sees a negative number.
double Q(double v) { return v > 0 ? std::sqrt(v / 10000.0 * 4095.0 / 1000.0) : 0.0; }

// Limits keep two decimals, so two typed values that differ by less can end up equal; callers
// compare the clamped values for that reason.
double ClampLimit(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, 0.0, 10000.0);
  return std::round(v * 100.0) / 100.0;
}

// Default descriptions of the lines that have one.
constexpr std::pair<int, const char*> kDescriptions[] = {
    {1, "Rough / some Seagrass"}, {3, "Dense weed on Sand"}, {6, "Weed on rock"}, {7, "Course Gravel"},
    {9, "Boulders"},    {11, "Flat Rock"},   {12, "Bedrock"},     {14, "Fine Gravel"},    {15, "Gravel"},
    {18, "Coral"},      {19, "Fine Sand"},   {21, "Medium Sand"}, {22, "Coarse Sand"},    {24, "Hardpacked Sand"},
    {25, "Cohesive Sand"}, {27, "Mud"},      {30, "Silt"}};

// One triple per row in the order red, green, blue, as SetDefaultColours hands them to
// WindowsColour.
constexpr unsigned char kDefaultColours[kRows][3] = {
    {0, 95, 0},    {0, 127, 0},   {0, 159, 0},   {0, 191, 0},   {0, 223, 0},   {0, 255, 0},
    {159, 0, 0},   {178, 0, 0},   {197, 0, 0},   {217, 0, 0},   {236, 0, 0},   {255, 0, 0},
    {95, 0, 95},   {127, 0, 127}, {159, 0, 159}, {191, 0, 191}, {223, 0, 223}, {255, 0, 255},
    {191, 159, 0}, {204, 178, 0}, {217, 197, 0}, {229, 217, 0}, {242, 236, 0}, {255, 255, 0},
    {191, 64, 0},  {204, 83, 0},  {217, 102, 0}, {229, 122, 0}, {242, 141, 0}, {255, 160, 0}};

}  // namespace

// Swaps the red and blue bytes and sets full opacity: 0x000000FF becomes 0xFFFF0000. The top byte
// of the input is dropped.
std::uint32_t RgbOf(std::int32_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return 0xFF000000u | ((u & 0xFFu) << 16) | (u & 0xFF00u) | ((u >> 16) & 0xFFu);
}

std::int32_t WindowsColour(int r, int g, int b) { return (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF); }

std::string FormatBound(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// Other characters are dropped, not refused, so "1 200.5" becomes "1200.5".
std::string BoundText(const std::string& typed) {
  std::string out;
  for (char c : typed)
    if ((c >= '0' && c <= '9') || c == '.') out += c;
  return out;
}

// UpdateRanges has to run here because LookupColour indexes the tables without checking that they
// exist. The boxes start empty, so no stored row is valid yet and the raster stays black.
TRHGridModel::TRHGridModel() : raster_(std::size_t(S) * S, RgbOf(0)) {
  UpdateRanges();
  for (int n = 1; n <= kRows; ++n) Keys[std::size_t(n - 1)] = std::to_string(n);
  SetDefaultDescriptions();
  SetDefaultColours();
  StoreRows();
}

// The first box alone decides; blanks and tabs count as empty. A row with an empty RoughMin is
// ignored even when its other three boxes are filled.
bool TRHGridModel::RowInUse(int n) const { return !Trimmed(Boxes[std::size_t(n - 1)][0]).empty(); }

void TRHGridModel::SetDefaultColours() {
  for (int i = 0; i < kRows; ++i)
    Colours[std::size_t(i)] = WindowsColour(kDefaultColours[i][0], kDefaultColours[i][1], kDefaultColours[i][2]);
}

void TRHGridModel::SetDefaultDescriptions() {
  for (auto& d : Descriptions) d.clear();
  for (const auto& [n, text] : kDescriptions) Descriptions[std::size_t(n - 1)] = text;
}

// Each axis falls back on its own, and limits_ keeps what was set; only the working ranges change.
// Afterwards both spans are above zero, which the divisions by Rspan and Hspan rely on.
void TRHGridModel::UpdateRanges() {
  Rmin = limits_[E1Min], Rmax = limits_[E1Max], Rspan = Rmax - Rmin;
  Hmin = limits_[E2Min], Hmax = limits_[E2Max], Hspan = Hmax - Hmin;
  // An axis without span would divide by zero everywhere below: it takes the defaults.
  if (!(Rspan > 0)) Rmin = 0, Rmax = 10000, Rspan = 10000;
  if (!(Hspan > 0)) Hmin = 0, Hmax = 10000, Hspan = 10000;
  MakeTables();
}

void TRHGridModel::SetLimits(double e1Min, double e1Max, double e2Min, double e2Max) {
  limits_ = {ClampLimit(e1Min), ClampLimit(e1Max), ClampLimit(e2Min), ClampLimit(e2Max)};
  UpdateRanges();
}

// The order matters: RescaleRows maps onto the new ranges, so they are updated first, and the
// repaint then stores the parsed bounds of the rescaled rows.
void TRHGridModel::SetLimit(TLimit which, double value) {
  limits_[which] = ClampLimit(value);
  UpdateRanges();
  RescaleRows();
  DrawPalette();
}

// The comparison uses the value as SetLimit would keep it: with a minimum of 0, a maximum of
// "0.004" rounds to 0 and is refused. The value handed back is the unrounded one, and it is set
// even when the order check fails.
std::string TRHGridModel::CheckLimitText(TLimit which, const std::string& text, double& value) const {
  const auto v = Number(text);
  if (!v) return "Invalid value. Please try again";
  value = *v;
  const double c = ClampLimit(*v);
  if (which == E1Max && !(c > limits_[E1Min])) return "Value must be greater than min value";
  if (which == E2Max && !(c > limits_[E2Min])) return "Value must be greater than min value";
  if (which == E1Min && !(c < limits_[E1Max])) return "Value must be less than max value";
  if (which == E2Min && !(c < limits_[E2Max])) return "Value must be less than max value";
  return {};
}

// Parses the bounds once here so that GetClassDescription compares numbers without reading text. A
// row that does not parse keeps old numbers in its Bounds, so valid must be tested before they are
// used.
void TRHGridModel::StoreRows() {
  for (std::size_t i = 0; i < kRows; ++i) {
    TsGridPos& r = ClassRows[i];
    r.RoughMin = Boxes[i][0], r.RoughMax = Boxes[i][1], r.HardMin = Boxes[i][2], r.HardMax = Boxes[i][3];
    r.Colour = Colours[i];
    r.Description = Descriptions[i];
    Bounds& b = stored_[i];
    const auto r0 = Number(r.RoughMin), r1 = Number(r.RoughMax), h0 = Number(r.HardMin), h1 = Number(r.HardMax);
    b.valid = !Trimmed(r.RoughMin).empty() && r0 && r1 && h0 && h1;
    if (b.valid) b.r0 = *r0, b.r1 = *r1, b.h0 = *h0, b.h1 = *h1;
  }
}

// The reverse of StoreRows. Keys are not part of a stored row, so they stay with their line when
// rows move.
void TRHGridModel::ShowRows() {
  for (std::size_t i = 0; i < kRows; ++i) {
    const TsGridPos& r = ClassRows[i];
    Boxes[i] = {r.RoughMin, r.RoughMax, r.HardMin, r.HardMax};
    Colours[i] = r.Colour;
    Descriptions[i] = r.Description;
  }
}

bool TRHGridModel::DrawPalette() {
  UpdateRanges();
  std::fill(raster_.begin(), raster_.end(), RgbOf(NoValueColour));
  // Painting from row 30 down to row 1 lets the lower number cover the higher where rectangles
  // overlap, which agrees with the first match in GetClassDescription.
  for (int n = kRows; n >= 1; --n) {
    if (!RowInUse(n)) continue;
    const auto& b = Boxes[std::size_t(n - 1)];
    const auto r0 = Number(b[0]), r1 = Number(b[1]), h0 = Number(b[2]), h1 = Number(b[3]);
    if (!r0 || !r1 || !h0 || !h1) return false;
    // Bounds beyond the axis limits, or in the wrong order, paint only what lies on the raster.
    const int left = std::clamp(RoundEven((*h0 - Hmin) / Hspan * S), 0, S);
    // Clamping from left upwards makes reversed bounds an empty span. With limits 0 to 10000,
    // hardness 2000 to 4000 fills columns 76 to 151; the right edge is excluded, so neighbouring
    // classes do not overlap.
    const int right = std::clamp(RoundEven((*h1 - Hmin) / Hspan * S), left, S);
    // Roughness grows upwards while raster rows count downwards, so the upper bound gives the top:
    // 5000 of 10000 is row 190.
    const int top = std::clamp(S - RoundEven((*r1 - Rmin) / Rspan * S), 0, S);
    const int bottom = std::clamp(S - RoundEven((*r0 - Rmin) / Rspan * S), top, S);
    const std::uint32_t c = RgbOf(Colours[std::size_t(n - 1)]);
    for (int y = top; y < bottom; ++y)
      std::fill(raster_.begin() + std::ptrdiff_t(y) * S + left, raster_.begin() + std::ptrdiff_t(y) * S + right, c);
  }
  // Reached only when each row in use has parsed, so a bad box leaves the stored rows as they were
  // at the last good repaint.
  StoreRows();
  return true;
}

// Truncates where DrawPalette rounds its edges, because a reading falls inside a pixel. On limits
// 0 to 10000 a reading of 5000 on both axes gives (190, 190); roughness 0 computes to 380 and is
// clamped to the last row, 379.
std::pair<int, int> TRHGridModel::ReadingPixel(int rough, int hard) const {
  double r = rough, h = hard;
  if (Roxann()) r = Q(r), h = Q(h);
  const double x = (h - Hmin) / Hspan * S;
  const double y = S - (r - Rmin) / Rspan * S;
  if (!std::isfinite(x) || !std::isfinite(y)) return {0, S - 1};
  return {static_cast<int>(std::clamp(x, 0.0, double(S - 1))), static_cast<int>(std::clamp(y, 0.0, double(S - 1)))};
}

std::uint32_t TRHGridModel::LookupSlow(int rough, int hard) const {
  const auto [x, y] = ReadingPixel(rough, hard);
  return raster_[std::size_t(y) * S + std::size_t(x)];
}

// Repaints come through here each time, so unchanged scale and ranges return early. Colours are
// not in the key because the tables hold positions, not colours.
void TRHGridModel::MakeTables() {
  const TableKey key{Roxann() ? 1 : 0, Rmin, Rspan, Hmin, Hspan};
  if (key == tableKey_ && !rowStart_.empty()) return;
  tableKey_ = key;
  rowStart_.resize(kTableSize);
  column_.resize(kTableSize);
  for (int i = 0; i < kTableSize; ++i) {
    // The same arithmetic as ReadingPixel, one axis at a time.
    const auto [x, y] = ReadingPixel(i + kTableLow, i + kTableLow);
    // The row is stored already multiplied by the raster width, so LookupColour only adds the
    // column: row 190 is held as 72200.
    rowStart_[std::size_t(i)] = std::uint32_t(y * S);
    column_[std::size_t(i)] = std::uint16_t(x);
  }
}

// Bounds are inclusive on both sides, so a reading on a shared edge goes to the lower row number.
// Readings beyond the axes count as the nearest limit: 12000 is treated as 10000 when that is the
// maximum.
std::string TRHGridModel::GetClassDescription(int rough, int hard) const {
  double r = rough, h = hard;
  if (Roxann()) r = std::sqrt(r / 10000.0 * 4095.0 / 1000.0), h = std::sqrt(h / 10000.0 * 4095.0 / 1000.0);
  // A negative reading has no square root on the Roxann scale and gets no description, unlike in
  // ReadingPixel, where Q turns it into 0.
  if (std::isnan(r) || std::isnan(h)) return {};
  h = std::clamp(h, Hmin, Hmax);
  r = std::clamp(r, Rmin, Rmax);
  for (std::size_t i = 0; i < kRows; ++i) {
    const Bounds& b = stored_[i];
    if (b.valid && b.r0 <= r && r <= b.r1 && b.h0 <= h && h <= b.h1) return ClassRows[i].Description;
  }
  return {};
}

// Rounds to the nearest pixel before adding the offsets: 5000 on both axes of 0 to 10000 gives
// (256, 210). A negative reading on the Roxann scale gives no marker.
std::optional<std::pair<int, int>> TRHGridModel::ShowCursorPoint(int rough, int hard) const {
  double r = rough, h = hard;
  if (Roxann()) r = std::sqrt(r / 10000.0 * 4095.0 / 1000.0), h = std::sqrt(h / 10000.0 * 4095.0 / 1000.0);
  const double x = (h - Hmin) / Hspan * S;
  const double y = S - (r - Rmin) / Rspan * S;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::make_pair(RoundEven(std::clamp(x, 0.0, double(S - 1))) + 66,
                        RoundEven(std::clamp(y, 0.0, double(S - 1))) + 20);
}

std::vector<std::pair<std::string, std::string>> TRHGridModel::FillLegend() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (int n = 1; n <= kRows; ++n)
    if (RowInUse(n)) out.emplace_back(Keys[std::size_t(n - 1)], Descriptions[std::size_t(n - 1)]);
  return out;
}

// Takes the right edge of the pixel, so column 379 reaches exactly Hmax, while column 0 gives
// 26.316 on a 0 to 10000 axis.
float TRHGridModel::PixelToHardness(int x) const { return float((x + 1) / double(S) * Hspan + Hmin); }
float TRHGridModel::PixelToRoughness(int y) const { return float((S - y) / double(S) * Rspan + Rmin); }

// A bad box ends the search with -1 only when no higher row matched first. Bounds are narrowed to
// float so that they compare at the precision of the mouse values.
int TRHGridModel::SelectRowAt(float h, float r) const {
  for (int n = kRows; n >= 1; --n) {
    if (!RowInUse(n)) continue;
    const auto& b = Boxes[std::size_t(n - 1)];
    const auto r0 = Number(b[0]), r1 = Number(b[1]), h0 = Number(b[2]), h1 = Number(b[3]);
    if (!r0 || !r1 || !h0 || !h1) return -1;
    if (float(*r0) < r && r < float(*r1) && float(*h0) < h && h < float(*h1)) return n;
  }
  return 0;
}

// The bottom pixel gives RoughMin because raster rows count downwards: top 0 and bottom 190 on a 0
// to 10000 axis become 5000.000 to 10000.000.
void TRHGridModel::SetRowFromRect(int n, int left, int top, int right, int bottom, std::int32_t colour) {
  if (n < 1 || n > kRows) return;
  auto& b = Boxes[std::size_t(n - 1)];
  b = {FormatBound(PixelToRoughness(bottom)), FormatBound(PixelToRoughness(top)), FormatBound(PixelToHardness(left)),
       FormatBound(PixelToHardness(right))};
  Colours[std::size_t(n - 1)] = colour;
  DrawPalette();
}

// Swaps the stored rows, so bounds, colour and description travel together. ShowRows then
// overwrites the working copy, including box edits not yet stored by a repaint.
int TRHGridModel::Up(int line) {
  if (line <= 1 || line > kRows) return 0;
  std::swap(ClassRows[std::size_t(line - 2)], ClassRows[std::size_t(line - 1)]);
  ShowRows();
  DrawPalette();
  return line - 1;
}

int TRHGridModel::Down(int line) {
  if (line < 1 || line >= kRows) return 0;
  std::swap(ClassRows[std::size_t(line - 1)], ClassRows[std::size_t(line)]);
  ShowRows();
  DrawPalette();
  return line + 1;
}

int TRHGridModel::Top(int line) {
  if (line <= 1 || line > kRows) return 0;
  std::rotate(ClassRows.begin(), ClassRows.begin() + (line - 1), ClassRows.begin() + line);
  ShowRows();
  DrawPalette();
  return 1;
}

// The colour stays with the line; the emptied RoughMin is what takes the row out of use.
void TRHGridModel::ClearLine(int line) {
  if (line < 1 || line > kRows) return;
  TsGridPos& r = ClassRows[std::size_t(line - 1)];
  r.RoughMin.clear(), r.RoughMax.clear(), r.HardMin.clear(), r.HardMax.clear(), r.Description.clear();
  ShowRows();
  DrawPalette();
}

// Keeps each bound at the same fraction of its axis: when the maximum goes from 10000 to 5000, a
// bound of 2000 becomes 1000.000. Rows that do not parse keep their text.
void TRHGridModel::RescaleRows() {
  if (!AutoScale) return;
  const double rPrev = prev_[E1Max] - prev_[E1Min], hPrev = prev_[E2Max] - prev_[E2Min];
  if (rPrev > 0 && hPrev > 0) {
    for (TsGridPos& row : ClassRows) {
      if (Trimmed(row.RoughMin).empty()) continue;
      const auto r0 = Number(row.RoughMin), r1 = Number(row.RoughMax), h0 = Number(row.HardMin), h1 = Number(row.HardMax);
      if (!r0 || !r1 || !h0 || !h1) continue;
      auto rs = [&](double v) { return FormatBound(Rmin + (Rmax - Rmin) * (v - prev_[E1Min]) / rPrev); };
      auto hs = [&](double v) { return FormatBound(Hmin + (Hmax - Hmin) * (v - prev_[E2Min]) / hPrev); };
      row.RoughMin = rs(*r0), row.RoughMax = rs(*r1), row.HardMin = hs(*h0), row.HardMax = hs(*h1);
    }
  }
  // The new limits become the base of the next rescale; without this the same change would be
  // applied again.
  prev_ = limits_;
  ShowRows();
}

// Rewrites the boxes of all 30 rows and leaves colours and descriptions alone. The mixed layout
// has six roughness steps in each of five hardness steps: with both maxima 10000, row 8 gets
// roughness 1666.667 to 3333.333 and hardness 2000.000 to 4000.000.
void TRHGridModel::Preload(TPreload kind) {
  const float rx = float(limits_[E1Max]), hx = float(limits_[E2Max]);
  auto put = [&](int n, float r0, float r1, float h0, float h1) {
    Boxes[std::size_t(n - 1)] = {FormatBound(r0), FormatBound(r1), FormatBound(h0), FormatBound(h1)};
  };
  for (int n = 1; n <= kRows; ++n) {
    const float f = float(n);
    switch (kind) {
      case RoughAndHard: {
        const int j = (n - 1) % 6, k = (n - 1) / 6;
        put(n, float(j) * rx / 6.f, float(j + 1) * rx / 6.f, float(k) * hx / 5.f, float(k + 1) * hx / 5.f);
        break;
      }
      case RoughOnly: put(n, (f - 1) * rx / 30.f, f * rx / 30.f, 0.f, hx); break;
      case HardOnly: put(n, 0.f, rx, (f - 1) * hx / 30.f, f * hx / 30.f); break;
    }
  }
  DrawPalette();
}

// Scale is set before the limits because SetLimit rebuilds the tables from it. The boxes are
// cleared last, since SetLimit rescales and shows the old rows again. An empty CurrentFile makes a
// later load return false without a message.
void TRHGridModel::StartNewPalette(int scale) {
  CurrentFile.clear();
  Scale = scale == 1 ? 1 : 0;
  // A reading of 10000 is about 2.024 on the square-root scale, so it still fits below this
  // maximum.
  const double max = Scale == 1 ? 2.07 : 10000;
  SetLimit(E1Max, max);
  SetLimit(E2Max, max);
  PaletteName.clear();
  for (auto& d : Descriptions) d.clear();
  for (auto& b : Boxes) b = {};
  StoreRows();
}

void TRHGridModel::SetPaletteFolder(const std::string& folder) {
  folder_ = folder;
  platform::makeFolders(folder);
}

// Taken from the working copy, empty rows included and marked present, so applying the slot also
// empties those rows.
rhpalette::Slot TRHGridModel::ToSlot() const {
  rhpalette::Slot s;
  s.scale = Scale;
  s.e1Min = limits_[E1Min], s.e1Max = limits_[E1Max], s.e2Min = limits_[E2Min], s.e2Max = limits_[E2Max];
  s.noClassColour = NoValueColour;
  for (std::size_t i = 0; i < kRows; ++i) {
    rhpalette::Class& c = s.classes[i];
    c.e1Low = Trimmed(Boxes[i][0]), c.e1High = Trimmed(Boxes[i][1]);
    c.e2Low = Trimmed(Boxes[i][2]), c.e2High = Trimmed(Boxes[i][3]);
    c.colour = Colours[i];
    c.used = c.present = true;
    s.descriptions[i] = {Keys[i], Descriptions[i], true};
  }
  return s;
}

void TRHGridModel::ApplySlot(const rhpalette::Slot& slot, std::string& message) {
  Scale = std::clamp(slot.scale, -1, 1);
  double e1Min = slot.e1Min, e1Max = slot.e1Max, e2Min = slot.e2Min, e2Max = slot.e2Max;
  // Compares the limits as they will be kept: 5 and 5.003 both become 5.00 and count as out of
  // order.
  if (!(ClampLimit(e1Max) > ClampLimit(e1Min))) {
    e1Min = 0, e1Max = 10000;
    message = "The palette's roughness limits are not in order; 0 to 10000 is used.";
  }
  if (!(ClampLimit(e2Max) > ClampLimit(e2Min))) {
    e2Min = 0, e2Max = 10000;
    message += std::string(message.empty() ? "" : " ") + "The palette's hardness limits are not in order; 0 to 10000 is used.";
  }
  SetLimits(e1Min, e1Max, e2Min, e2Max);
  // The bounds in the file already fit its limits, so the next rescale must start from these and
  // not from the previous palette's.
  prev_ = limits_;
  if (slot.noClassColourRead) NoValueColour = slot.noClassColour;
  for (std::size_t i = 0; i < kRows; ++i) {
    const rhpalette::Class& c = slot.classes[i];
    // A class the slot lacks keeps the boxes and colour it had before; descriptions below follow
    // the same rule.
    if (c.present) {
      Boxes[i] = {c.e1Low, c.e1High, c.e2Low, c.e2High};
      Colours[i] = c.colour;
    }
    const rhpalette::Description& d = slot.descriptions[i];
    if (d.present) Keys[i] = d.key, Descriptions[i] = d.text;
  }
  UpdateRanges();
}

bool TRHGridModel::LoadRHPalette(const std::string& fileName, std::string& message) {
  message.clear();
  if (fileName.empty()) return false;
  if (!platform::isPlainFileName(fileName)) {
    message = "Missing RH palette " + fileName;
    return false;
  }
  // Reading into a local slot keeps the model untouched until the file has been read successfully.
  rhpalette::Slot slot;
  std::string why;
  if (!rhpalette::LoadPalette(folder_ + "/" + fileName, slot, why)) {
    // The user knows the palette by its name, not by the folder.
    message = why.rfind("Missing RH palette ", 0) == 0 ? "Missing RH palette " + fileName : why;
    return false;
  }
  ApplySlot(slot, message);
  // A bad box does not fail the load: the palette is applied and the message asks for a
  // correction, but the stored rows remain the earlier ones until a repaint succeeds.
  if (!DrawPalette()) message += std::string(message.empty() ? "" : "\n") + kBadBoxes;
  return true;
}

bool TRHGridModel::OpenPalette(const std::string& fileName, std::string& message) {
  // A palette refused leaves the one shown: "Undo" and hiding reload that, not the refused file.
  if (!LoadRHPalette(fileName, message)) return false;
  CurrentFile = fileName;
  // Cuts at the first dot, so "reef.v2.rh" is shown as "reef"; a name without a dot is kept whole.
  PaletteName = fileName.substr(0, fileName.find('.'));
  return true;
}

bool TRHGridModel::SaveRHPalette(const std::string& name, const std::string& dateText, std::string& message) {
  message.clear();
  const std::string file = name + ".rh";
  if (name.empty() || !platform::isPlainFileName(file) || name.find('\\') != std::string::npos) {
    message = "\"" + name + "\" cannot be a palette name: use a name without \"/\", \"\\\" or a leading \".\".";
    return false;
  }
  // An empty text from SavePalette means success. The names below change only then, so a failed
  // save leaves the current file as it was.
  message = rhpalette::SavePalette(folder_ + "/" + file, ToSlot(), dateText);
  if (!message.empty()) return false;
  SavedFileName = file;
  PaletteName = name;
  // The saved file is the palette now: "Undo" and hiding reload it, not the one it came from.
  CurrentFile = file;
  return true;
}

}  // namespace rhgrid
