#pragma once
// The hub's publications into the live-data block. The logging service may create the block
// after the hub starts; what the hub published at start is published again when the block
// opens, so the plotter and the logger see the hub running.
#include <map>

namespace hub {

// The live-data link as the hub uses it.
class ILiveDataLink {
 public:
  virtual ~ILiveDataLink() = default;
  // Opens the block when it can; true while it is open.
  virtual bool OpenVesselData() = 0;
  virtual bool SetIntChannel(int channel, int value) = 0;
  // The tide height with the current time.
  virtual bool SetTimedValue(double) { return false; }
};

class THubPublisher {
 public:
  explicit THubPublisher(ILiveDataLink* link) : link_(link) {}
  void SetLink(ILiveDataLink* link) { link_ = link; wasOpen_ = false; }
  // Published now and kept: published again whenever the block opens anew.
  void PublishKept(int channel, int value);
  // Published now only.
  bool Publish(int channel, int value);
  // Run by the status tick: notices the block opening.
  void Tick();
  void Forget(int channel) { kept_.erase(channel); }

 private:
  bool CheckOpen();
  ILiveDataLink* link_;
  bool wasOpen_ = false;
  std::map<int, int> kept_;
};

}  // namespace hub

class TShipData;

namespace hub {

// The program's live-data link as the hub's publisher sees it.
class TShipDataLink : public ILiveDataLink {
 public:
  explicit TShipDataLink(TShipData& data) : data_(data) {}
  bool OpenVesselData() override;
  bool SetIntChannel(int channel, int value) override;
  bool SetTimedValue(double tideHeight) override;

 private:
  TShipData& data_;
};

}  // namespace hub
