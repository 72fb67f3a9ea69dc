/*
 * Holds the vessel list in memory, sorted by name, with a current row and one buffered change.
 * Insert and Edit only fill the buffer; Post moves it into the rows and Cancel drops it, so a view
 * never shows a half-made change. Changes to the rows reach the disk only through Save.
 */
#include "officedb/forms/BoatListModel.h"

#include <sys/stat.h>

namespace quaymaster {

int TBoatListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TBoatListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant TBoatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || role != Qt::DisplayRole) return {};
  const auto& v = rows_[static_cast<std::size_t>(index.row())];
  const std::string& s = index.column() == ColShipname ? v.Shipname : index.column() == ColMachineId ? v.MachineId : v.KeelbyCode;
  return QString::fromStdString(s);
}

QVariant TBoatListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* names[] = {"Shipname", "MachineId", "KeelbyCode"};
  return section >= 0 && section < ColCount ? QVariant(names[section]) : QVariant();
}

void TBoatListModel::Open(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) boatlist::CreateBoatListFile(path);
  // Loading comes before the reset, so if it throws, the old rows, current row and pending change
  // stay.
  auto rows = boatlist::Load(path);
  beginResetModel();
  rows_ = std::move(rows);
  Sort();
  current_ = rows_.empty() ? -1 : 0;
  pending_ = Pending::None;
  open_ = true;
  endResetModel();
}

void TBoatListModel::Save(const std::string& path) const { boatlist::Save(path, rows_); }

void TBoatListModel::Close() {
  beginResetModel();
  rows_.clear();
  current_ = -1;
  pending_ = Pending::None;
  open_ = false;
  endResetModel();
}

void TBoatListModel::SetCurrent(int row) {
  if (row >= 0 && row < static_cast<int>(rows_.size())) current_ = row;
}

std::optional<boatlist::TVessel> TBoatListModel::CurrentVessel() const {
  if (pending_ != Pending::None) return edited_;
  if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[static_cast<std::size_t>(current_)];
}

void TBoatListModel::Insert() {
  pending_ = Pending::Insert;
  edited_ = {};
}

void TBoatListModel::Edit() {
  if (current_ < 0) return;
  pending_ = Pending::Edit;
  edited_ = rows_[static_cast<std::size_t>(current_)];
}

void TBoatListModel::SetField(Column c, const std::string& value) {
  // With nothing pending, setting a field starts an edit of the current row. On an empty list Edit
  // does nothing and the value is dropped.
  if (pending_ == Pending::None) Edit();
  if (pending_ == Pending::None) return;
  (c == ColShipname ? edited_.Shipname : c == ColMachineId ? edited_.MachineId : edited_.KeelbyCode) = value;
}

void TBoatListModel::Post() {
  if (pending_ == Pending::None) return;
  beginResetModel();
  if (pending_ == Pending::Insert) {
    rows_.push_back(edited_);
  } else {
    rows_[static_cast<std::size_t>(current_)] = edited_;
  }
  // Sorting can move the row, so the posted vessel is found again by value and made current; among
  // equal vessels the last one wins.
  const boatlist::TVessel posted = edited_;
  pending_ = Pending::None;
  Sort();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == posted) current_ = static_cast<int>(i);
  endResetModel();
}

void TBoatListModel::Cancel() { pending_ = Pending::None; }

void TBoatListModel::DeleteCurrent() {
  // A new vessel is in no row yet, so dropping the buffer is the whole deletion.
  if (pending_ == Pending::Insert) {
    pending_ = Pending::None;
    return;
  }
  pending_ = Pending::None;
  if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) return;
  beginResetModel();
  rows_.erase(rows_.begin() + current_);
  // After deleting row 2 of 3 the current row becomes 1; after deleting the only row it becomes
  // -1.
  if (current_ >= static_cast<int>(rows_.size())) current_ = static_cast<int>(rows_.size()) - 1;
  endResetModel();
}

void TBoatListModel::Sort() { boatlist::SortByName(rows_); }

}  // namespace quaymaster
