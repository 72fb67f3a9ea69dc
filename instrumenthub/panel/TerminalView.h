#pragma once
// The Terminal page's view of an input's raw characters: a screen of kRows lines of at most
// kColumns characters, as a terminal has. A device that never sends a line end (binary data, a
// wrong baud rate) fills it line after line instead of growing one line without end, and a chunk
// costs the view no more than a screenful, however much came before it.
#include <QByteArray>
#include <QPlainTextEdit>

namespace hub {

class TTerminalView : public QPlainTextEdit {
 public:
  static constexpr int kRows = 21;
  static constexpr int kColumns = 80;
  explicit TTerminalView(QWidget* parent = nullptr);
  // Characters as received: a line feed ends a line, other control characters show nothing, and
  // a line that reaches kColumns goes on in the next one.
  void Feed(const QByteArray& data);
};

}  // namespace hub
