#pragma once
// Which keys and mouse buttons are held now, kept from the window's own key and mouse events
// (the frame asks "is Z down?" each frame). Cleared when the window loses the focus, so a key
// released elsewhere never stays down.
#include <set>

namespace frame {

class TKeyTracker {
public:
  void Press(int key) { keys_.insert(key); }
  void Release(int key) { keys_.erase(key); }
  bool Down(int key) const { return keys_.count(key) != 0; }
  bool AnyDown() const { return !keys_.empty(); }
  void SetButtons(int buttons) { buttons_ = buttons; }
  int Buttons() const { return buttons_; }
  void Clear() {
    keys_.clear();
    buttons_ = 0;
  }

private:
  std::set<int> keys_;
  int buttons_ = 0;
};

}  // namespace frame
