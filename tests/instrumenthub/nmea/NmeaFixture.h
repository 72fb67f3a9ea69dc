/*
 * Gives the dispatcher tests a common base in which sentences go in at one end and bytes are
 * checked at the other. The dispatcher writes through its own link to the shared block, while the
 * checks read a separate mapping of it. A test alters cfg_, calls Configure, sends sentences and
 * moves the clocks.
 */
#pragma once
// A dispatcher writing into a real live-data block that the test created as the logging service
// does, a clock the test moves, and the record read back by offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "support/NmeaSentence.h"
#include "support/PeerProcess.h"

namespace nmeatest {

inline std::string Nmea(const std::string& body) { return testsupport::NmeaSentence(body); }

class NmeaFixture : public ::testing::Test {
 protected:
  // The block must exist before the raw mapping is opened. The writer is built on the link and the
  // dispatcher on the writer, in that order.
  void SetUp() override {
    testsupport::ShmNamespace();
    service_ = std::make_unique<TShipData>();
    ASSERT_TRUE(service_->CreateVesselData());
    raw_.SetShareName(livedata::kVesselBlockName);
    raw_.SetSize(512);
    ASSERT_TRUE(raw_.OpenMapping());
    bytes_ = static_cast<unsigned char*>(raw_.MapView());
    ASSERT_NE(bytes_, nullptr);
    link_ = std::make_unique<TShipData>();
    writer_ = std::make_unique<hubnmea::TShipDataBlockWriter>(*link_);
    d_ = std::make_unique<hubnmea::TNmeaDispatcher>(*writer_);
    d_->SetClock([this] { return now_; });
    d_->SetUtcClock([this] { return utc_; });
    cfg_.distanceTravelled = false;
    d_->SetConfig(cfg_);
  }
  // Undoes SetUp in reverse, users before what they use. The pointer is tested because a failed
  // assertion can end SetUp before the view is mapped.
  void TearDown() override {
    d_.reset();
    writer_.reset();
    link_.reset();
    if (bytes_) raw_.UnmapView(bytes_);
    raw_.CloseMapping();
    service_.reset();
    testsupport::RemoveShmObjects();
  }
  void Configure() { d_->SetConfig(cfg_); }
  void Send(const std::string& body, int port = 0) { d_->ProcessSentence(Nmea(body), port, false, true); }
  void Raw(const std::string& line, int port = 0) { d_->ProcessSentence(line, port, false, true); }
  // Moves the monotonic clock only; utc_ stays put.
  void Advance(int seconds) { now_ += std::chrono::seconds(seconds); }

  // Copying avoids alignment and aliasing trouble at arbitrary offsets.
  template <typename T>
  T At(size_t offset) const {
    T v;
    std::memcpy(&v, bytes_ + offset, sizeof v);
    return v;
  }
  float F(size_t offset) const { return At<float>(offset); }
  double D(size_t offset) const { return At<double>(offset); }
  unsigned W(size_t offset) const { return At<std::uint16_t>(offset); }
  unsigned F1() const { return W(46); }
  unsigned F2() const { return W(48); }
  // The record without its status words, to see that nothing else changed.
  std::string Values() const {
    std::string s(reinterpret_cast<const char*>(bytes_), 512);
    std::memset(s.data() + 46, 0, 4);
    return s;
  }
  // Slots lie 30 bytes apart: slot 2 has its first two bytes at 322 and 323.
  void ClearSlot(int slot) { bytes_[262 + 30 * slot] = 0; bytes_[263 + 30 * slot] = 0; }

  hubnmea::TNmeaConfig cfg_;
  std::unique_ptr<TShipData> service_, link_;
  std::unique_ptr<hubnmea::TShipDataBlockWriter> writer_;
  std::unique_ptr<hubnmea::TNmeaDispatcher> d_;
  TORVSharedMemory raw_;
  unsigned char* bytes_ = nullptr;
  hubnmea::TNmeaDispatcher::Clock::time_point now_{std::chrono::hours(1000)};
  std::int64_t utc_ = 1781352000;  // 13/06/2026 12:00:00 UTC
};

}  // namespace nmeatest
