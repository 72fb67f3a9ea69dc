/*
 * Checks how window messages turn into hub actions, and how the publisher keeps values for a data
 * block that may not be there yet. The first is a plain table through ReactTo. The second runs
 * THubPublisher on a fake link whose open flag the test flips, and reads the order of the writes
 * from its list.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "instrumenthub/core/HubMessages.h"
#include "instrumenthub/core/LivePublisher.h"

using namespace hub;

namespace {

TEST(HubMessages, TableOfReactions) {
  using A = THubAction;
  struct Case { uint32_t msg; int32_t w, l; THubReaction want; };
  const Case cases[] = {
      {winmsg::WM_CLOSE, 1, 1, {false, A::Shutdown}},
      {winmsg::WM_CLOSE, 0, 0, {false, A::HidePanel}},
      {winmsg::WM_CLOSE, 1, 0, {false, A::HidePanel}},
      {1135, 1, 1, {true, A::ShowPanel}},
      {1135, 0, 1, {true, A::None}},
      {1135, 2, 2, {true, A::None}},
      {1136, 1, 1, {true, A::AutoDetect}},
      {1136, 1, 0, {true, A::None}},
      {1118, 0, 513, {false, A::TrayMenu}},
      {1118, 0, 516, {false, A::TrayMenu}},
      {1118, 0, 514, {false, A::None}},  // button up
      {1118, 0, 515, {false, A::None}},  // double click
      {1118, 0, 512, {false, A::None}},  // mouse move
      {winmsg::WM_QUIT, 1, 1, {false, A::None}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReactTo({c.msg, c.w, c.l}), c.want) << c.msg << " " << c.w << " " << c.l;
}

// Refuses writes while closed, so writes holds only what would have reached the block.
struct FakeLink : ILiveDataLink {
  bool open = false;
  std::vector<std::pair<int, int>> writes;
  bool OpenVesselData() override { return open; }
  bool SetIntChannel(int ch, int v) override {
    if (!open) return false;
    writes.emplace_back(ch, v);
    return true;
  }
};

TEST(HubPublisher, StartChannelsArePublishedAgainWhenTheBlockOpens) {
  FakeLink link;
  THubPublisher pub(&link);
  pub.PublishKept(0, 1);
  pub.PublishKept(1, 1);
  pub.PublishKept(2, 40000);
  // A plain Publish is refused while the block is closed and is not kept: channel 16 is missing
  // from the writes after opening.
  EXPECT_FALSE(pub.Publish(16, 1));
  EXPECT_TRUE(link.writes.empty());
  pub.Tick();
  EXPECT_TRUE(link.writes.empty());
  link.open = true;  // the logging service created the block
  pub.Tick();
  EXPECT_EQ(link.writes, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 40000}}));
  link.writes.clear();
  pub.Tick();
  EXPECT_TRUE(link.writes.empty()) << "only once per opening";
  pub.PublishKept(1, 0);
  EXPECT_EQ(link.writes, (std::vector<std::pair<int, int>>{{1, 0}}));
  // The block went away and came back new: the kept values go in again.
  link.open = false;
  // With the block closed, this Tick lets the publisher notice the loss.
  pub.Tick();
  link.open = true;
  link.writes.clear();
  // Publish itself finds the block open again and writes the kept values first, channel 1 with its
  // latest value 0, then its own. Channel 0 thus gets 1 and then 0.
  EXPECT_TRUE(pub.Publish(0, 0));
  EXPECT_EQ(link.writes, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {2, 40000}, {0, 0}}));
}

}  // namespace
