/*
 * Sends each non-blank line to the serial output slots through the write callback and, when the
 * broadcast option is on, as a UDP datagram too. THubSentenceRouter stands in front of the
 * forwarder: it notes where the sentence in hand came from, passes it to the dispatcher, and marks
 * its echo so that it goes to the serial slots only. The socket is opened by the first broadcast
 * and kept for later ones until DisableBroadcast drops it.
 */
#include "instrumenthub/forward/Forwarder.h"

#include <QNetworkInterface>

namespace hubforward {

namespace {

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

THubForwarder::THubForwarder(OutputWriter write) : write_(std::move(write)) {}

bool THubForwarder::EnableBroadcast() {
  if (socket_) return true;
  auto s = std::make_unique<QUdpSocket>();
  // A port of our own, so that our datagrams can be told from other senders' when they return.
  if (!s->bind(QHostAddress::AnyIPv4, 0)) {
    if (OnError) OnError(s->errorString().toStdString());
    return false;
  }
  port_ = udpPort();
  socket_ = std::move(s);
  return true;
}

void THubForwarder::DisableBroadcast() {
  socket_.reset();
  port_ = 0;
}

void THubForwarder::SendString(const std::string& line, int selector, bool fromUdp) {
  const std::string t = Trimmed(line);
  if (t.empty()) return;
  const QByteArray data = QByteArray::fromStdString(t + "\r\n");
  if (selector == 0 || selector == 1) write_(0, data);
  if (selector == 0 || selector == 2) write_(1, data);
  if (fromUdp || !broadcastComm()) return;
  if (!EnableBroadcast()) return;
  if (socket_->writeDatagram(data, broadcastHost, port_) < 0 && OnError)
    OnError("Error in SendString. Error=" + socket_->errorString().toStdString());
}

void THubForwarder::SendVirtual(const std::string& text) {
  if (text.empty()) return;
  if (!EnableBroadcast()) return;
  std::string out = text;
  if (out.back() != '\n') out += "\r\n";
  socket_->writeDatagram(QByteArray::fromStdString(out), broadcastHost, port_);
  DisableBroadcast();
}

// The port number alone proves nothing, since another machine may send from the same one. The
// sender must also be a loopback address or one of this machine's own.
bool THubForwarder::IsOwnDatagram(const QHostAddress& sender, quint16 senderPort) const {
  if (!socket_ || senderPort != socket_->localPort()) return false;
  const QHostAddress v4(sender.toIPv4Address());
  if (v4.isLoopback()) return true;
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.isEqual(sender, QHostAddress::TolerantConversion)) return true;
  return false;
}

void THubSentenceRouter::ProcessSentence(const std::string& text, int port, bool simulation, bool rawLog) {
  // Origin and text are stored before the dispatcher runs, so a SendString made while it works is
  // already compared with this sentence. Text that differs from it counts as the hub's own and may
  // be broadcast.
  lastFromUdp_ = port == 0 && !simulation && rawLog;
  lastText_ = text;
  dispatcher_.ProcessSentence(text, port, simulation, rawLog);
}

void THubSentenceRouter::SendString(const std::string& text, int selector) {
  const bool fromUdp = lastFromUdp_ && text == lastText_;
  forwarder_.SendString(text, selector, fromUdp);
}

}  // namespace hubforward
