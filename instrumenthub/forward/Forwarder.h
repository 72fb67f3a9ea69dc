#pragma once
// The hub as a multiplexer: sentences go out of the two serial output ports and, when asked, as
// UDP broadcasts on the local network. A sentence that came in by UDP is never broadcast again,
// and the hub's listener drops the hub's own broadcasts, so listening, echoing and broadcasting
// on one port cannot start a storm.
#include <QHostAddress>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <string>

#include "instrumenthub/core/NmeaInput.h"

namespace hubforward {

class THubForwarder {
 public:
  // Writes to output port slot 0 or 1 when it is open; false when it is not.
  using OutputWriter = std::function<bool(int slot, const QByteArray& data)>;
  explicit THubForwarder(OutputWriter write);

  // "Broadcast incoming data from comm ports".
  std::function<bool()> broadcastComm = [] { return false; };
  // The UDP port of the panel; read when broadcasting is first switched on.
  std::function<quint16()> udpPort = [] { return quint16(2000); };
  // Where broadcasts go: the limited broadcast address (tests use the loopback's).
  QHostAddress broadcastHost = QHostAddress(QHostAddress::Broadcast);
  // Errors of serial writes and sends; the panel shows them only with hidden exceptions on.
  std::function<void(const std::string&)> OnError;

  // selector 0 both output ports, 1 the first, 2 the second. fromUdp: the line came in by UDP
  // and goes to the serial ports only.
  void SendString(const std::string& line, int selector, bool fromUdp = false);
  // The Support page's virtual sentence: one datagram on the panel's current port, then
  // broadcasting is off again.
  void SendVirtual(const std::string& text);

  // A datagram the hub broadcast itself, come back to its own listener.
  bool IsOwnDatagram(const QHostAddress& sender, quint16 senderPort) const;
  bool Broadcasting() const { return socket_ != nullptr; }
  quint16 BroadcastPort() const { return port_; }

 private:
  bool EnableBroadcast();
  void DisableBroadcast();
  OutputWriter write_;
  std::unique_ptr<QUdpSocket> socket_;
  quint16 port_ = 0;
};

// Every sentence of the hub's inputs: to the dispatcher, and out again through the forwarder.
// Remembers whether the sentence in hand came by UDP, so that its echo is not broadcast.
class THubSentenceRouter : public hub::IHubSentenceSink {
 public:
  THubSentenceRouter(hub::IHubSentenceSink& dispatcher, THubForwarder& forwarder)
      : dispatcher_(dispatcher), forwarder_(forwarder) {}
  void ProcessSentence(const std::string& text, int port, bool simulation, bool rawLog) override;
  void SendString(const std::string& text, int selector) override;

 private:
  hub::IHubSentenceSink& dispatcher_;
  THubForwarder& forwarder_;
  bool lastFromUdp_ = false;
  std::string lastText_;
};

}  // namespace hubforward
