/*
 * Draws one day's tide curve and keeps three date boxes, a station box and the chart in step. The
 * calendar object holds the chosen date: a box or button changes it first, the boxes are then set
 * from it, and DrawGraph asks the engine for that day's heights at station_. Setting a box from
 * code fires the same signals as a user's choice, so syncing_ is held true meanwhile and the
 * handlers return at once. LoadStations takes the station from the current engine and goes back to
 * today, so it runs before DrawGraph on each showing.
 */
#include "instrumenthub/tideforms/Graph.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include "Common/components/MessageBoxes.h"

namespace {

// The chart with a cross-hair to the pointer: a line from the left edge and one from the bottom.
class CrossHairView : public QChartView {
 public:
  // Without mouse tracking Qt sends move events only while a button is held, and the cross-hair
  // would not follow a free pointer.
  explicit CrossHairView(QChart* chart) : QChartView(chart) { setMouseTracking(true); }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    pointer_ = e->position();
    // The lines are painted in drawForeground, so the viewport has to be repainted for them to
    // move with the pointer.
    viewport()->update();
    QChartView::mouseMoveEvent(e);
  }
  void drawForeground(QPainter* painter, const QRectF& rect) override {
    QChartView::drawForeground(painter, rect);
    const QRectF plot = chart()->plotArea();
    // The pointer is kept in view coordinates, while the plot area and the painter here work in
    // scene coordinates.
    const QPointF p = mapToScene(pointer_.toPoint());
    // Outside the plot nothing is drawn; the starting value -1, -1 keeps the cross-hair hidden
    // until the first move.
    if (!plot.contains(p)) return;
    painter->save();
    painter->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    painter->drawLine(QPointF(plot.left(), p.y()), p);
    painter->drawLine(QPointF(p.x(), plot.bottom()), p);
    painter->restore();
  }

 private:
  QPointF pointer_{-1, -1};
};

}  // namespace

TfrmTideGraph::TfrmTideGraph(TideControl::TTideControl& tide, std::function<QDate()> today,
                             QWidget* parent)
    : QWidget(parent), Today(std::move(today)), tide_(tide) {
  setObjectName("frmTideGraph");
  ShowMessage = [this](const QString& m) { boxes::Inform(this, windowTitle(), m); };
  // This has to come before the calendar is made below, because an empty std::function throws when
  // called.
  if (!Today) Today = [] { return QDate::currentDate(); };

  cboStation = new QComboBox(this);
  cboStation->setObjectName("cboStation");
  cboStation->setEditable(true);
  cboYear = new QComboBox(this);
  cboYear->setObjectName("cboYear");
  cboMonth = new QComboBox(this);
  cboMonth->setObjectName("cboMonth");
  cboDay = new QComboBox(this);
  cboDay->setObjectName("cboDay");
  auto* butprev = new QPushButton("<", this);
  butprev->setObjectName("butprev");
  auto* butnext = new QPushButton(">", this);
  butnext->setObjectName("butnext");
  auto* butToday = new QPushButton("Today", this);
  butToday->setObjectName("butToday");
  lblStation = new QLabel(this);
  lblStation->setObjectName("lblStation");
  auto* note = new QLabel("Not available for TotalTide stations", this);

  // FormCreate: the years and the month names.
  const int thisYear = Today().year();
  calendar_ = std::make_unique<TideStations::TGraphCalendar>(thisYear, Today().month(), Today().day());
  for (int i = 0; i < TideStations::TGraphCalendar::kYears; ++i)
    cboYear->addItem(QString::number(calendar_->firstYear() + i));
  for (const char* m : TideStations::kMonthNames) cboMonth->addItem(m);

  // Series1Upper carries the points, and Series1 fills the area under it. DrawGraph therefore
  // changes only the upper line.
  Series1Upper = new QLineSeries(this);
  Series1 = new QAreaSeries(Series1Upper);
  Series1->setObjectName("Series1");
  auto* chart = new QChart;
  chart->addSeries(Series1);
  chart->legend()->hide();
  AxisBottom = new QValueAxis;
  // The scale runs in steps of 100 an hour, so 13:00 stands at 1300 and the day ends at 2400. A
  // tick every 100 from 0 gives 25 labels, which "%04d" pads, as in 0900.
  AxisBottom->setRange(0, 2400);
  AxisBottom->setTickType(QValueAxis::TicksDynamic);
  AxisBottom->setTickAnchor(0);
  AxisBottom->setTickInterval(100);
  AxisBottom->setLabelFormat("%04d");
  // Upright, the 25 hour labels need more width than the panel gives the chart and the chart
  // would cut them to "0..."; turned, each needs only a line's height.
  AxisBottom->setLabelsAngle(-90);
  AxisBottom->setTitleText("Time (hrs)");
  AxisLeft = new QValueAxis;
  // Only the lower end is fixed here; DrawGraph sets the upper end from each day's heights.
  AxisLeft->setMin(0);
  AxisLeft->setTickType(QValueAxis::TicksDynamic);
  AxisLeft->setTickAnchor(0);
  AxisLeft->setTickInterval(1);
  AxisLeft->setLabelFormat("%.1f");
  AxisLeft->setTitleText("Tide (m)");
  chart->addAxis(AxisBottom, Qt::AlignBottom);
  chart->addAxis(AxisLeft, Qt::AlignLeft);
  Series1->attachAxis(AxisBottom);
  Series1->attachAxis(AxisLeft);
  Chart1 = new CrossHairView(chart);
  Chart1->setObjectName("Chart1");

  auto* top = new QHBoxLayout;
  top->addWidget(cboStation, 3);
  top->addWidget(cboDay);
  top->addWidget(cboMonth);
  top->addWidget(cboYear);
  top->addWidget(butprev);
  top->addWidget(butnext);
  top->addWidget(butToday);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(lblStation);
  layout->addWidget(Chart1, 1);
  layout->addWidget(note);

  // The handlers are connected after the year and month lists are filled, so filling them does not
  // draw. An index below 0 means the box has no selection, as after clear().
  connect(cboYear, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (syncing_ || i < 0) return;
    calendar_->SelectYear(i);
    FillDays();
    DrawGraph();
  });
  connect(cboMonth, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (syncing_ || i < 0) return;
    // Box indexes start at 0 and calendar months at 1, so index 0 selects January.
    calendar_->SelectMonth(i + 1);
    FillDays();
    DrawGraph();
  });
  connect(cboDay, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (syncing_ || i < 0) return;
    calendar_->SelectDay(i + 1);
    DrawGraph();
  });
  // The box is editable, so this runs for each typed character as well as for a choice from the
  // list, and each time the engine is asked for a new day.
  connect(cboStation, &QComboBox::currentTextChanged, this, [this](const QString& s) {
    if (syncing_) return;
    station_ = s;
    DrawGraph();
  });
  connect(butnext, &QPushButton::clicked, this, [this] { butnextClick(); });
  connect(butprev, &QPushButton::clicked, this, [this] { butprevClick(); });
  connect(butToday, &QPushButton::clicked, this, [this] { butTodayClick(); });
}

TfrmTideGraph::~TfrmTideGraph() = default;

void TfrmTideGraph::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LoadStations();
  DrawGraph();
}

// Rebuilds the day list for the calendar's month. The old syncing_ value is put back instead of
// plain false, so a caller that has already set it stays protected.
void TfrmTideGraph::FillDays() {
  const bool was = syncing_;
  syncing_ = true;
  cboDay->clear();
  for (int d = 1; d <= calendar_->daysInMonth(); ++d) cboDay->addItem(QString::number(d));
  syncing_ = was;
  SyncBoxes();
}

void TfrmTideGraph::SyncBoxes() {
  const bool was = syncing_;
  syncing_ = true;
  cboYear->setCurrentIndex(calendar_->yearIndex());
  cboMonth->setCurrentIndex(calendar_->month() - 1);
  // The list is rebuilt only when its length is wrong: stepping from 31 January to 1 February
  // finds 31 entries where 28 or 29 are needed. Within a month only the selection moves.
  if (cboDay->count() != calendar_->daysInMonth()) {
    cboDay->clear();
    for (int d = 1; d <= calendar_->daysInMonth(); ++d) cboDay->addItem(QString::number(d));
  }
  cboDay->setCurrentIndex(calendar_->day() - 1);
  syncing_ = was;
}

void TfrmTideGraph::LoadStations() {
  syncing_ = true;
  auto* engine = tide_.CurrentEngine0();
  // Without an engine the station is emptied too, so that DrawGraph has nothing to ask for. The
  // flag must be dropped before this early return or the boxes would stay dead.
  if (!engine) {
    lblStation->setText("No station found");
    station_.clear();
    syncing_ = false;
    return;
  }
  station_ = QString::fromStdString(engine->StationName);
  const QDate today = Today();
  // Clearing and filling change the box's text. With syncing_ set, those changes do not overwrite
  // the station_ just taken from the engine, and the edit text is then set back to it.
  cboStation->clear();
  for (const auto& s : TideStations::GraphStations(tide_.Stations))
    cboStation->addItem(QString::fromStdString(s));
  cboStation->setEditText(station_);
  calendar_->Today(today.year(), today.month(), today.day());
  syncing_ = false;
  FillDays();
}

// The old curve is cleared first, so both early returns leave an empty chart under the message.
// The engine is fetched anew on each call and not kept.
void TfrmTideGraph::DrawGraph() {
  auto* engine = tide_.CurrentEngine0();
  Series1Upper->clear();
  if (!engine || station_.isEmpty()) {
    lblStation->setText(engine ? "Tide station could not be found" : "No station found");
    return;
  }
  // The engine stops at the first hour it cannot compute, so there may be fewer than 25 heights
  // and the curve may end early.
  const auto heights =
      engine->DayHeights(calendar_->DateText(), station_.toStdString());
  const auto graph = TideStations::BuildGraph(heights);
  lblStation->setText(QString::fromStdString(graph.label));
  for (const auto& [x, y] : graph.points) Series1Upper->append(x, y);
  // With no points the axis keeps the maximum of the last curve drawn.
  if (!graph.points.empty()) AxisLeft->setMax(graph.leftMaximum);
}

void TfrmTideGraph::butnextClick() {
  const std::string m = calendar_->Next();
  // The boxes are set before the message, so they already show the calendar's date while a message
  // box is open. The graph is redrawn whether or not there was a message.
  SyncBoxes();
  if (!m.empty()) ShowMessage(QString::fromStdString(m));
  DrawGraph();
}

void TfrmTideGraph::butprevClick() {
  const std::string m = calendar_->Previous();
  SyncBoxes();
  if (!m.empty()) ShowMessage(QString::fromStdString(m));
  DrawGraph();
}

void TfrmTideGraph::butTodayClick() {
  const QDate t = Today();
  calendar_->Today(t.year(), t.month(), t.day());
  SyncBoxes();
  DrawGraph();
}
