#pragma once
// The hub's serial ports (two outputs, five inputs) and its UDP listener. Everything runs on
// the thread that owns them (the GUI thread), one event at a time.
#include <QHostAddress>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrumenthub/core/NmeaInput.h"

namespace hub {

constexpr int kPortEntries = 16;  // "Comm1".."Comm16"
constexpr int kInputPorts = 5;
constexpr int kOutputPorts = 2;
// The "I/O Baud Rate" choices by index.
int BaudRateForIndex(int index);
// Why a device name cannot be opened as a serial port (empty, control or undecodable bytes, a
// relative path, too long for a device); empty when it can be tried.
QString DeviceNameProblem(const QString& device);

class THubSerialPorts {
 public:
  // devicePath maps a port number (1..16) to its device.
  using DeviceMap = std::function<QString(int portNumber)>;
  THubSerialPorts(IHubSentenceSink& sink, DeviceMap devicePath);
  ~THubSerialPorts();

  // Closes every port and opens them again from the two lists, outputs first. Returns the
  // messages of the entries that failed to open (the others are still opened); a port that failed
  // keeps its place and is waited for as a lost one.
  std::vector<QString> Open(const std::array<bool, kPortEntries>& read,
                            const std::array<bool, kPortEntries>& write, int baudIndex);
  void CloseAll();
  // Whether the port with that number exists: one the hub has open does; any other is opened and
  // closed again. False when it cannot be opened.
  bool Probe(int portNumber);
  // "Comm output: 3, 4 Comm Input: 1, 2, " as the status bar shows it.
  QString StatusText() const;
  // The open port with that number (outputs first, then inputs), for the terminal view.
  QSerialPort* PortByNumber(int portNumber) const;
  int InputNumber(int slot) const;
  bool InputOpen(int slot) const;
  bool OutputOpen(int slot) const;
  // Writes to both open output ports.
  void WriteOutputs(const QByteArray& data);
  // Writes to output port slot 0 or 1; false when it is not open.
  bool WriteOutput(int slot, const QByteArray& data);
  const TLineAssembler& Assembler(int slot) const { return assemblers_[static_cast<size_t>(slot)]; }
  // A port whose device went away (an adapter unplugged, the far end of a line closed), or was
  // not there when the ports were opened, is tried again under the same device name every
  // kRetryMs, until the device is back.
  static constexpr int kRetryMs = 3000;
  bool InputLost(int slot) const { return inputLost_.at(static_cast<size_t>(slot)); }
  bool OutputLost(int slot) const { return outputLost_.at(static_cast<size_t>(slot)); }
  // The numbers of the ports waiting for their device, outputs first.
  std::vector<int> LostNumbers() const;

  // Raw bytes of an input, for the terminal view (port number, data).
  std::function<void(int, const QByteArray&)> OnRawData;
  // An error raised while a completed line was handled: reported, never shown modally here.
  std::function<void(int, const QString&)> OnLineError;
  // A port's device went away (port number, device, why), and came back (port number, device).
  std::function<void(int, const QString&, const QString&)> OnPortLost;
  std::function<void(int, const QString&)> OnPortBack;

 private:
  void ReadInput(int slot);
  void PortError(bool input, size_t slot, QSerialPort::SerialPortError error);
  void Lose(bool input, size_t slot, unsigned generation, const QString& why);
  void Retry();
  IHubSentenceSink& sink_;
  DeviceMap devicePath_;
  std::array<std::unique_ptr<QSerialPort>, kOutputPorts> outputs_;
  std::array<std::unique_ptr<QSerialPort>, kInputPorts> inputs_;
  std::array<int, kOutputPorts> outputNumbers_{};
  std::array<int, kInputPorts> inputNumbers_{};
  std::array<TLineAssembler, kInputPorts> assemblers_;
  std::array<bool, kOutputPorts> outputLost_{};
  std::array<bool, kInputPorts> inputLost_{};
  int baud_ = 4800;
  unsigned generation_ = 0;  // counts Open() and CloseAll(): a loss seen before one is stale
  QTimer retry_;
};

class THubUdpListener {
 public:
  THubUdpListener() = default;
  ~THubUdpListener();
  // Listens on the port on every local address; true when listening (already listening: the
  // running listener keeps its port). Port 0 takes any free port.
  bool Start(quint16 port, QString* error = nullptr);
  void Stop();
  bool Listening() const { return fd_ >= 0; }
  quint16 BoundPort() const { return port_; }

  // One datagram: all its bytes, unchanged, as one text.
  std::function<void(const std::string&)> OnDatagram;
  // Datagrams of senders this answers true for are dropped (the hub's own broadcasts).
  std::function<bool(const QHostAddress& sender, quint16 senderPort)> IgnoreSender;

  // The kernel's queue asked for (the system caps it at its own maximum), and the longest
  // datagram taken (longer ones are no NMEA and are dropped).
  static constexpr int kReceiveBuffer = 8 * 1024 * 1024;
  static constexpr size_t kMaxDatagram = 16 * 1024;
  static constexpr size_t kBatch = 32;

 private:
  void ReadPending();
  int fd_ = -1;
  quint16 port_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<char> buffer_;
  bool reading_ = false;
};

}  // namespace hub
