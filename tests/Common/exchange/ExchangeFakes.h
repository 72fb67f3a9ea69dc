/*
 * Implements the point sink and the import host in memory, keeping calls in order so a test can
 * compare them after a read.
 */
#pragma once
// Small recording stand-ins for the import window, shared by the exchange reader tests.
#include <string>
#include <vector>

#include "Common/exchange/ImportSink.h"

struct RecordingSink : exchange::IPointSink {
  struct Point {
    double lat, lon;
    float depth;
  };
  struct Cell {
    std::int32_t cell;
    std::int32_t count;
    float depth;
  };
  std::vector<Point> points;
  std::vector<Cell> cells;
  std::vector<Point> rh;
  int startMarks = 0;
  int finished = 0;
  void StartNewDepthCell() override { ++startMarks; }
  void AddDepthPoint(double lat, double lon, float depth) override { points.push_back({lat, lon, depth}); }
  void FinishDepth() override { ++finished; }
  // Packs both values into the depth field: r 3 and h 20 give 300020. Above 16,777,216 a float no
  // longer holds every whole number.
  void AddRHPoint(double lat, double lon, float r, float h) override { rh.push_back({lat, lon, r * 100000 + h}); }
  void WriteDepthPoint(std::int32_t cell, std::int32_t count, float depth) override {
    cells.push_back({cell, count, depth});
  }
};

struct RecordingHost : exchange::IImportHost {
  std::vector<std::string> shown;
  bool answer = true;
  int asked = 0;
  int stopAfter = -1;  // stop requests answered false this many times, then true
  std::int64_t progressMax = -1;
  void Show(Kind, const std::string& text) override { shown.push_back(text); }
  // Questions join the shown messages, so their order relative to Show is kept.
  bool Ask(const std::string& text) override {
    ++asked;
    shown.push_back(text);
    return answer;
  }
  void SetProgressMax(std::int64_t m) override { progressMax = m; }
  bool StopRequested() override {
    // A negative stopAfter never stops; 2 answers false, false, then true on every later call.
    if (stopAfter < 0) return false;
    if (stopAfter == 0) return true;
    --stopAfter;
    return false;
  }
};
