// The readout box's layout: sizes, the 11-row and 190 quirks, value widths, canvas, no font.
#include <gtest/gtest.h>

#include "platform/scene/ORVMenu.h"

namespace {

// Fixed metrics: titles 10 px high, values 12 px; every character 6 px (titles) or 7 px wide.
TORVMenuMetrics metrics() {
  TORVMenuMetrics m;
  m.HasFont = true;
  m.TitleCharHeight = 10;
  m.TextCharHeight = 12;
  m.TitleWidth = [](const std::string& s) { return int(s.size()) * 6; };
  m.ValueWidth = [](const std::string& s) { return int(s.size()) * 7; };
  return m;
}

void showOnly(TGLORVMenu& menu, int n) {
  for (int i = 0; i < TGLORVMenu::kRows; ++i) menu.Rows[size_t(i)].Show = i < n;
}

}  // namespace

TEST(ORVMenu, RowsAndPropertiesAfterCreation) {
  TGLORVMenu menu;
  EXPECT_EQ(menu.Row(1).Title, "Debug Msg");
  EXPECT_FALSE(menu.Row(1).Show);
  EXPECT_EQ(menu.Row(10).Title, "Camera Heading");
  EXPECT_TRUE(menu.Row(10).Show);
  EXPECT_EQ(menu.Row(25).Title, "RH at Cursor");
  int shown = 0;
  for (const auto& r : menu.Rows) shown += r.Show;
  EXPECT_EQ(shown, 7);
  menu.SetTitleWidth(-5);
  EXPECT_EQ(menu.TitleWidth(), 0);
  int fired = 0;
  menu.OnSelectedChanged = [&] { ++fired; };
  menu.SetItems({"a", "b", "c"});
  menu.SetSelected(7);
  EXPECT_EQ(menu.Selected(), 2);
  menu.SetSelected(-5);
  EXPECT_EQ(menu.Selected(), -1);
  EXPECT_EQ(fired, 2);
}

TEST(ORVMenu, LayoutOfTheBox) {
  TGLORVMenu menu;
  menu.Spacing = 8;
  menu.SetTitleWidth(148);
  // Empty: 5 x MarginVert - 2 x Spacing high, TitleWidth wide, hanging at the right edge.
  showOnly(menu, 0);
  TORVMenuLayout l = LayoutORVMenu(menu, 800, metrics());
  ASSERT_TRUE(l.Drawn);
  EXPECT_EQ(l.H, 5 * 16 - 2 * 8);
  EXPECT_EQ(l.W, 148);
  EXPECT_EQ(l.Top, 0);
  EXPECT_EQ(l.X, 800 - 74 + 1);
  EXPECT_EQ(l.Right, 801);

  // Ten rows: 22 a row; eleven rows: 22 more and the 20 of the quirk.
  showOnly(menu, 10);
  const int ten = LayoutORVMenu(menu, 800, metrics()).H;
  EXPECT_EQ(ten, 22 * 10 + 64);
  showOnly(menu, 11);
  EXPECT_EQ(LayoutORVMenu(menu, 800, metrics()).H, ten + 22 + 20);

  // Lines: title centred, value right-aligned 4 px inside, advancing by the formula.
  showOnly(menu, 2);
  menu.Rows[1].Value = "55 00.000'N";
  l = LayoutORVMenu(menu, 800, metrics());
  ASSERT_EQ(l.Lines.size(), 2u);
  EXPECT_EQ(l.Lines[0].TitleY, l.Top + 16);
  EXPECT_EQ(l.Lines[0].TitleX, l.X - 6 * 9 / 2);  // "Debug Msg"
  EXPECT_EQ(l.Lines[0].ValueY, l.Lines[0].TitleY + 10 + 2);
  EXPECT_EQ(l.Lines[1].TitleY, l.Lines[0].ValueY + 12 + 8 - 6);
  EXPECT_EQ(l.Lines[1].ValueX + 7 * 11, l.X + l.W / 2 - 4);

  // A value wider than the title width widens the box to the left; a long title does not.
  menu.Rows[1].Value = std::string(30, 'x');
  l = LayoutORVMenu(menu, 800, metrics());
  EXPECT_EQ(l.W, 210);
  EXPECT_EQ(l.X, 800 - 105 + 1);
  menu.Rows[1].Value.clear();
  menu.Rows[0].Title = std::string(60, 'T');
  EXPECT_EQ(LayoutORVMenu(menu, 800, metrics()).W, 148);

  // Title width 190 adds 20; a 1024 canvas puts the box at its right edge whatever the view.
  menu.SetTitleWidth(190);
  l = LayoutORVMenu(menu, 1024, metrics());
  EXPECT_EQ(l.W, 210);
  EXPECT_EQ(l.X, 1024 - 105 + 1);

  // A title picture adds its height and a spacing.
  menu.SetTitleHeight(30);
  EXPECT_EQ(LayoutORVMenu(menu, 1024, metrics()).H, 2 * 22 + 64 + 30 + 8);

  // Without a font, or hidden, nothing is drawn.
  EXPECT_FALSE(LayoutORVMenu(menu, 1024, TORVMenuMetrics{}).Drawn);
  menu.IsVisible = false;
  EXPECT_FALSE(LayoutORVMenu(menu, 1024, metrics()).Drawn);
}
