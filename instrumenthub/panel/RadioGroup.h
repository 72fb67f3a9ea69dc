#pragma once
// A captioned group of radio buttons chosen by index, as the panel's radio groups are.
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <functional>

namespace hub {

class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr)
      : QGroupBox(caption, parent) {
    auto* grid = new QGridLayout(this);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
      auto* b = new QRadioButton(items[i], this);
      group_.addButton(b, i);
      grid->addWidget(b, i % rows, i / rows);
    }
    QObject::connect(&group_, &QButtonGroup::idClicked, [this](int id) {
      if (OnClick) OnClick(id);
    });
  }
  int ItemIndex() const { return group_.checkedId(); }
  void SetItemIndex(int i) {
    if (auto* b = group_.button(i)) b->setChecked(true);
  }
  int Count() const { return static_cast<int>(group_.buttons().size()); }
  QAbstractButton* Button(int i) const { return group_.button(i); }
  std::function<void(int)> OnClick;  // a click by the user (or Click())
  void Click(int i) {
    if (auto* b = group_.button(i)) b->click();
  }

 private:
  QButtonGroup group_;
};

}  // namespace hub
