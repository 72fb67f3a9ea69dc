#include "instrumenthub/core/HubInputs.h"

#include <QNetworkDatagram>
#include <exception>

namespace hub {

int BaudRateForIndex(int index) {
  static const int rates[] = {4800, 9600, 19200, 38400, 57600, 115200};
  return index >= 0 && index < 6 ? rates[index] : 4800;
}

THubSerialPorts::THubSerialPorts(IHubSentenceSink& sink, DeviceMap devicePath)
    : sink_(sink), devicePath_(std::move(devicePath)) {
  for (auto& p : outputs_) p = std::make_unique<QSerialPort>();
  for (int i = 0; i < kInputPorts; ++i) {
    inputs_[static_cast<size_t>(i)] = std::make_unique<QSerialPort>();
    QObject::connect(inputs_[static_cast<size_t>(i)].get(), &QSerialPort::readyRead,
                     [this, i] { ReadInput(i); });
  }
}

THubSerialPorts::~THubSerialPorts() { CloseAll(); }

namespace {

bool OpenPort(QSerialPort& p, const QString& device, int baud, QIODevice::OpenMode mode, QString* err) {
  p.setPortName(device);
  p.setBaudRate(baud);
  p.setDataBits(QSerialPort::Data8);
  p.setParity(QSerialPort::NoParity);
  p.setStopBits(QSerialPort::OneStop);
  p.setFlowControl(QSerialPort::NoFlowControl);
  if (p.open(mode)) return true;
  if (err) *err = p.errorString();
  return false;
}

}  // namespace

void THubSerialPorts::CloseAll() {
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i]->isOpen()) outputs_[i]->close();
    outputNumbers_[i] = 0;
  }
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i]->isOpen()) inputs_[i]->close();
    inputNumbers_[i] = 0;
  }
}

std::vector<QString> THubSerialPorts::Open(const std::array<bool, kPortEntries>& read,
                                           const std::array<bool, kPortEntries>& write, int baudIndex) {
  std::vector<QString> errors;
  const int baud = BaudRateForIndex(baudIndex);
  CloseAll();
  for (int i = 0; i < kPortEntries; ++i) {
    if (!write[static_cast<size_t>(i)]) continue;
    for (size_t o = 0; o < outputs_.size(); ++o) {
      if (outputs_[o]->isOpen()) continue;
      QString err;
      if (OpenPort(*outputs_[o], devicePath_(i + 1), baud, QIODevice::ReadWrite, &err)) {
        outputNumbers_[o] = i + 1;
      } else {
        errors.push_back(QString("Error opening output comm port %1 .Please check your comm port "
                                 "settings in ORVKeelby. %2").arg(i + 1).arg(err));
      }
      break;
    }
  }
  for (int i = 0; i < kPortEntries; ++i) {
    if (!read[static_cast<size_t>(i)]) continue;
    for (size_t s = 0; s < inputs_.size(); ++s) {
      if (inputs_[s]->isOpen()) continue;
      QString err;
      if (OpenPort(*inputs_[s], devicePath_(i + 1), baud, QIODevice::ReadOnly, &err)) {
        inputNumbers_[s] = i + 1;
      } else {
        errors.push_back(QString("Error opening input comm port %1 .Please check your  comm port "
                                 "settings in ORVKeelby. %2").arg(i + 1).arg(err));
      }
      break;
    }
  }
  return errors;
}

bool THubSerialPorts::Probe(int portNumber) {
  QSerialPort& p = *outputs_[0];
  if (p.isOpen()) return true;  // in use: it exists
  if (!OpenPort(p, devicePath_(portNumber), 4800, QIODevice::ReadWrite, nullptr)) return false;
  p.close();
  return true;
}

QString THubSerialPorts::StatusText() const {
  QString s = "Comm output: ";
  if (outputs_[0]->isOpen()) s += QString::number(outputNumbers_[0]);
  if (outputs_[1]->isOpen()) s += ", " + QString::number(outputNumbers_[1]);
  s += " Comm Input: ";
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i]->isOpen()) s += QString::number(inputNumbers_[i]) + ", ";
  return s;
}

QSerialPort* THubSerialPorts::PortByNumber(int n) const {
  if (n <= 0) return nullptr;
  for (size_t i = 0; i < outputs_.size(); ++i)
    if (outputNumbers_[i] == n) return outputs_[i].get();
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputNumbers_[i] == n) return inputs_[i].get();
  return nullptr;
}

int THubSerialPorts::InputNumber(int slot) const { return inputNumbers_.at(static_cast<size_t>(slot)); }
bool THubSerialPorts::InputOpen(int slot) const { return inputs_.at(static_cast<size_t>(slot))->isOpen(); }
bool THubSerialPorts::OutputOpen(int slot) const { return outputs_.at(static_cast<size_t>(slot))->isOpen(); }

void THubSerialPorts::WriteOutputs(const QByteArray& data) {
  for (auto& p : outputs_)
    if (p->isOpen()) p->write(data);
}

bool THubSerialPorts::WriteOutput(int slot, const QByteArray& data) {
  if (slot < 0 || slot >= kOutputPorts || !outputs_[static_cast<size_t>(slot)]->isOpen()) return false;
  return outputs_[static_cast<size_t>(slot)]->write(data) == data.size();
}

void THubSerialPorts::ReadInput(int slot) {
  QSerialPort& p = *inputs_[static_cast<size_t>(slot)];
  const QByteArray data = p.readAll();
  if (data.isEmpty()) return;
  const int number = inputNumbers_[static_cast<size_t>(slot)];
  if (OnRawData) OnRawData(number, data);
  assemblers_[static_cast<size_t>(slot)].Feed(data.constData(), static_cast<size_t>(data.size()),
                                              [&](const std::string& line) {
    try {
      sink_.ProcessSentence(line, number, false, true);
      sink_.SendString(line, 0);
    } catch (const std::exception& e) {
      if (OnLineError) OnLineError(number, QString::fromStdString(e.what()));
    }
  });
}

THubUdpListener::~THubUdpListener() { Stop(); }

bool THubUdpListener::Start(quint16 port, QString* error) {
  if (socket_) return true;
  auto s = std::make_unique<QUdpSocket>();
  if (!s->bind(QHostAddress::AnyIPv4, port)) {
    if (error) *error = s->errorString();
    return false;
  }
  QObject::connect(s.get(), &QUdpSocket::readyRead, [this] { ReadPending(); });
  socket_ = std::move(s);
  return true;
}

void THubUdpListener::Stop() {
  if (!socket_) return;
  socket_->close();
  // Stopped from inside its own datagram handler: the socket goes once the handler returns.
  if (reading_) socket_.release()->deleteLater();
  else socket_.reset();
}

void THubUdpListener::ReadPending() {
  // A handler may stop the listener: hold the socket by pointer and check each round.
  reading_ = true;
  for (int i = 0; i < 256 && socket_ && socket_->hasPendingDatagrams(); ++i) {
    const QNetworkDatagram d = socket_->receiveDatagram();
    if (IgnoreSender && IgnoreSender(d.senderAddress(), static_cast<quint16>(d.senderPort()))) continue;
    const QByteArray bytes = d.data();
    if (OnDatagram) OnDatagram(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  }
  reading_ = false;
}

}  // namespace hub
