#include "instrumenthub/panel/TerminalView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace hub {

TTerminalView::TTerminalView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setMaximumBlockCount(kRows);
  setStyleSheet("background: black; color: lime; font-family: monospace;");
}

void TTerminalView::Feed(const QByteArray& data) {
  // Characters already in the last line (the view may have been cleared since the last chunk).
  int column = document()->lastBlock().length() - 1;
  QString text;
  text.reserve(data.size() + data.size() / kColumns + 1);
  for (const char c : data) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\n') {
      text += QLatin1Char('\n');
      column = 0;
      continue;
    }
    if ((u < 0x20 && u != '\t') || u == 0x7f) continue;
    if (column >= kColumns) {
      text += QLatin1Char('\n');
      column = 0;
    }
    text += QLatin1Char(c);
    ++column;
  }
  if (text.isEmpty()) return;
  // Only the last screenful can stay: the rest is not laid out at all. Every line is at most
  // kColumns long, so a line end lies within the last screenful's first line.
  constexpr qsizetype kScreen = qsizetype(kRows) * (kColumns + 1);
  if (text.size() > kScreen) text.remove(0, text.indexOf(QLatin1Char('\n'), text.size() - kScreen));
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace hub
