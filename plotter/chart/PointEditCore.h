#pragma once
// The point editor's work without its window: the picked soundings or roughness/hardness
// points, their rows, sorting, and the updates and deletions that write the sounding database.
// Each pick is held by its values, so a live sounding inserted at the front of the list never
// redirects an edit; a fetch of new point lists makes every pick stale. Every write goes to the
// database first and changes the point in memory only when the cell took it.
#include <string>
#include <vector>

#include "Common/terrain/TerrainPoints.h"

class TBQXBitmapHDS;

namespace chart {

// The editor's questions and messages (the window shows them as dialogs; tests answer them).
class IEditorPrompts {
public:
  virtual ~IEditorPrompts() = default;
  virtual bool Confirm(const std::string& question) = 0;   // Yes / Cancel
  virtual bool YesNo(const std::string& question) = 0;     // Yes / No
  virtual void Inform(const std::string& text) = 0;
  virtual void Progress(int rowsLeft) { (void)rowsLeft; }  // every 2000 deletions
};

class TPointEditCore {
public:
  explicit TPointEditCore(TBQXBitmapHDS* source) : source_(source) {}

  // ---- a pick (the chart calls these in this order)
  void BeginSelection();
  void AddPoint(const TDepthPoint& p) { depth_.push_back(p); }
  void AddPoint(const TRHPoint& p) { rh_.push_back(p); }
  void SetMode(int mode);  // 1 depth, 2 roughness/hardness

  // ---- rows
  int Mode() const { return mode_; }
  int SortChoice() const { return sort_; }
  void SetSortChoice(int choice);  // sorts (and in R/H mode rebuilds) the rows
  int DeleteBy() const { return deleteBy_; }
  void SetDeleteBy(int index) { deleteBy_ = index; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::string& RowText(int row) const { return texts_[row]; }
  // The list view's sub-items: the shown depth ("0.0"), or roughness and hardness.
  std::vector<std::string> SubItems(int row) const;
  const std::string& MinText() const { return min_; }
  const std::string& MaxText() const { return max_; }
  bool Stale() const;
  static constexpr const char* kReloaded =
      "Data points have been reloaded please re-select data points to delete again";

  // ---- commands
  // A click on a row makes its point current; returns the edit texts (depth, or rough and hard).
  std::vector<std::string> Click(int row);
  bool HasCurrent() const { return current_ >= 0; }
  // Writes the edit values into the current point. False when nothing was stored.
  bool Update(const std::string& depthText, const std::string& roughText, const std::string& hardText,
              IEditorPrompts& ui);
  // Deletes the selected rows (none selected with one row: that row). Returns the rows deleted.
  int DeleteSelected(std::vector<int> selectedRows, IEditorPrompts& ui);
  // Deletes every listed point whose value lies outside min..max. Returns the rows deleted, or
  // -1 when the range was refused.
  int DeleteRange(const std::string& minText, const std::string& maxText, IEditorPrompts& ui);

  // The shown depth of a height (metres in the depth unit, relative to the surface in view).
  static float ShownDepth(float z);

  std::vector<TDepthPoint> DepthSelection() const { return depth_; }
  std::vector<TRHPoint> RHSelection() const { return rh_; }

private:
  double rowValue(int row) const;
  void fillRows();
  void sortRows();
  void minMax();
  bool deleteOne(int sel, std::vector<TDepthPoint>& goneD, std::vector<TRHPoint>& goneR);
  void dropRows(const std::vector<bool>& gone);

  TBQXBitmapHDS* source_;
  int generation_ = -1;
  int mode_ = 1;
  int sort_ = 0;
  int deleteBy_ = 0;
  std::vector<TDepthPoint> depth_;
  std::vector<TRHPoint> rh_;
  std::vector<int> rows_;  // selection index per row, in shown order
  std::vector<std::string> texts_;
  std::string min_, max_;
  int current_ = -1;  // selection index of the clicked row
};

// Parses a whole text as a number (blanks around allowed); false for anything else.
bool ParseNumber(const std::string& text, double& value);

}  // namespace chart
