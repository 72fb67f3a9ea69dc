#pragma once
// The vessel list as a table the windows share: the list window edits it, the export window's
// grid shows its names. It keeps a current row and one pending change (a new or edited vessel)
// that is posted or cancelled, as the list window and the vessel dialog expect.
#include <QAbstractTableModel>
#include <optional>
#include <string>
#include <vector>

#include "officedb/core/BoatList.h"

namespace quaymaster {

class TBoatListModel : public QAbstractTableModel {
 public:
  enum Column { ColShipname, ColMachineId, ColKeelbyCode, ColCount };
  enum class Pending { None, Insert, Edit };

  explicit TBoatListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  // Opens the list from the data folder's file, which is created when missing. Throws
  // boatlist::BoatListError.
  void Open(const std::string& path);
  void Save(const std::string& path) const;
  void Close();
  bool IsOpen() const { return open_; }

  const std::vector<boatlist::TVessel>& Vessels() const { return rows_; }
  bool Empty() const { return rows_.empty(); }
  int Current() const { return current_; }
  void SetCurrent(int row);
  // The current vessel (as edited while a change is pending); none when the list is empty.
  std::optional<boatlist::TVessel> CurrentVessel() const;

  Pending PendingChange() const { return pending_; }
  void Insert();  // a new, empty vessel becomes current and pending
  void Edit();
  void SetField(Column c, const std::string& value);  // on the pending vessel
  void Post();
  void Cancel();
  void DeleteCurrent();  // also drops a pending new vessel

 private:
  void Sort();
  std::vector<boatlist::TVessel> rows_;
  int current_ = -1;
  bool open_ = false;
  Pending pending_ = Pending::None;
  boatlist::TVessel edited_;
};

}  // namespace quaymaster
