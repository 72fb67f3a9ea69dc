#include "instrumenthub/core/HubInputs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

namespace hub {

int BaudRateForIndex(int index) {
  static const int rates[] = {4800, 9600, 19200, 38400, 57600, 115200};
  return index >= 0 && index < 6 ? rates[index] : 4800;
}

namespace {
// NAME_MAX less the port layer's "LCK.." prefix.
constexpr qsizetype kMaxDeviceName = NAME_MAX - 5;
}  // namespace

QString DeviceNameProblem(const QString& device) {
  if (device.isEmpty()) return "No device is named for this port.";
  bool text = true;
  for (const QChar c : device) text &= c.unicode() >= 0x20 && c.unicode() != 0x7f && c != QChar::ReplacementCharacter;
  // A path ("/dev/ttyUSB0"), or a name the port layer looks up below /dev ("ttyUSB0").
  const bool path = device.startsWith('/') || !device.contains('/');
  // The port layer names its lock file after the whole device name, and a file name holds at
  // most NAME_MAX bytes: a longer name can be no device it could open.
  const bool fits = device.toLocal8Bit().size() <= kMaxDeviceName;
  if (text && path && fits) return {};
  QString shown;
  for (const QChar c : device) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      shown += QString("\\x%1").arg(uint(c.unicode()), 2, 16, QChar(u'0'));
    else
      shown += c;
  }
  if (!fits)
    return QString("The device name \"%1...\" (%2 characters) is not a path to a device.")
        .arg(shown.left(40)).arg(device.size());
  return QString("The device name \"%1\" is not a path to a device.").arg(shown);
}

THubSerialPorts::THubSerialPorts(IHubSentenceSink& sink, DeviceMap devicePath)
    : sink_(sink), devicePath_(std::move(devicePath)) {
  for (size_t o = 0; o < outputs_.size(); ++o) {
    outputs_[o] = std::make_unique<QSerialPort>();
    QObject::connect(outputs_[o].get(), &QSerialPort::errorOccurred,
                     [this, o](QSerialPort::SerialPortError e) { PortError(false, o, e); });
  }
  for (int i = 0; i < kInputPorts; ++i) {
    inputs_[static_cast<size_t>(i)] = std::make_unique<QSerialPort>();
    QObject::connect(inputs_[static_cast<size_t>(i)].get(), &QSerialPort::readyRead,
                     [this, i] { ReadInput(i); });
    QObject::connect(inputs_[static_cast<size_t>(i)].get(), &QSerialPort::errorOccurred,
                     [this, i](QSerialPort::SerialPortError e) { PortError(true, static_cast<size_t>(i), e); });
  }
  retry_.setInterval(kRetryMs);
  QObject::connect(&retry_, &QTimer::timeout, [this] { Retry(); });
}

THubSerialPorts::~THubSerialPorts() { CloseAll(); }

namespace {

bool OpenPort(QSerialPort& p, const QString& device, int baud, QIODevice::OpenMode mode, QString* err) {
  // Refused before the port layer sees it: it takes a lock file named after the device and, for a
  // name with a zero byte, makes it under the cut name and can never remove it.
  if (const QString problem = DeviceNameProblem(device); !problem.isEmpty()) {
    if (err) *err = problem;
    return false;
  }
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

// Why a port's device went, as its descriptor tells it at the moment. The port layer's own text
// is the system's last error, which a read that ends does not set: it is often a stale one
// ("Resource temporarily unavailable") left by an unrelated call.
QString LossReason(const QSerialPort& p, QSerialPort::SerialPortError error) {
  pollfd pfd{static_cast<int>(p.handle()), POLLIN, 0};
  if (pfd.fd >= 0 && ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP)) return "hang-up";
  if (error == QSerialPort::ReadError) return "end of data";
  return p.errorString();
}

}  // namespace

void THubSerialPorts::CloseAll() {
  ++generation_;
  retry_.stop();
  outputLost_ = {};
  inputLost_ = {};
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
  baud_ = baud;
  for (int i = 0; i < kPortEntries; ++i) {
    if (!write[static_cast<size_t>(i)]) continue;
    for (size_t o = 0; o < outputs_.size(); ++o) {
      if (outputs_[o]->isOpen() || outputLost_[o]) continue;
      QString err;
      outputNumbers_[o] = i + 1;
      if (!OpenPort(*outputs_[o], devicePath_(i + 1), baud, QIODevice::ReadWrite, &err)) {
        errors.push_back(QString("Error opening output comm port %1 .Please check your comm port "
                                 "settings in ORVKeelby. %2").arg(i + 1).arg(err));
        // An adapter plugged in later is opened as a lost one that comes back.
        outputLost_[o] = true;
      }
      break;
    }
  }
  for (int i = 0; i < kPortEntries; ++i) {
    if (!read[static_cast<size_t>(i)]) continue;
    for (size_t s = 0; s < inputs_.size(); ++s) {
      if (inputs_[s]->isOpen() || inputLost_[s]) continue;
      QString err;
      inputNumbers_[s] = i + 1;
      if (!OpenPort(*inputs_[s], devicePath_(i + 1), baud, QIODevice::ReadOnly, &err)) {
        errors.push_back(QString("Error opening input comm port %1 .Please check your  comm port "
                                 "settings in ORVKeelby. %2").arg(i + 1).arg(err));
        inputLost_[s] = true;
      }
      break;
    }
  }
  if (!LostNumbers().empty()) retry_.start();
  return errors;
}

bool THubSerialPorts::Probe(int portNumber) {
  // A port the hub has open exists; any other is tried on a port of its own, so that an open
  // output keeps its device and says nothing about the other names.
  if (const QSerialPort* open = PortByNumber(portNumber); open && open->isOpen()) return true;
  QSerialPort p;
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
  if (const std::vector<int> lost = LostNumbers(); !lost.empty()) {
    s += " Lost, trying again: ";
    for (int n : lost) s += QString::number(n) + ", ";
  }
  return s;
}

std::vector<int> THubSerialPorts::LostNumbers() const {
  std::vector<int> lost;
  for (size_t i = 0; i < outputs_.size(); ++i)
    if (outputLost_[i]) lost.push_back(outputNumbers_[i]);
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputLost_[i]) lost.push_back(inputNumbers_[i]);
  return lost;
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

void THubSerialPorts::PortError(bool input, size_t slot, QSerialPort::SerialPortError error) {
  // A device that went away shows as a read that ends (end of file, hang-up) or as a resource
  // error. Left open, the port would be polled again at once, for ever.
  if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
  QSerialPort& p = input ? *inputs_[slot] : *outputs_[slot];
  if (!p.isOpen()) return;
  const QString why = LossReason(p, error);
  // Closed once the port layer has finished its notification, not from inside it.
  QTimer::singleShot(0, &retry_, [this, input, slot, g = generation_, why] { Lose(input, slot, g, why); });
}

void THubSerialPorts::Lose(bool input, size_t slot, unsigned generation, const QString& why) {
  QSerialPort& p = input ? *inputs_[slot] : *outputs_[slot];
  if (generation != generation_ || !p.isOpen()) return;
  p.close();
  const int number = input ? inputNumbers_[slot] : outputNumbers_[slot];
  (input ? inputLost_[slot] : outputLost_[slot]) = true;
  // The line the device was sending when it went is cut: it must not join the first line after
  // its return.
  if (input) assemblers_[slot] = TLineAssembler();
  if (!retry_.isActive()) retry_.start();
  if (OnPortLost) OnPortLost(number, devicePath_(number), why);
}

void THubSerialPorts::Retry() {
  const unsigned generation = generation_;
  const auto again = [&](QSerialPort& p, bool& lost, int number, QIODevice::OpenMode mode) {
    if (!lost || generation != generation_) return;
    const QString device = devicePath_(number);
    if (!OpenPort(p, device, baud_, mode, nullptr)) return;
    lost = false;
    if (OnPortBack) OnPortBack(number, device);
  };
  for (size_t o = 0; o < outputs_.size(); ++o)
    again(*outputs_[o], outputLost_[o], outputNumbers_[o], QIODevice::ReadWrite);
  for (size_t i = 0; i < inputs_.size(); ++i)
    again(*inputs_[i], inputLost_[i], inputNumbers_[i], QIODevice::ReadOnly);
  if (generation == generation_ && LostNumbers().empty()) retry_.stop();
}

THubUdpListener::~THubUdpListener() { Stop(); }

bool THubUdpListener::Start(quint16 port, QString* error) {
  if (fd_ >= 0) return true;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const auto fail = [&](int fd) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  };
  if (fd < 0) return fail(fd);
  // A burst from a fast gateway, or a moment the main thread spends elsewhere (a tide update,
  // a window), waits in the kernel's queue instead of being dropped.
  const int size = kReceiveBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return fail(fd);
  fd_ = fd;
  port_ = ntohs(a.sin_port);
  buffer_.resize(kBatch * kMaxDatagram);
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadPending(); });
  return true;
}

void THubUdpListener::Stop() {
  if (fd_ < 0) return;
  notifier_->setEnabled(false);
  // Stopped from inside its own datagram handler: the notifier goes once the handler returns.
  if (reading_) notifier_.release()->deleteLater();
  else notifier_.reset();
  ::close(fd_);
  fd_ = -1;
  port_ = 0;
}

void THubUdpListener::ReadPending() {
  // Datagrams come many to a system call; a handler may stop the listener, so the socket is
  // checked after each one. After a few thousand the event loop has its turn (the notifier
  // fires again while datagrams wait).
  reading_ = true;
  const int fd = fd_;
  std::array<mmsghdr, kBatch> msgs{};
  std::array<iovec, kBatch> iov{};
  std::array<sockaddr_in, kBatch> from{};
  for (int round = 0; round < 128 && fd >= 0 && fd_ == fd; ++round) {
    for (size_t i = 0; i < kBatch; ++i) {
      iov[i] = {buffer_.data() + i * kMaxDatagram, kMaxDatagram};
      msgs[i].msg_hdr = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_name = &from[i];
      msgs[i].msg_hdr.msg_namelen = sizeof from[i];
    }
    const int n = ::recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (n <= 0) break;
    for (int i = 0; i < n && fd_ == fd; ++i) {
      if (msgs[size_t(i)].msg_hdr.msg_flags & MSG_TRUNC) continue;
      const sockaddr_in& f = from[size_t(i)];
      if (IgnoreSender && IgnoreSender(QHostAddress(ntohl(f.sin_addr.s_addr)), ntohs(f.sin_port))) continue;
      if (OnDatagram) OnDatagram(std::string(buffer_.data() + size_t(i) * kMaxDatagram, msgs[size_t(i)].msg_len));
    }
    if (n < static_cast<int>(kBatch)) break;
  }
  reading_ = false;
}

}  // namespace hub
