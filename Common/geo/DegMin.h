#pragma once
// Splitting a position into whole degrees, minutes and the hemisphere letter, shared by the
// position texts.
namespace geo_detail {

struct DegMin {
    long long degrees = 0;
    double minutes = 0;
    const char* letter = "N";
};

// A longitude above 180 first loses 360; the letter is N/E from zero up, S/W below. When the
// minutes would print as 60 at `decimals` places, they carry into the degrees, so a text never
// reads "41 60.0000".
DegMin SplitDegMin(bool isLatitude, double value, int decimals);

}  // namespace geo_detail
