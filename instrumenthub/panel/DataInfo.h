#pragma once
// The two windows that show what the hub receives: "Incoming Data" (created once, always on
// top) and the status words' explanation behind the panel's "?". Both show copies of the
// handlers' texts; they never read the live-data block themselves.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "instrumenthub/nmea/NetSentences.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace hub {

// One picture of what the dialog shows.
struct TDataInfoView {
  hubnmea::TNavDisplay nav;
  hubnmea::TNetDisplay net;
  std::uint16_t f1 = 6, f2 = 0;
  std::string tide;
};

class TdlgDataInfo : public QDialog {
 public:
  explicit TdlgDataInfo(QWidget* parent = nullptr);

  // Fills every box; a box whose text is unchanged is left alone.
  void ShowView(const TDataInfoView& v);
  // "Depth(Avg)(m)" while depths are averaged for rough seas, else "Depth(m)".
  void SetRoughSeas(bool on);
  // The "Errors" memo from the "Flags" and "Flags2" boxes, one line per set bit.
  void edtFlagsChange();

  QString Box(const char* name) const;  // a box's text by its name (tests, screenshots)
  QString Errors() const;

 private:
  QLineEdit* AddBox(QWidget* group, const char* name, const QString& caption, int row, int column);
  void Set(QLineEdit* box, const std::string& text);

  std::map<std::string, QLineEdit*> boxes_;
  QLabel* depthCaption_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* rmcWarning_ = nullptr;
  QLabel* talkers_ = nullptr;
  QLabel* arpa_ = nullptr;
  QLabel* arpaRaw_ = nullptr;
  QPlainTextEdit* errors_ = nullptr;
};

// "Incoming data status": the two status words and what their bits mean.
class TdlgStatus : public QDialog {
 public:
  TdlgStatus(std::uint16_t f1, std::uint16_t f2, QWidget* parent = nullptr);
  QString Text() const;

 private:
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace hub
